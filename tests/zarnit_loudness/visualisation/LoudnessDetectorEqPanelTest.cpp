/*
 * Checks the detector EQ panel: its frequency range, its read-out text, and the gain curve it
 * hands over for drawing. The curve test runs one feature object through a missing sample rate, a
 * flat setting and a loud bell, refilling the same curve each time, so nothing of an earlier
 * result may linger.
 */
#include "zarnit_loudness/visualisation/LoudnessDetectorEqPanel.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include <gtest/gtest.h>

namespace
{
TEST (LoudnessDetectorEqPanel, FrequencyRangeAndReadOuts)
{
    // The upper end is 0.49 times the sample rate. A rate that is not a number, or one that would
    // put the upper end below the fixed 10 Hz start (20 x 0.49 = 9.8), falls back to the result
    // for 44100.
    EXPECT_EQ (detectorEqFrequencyRange (44100.0), std::make_pair (10.0f, 21609.0f)) << "22050 x 0.98";
    EXPECT_EQ (detectorEqFrequencyRange (std::numeric_limits<double>::quiet_NaN()).second, 21609.0f);
    EXPECT_EQ (detectorEqFrequencyRange (20.0).second, 21609.0f) << "0.49 x 20 is below 10";
    EXPECT_EQ (detectorEqFrequencyRange (96000.0).second, 47040.0f);

    EXPECT_EQ (detectorEqReadOut (1000.0f, 48.0f), "detector eq: 1.0 kHz => 48.00 dB");
    EXPECT_EQ (detectorEqReadOut (12345.0f, -3.456f), "detector eq: 12.3 kHz => -3.46 dB");
    EXPECT_EQ (detectorEqReadOut (62.5f, 0.0f), "detector eq: 62.5 Hz => 0.00 dB");

    EXPECT_TRUE (isDetectorEqParameterContext (1, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN));
    EXPECT_FALSE (isDetectorEqParameterContext (1, 161));
    EXPECT_TRUE (isDetectorEqParameterContext (2, 50));
    EXPECT_TRUE (isDetectorEqParameterContext (3, 70));
    EXPECT_FALSE (isDetectorEqParameterContext (0, 158));
}

TEST (LoudnessDetectorEqPanel, CurveAroundTheMiddleLineClampedToFortyEightDecibels)
{
    LoudnessVisualizationComponentDetectorEQFeature feature;
    DetectorEqCurve curve;
    EXPECT_FALSE (feature.computeCurve (0.0, {}, 1, 100, curve)) << "no rate, no curve";

    // Nothing enabled: every bucket sits on the 0 dB line in the middle.
    ASSERT_TRUE (feature.computeCurve (44100.0, {}, 1, 100, curve));
    for (size_t i = 0; i < 100; ++i)
    {
        // A bucket has four floats in rows; slots 1 and 2 are the two ends of its bar. Heights run
        // from 0 to 1 with 0 dB at 0.5, so a flat curve gives bars without height and +48 dB
        // reaches 1.
        EXPECT_FLOAT_EQ (curve.rows[i * 4 + 1], 0.5f) << i;
        EXPECT_FLOAT_EQ (curve.rows[i * 4 + 2], 0.5f) << i;
    }
    EXPECT_NEAR (curve.frequencies.front(), 10.0f * std::pow (21609.0f / 10.0f, 0.005f), 0.05f) << "bucket centres on the log scale";

    // A +60 dB bell at 1 kHz reaches the top and reads 48 dB.
    DetectorEqSettings loud;
    loud.midBandEnabled = true;
    loud.midBandFreq = 1000.0f;
    loud.midBandGain = 60.0f;
    loud.midBandQ = 1.0f;
    ASSERT_TRUE (feature.computeCurve (44100.0, loud, 1, 400, curve));
    // Clamping can flatten the peak over several neighbouring buckets, and max_element returns the
    // first of equals. The bucket found may thus lie somewhat below 1 kHz, which the tolerance of
    // 100 Hz allows for.
    const auto top = std::max_element (curve.gains.begin(), curve.gains.end());
    const auto i = (size_t) (top - curve.gains.begin());
    EXPECT_EQ (*top, 48.0f);
    EXPECT_EQ (curve.rows[i * 4 + 1], 1.0f);
    EXPECT_EQ (curve.rows[i * 4 + 2], 0.5f);
    EXPECT_NEAR (curve.frequencies[i], 1000.0f, 100.0f);
    EXPECT_EQ (detectorEqReadOut (1000.0f, *top), "detector eq: 1.0 kHz => 48.00 dB");
}
}
