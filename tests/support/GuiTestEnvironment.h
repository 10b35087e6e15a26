#pragma once

#include "support/JuceMessageThread.h"
#include "support/display/TestDisplayHost.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>

// For suites that drive real components: JUCE's message thread (JuceMessageThread.h) plus a
// logger that fails the running test on every logged "JUCE Assertion failure", from any thread
// (assertions are logged, not fatal, in the optimised build the tests run).
class JuceAssertionLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (message.startsWith ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }
};

class JuceAssertionLoggerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce::Logger::setCurrentLogger (&logger); }
    void TearDown() override { juce::Logger::setCurrentLogger (nullptr); }

private:
    JuceAssertionLogger logger;
};

// Runs before the message-thread environment initialises JUCE.
inline const bool testDisplayHostInstalled = (installTestDisplayHost(), true);

inline ::testing::Environment* const juceAssertionLoggerEnvironment =
    ::testing::AddGlobalTestEnvironment (new JuceAssertionLoggerEnvironment);
