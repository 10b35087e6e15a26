#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The standalone program's default look and feel until the look-and-feel manager exists (its
// style 3 takes this place): JUCE's, with buttons that carry the component property "themed"
// drawn flat in the window's colours.
class PluginStandaloneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override
    {
        if (! button.getProperties()["themed"])
        {
            juce::LookAndFeel_V4::drawButtonBackground (g, button, background, highlighted, down);
            return;
        }

        const auto window = findColour (juce::ResizableWindow::backgroundColourId);
        g.setColour (window.contrasting (down ? 0.3f : highlighted ? 0.2f : 0.1f));
        g.fillRoundedRectangle (button.getLocalBounds().toFloat().reduced (0.5f), 3.0f);
    }
};
