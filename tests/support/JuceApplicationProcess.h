#pragma once

#include <juce_events/juce_events.h>

// Including this makes the test process count as a JUCE application, as the standalone program
// does (JUCEApplicationBase::isStandaloneApp), from before main on:
// - an application object may be constructed (JUCE asserts this flag);
// - JUCE installs its X error handlers. Under Xvfb, without a window manager, JUCE's windows
//   name atoms that do not exist and rely on that handler to ignore the errors; without it
//   Xlib's own handler ends the process.
// The product's processor then also takes the standalone program's buses (no sidechain).
inline const bool juceApplicationProcess = [] {
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();
