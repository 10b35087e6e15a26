#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>
#include <vector>

// In capture mode a rendered video view can follow a moving focus rectangle. Editor code
// registers named areas worth showing, each for a hold time; every rendered frame moves a damped
// spring-animated focus towards a target around the union of the live areas. One per capture
// view. Message thread (the capture renderer holds the message-manager lock).
class PluginCaptureAreaRegistry
{
public:
    bool enabled = false;
    double holdSeconds = 2.0;
    float areaPadding = 20.0f;
    float framePadding = 0.0f;
    float minimumWidth = 256.0f;
    float maximumZoom = 2.0f;
    float frequency = 1.0f;   // Hz
    float damping = 0.9f;

    // Ignored while disabled, and for areas at a negative position or of no size; the same name
    // again replaces the area and restarts its hold time.
    void setArea (const std::string& name, juce::Rectangle<float> area);

    // Advances the animation by elapsedSeconds towards the target, widened to the view's aspect
    // (width / height); returns the new focus. Non-finite results keep the previous focus.
    juce::Rectangle<float> update (double elapsedSeconds, juce::Rectangle<float> frame, float aspect);

    // The rectangle the focus moves towards for a frame.
    juce::Rectangle<float> getTargetArea (juce::Rectangle<float> frame) const;

    juce::Rectangle<float> getFocus() const noexcept { return focus; }
    size_t getAreaCount() const noexcept { return areas.size(); }

private:
    struct Area
    {
        std::string name;
        juce::Rectangle<float> bounds;
        double remaining;
    };

    juce::Rectangle<float> paddedFrame (juce::Rectangle<float> frame) const;

    juce::Rectangle<float> focus;
    std::array<float, 4> velocity {};
    std::vector<Area> areas;
};
