/*
 * Feeds one channel at a time through a loudness meter and checks how its place in the layout
 * changes the reading. The case first fixes the channel order of 7.1.4, then asks freshly prepared
 * meters which channels they use, and last compares the readings of a tone played on side, rear,
 * top and LFE channels. Every reading comes from a local closure that builds its own meter, so no
 * history passes from one measurement to the next. Levels are judged by differences between
 * channels or as finite against infinite, not by absolute value.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

// 48000 samples divide into exactly 100 blocks of 480 (10 ms each), so the feeding loop below ends
// without a partial block.
constexpr double layoutRate = 48000.0;
constexpr int layoutBlock = 480;

// The order is part of the expectation, since the case compares index by index: side surrounds at
// 4 and 5, tops at 6 to 9, rear surrounds last at 10 and 11.
const std::array<Set::ChannelType, 12> expectedChannelTypes = {
    Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide, Set::rightSurroundSide,
    Set::topFrontLeft, Set::topFrontRight, Set::topRearLeft, Set::topRearRight, Set::leftSurroundRear, Set::rightSurroundRear,
};

Set surround71()
{
    // An AudioChannelSet orders channels by their type value, not by the order of addChannel, so
    // callers must look up an index by type.
    Set layout;
    for (const auto type : { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide, Set::rightSurroundSide,
                             Set::leftSurroundRear, Set::rightSurroundRear })
        layout.addChannel (type);
    return layout;
}
}

void LoudnessTest::runLoudnessChannelLayoutTest()
{
    // Read once and passed to each prepare call, so all compared readings share the same setting.
    const bool gainCorrection = getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION);

    // One second of a 1 kHz sine on one channel of the layout, silence on the others.
    const auto measureLayoutChannel = [gainCorrection] (const Set& layout, int loudnessType, int channelIndex)
    {
        // The buffer count, the prepared channel count and the layout must agree, so the first two
        // are taken from the layout.
        const int channels = layout.size();
        LoudnessMeter meter;
        // The type given here is the one asked for in getMeasurement at the end.
        meter.prepare (channels, layoutRate, loudnessType, layoutBlock, gainCorrection, layout);
        meter.adaptiveEdges = false;

        std::vector<std::vector<float>> buffers ((size_t) channels, std::vector<float> (layoutBlock, 0.0f));
        for (int start = 0; start < 48000; start += layoutBlock)
        {
            // The phase runs on from the absolute position start + i, so the sine has no jump at
            // block edges. 6283.185 is 2 pi times 1000 Hz, and the peak of 0.1 is -20 dBFS.
            for (int i = 0; i < layoutBlock; ++i)
                buffers[(size_t) channelIndex][(size_t) i] = (float) (std::sin ((start + i) / 48000.0 * 6283.185307179586) * 0.1f);
            // The silent channels are processed too, so each channel has received the same number
            // of samples when the reading is taken.
            for (int k = 0; k < channels; ++k)
                meter.processChannelBlock (k, buffers[(size_t) k].data(), layoutBlock);
        }
        return meter.getMeasurement (channelIndex, loudnessType, false);
    };

    const auto channelSet714 = Set::create7point1point4();
    // The loop below has a fixed bound of 12, which this size check ties to the actual layout.
    PLUGIN_TEST_EXPECT (channelSet714.size() == static_cast<int> (expectedChannelTypes.size()),
                        "channelSet714.size() == static_cast<int>(expectedChannelTypes.size())");
    for (int channel = 0; channel < 12; ++channel)
        PLUGIN_TEST_EXPECT (channelSet714.getTypeOfChannel (channel) == expectedChannelTypes[static_cast<size_t> (channel)],
                            "channelSet714.getTypeOfChannel(channel) == expectedChannelTypes[static_cast<size_t>(channel)]");

    {
        // Here prepare gets no layout argument, and both channels must still count.
        LoudnessMeter stereoMeter;
        stereoMeter.prepare (2, layoutRate, LOUDNESS_TYPE_MOMENTARY, layoutBlock, gainCorrection);
        PLUGIN_TEST_EXPECT (stereoMeter.channelIsUsed (0), "stereoMeter.channelIsUsed(0)");
        PLUGIN_TEST_EXPECT (stereoMeter.channelIsUsed (1), "stereoMeter.channelIsUsed(1)");
    }

    {
        const auto layout = surround71();
        const int sideIndex = layout.getChannelIndexForType (Set::leftSurroundSide);
        const int rearIndex = layout.getChannelIndexForType (Set::leftSurroundRear);
        LoudnessMeter splitMeter;
        // This meter never receives audio: use is decided by the layout at preparation, not by the
        // signal.
        splitMeter.prepare (8, layoutRate, LOUDNESS_TYPE_MOMENTARY, layoutBlock, gainCorrection, layout);
        PLUGIN_TEST_EXPECT (splitMeter.channelIsUsed (sideIndex), "splitMeter.channelIsUsed(sideIndex)");
        PLUGIN_TEST_EXPECT (splitMeter.channelIsUsed (rearIndex), "splitMeter.channelIsUsed(rearIndex)");

        const float sideSplit = measureLayoutChannel (layout, LOUDNESS_TYPE_MOMENTARY, sideIndex);
        const float rearSplit = measureLayoutChannel (layout, LOUDNESS_TYPE_MOMENTARY, rearIndex);
        // If both readings were infinite, their difference would be NaN; the separate checks tell
        // which channel gave no level.
        PLUGIN_TEST_EXPECT (std::isfinite (sideSplit), "std::isfinite(sideSplit)");
        PLUGIN_TEST_EXPECT (std::isfinite (rearSplit), "std::isfinite(rearSplit)");
        // The difference is signed: the side channel must read louder than the rear one, by 1.25
        // to 1.75 dB. This fits the 1.41 power weight of ITU-R BS.1770 for side surrounds, as 10 *
        // log10 (1.41) is about 1.49 dB.
        PLUGIN_TEST_EXPECT (std::abs ((sideSplit - rearSplit) - 1.5f) < 0.25f, "std::abs((sideSplit - rearSplit) - 1.5f) < 0.25f");
    }

    {
        const int lfeIndex = channelSet714.getChannelIndexForType (Set::LFE);
        const int topFrontLeftIndex = channelSet714.getChannelIndexForType (Set::topFrontLeft);
        const int topRearLeftIndex = channelSet714.getChannelIndexForType (Set::topRearLeft);
        LoudnessMeter splitMeter;
        splitMeter.prepare (12, layoutRate, LOUDNESS_TYPE_MOMENTARY, layoutBlock, gainCorrection, channelSet714);
        PLUGIN_TEST_EXPECT (! splitMeter.channelIsUsed (lfeIndex), "!splitMeter.channelIsUsed(lfeIndex)");
        PLUGIN_TEST_EXPECT (splitMeter.channelIsUsed (topFrontLeftIndex), "splitMeter.channelIsUsed(topFrontLeftIndex)");
        PLUGIN_TEST_EXPECT (splitMeter.channelIsUsed (topRearLeftIndex), "splitMeter.channelIsUsed(topRearLeftIndex)");

        // Each position is measured twice with the same tone, once per loudness type, and each
        // time in a new meter.
        const float topFrontSplit = measureLayoutChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY, topFrontLeftIndex);
        const float topFrontLinked = measureLayoutChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY_LINKED, topFrontLeftIndex);
        const float topRearSplit = measureLayoutChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY, topRearLeftIndex);
        const float topRearLinked = measureLayoutChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY_LINKED, topRearLeftIndex);
        const float lfeSplit = measureLayoutChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY, lfeIndex);
        const float lfeLinked = measureLayoutChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY_LINKED, lfeIndex);
        PLUGIN_TEST_EXPECT (std::isfinite (topFrontSplit), "std::isfinite(topFrontSplit)");
        PLUGIN_TEST_EXPECT (std::isfinite (topFrontLinked), "std::isfinite(topFrontLinked)");
        PLUGIN_TEST_EXPECT (std::isfinite (topRearSplit), "std::isfinite(topRearSplit)");
        PLUGIN_TEST_EXPECT (std::isfinite (topRearLinked), "std::isfinite(topRearLinked)");
        // Only one channel sounds, so linking it with silent ones must not move its reading by
        // 0.25 dB or more.
        PLUGIN_TEST_EXPECT (std::abs (topFrontSplit - topFrontLinked) < 0.25f, "std::abs(topFrontSplit - topFrontLinked) < 0.25f");
        PLUGIN_TEST_EXPECT (std::abs (topRearSplit - topRearLinked) < 0.25f, "std::abs(topRearSplit - topRearLinked) < 0.25f");
        // The tone does play on the LFE channel here, so an infinite reading shows that the
        // channel is left out, in the linked type as well.
        PLUGIN_TEST_EXPECT (std::isinf (lfeSplit), "std::isinf(lfeSplit)");
        PLUGIN_TEST_EXPECT (std::isinf (lfeLinked), "std::isinf(lfeLinked)");
    }
}
