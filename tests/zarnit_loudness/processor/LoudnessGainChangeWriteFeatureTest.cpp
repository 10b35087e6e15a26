/*
 * Follows a gain change to the host parameter without audio: the tests call writeGainChange(), the
 * audio side, and writePendingGainChange(), the timer side, with gains of their choosing. A
 * listener on the parameter counts value changes and gestures, so the tests see how often the host
 * is told and not just the final value. The write mode that applies depends on both the engine's
 * setting and the plug-in format, and the format has to be chosen before the processor is
 * constructed.
 */
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Counts what the host would hear of the gain-change parameter.
struct HostView final : juce::AudioProcessorParameter::Listener
{
    int changes = 0, gestureBegins = 0, gestureEnds = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    // The conditional yields one of the two counters itself and not a copy, so the increment lands
    // in the member.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? gestureBegins : gestureEnds); }
};

struct Wrapped
{
    explicit Wrapped (bool vst3)
    {
        // JUCE reads this setting while an AudioProcessor is being constructed. It has to be set
        // before make_unique and put back afterwards, or processors built later would also take
        // themselves for VST3.
        juce::AudioProcessor::setTypeOfNextNewPlugin (vst3 ? juce::AudioProcessor::wrapperType_VST3
                                                           : juce::AudioProcessor::wrapperType_Undefined);
        processor = std::make_unique<LoudnessAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        parameter().addListener (&host);
    }
    // The listener is a member declared after the processor and is destroyed before it, so it must
    // be unregistered while both still exist.
    ~Wrapped() { parameter().removeListener (&host); }

    juce::AudioParameterFloat& parameter() { return processor->getFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE); }
    // One audio block followed by one timer tick.
    void block (float gainDb, bool playing)
    {
        processor->writeGainChange (gainDb, 511, playing);
        processor->writePendingGainChange();
    }

    std::unique_ptr<LoudnessAudioProcessor> processor;
    HostView host;
};

class GainChangeWriteTest : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F (GainChangeWriteTest, ModeWrapperTransportAndMovement)
{
    struct Case
    {
        int mode;
        bool vst3, playing;
        float delta;
        int expectedMode;
        bool secondWritten; // the second value reaches the host
    };
    // Mode 1 stays 1 only under VST3 and becomes 2 elsewhere. In both writing modes a move of
    // 0.0004 is held back and one of 0.01 goes through; the sign makes no difference.
    const Case cases[] = {
        { 0, true, true, 0.25f, 0, false },      { 0, false, true, 0.25f, 0, false },
        { 1, true, true, 0.0004f, 1, false },    { 1, true, true, -0.0004f, 1, false },
        { 1, true, true, 0.01f, 1, true },       { 1, true, true, -0.25f, 1, true },
        { 1, true, false, 0.25f, 1, false },     { 1, false, true, 0.0004f, 2, false },
        { 1, false, true, 0.01f, 2, true },      { 2, true, true, 0.0004f, 2, false },
        { 2, true, true, -0.0004f, 2, false },   { 2, false, true, 0.01f, 2, true },
        { 2, false, true, -0.25f, 2, true },     { 2, false, false, 0.25f, 2, false },
    };
    constexpr float first = -3.0f;
    for (const auto& c : cases)
    {
        const auto label = "mode " + std::to_string (c.mode) + (c.vst3 ? " vst3" : " other") + (c.playing ? " playing" : " stopped")
                           + " delta " + std::to_string (c.delta);
        Wrapped w (c.vst3);
        w.processor->getLoudness().setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, c.mode);
        ASSERT_EQ (w.processor->getWriteMode(), c.expectedMode) << label;
        // Clears the counters so that the expectations cover only the two blocks below.
        w.host = {};

        w.block (first, c.playing);
        const bool writes = c.expectedMode != 0 && c.playing;
        EXPECT_EQ (w.host.changes, writes ? 1 : 0) << label;
        EXPECT_EQ (w.parameter().get(), writes ? first : 0.0f) << label;

        w.block (first + c.delta, c.playing);
        // With a delta of 0.01 the host hears two changes and ends at -2.99. With 0.0004 it hears
        // one and stays at -3.
        EXPECT_EQ (w.host.changes, writes ? (c.secondWritten ? 2 : 1) : 0) << label;
        const float expected = ! writes ? 0.0f : (c.secondWritten ? first + c.delta : first);
        EXPECT_NEAR (w.parameter().get(), expected, 1.0e-6f) << label;
        EXPECT_NEAR (w.processor->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), expected, 1.0e-6f) << label;
        // Only the timer writes inside a gesture.
        EXPECT_EQ (w.processor->isGestureOpen(), writes && c.expectedMode == 2) << label;
    }
}

TEST_F (GainChangeWriteTest, TimerGestureSpansPlaybackAndEndsAtZero)
{
    Wrapped w (false);
    w.processor->getLoudness().setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, 2);
    w.host = {};

    // With nothing written yet, a stopped block has nothing to reset and must not open a gesture
    // just to close it again.
    w.block (0.0f, false);
    EXPECT_EQ (w.host.gestureBegins, 0);
    EXPECT_FALSE (w.processor->isGestureOpen());

    // Three values share one gesture: only the first opens it, and it stays open between timer
    // ticks.
    for (const float gain : { 1.5f, 2.0f, 2.5f })
        w.block (gain, true);
    EXPECT_EQ (w.host.gestureBegins, 1);
    EXPECT_EQ (w.host.gestureEnds, 0);
    EXPECT_TRUE (w.processor->isGestureOpen());
    EXPECT_FLOAT_EQ (w.parameter().get(), 2.5f);

    // The gain is unchanged and only the transport stops, which must write zero and end the
    // gesture in the same tick.
    w.block (2.5f, false);
    EXPECT_EQ (w.host.gestureEnds, 1);
    EXPECT_FALSE (w.processor->isGestureOpen());
    EXPECT_EQ (w.parameter().get(), 0.0f);
    EXPECT_EQ (w.processor->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);

    // Stopped again: nothing more reaches the host.
    const int changes = w.host.changes;
    w.block (1.0f, false);
    EXPECT_EQ (w.host.changes, changes);
    EXPECT_EQ (w.host.gestureEnds, 1);
}

TEST_F (GainChangeWriteTest, HostWritesNeverComeBackAsEngineChanges)
{
    Wrapped w (true);
    auto& engine = w.processor->getLoudness();
    engine.setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, 1);
    // A ValueTree is a reference to shared data. Without the deep copy the comparison below would
    // set the tree against itself and always succeed.
    const auto stateBefore = w.processor->getStateTree().createCopy();
    w.block (4.0f, true);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), 4.0f);
    // The engine takes over the written value, but the saved state must not: this gain belongs to
    // the moment and is not a setting.
    EXPECT_TRUE (w.processor->getStateTree().isEquivalentTo (stateBefore));
}
