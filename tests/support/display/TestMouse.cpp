/*
 * Turns test gestures into peer events: button and move gestures pass through send, the wheel
 * calls the peer itself, and both advance one shared clock. The event kind is carried only by the
 * button flags, which move and release strip and press and drag make sure are set.
 */
#include "support/display/TestMouse.h"

#include <cmath>

void TestMouse::send (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    auto* peer = target.getPeer();
    jassert (peer != nullptr); // the target must be showing in a window
    // The assertion vanishes in release builds, so a target without a window then drops the event
    // and leaves the clock unchanged.
    if (peer == nullptr)
        return;
    time += 20;
    const auto inPeer = peer->getComponent().getLocalPoint (&target, position);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

void TestMouse::move (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    send (target, position, modifiers.withoutMouseButtons());
}

void TestMouse::press (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // A button named by the caller is kept, so a right press stays right; shift alone becomes
    // shift plus left.
    const auto buttons = modifiers.isAnyMouseButtonDown() ? modifiers : modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
    send (target, position, buttons);
}

void TestMouse::drag (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // With the button already down, JUCE takes the same event at a new position as a drag.
    press (target, position, modifiers);
}

void TestMouse::release (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    send (target, position, modifiers.withoutMouseButtons());
}

void TestMouse::click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    move (target, position, modifiers);
    press (target, position, modifiers);
    release (target, position, modifiers);
}

void TestMouse::doubleClick (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // The second press comes 40 ms after the first, at the same spot.
    click (target, position, modifiers);
    press (target, position, modifiers);
    release (target, position, modifiers);
}

void TestMouse::dragFromTo (juce::Component& target, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys modifiers)
{
    move (target, from, modifiers);
    press (target, from, modifiers);
    const auto distance = from.getDistanceFrom (to);
    // A distance of 10 px gives 3 steps of about 3.3 px; equal points give 1, which avoids
    // dividing by zero.
    const int steps = std::max (1, (int) std::ceil (distance / 4.0f));
    for (int i = 1; i <= steps; ++i)
        drag (target, from + (to - from) * ((float) i / (float) steps), modifiers);
    release (target, to, modifiers);
}

void TestMouse::wheel (juce::Component& target, juce::Point<float> position, float deltaX, float deltaY)
{
    move (target, position);
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;
    // The wheel event bypasses send, so it must advance the clock here.
    time += 20;
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, peer->getComponent().getLocalPoint (&target, position),
                            time, details);
}
