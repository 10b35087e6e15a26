#pragma once

#include "zarnit_loudness/editor/EditorLoopTurn.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/pages/LoudnessARAStackChipComponent.h"
#include "zarnit_loudness/pages/LoudnessGui.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

// The editor of the fixture's processor on the test display, and the ARA controls of its tab.
// Base is a test fixture with a member `processor`; the editor is declared here, after it, so
// that it always goes first.
template <typename Base>
struct ARAEditorFixture : Base
{
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;

    LoudnessGuiStandard& surface() { return editor->getGui()->getControlSurface(); }
    juce::TextButton& startButton() { return *surface().getButton ("Start leveling", "levelerARAStart"); }
    juce::TextButton& freezeButton() { return *surface().getButton ("Freeze", "levelerARAFreeze"); }
    LoudnessARAStackChipComponent& chips() { return *surface().chips; }

    // Also until the open editor's pending refresh has run, so what follows reads the pages as
    // the engine's last changes left them.
    void runLoop (int ms = 50) { runLoopAndPendingRefresh (editor.get(), ms); }

    // Turns the message loop until the condition holds; false when it did not within the time.
    bool loopUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            runLoop (10);
        }
        return true;
    }

    void open()
    {
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (this->processor.createEditor()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        runLoop();
    }

    void TearDown() override
    {
        if (editor != nullptr)
            for (auto* button : { &startButton(), &freezeButton() })
                if (button->isCurrentlyModal (false))
                    button->exitModalState (0);
        editor = nullptr;
        runLoop (20);
    }
};

inline bool isShown (juce::Component& component)
{
    return component.isVisible() && component.getX() > -5000 && component.getY() > -5000;
}
