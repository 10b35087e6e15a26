#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse input for components in a window of the test display, fed through the window's peer as
// the windowing layer feeds it: mouse listeners, hover, drags and double clicks behave as for a
// person at the mouse. Positions are in the coordinates of the component named. Every event is
// stamped 20 ms after the previous one, so two clicks in a row form a double click; pause()
// separates them. Message thread.
class TestMouse
{
public:
    void move (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void press (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void drag (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void release (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers = {});

    // Move, press and release at one spot.
    void click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void doubleClick (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers = {});
    // Press at from, drag in steps of at most 4 px to to, release there.
    void dragFromTo (juce::Component& target, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys modifiers = {});

    // Moves there and turns the wheel by the given deltas.
    void wheel (juce::Component& target, juce::Point<float> position, float deltaX, float deltaY);

    // Lets the double-click time pass.
    void pause() { time += 1000; }

private:
    void send (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers);

    juce::int64 time = juce::Time::currentTimeMillis();
};
