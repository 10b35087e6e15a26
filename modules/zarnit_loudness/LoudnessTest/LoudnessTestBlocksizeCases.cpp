/*
 * Checks that the block size does not alter the loudness measurements, and that block size,
 * look-ahead and guard window settings convert to the expected numbers. The first test processes
 * the same file at one block size and then doubles it twice, keeping a copy of each timeline to
 * compare with the run before. The other tests play no audio: they set parameters on the test
 * object and read the derived value straight back. Parameters stay set between steps, so the order
 * of the settings matters, above all in the look-ahead test.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTestSetups.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
constexpr int blockSizeUnitsMs = 1, blockSizeUnitsBeats = 2;

// Bitwise: a NaN on either side is a difference.
bool sameMeasurements (const LoudnessTimelineEntry& a, const LoudnessTimelineEntry& b)
{
    // No tolerance is applied, so a difference in the last digit already counts as a mismatch.
    for (int m = 0; m < MEASUREMENT_TYPE_COUNT; ++m)
        if (! (a[m] == b[m]))
            return false;
    return true;
}
}

void LoudnessTest::runBlocksizeTest()
{
    setOpenGateDirectResponse (*this);

    PLUGIN_TEST_EXPECT (readFileUnchanged(), "readFileUnchanged(pink_noise_5s)");
    PLUGIN_TEST_EXPECT (unchanged(), "unchanged()");

    const auto copyTimeline = [this]
    {
        // The lock covers only the copying. The comparisons later work on local copies and need no
        // lock, and the next run cannot overwrite the earlier results.
        const std::scoped_lock lock (timelineLock);
        return timeline;
    };
    LoudnessTimeline current = copyTimeline();
    for (int round = 0; round < 2; ++round)
    {
        const LoudnessTimeline previous = current;
        // Doubles the size now in effect, so a start of 64 samples leads to 128 and then 256. Each
        // round is compared with the one before it, not with the first.
        setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 2.0f * (float) getBlocksize());
        PLUGIN_TEST_EXPECT (readFileUnchanged(), "readFileUnchanged(pink_noise_5s)");
        PLUGIN_TEST_EXPECT (unchanged(), "unchanged()");
        current = copyTimeline();

        // Block i of the coarser run ends where block 2i + 1 of the finer one ends. A coarser block
        // whose twin lies past the finer run (a longer latency tail) never ran there: it is left out.
        for (const int loudnessType : loudnessTypeOrder)
        {
            if (isPeakLoudnessType (loudnessType))
                continue;
            // Types that are not measured per channel are compared through channel index 0 alone.
            const int channelCountCurr = isPerChannelLoudnessType (loudnessType) ? current.getChannelCount (loudnessType) : 1;
            const int channelCountPrev = isPerChannelLoudnessType (loudnessType) ? previous.getChannelCount (loudnessType) : 1;
            // With 7 finer and 4 coarser blocks, i runs from 0 to 2: block 2 pairs with block 5,
            // while block 3 would need block 7 and is skipped.
            for (int i = 0; i < current.getBlockCount() && 2 * i + 1 < previous.getBlockCount(); ++i)
            {
                // The loop below indexes both timelines with the current run's channel count, so
                // the two counts have to agree.
                PLUGIN_TEST_EXPECT_IN ("operator ()", channelCountCurr == channelCountPrev, "channelCountCurr == channelCountPrev");
                for (int j = 0; j < channelCountCurr; ++j)
                {
                    const auto& measurementCurr = current.getEntries()[(size_t) current.getMeasurementIndex (i, loudnessType, j)];
                    const auto& measurementPrev = previous.getEntries()[(size_t) previous.getMeasurementIndex (2 * i + 1, loudnessType, j)];
                    PLUGIN_TEST_EXPECT_IN ("operator ()", sameMeasurements (measurementCurr, measurementPrev),
                                           "measurementCurr == measurementPrev");
                }
            }
        }
    }
}

void LoudnessTest::runBlocksizeMsTest()
{
    // These are the same cases the attack and release times are checked against, so a change to
    // the shared table affects all three conversions.
    forEachMsCase ([this] (float sampleRate, float ms, int expected)
    {
        setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, blockSizeUnitsMs);
        setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, ms);
        setSampleRate (std::max (sampleRate, 1.0f));
        PLUGIN_TEST_EXPECT_IN ("operator ()", getBlocksize() == expected, "getBlocksize() == expected");
    });
}

void LoudnessTest::runBlocksizeBeatsTest()
{
    forEachBeatsCase ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected)
    {
        setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, blockSizeUnitsBeats);
        setSampleRate (std::max (sampleRate, 1.0f));
        setAppliedBpm (bpm);
        setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, numerator);
        setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, denominator);
        // Read only after units, rate, tempo and both parts of the beat fraction are set, since a
        // value left from the previous case would give another length.
        PLUGIN_TEST_EXPECT_IN ("operator ()", getBlocksize() == expected, "getBlocksize() == expected");
    });
}

void LoudnessTest::runLookaheadBudgetTest()
{
    struct TimingCase
    {
        int timingMode;
        bool lowLatency;
        uint32_t budgetSamples;
    };
    // At 48 kHz the budgets of modes 0 to 4 are 25, 100, 400, 3000 and 300 ms; 1200 / 48000 is 25
    // ms. Low latency expects no budget in any mode.
    static constexpr TimingCase timingCases[] = {
        { 0, false, 1200 }, { 1, false, 4800 }, { 2, false, 19200 }, { 3, false, 144000 }, { 4, false, 14400 },
        { 0, true, 0 },     { 1, true, 0 },     { 2, true, 0 },      { 3, true, 0 },       { 4, true, 0 },
    };
    struct GuardWindowCase
    {
        int timingMode;
        float fastWindowMs;
    };
    // Each window is a quarter of the same mode's budget above: 25 ms / 4 = 6.25 ms for mode 0 and
    // 3000 ms / 4 = 750 ms for mode 3.
    static constexpr GuardWindowCase guardWindowCases[] = { { 0, 6.25f }, { 1, 25.0f }, { 2, 100.0f }, { 3, 750.0f }, { 4, 75.0f } };

    // The budgets are sample counts at this rate, so another rate would need another table.
    setSampleRate (48000.0f);
    for (const auto& timingCase : timingCases)
    {
        setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingCase.timingMode);
        setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, timingCase.lowLatency);
        PLUGIN_TEST_EXPECT (getLookaheadBudget() == timingCase.budgetSamples, "Loudness::getLookaheadBudget() == timingCase.budgetSamples");
        for (const float percent : { 0.0f, 25.0f, 50.0f, 100.0f })
        {
            setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, percent);
            // For the budget of 1200 samples the steps expect 0, 300, 600 and 1200.
            const int expectedLookahead = (int) std::ceil (percent * 0.01f * (float) timingCase.budgetSamples);
            PLUGIN_TEST_EXPECT (getLookahead() == expectedLookahead, "Loudness::getLookahead() == expectedLookahead");
        }
    }

    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 64.0f);
    setInt (PLUGIN_PARAM_INT_TIMING_MODE, 3);
    setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, true);
    setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 3);
    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, 100.0f);
    const float deepWindowMs = getLoudnessWindowMs (getLoudnessType(), true);
    // 2250 blocks of 64 samples are 144000 samples, the full budget of mode 3 without low latency.
    // The virtual look-ahead is thus expected to stay although low latency is on and the real
    // budget is 0.
    PLUGIN_TEST_EXPECT (getVirtualLookaheadBlocks (deepWindowMs) == 2250, "Loudness::getVirtualLookaheadBlocks(deepWindowMs) == 2250");

    setInt (PLUGIN_PARAM_INT_GUARD_MODE, 0);
    setFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, 12.0f);
    setFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, 12.0f);
    setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 150.0f);
    // Guard mode 0 has to give no window even though the percentiles and the window length are not
    // zero.
    PLUGIN_TEST_EXPECT (getLevelerFastGuardWindowMs() == 0.0f, "Loudness::getLevelerFastGuardWindowMs() == 0.0f");

    for (const auto& guardWindowCase : guardWindowCases)
    {
        setInt (PLUGIN_PARAM_INT_TIMING_MODE, guardWindowCase.timingMode);
        // Undoes the low latency setting left by the virtual look-ahead check.
        setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, false);
        for (const int guardMode : { 1, 2, 3 })
        {
            setInt (PLUGIN_PARAM_INT_GUARD_MODE, guardMode);
            // A length of 0 switches the fast window off in every guard mode tried here.
            setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 0.0f);
            PLUGIN_TEST_EXPECT (getLevelerFastGuardWindowMs() == 0.0f, "Loudness::getLevelerFastGuardWindowMs() == 0.0f");
            // The percentiles each mode uses; the window must not depend on them.
            setFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, guardMode == 2 ? 0.0f : 12.0f);
            setFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, guardMode == 1 ? 0.0f : 12.0f);
            // The same 150 ms is used for all timing modes while the expected result runs from
            // 6.25 to 750 ms, so the fast window follows the timing mode and is not capped by this
            // length.
            setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 150.0f);
            PLUGIN_TEST_EXPECT (LoudnessParams::equal (getLevelerFastGuardWindowMs(), guardWindowCase.fastWindowMs),
                                "LoudnessParams::equal(Loudness::getLevelerFastGuardWindowMs(), guardWindowCase.fastWindowMs)");
        }
    }
}
