#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessEditorCommands.h"

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace
{
struct CountingEditor final : juce::Component, LoudnessEditorCommands
{
    std::map<int, int> received;
    void handleCommandMessage (int command) override
    {
        ++received[command];
        commandHandled();
    }
};

void runMessageLoop() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

class HostSynchronisationTest : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F (HostSynchronisationTest, RefreshAndReloadAreFoldedUntilHandled)
{
    CountingEditor editor;
    for (int i = 0; i < 20; ++i)
    {
        LoudnessEditorCommands::post (editor, LoudnessEditorCommands::reloadFromEngine);
        LoudnessEditorCommands::post (editor, LoudnessEditorCommands::refreshFromParameters);
    }
    LoudnessEditorCommands::post (editor, LoudnessEditorCommands::abSlotsReset);
    LoudnessEditorCommands::post (editor, LoudnessEditorCommands::abSlotsReset);
    runMessageLoop();
    EXPECT_EQ (editor.received, (std::map<int, int> { { 0, 1 }, { 1, 1 }, { 3, 2 } }));

    // Handled: the next notification gets through again.
    LoudnessEditorCommands::post (editor, LoudnessEditorCommands::refreshFromParameters);
    runMessageLoop();
    EXPECT_EQ (editor.received[0], 2);
}

TEST_F (HostSynchronisationTest, LookaheadRangesFollowTheBudget)
{
    struct Case
    {
        int timingMode;
        bool lowLatency;
        float budgetMs; // 0: the range end falls back to the interval
    };
    const Case cases[] = { { TIMING_MODE_FOCUS, false, 100.0f }, { TIMING_MODE_PRESENT, false, 400.0f },
                           { TIMING_MODE_PRESENT, true, 0.0f } };
    const std::pair<int, float> parameters[] = { { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1, 1.0e30f },
                                                 { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 1.0e30f },
                                                 { PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 40.0f } };
    LoudnessAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto& engine = processor.getLoudness();
    int checked = 0;
    for (const auto& c : cases)
    {
        engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, c.timingMode);
        engine.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, c.lowLatency);
        processor.refreshHostParameters();
        runMessageLoop();
        for (const auto& [index, maximum] : parameters)
        {
            if (! processor.hasFloatParameter (index))
                continue;
            ++checked;
            const auto& range = processor.getFloatParameter (index).getNormalisableRange();
            const float expected = std::min (std::max (c.budgetMs, range.interval), maximum);
            EXPECT_NEAR (range.end, expected, 0.05f) << index << " mode " << c.timingMode;
            EXPECT_GT (range.end, 0.0f);
            EXPECT_LE (processor.getFloatParameter (index).get(), range.end);
            float minimum = 0, maximumInStore = 0, interval = 0;
            ASSERT_TRUE (engine.getFloatRange (index, minimum, maximumInStore, interval));
            EXPECT_EQ (maximumInStore, range.end);
            EXPECT_LE (engine.getFloat (index), range.end);
        }
    }
    EXPECT_GT (checked, 0);
}

// A preparation on the host's thread may set the sample rate while a refresh runs on the message
// thread: the refresh converts the budget it counted to ms at the rate it counted it at. The rate
// here moves between an engine's placeholder before its first preparation (1 Hz, where the 300 ms
// budget is one sample) and 44.1 kHz: one sample read as ms at 44.1 kHz would fit the limiter's
// range to 0.02 ms and clamp its look-ahead there for good.
TEST_F (HostSynchronisationTest, ARateSetDuringTheRefreshDoesNotShrinkTheRanges)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getLoudness();
    ASSERT_TRUE (processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS));
    runMessageLoop();
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, TIMING_MODE_TRADITIONAL);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 3.0f);

    std::atomic<bool> stop { false };
    std::thread preparations ([&]
    {
        while (! stop.load())
            for (const float rate : { 1.0f, 44100.0f })
                engine.setSampleRate (rate);
    });
    auto& refresh = static_cast<juce::AsyncUpdater&> (processor); // the refresh as the message loop runs it
    for (int i = 0; i < 200000 && engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS) == 3.0f; ++i)
    {
        processor.refreshHostParameters();
        refresh.handleAsyncUpdate();
    }
    stop.store (true);
    preparations.join();
    refresh.cancelPendingUpdate();

    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), 3.0f);
    EXPECT_FLOAT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS).getNormalisableRange().end, 40.0f);
}
