#pragma once

#include <juce_events/juce_events.h>

// Including this makes the test process count as a JUCE application, as the standalone program
// does (JUCEApplicationBase::isStandaloneApp), from before main on, so that an application object
// may be constructed (JUCE asserts this flag). The product's processor then also takes the
// standalone program's buses (no sidechain).
inline const bool juceApplicationProcess = [] {
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();
