/*
 * Checks the engine's optimization pass, which turns the Source values of a timeline into ranks
 * stored as Normal. A fixture builds an engine and fills its timeline under the timeline lock,
 * then marks it as analyzed so that a run can start. Each test copies or sets known Source values,
 * runs the pass with a chosen thread count, and compares a locked copy of the result with expected
 * ranks. The expected ranks come from a slow, direct count or from a short hand-worked list. The
 * last test stops a run through its progress callback and checks that nothing was written.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    struct OptimizationEngine
    {
        // Declared before the engine, so it is constructed first and destroyed last; the engine
        // lives entirely within the temporary home.
        TemporaryHome home;
        Loudness engine;

        explicit OptimizationEngine (bool analyzeAll)
        {
            engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, analyzeAll);
            engine.prepare (48000.0, 512, 2, 2);
        }

        // A stereo timeline of `blocks` blocks: seeded Source values on a 0.5 dB grid (so that
        // values repeat) between -60 and -2, every seventh block silent, Target values set.
        void fillTimeline (int blocks, uint32_t seed)
        {
            std::mt19937 random (seed);
            // The 117 steps give -60 + 0.5 * 0 = -60 up to -60 + 0.5 * 116 = -2. With 1001 blocks
            // and only 117 possible values, ties are certain.
            std::uniform_int_distribution<int> step (0, 116);
            const std::scoped_lock lock (engine.timelineLock);
            ASSERT_TRUE (engine.timeline.initialize (2, blocks));
            for (int b = 0; b < blocks; ++b)
                for (int type : Loudness::loudnessTypeOrder)
                    for (int ch = 0; ch < engine.timeline.getChannelCount (type); ++ch)
                    {
                        auto& e = engine.timeline.getEntry (b, type, ch);
                        // Blocks 3, 10, 17 and so on are silent, and the generator is not advanced
                        // for them. Normal is not set here, so it keeps whatever initialize gave
                        // it.
                        e[MEASUREMENT_TYPE_SOURCE] = b % 7 == 3 ? minusInfinity : -60.0f + 0.5f * (float) step (random);
                        e[MEASUREMENT_TYPE_TARGET] = -20.0f;
                        e[MEASUREMENT_TYPE_OUTPUT] = -21.0f;
                    }
            engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
        }

        LoudnessTimeline copyTimeline()
        {
            // The returned copy is made before the lock is released, so callers can read it
            // afterwards without holding the lock.
            const std::scoped_lock lock (engine.timelineLock);
            return engine.timeline;
        }
    };

    // The rank of every block computed the plain way: counted values strictly below, over n - 1.
    std::vector<float> referenceRanks (LoudnessTimeline& timeline, int type, int channel, float low, float high)
    {
        // A range that reaches both -70 and 0 counts as open: finite values outside it are then
        // counted too, instead of being filtered out.
        const bool open = low <= -70.0f && high >= 0.0f;
        std::vector<float> sources, counted;
        for (int b = 0; b < timeline.getBlockCount(); ++b)
        {
            const float v = timeline.getEntry (b, type, channel)[MEASUREMENT_TYPE_SOURCE];
            sources.push_back (v);
            // Both ends of a closed range are inclusive, so with -30 to -10 a value of exactly -30
            // is counted.
            if (std::isfinite (v) && (open || (v >= low && v <= high)))
                counted.push_back (v);
        }
        std::vector<float> ranks;
        const size_t n = counted.size();
        for (float v : sources)
        {
            if (! std::isfinite (v))
            {
                ranks.push_back (minusInfinity);
                continue;
            }
            // Only strictly smaller values count, so equal values share a rank. Counted values
            // -30, -20, -20, -10 give 0, 1/3, 1/3 and 1. A value above a closed range has all n
            // counted values below it and gets n / (n - 1), here 4/3.
            size_t below = 0;
            for (float c : counted)
                below += c < v ? 1 : 0;
            // With one counted value n - 1 would be 0, and with none the unsigned subtraction
            // would wrap, so both cases give rank 0.
            ranks.push_back (n > 1 ? (float) below / (float) (n - 1) : 0.0f);
        }
        return ranks;
    }
}

// Ranks written as Normal equal the serial reference for every analysed type and channel,
// whatever the parallel flag, thread count and counted range; Output is cleared, Source and
// Target stay, and the run ends in state 5.
TEST (LoudnessOptimizationTest, RanksEqualTheSerialComputation)
{
    struct Case
    {
        bool analyzeAll;
        bool parallel;
        int threads;
        float low, high; // LUFS source range
        const char* what;
    };
    const Case cases[] = {
        { true, false, 0, -70.0f, 0.0f, "serial, all types, open range" },
        { true, true, 1, -70.0f, 0.0f, "one worker thread" },
        { true, true, 3, -70.0f, 0.0f, "chunks that do not divide the blocks" },
        { true, true, 8, -30.0f, -10.0f, "closed range: below ranks 0, above beyond 1" },
        { false, true, 8, -70.0f, 0.0f, "current type only" },
    };
    // 1001 leaves a remainder of 2 when split over 3 threads and of 1 over 8, so uneven chunks are
    // covered. It also holds 143 silent blocks, which leaves 858 finite values per channel.
    constexpr int blocks = 1001;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OptimizationEngine o (c.analyzeAll);
        o.engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, c.low);
        o.engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, c.high);
        o.fillTimeline (blocks, 17);
        // Taken before the run, because the reference ranks and the unchanged Source and Target
        // are both checked against it.
        auto before = o.copyTimeline();

        EXPECT_TRUE (o.engine.startOptimizing (true, c.parallel, nullptr, c.threads));
        EXPECT_EQ (o.engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED);

        auto after = o.copyTimeline();
        ASSERT_EQ (after.getBlockCount(), blocks);
        const int current = o.engine.getLoudnessType();
        for (int type : Loudness::loudnessTypeOrder)
        {
            const bool optimised = c.analyzeAll || type == current;
            const bool dbfs = o.engine.isDbfsLoudnessType (type);
            // The case's limits apply to LUFS types only. For dBFS types the limits are read back
            // from the engine, so the closed-range case does not narrow them.
            const float low = dbfs ? o.engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS) : c.low;
            const float high = dbfs ? o.engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS) : c.high;
            for (int ch = 0; ch < after.getChannelCount (type); ++ch)
            {
                const auto ranks = referenceRanks (before, type, ch, low, high);
                for (int b = 0; b < blocks; ++b)
                {
                    const auto& was = before.getEntry (b, type, ch);
                    const auto& now = after.getEntry (b, type, ch);
                    ASSERT_EQ (now[MEASUREMENT_TYPE_SOURCE], was[MEASUREMENT_TYPE_SOURCE]);
                    ASSERT_EQ (now[MEASUREMENT_TYPE_TARGET], was[MEASUREMENT_TYPE_TARGET]);
                    // The comparison is exact, so the engine has to arrive at the same float as
                    // one division of below by n - 1. Types outside the run must still hold minus
                    // infinity here and their filled Output of -21.
                    ASSERT_EQ (now[MEASUREMENT_TYPE_NORMAL], optimised ? ranks[(size_t) b] : minusInfinity)
                        << "type " << type << " channel " << ch << " block " << b;
                    ASSERT_EQ (now[MEASUREMENT_TYPE_OUTPUT], optimised ? minusInfinity : -21.0f);
                }
            }
        }
        o.engine.finishOptimization();
        EXPECT_EQ (o.engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
    }
}

// With one counted block every finite block ranks 0; silent blocks rank minus infinity.
TEST (LoudnessOptimizationTest, SingleCountedBlockRanksZero)
{
    OptimizationEngine o (false);
    o.engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -30.0f);
    o.engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, -10.0f);
    const int type = o.engine.getLoudnessType();
    // Only -20 lies within -30 to -10. The -3 block has one counted value below it, but with n = 1
    // it still ranks 0 rather than dividing by zero.
    const float sources[] = { -20.0f, -50.0f, minusInfinity, -3.0f };
    {
        const std::scoped_lock lock (o.engine.timelineLock);
        ASSERT_TRUE (o.engine.timeline.initialize (2, 4));
        for (int b = 0; b < 4; ++b)
            o.engine.timeline.getEntry (b, type, 0)[MEASUREMENT_TYPE_SOURCE] = sources[b];
    }
    o.engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
    ASSERT_TRUE (o.engine.startOptimizing (true, true, nullptr, 4));
    const float expected[] = { 0.0f, 0.0f, minusInfinity, 0.0f };
    auto after = o.copyTimeline();
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (after.getEntry (b, type, 0)[MEASUREMENT_TYPE_NORMAL], expected[b]) << "block " << b;
    o.engine.finishOptimization();
}

// A callback that says no leaves the engine's timeline untouched and the state at 4 until
// waitForOptimization makes it 3; a later run without cancelling succeeds.
TEST (LoudnessOptimizationTest, CancelWritesNothing)
{
    OptimizationEngine o (true);
    o.fillTimeline (100000, 23);
    const auto before = o.copyTimeline();
    bool asked = false;
    EXPECT_FALSE (o.engine.startOptimizing (true, true, [&] (float) { asked = true; return false; }, 4));
    // Shows that the callback was really reached, so the false result is not just a run that
    // refused to start.
    EXPECT_TRUE (asked);
    EXPECT_EQ (o.engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_OPTIMIZING);
    EXPECT_TRUE (o.copyTimeline() == before);

    o.engine.waitForOptimization();
    EXPECT_EQ (o.engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_ANALYZED);

    o.engine.startOptimization();
    o.engine.waitForOptimization();
    // Source and Target stay the same in a run, so the difference has to come from Normal or
    // Output, such as the filled Output of -21 being cleared.
    EXPECT_FALSE (o.copyTimeline() == before);
}
