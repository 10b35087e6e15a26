#include "support/Infinity.h"
#include "zarnit_loudness/engine/Loudness.h"

#include "support/LoudnessTestBuffers.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    // An engine prepared for a stereo stream with a fixed block size, holding its histograms
    // the way the file job sets it up.
    struct AnalysisEngine
    {
        TemporaryHome home;
        Loudness engine;

        AnalysisEngine (double rate, int blockSize, int channels = 2, bool analyzeAll = true)
        {
            engine.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
            engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
            engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) blockSize);
            engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, analyzeAll);
            engine.setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, true);
            engine.prepare (rate, 512, channels, channels);
        }

        float source (int block, int type, int channel)
        {
            const std::scoped_lock lock (engine.timelineLock);
            return engine.timeline.getEntry (block, type, channel)[MEASUREMENT_TYPE_SOURCE];
        }

        int blockCount()
        {
            const std::scoped_lock lock (engine.timelineLock);
            return engine.timeline.getBlockCount();
        }
    };

    int64_t histogramTotal (Loudness& engine, int channel, int type)
    {
        const std::scoped_lock lock (engine.historyLock);
        return engine.history.getLoudnessHistograms().getHistogramTotal (channel, type, MEASUREMENT_TYPE_SOURCE);
    }
}

// Every length gives one timeline block per started engine block; a file shorter than a block
// is still measured, with its own samples (the sample peak of a -6 dBFS sine).
TEST (LoudnessFileAnalysisTest, StoresOneBlockPerStartedEngineBlock)
{
    constexpr int blockSize = 480;
    struct Case
    {
        int length;
        const char* what;
    };
    const Case cases[] = {
        { 0, "empty file: nothing queued, no progress, success" },
        { 100, "shorter than one block" },
        { blockSize, "exactly one block" },
        { 10 * blockSize + 37, "a partial last block" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AnalysisEngine a (48000.0, blockSize);
        const auto file = makeSineBuffer (2, c.length, 48000.0, 1000.0, -6.0);
        int calls = 0;
        float lastReport = -1.0f;
        EXPECT_TRUE (a.engine.analyzeFile (file, [&] (float done) { ++calls; lastReport = done; return true; }, 2));
        EXPECT_EQ (a.blockCount(), (c.length + blockSize - 1) / blockSize);
        if (c.length == 0)
        {
            EXPECT_EQ (calls, 0);
            continue;
        }
        EXPECT_EQ (lastReport, 1.0f) << "done before the first report, it still reports the end";
        const int last = (c.length - 1) / blockSize;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (a.source (last, LOUDNESS_TYPE_PEAK, ch), -6.0f, 0.01f);
    }
}

// A 1 kHz sine at -23 dBFS peak on both channels reads -23.0 LUFS short-term linked, and per
// channel too (a stereo meter weighs each channel as dual mono), once the 3 s window is full,
// in every 30 s range (the later ones start from their pre-roll).
TEST (LoudnessFileAnalysisTest, SineReadsItsTheoreticalLoudness)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 960;
    AnalysisEngine a (rate, blockSize);
    const auto file = makeSineBuffer (2, (int) (34 * rate), rate, 1000.0, -23.0);
    ASSERT_TRUE (a.engine.analyzeFile (file, nullptr, 4));

    const int settled = (int) (3 * rate) / blockSize + 1;
    ASSERT_EQ (a.blockCount(), file.getNumSamples() / blockSize);
    for (int b = settled; b < a.blockCount(); b += 97)
    {
        EXPECT_NEAR (a.source (b, LOUDNESS_TYPE_SHORT_TERM_LINKED, 0), -23.0f, 0.1f) << "block " << b;
        EXPECT_NEAR (a.source (b, LOUDNESS_TYPE_SHORT_TERM, 1), -23.0f, 0.1f) << "block " << b;
        EXPECT_NEAR (a.source (b, LOUDNESS_TYPE_PEAK, 0), -23.0f, 0.01f) << "block " << b;
    }
    // The file is fully analysed before the first range's window is filled: integrated reads.
    EXPECT_NEAR (a.source (a.blockCount() - 1, LOUDNESS_TYPE_INTEGRATED_LINKED, 0), -23.0f, 0.1f);
}

// The ranges and their pre-rolls do not depend on how many workers share them: timelines and
// held histograms are identical with one and with eight workers.
TEST (LoudnessFileAnalysisTest, ResultsDoNotDependOnTheWorkerCount)
{
    constexpr double rate = 16000.0;
    const auto file = makeSteppedNoiseBuffer (2, (int) (65 * rate), rate, 7);
    AnalysisEngine one (rate, 256), eight (rate, 256);
    ASSERT_TRUE (one.engine.analyzeFile (file, nullptr, 1));
    ASSERT_TRUE (eight.engine.analyzeFile (file, nullptr, 8));

    EXPECT_EQ (one.blockCount(), (file.getNumSamples() + 255) / 256);
    EXPECT_TRUE (one.engine.timeline == eight.engine.timeline);
    for (int type : Loudness::loudnessTypeOrder)
        for (int ch = 0; ch < one.engine.timeline.getChannelCount (type); ++ch)
            EXPECT_EQ (histogramTotal (one.engine, ch, type), histogramTotal (eight.engine, ch, type))
                << "type " << type << " channel " << ch;
    EXPECT_GT (histogramTotal (one.engine, 0, LOUDNESS_TYPE_MOMENTARY), 0);
}

namespace
{
    // Takes the history lock for most of the time, as a busy reader could: the workers then find
    // the locks taken, and the calling thread stores what they measured.
    struct HistoryLockHog
    {
        explicit HistoryLockHog (Loudness& engine)
            : thread ([this, &engine] {
                  while (! stop.load())
                  {
                      {
                          const std::scoped_lock lock (engine.historyLock);
                          std::this_thread::sleep_for (std::chrono::milliseconds (4));
                      }
                      std::this_thread::sleep_for (std::chrono::microseconds (200));
                  }
              })
        {
        }
        ~HistoryLockHog()
        {
            stop.store (true);
            thread.join();
        }

        std::atomic<bool> stop { false };
        std::thread thread;
    };

    // Timelines, histogram counts and every window value, all-time extreme and push count agree.
    void expectSameAnalysis (Loudness& expected, Loudness& actual)
    {
        EXPECT_TRUE (expected.timeline == actual.timeline);
        const std::scoped_lock lock (expected.historyLock, actual.historyLock);
        auto& histogramsExpected = expected.history.getLoudnessHistograms();
        auto& histogramsActual = actual.history.getLoudnessHistograms();
        for (int type : Loudness::loudnessTypeOrder)
            for (int ch = 0; ch < expected.timeline.getChannelCount (type); ++ch)
            {
                SCOPED_TRACE ("type " + std::to_string (type) + " channel " + std::to_string (ch));
                EXPECT_EQ (histogramsExpected.getHistogramCounts (ch, type, MEASUREMENT_TYPE_SOURCE),
                           histogramsActual.getHistogramCounts (ch, type, MEASUREMENT_TYPE_SOURCE));
                const auto* windowExpected = expected.history.getHistoryRecord (ch, type, MEASUREMENT_TYPE_SOURCE, false);
                const auto* windowActual = actual.history.getHistoryRecord (ch, type, MEASUREMENT_TYPE_SOURCE, false);
                ASSERT_NE (windowExpected, nullptr);
                ASSERT_NE (windowActual, nullptr);
                ASSERT_EQ (windowExpected->values.count, windowActual->values.count);
                for (int i = 0; i < windowExpected->values.count; ++i)
                    ASSERT_EQ (windowExpected->values.at (i), windowActual->values.at (i)) << "value " << i;
                EXPECT_EQ (windowExpected->pushes, windowActual->pushes);
                EXPECT_EQ (windowExpected->allTimeMax, windowActual->allTimeMax);
                EXPECT_EQ (windowExpected->allTimeMin, windowActual->allTimeMin);
            }
        EXPECT_GT (histogramsExpected.getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE), 0);
    }
}

// A history shorter than the file: the windows keep only the file's last values and, without
// hold, the histograms only what the windows keep. Ranges that end out of order, and ranges
// whose workers found the locks taken, must still reach both in file order, so every window
// value, all-time extreme and bucket count matches one worker walking the file.
TEST (LoudnessFileAnalysisTest, HistoryDoesNotDependOnTheWorkerCount)
{
    constexpr double rate = 16000.0;
    const auto file = makeSteppedNoiseBuffer (2, (int) (95 * rate), rate, 11);
    for (const bool hold : { true, false })
    {
        SCOPED_TRACE (hold ? "histogram hold" : "no hold");
        AnalysisEngine one (rate, 256), eight (rate, 256), contended (rate, 256);
        for (auto* a : { &one, &eight, &contended })
        {
            a->engine.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 1);
            a->engine.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 40.0f);
            a->engine.setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, hold);
        }
        ASSERT_TRUE (one.engine.analyzeFile (file, nullptr, 1));
        ASSERT_TRUE (eight.engine.analyzeFile (file, nullptr, 8));
        {
            const HistoryLockHog hog (contended.engine);
            ASSERT_TRUE (contended.engine.analyzeFile (file, nullptr, 8));
        }
        {
            SCOPED_TRACE ("eight workers");
            expectSameAnalysis (one.engine, eight.engine);
        }
        {
            SCOPED_TRACE ("eight workers, history lock contended");
            expectSameAnalysis (one.engine, contended.engine);
        }
    }
}

// Only the current loudness type is analysed with analyzeAll off; a mono file feeds both
// channels of a stereo engine.
TEST (LoudnessFileAnalysisTest, MonoFileFeedsBothChannelsOfTheCurrentType)
{
    AnalysisEngine a (48000.0, 480, 2, false);
    const auto file = makeSteppedNoiseBuffer (1, 48000 * 5, 48000.0, 3);
    ASSERT_TRUE (a.engine.analyzeFile (file, nullptr, 3));

    const int type = a.engine.getLoudnessType();
    ASSERT_EQ (type, LOUDNESS_TYPE_MOMENTARY);
    int finite = 0;
    for (int b = 0; b < a.blockCount(); ++b)
    {
        const float left = a.source (b, type, 0);
        EXPECT_EQ (left, a.source (b, type, 1)) << "block " << b;
        finite += std::isfinite (left) ? 1 : 0;
        EXPECT_EQ (a.source (b, LOUDNESS_TYPE_SHORT_TERM, 0), minusInfinity);
    }
    EXPECT_GT (finite, a.blockCount() / 2);
}

// The analysis ends, with false, when the callback cancels at once and when the optimisation
// state leaves "analysing" (the editor's cancel) while the callback keeps saying yes.
TEST (LoudnessFileAnalysisTest, EndsEarlyWhenCancelled)
{
    const auto file = makeSteppedNoiseBuffer (2, 48000 * 120, 48000.0, 11);
    {
        AnalysisEngine a (48000.0, 480);
        EXPECT_FALSE (a.engine.analyzeFile (file, [] (float) { return false; }, 4));
        EXPECT_EQ (a.source (file.getNumSamples() / 480 - 1, LOUDNESS_TYPE_MOMENTARY, 0), minusInfinity);
    }
    {
        AnalysisEngine a (48000.0, 480);
        bool stopped = false;
        auto leaveAnalysing = [&] (float) {
            if (! stopped)
                a.engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
            stopped = true;
            return true;
        };
        EXPECT_FALSE (a.engine.analyzeFile (file, leaveAnalysing, 4));
        EXPECT_TRUE (stopped);
    }
}

// While a file is analysed, blocks the host plays at their own positions stay out of the file
// timeline: it holds the file's blocks and no more.
TEST (LoudnessFileAnalysisTest, LiveBlocksLeaveTheFileTimelineAlone)
{
    constexpr int blockSize = 480;
    AnalysisEngine a (48000.0, blockSize, 2, false);
    a.engine.setPlaybackState (2);
    const auto file = makeSteppedNoiseBuffer (2, 48000 * 60, 48000.0, 5);
    auto host = makeSineBuffer (2, 512, 48000.0, 1000.0, -10.0);
    const int64_t hostStart = (int64_t) 100000 * blockSize;
    int hostBlocks = 0;
    auto playHost = [&] (float) {
        for (int i = 0; i < 400 && hostBlocks == 0; ++i)
            a.engine.process (a.engine.getContextHolder(), true, 2, 2, host, host, host, hostStart + 512 * i, false);
        ++hostBlocks;
        return true;
    };
    ASSERT_TRUE (a.engine.analyzeFile (file, playHost, 1));
    ASSERT_GT (hostBlocks, 0);
    EXPECT_EQ (a.blockCount(), file.getNumSamples() / blockSize);
}

// With the hold on (as the file job sets it) a second analysis adds its values to the
// histograms instead of replacing them.
TEST (LoudnessFileAnalysisTest, HistogramHoldKeepsEarlierValues)
{
    const auto file = makeSteppedNoiseBuffer (2, 48000 * 4, 48000.0, 13);
    AnalysisEngine a (48000.0, 480, 2, false);
    const int type = a.engine.getLoudnessType();
    ASSERT_TRUE (a.engine.analyzeFile (file, nullptr, 2));
    const int64_t first = histogramTotal (a.engine, 0, type);
    ASSERT_GT (first, 0);
    ASSERT_TRUE (a.engine.analyzeFile (file, nullptr, 2));
    EXPECT_EQ (histogramTotal (a.engine, 0, type), 2 * first);
}
