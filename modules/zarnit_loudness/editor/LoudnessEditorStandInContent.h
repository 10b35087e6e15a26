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

    void handleCommandMessage (int commandId) override
    {
        handledCommands.push_back (commandId);
        repaint();
    }

    // The commands received so far, in order.
    const std::vector<int>& getHandledCommands() const noexcept { return handledCommands; }

private:
    std::vector<int> handledCommands;
};
