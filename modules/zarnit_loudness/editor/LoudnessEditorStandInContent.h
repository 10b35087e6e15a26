#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The editor's content until the control surface exists: transparent, so the visualisation's
// frame shows through, and it takes the editor's content commands (0 refresh, 1 reload, 3 A/B
// slots reset) by repainting. Under "--unit-tests" it is the plain content without OpenGL.
class LoudnessEditorStandInContent : public juce::Component
{
public:
    LoudnessEditorStandInContent()
    {
        setOpaque (false);
        setInterceptsMouseClicks (false, false);
    }

    // The measurement display, shown at the content's full size until the pages place it.
    void setMainDisplay (juce::Component* display)
    {
        mainDisplay = display;
        if (display != nullptr)
        {
            addAndMakeVisible (display);
            display->toBack();
            resized();
        }
    }

    void resized() override
    {
        if (mainDisplay != nullptr)
            mainDisplay->setBounds (getLocalBounds());
    }

    void handleCommandMessage (int commandId) override
    {
        handledCommands.push_back (commandId);
        repaint();
    }

    // The commands received so far, in order.
    const std::vector<int>& getHandledCommands() const noexcept { return handledCommands; }

private:
    juce::Component* mainDisplay = nullptr;
    std::vector<int> handledCommands;
};
