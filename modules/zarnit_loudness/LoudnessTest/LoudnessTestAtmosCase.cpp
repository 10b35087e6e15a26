/*
 * Runs a 7.1 file through the engine with levelling set to leave levels alone, then checks the
 * timeline averages channel by channel. The file run fills the average maps of the fixture, which
 * are then read for the engine's current loudness type. With channels linked one entry is
 * expected, otherwise eight.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTestSetups.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include <cmath>
#include <mutex>

namespace
{
constexpr const char* atmos71_wav = "test/surround-7.1.wav";
constexpr int lfeChannel = 3;
}

void LoudnessTest::runAtmosTest (int)
{
    setLevelerLeavesLevelsAlone (*this);

    // One pass in blocks with the end of input marked. The runner is not asked for unchanged
    // loudness, since the averages are compared below.
    PLUGIN_TEST_EXPECT (readFile (atmos71_wav, false, 1, 0.0f, 0, true, 0.0f, false, true, false), "readFile(atmos71_wav)");

    const int loudnessType = getLoudnessType();
    const bool linked = getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK);
    const int expectedChannelCount = linked ? 1 : 8;

    const std::scoped_lock lock (timelineLock);
    const int channelCount = timeline.getChannelCount (loudnessType);
    // This check also bounds the loop below, which runs over the timeline's own count.
    PLUGIN_TEST_EXPECT (channelCount == expectedChannelCount, "channelCount == expectedChannelCount");

    for (int i = 0; i < channelCount; ++i)
    {
        const float avgSourceMeasurement = m_averageSource[loudnessType][i];
        const float avgTargetMeasurement = m_averageTarget[loudnessType][i];
        const float avgOutputMeasurement = m_averageOutput[loudnessType][i];
        // Unlinked, the LFE channel has no finite average. Linked, index 3 does not occur, so the
        // single entry must be finite.
        if (! linked && i == lfeChannel)
        {
            PLUGIN_TEST_EXPECT (std::isinf (avgSourceMeasurement), "isinf(avgSourceMeasurement)");
            PLUGIN_TEST_EXPECT (std::isinf (avgTargetMeasurement), "isinf(avgTargetMeasurement)");
            PLUGIN_TEST_EXPECT (std::isinf (avgOutputMeasurement), "isinf(avgOutputMeasurement)");
            continue;
        }
        PLUGIN_TEST_EXPECT (std::isfinite (avgSourceMeasurement), "std::isfinite(avgSourceMeasurement)");
        PLUGIN_TEST_EXPECT (std::isfinite (avgTargetMeasurement), "std::isfinite(avgTargetMeasurement)");
        PLUGIN_TEST_EXPECT (std::isfinite (avgOutputMeasurement), "std::isfinite(avgOutputMeasurement)");
        // Source and output are each compared with the target, not directly with each other.
        PLUGIN_TEST_EXPECT (LoudnessParams::equal (avgSourceMeasurement, avgTargetMeasurement, 1.0f),
                            "LoudnessParams::equal(avgSourceMeasurement, avgTargetMeasurement, 1.0f)");
        PLUGIN_TEST_EXPECT (LoudnessParams::equal (avgTargetMeasurement, avgOutputMeasurement, 1.0f),
                            "LoudnessParams::equal(avgTargetMeasurement, avgOutputMeasurement, 1.0f)");
    }
}
