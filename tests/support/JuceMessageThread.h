#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Including this makes the test thread JUCE's message thread for the whole run (no display is
// needed) and shuts JUCE down cleanly at the end, so that its singletons do not outlive it.
class JuceMessageThreadEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        juce::initialiseJuce_GUI();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    void TearDown() override { juce::shutdownJuce_GUI(); }
};

inline ::testing::Environment* const juceMessageThreadEnvironment =
    ::testing::AddGlobalTestEnvironment (new JuceMessageThreadEnvironment);
