#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// The headless JUCE library links and runs without any GUI module.
TEST (BuildSanity, HeadlessJuceRuns)
{
    EXPECT_EQ (juce::String ("Zarnit") + " Corvalen", juce::String ("Zarnit Corvalen"));
}
