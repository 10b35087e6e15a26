#pragma once

#include "zarnit_loudness/editor/EditorTestFixture.h"
#include "zarnit_loudness/pages/LoudnessGui.h"

#include "support/display/TestMouse.h"

#include <mutex>
#include <optional>
#include <vector>

// The process counts as the standalone program while one of these lives (it installs a JUCE
// application factory that makes nothing).
struct AsStandalone
{
    static juce::JUCEApplicationBase* createNoApplication() { return nullptr; }
    AsStandalone() { juce::JUCEApplicationBase::createInstance = &createNoApplication; }
    ~AsStandalone() { juce::JUCEApplicationBase::createInstance = nullptr; }
};

// Shown by the last layout pass: visible and not parked off-screen.
inline bool isShown (juce::Component& component)
{
    return component.isVisible() && component.getX() > -5000 && component.getY() > -5000;
}

// What the host hears from the processor: parameter changes and gesture brackets, by host index,
// from any thread.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    enum Kind
    {
        changed,
        gestureBegin,
        gestureEnd
    };

    struct Event
    {
        Kind kind;
        int hostIndex;
        float value;
    };

    explicit HostRecorder (juce::AudioProcessor& processorToWatch) : processor (processorToWatch) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { add ({ changed, index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ({ gestureBegin, index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ({ gestureEnd, index, 0.0f }); }

    std::vector<Event> take()
    {
        const std::scoped_lock lock (mutex);
        return std::exchange (events, {});
    }

    // True when there was at least one change of the index and every one lay inside a gesture.
    static bool changedInsideGesture (const std::vector<Event>& events, int hostIndex)
    {
        bool open = false, sawChange = false, closed = false;
        for (const auto& event : events)
        {
            if (event.hostIndex != hostIndex)
                continue;
            if (event.kind == gestureBegin)
                open = true;
            else if (event.kind == gestureEnd)
                closed = open;
            else if (! open || closed)
                return false;
            else
                sawChange = true;
        }
        return sawChange && closed;
    }

private:
    void add (Event event)
    {
        const std::scoped_lock lock (mutex);
        events.push_back (event);
    }

    juce::AudioProcessor& processor;
    std::mutex mutex;
    std::vector<Event> events;
};

// An editor of the fixture's processor on the test display, with its control pages.
struct PagesFixture : EditorFixture
{
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    TestMouse mouse;

    LoudnessGui& openPages()
    {
        editor = openEditor();
        show (*editor);
        runLoop();
        return *editor->getGui();
    }

    LoudnessGuiStandard& surface() { return editor->getGui()->getControlSurface(); }
    LoudnessGuiComponents& widgets() { return surface().getWidgets(); }
    Loudness& engine() { return processor.getLoudness(); }

    // Also until the open editor's pending refresh has run, so what follows reads the pages as
    // the engine's last changes left them.
    void runLoop (int ms = 50) { runLoopAndPendingRefresh (editor.get(), ms); }

    // Places a widget where the mouse can reach it, in front of everything else.
    static void place (juce::Component& widget, juce::Rectangle<int> bounds)
    {
        widget.setBounds (bounds);
        widget.setVisible (true);
        widget.toFront (false);
    }

    void TearDown() override
    {
        editor = nullptr;
        runLoop (20);
    }
};
