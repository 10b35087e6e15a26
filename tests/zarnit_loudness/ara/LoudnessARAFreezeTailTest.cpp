#include "ARATargetTestSupport.h"

#include "support/TestAudioFiles.h"
#include "zarnit_loudness/file/LoudnessFileCheck.h"

#include <gtest/gtest.h>

// A frozen render runs the engine on past the source's end by its delay; the source's last
// samples, which it still holds then, are levelled and limited like all the others.

namespace
{
struct FreezeTail : ARATargetFixture
{
    FreezeTail() { target.getAudioFile().setProgressSink (&quiet); }

    PluginProgressSink quiet { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    TestTarget target;
};
} // namespace

// Spikes 20 dB above full scale in the source's last second and last samples stay at or under
// the limiter's ceiling in the frozen render, in every timing mode, as the file check measures
// the render written to a file.
TEST_F (FreezeTail, SpikesAtTheEndStayUnderTheCeiling)
{
    constexpr int length = 6 * 48000;
    auto source = makeProgramme (2, length);
    for (const int at : { length - 30000, length - 3000, length - 300, length - 1 })
        for (int c = 0; c < 2; ++c)
            source.setSample (c, at, 10.0f);

    auto& engine = target.getLoudness();
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1);
    const auto ceiling = engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    for (int mode = 0; mode <= 4; ++mode)
    {
        engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, mode);
        BufferReader reader (source, rate);
        auto& state = target.getPlaybackState (&processor, nullptr);
        ASSERT_TRUE (target.getAudioFile().loadARA (state, &reader, { 0, length }, true)) << mode;
        juce::AudioBuffer<float> frozen (2, length);
        ASSERT_TRUE (target.getAudioFile().readARARender (frozen.getArrayOfWritePointers(), 2, 0, 0, length)) << mode;

        const auto file = home.getHome().getChildFile ("frozen-" + juce::String (mode) + ".wav");
        ASSERT_TRUE (writeTestAudioFile (file, frozen, rate, TestAudioFormat::wav, 32));
        const auto measured = LoudnessFileCheck::measure (file);
        ASSERT_EQ (measured.status, LoudnessFileCheck::measured) << measured.error;
        EXPECT_LE (measured.values[LoudnessFileCheck::TruePeak], ceiling)
            << "timing mode " << mode << ", engine delay " << engine.getProcessingLatencySamples() << " samples";
    }
}
