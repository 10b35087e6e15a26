#pragma once

#include "zarnit_loudness/editor/EditorLoopTurn.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include "support/GuiTestEnvironment.h"
#include "support/TemporaryHome.h"

#include <functional>
#include <memory>

// The global frame-buffer precision the editors read.
inline void setRenderBits (int bits)
{
    auto& settings = LoudnessGlobalSettings::getInstance();
    const std::scoped_lock lock (settings.mutex);
    settings.values.renderBPP = bits;
}

// A processor with a private home and editors opened from it, on the desktop of the test's X
// server; jobs on the editor's render thread while the message loop turns.
struct EditorFixture : ::testing::Test
{
    TemporaryHome home;
    LoudnessAudioProcessor processor;

    std::unique_ptr<LoudnessAudioProcessorEditor> openEditor()
    {
        return std::unique_ptr<LoudnessAudioProcessorEditor> (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    }

    // Runs a job on the editor's render thread (between frames) while the message loop turns.
    static bool onRenderThread (LoudnessAudioProcessorEditor& editor, std::function<void()> job, int timeoutMs = 20000)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        editor.getOpenGLContext().executeOnGLThread ([job = std::move (job), done] (juce::OpenGLContext&)
        {
            job();
            *done = true;
        }, false);
        for (int waited = 0; ! *done && waited < timeoutMs; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return *done;
    }

    // Frames until the resources were built; false when the context never came up or never
    // built them within a few seconds.
    static bool waitForFrames (LoudnessAudioProcessorEditor& editor, int frames = 3)
    {
        for (int done = 0, attempts = 0; done < frames; ++attempts)
        {
            if (attempts > 300)
                return false;
            editor.getOpenGLContext().triggerRepaint();
            bool ready = false;
            if (! onRenderThread (editor, [&editor, &ready] { ready = editor.getFrameResources().rebuildCount > 0; }))
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            done += ready ? 1 : 0;
        }
        return true;
    }

    static void show (LoudnessAudioProcessorEditor& editor)
    {
        editor.addToDesktop (0);
        editor.setVisible (true);
    }
};

