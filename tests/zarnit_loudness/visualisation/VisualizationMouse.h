/*
 * Test helpers that feed a component hand-made mouse events and count the parameter gestures that
 * follow. A GestureCounter listens for as long as it lives, so it must be created before the
 * events are sent.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Synthesized mouse events for driving components directly.
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1,
                                      juce::Point<float> downPosition = { -1.0e6f, -1.0e6f })
{
    const auto now = juce::Time::getCurrentTime();
    // A press x below -1.0e5 means that none was given, and the event's own position is used.
    // Passing { 5, 5 } with position { 20, 5 } describes a pointer 15 pixels from its press.
    const auto down = downPosition.x < -1.0e5f ? position : downPosition;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, down, now, clicks, false);
}

// Counts the change gestures the host would see on one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Only a reference is kept, so the parameter must outlive the counter, whose destructor still
    // uses it.
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    // A completed gesture raises both counts, so unequal counts mean one is still open.
    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended) += 1; }
    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0;
};
