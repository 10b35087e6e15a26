#include "support/SampleRate.h"
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int hostBlock = 512;
constexpr auto settleBound = std::chrono::seconds (30);

// A prepared stereo engine whose history length is given in seconds.
std::unique_ptr<Loudness> makeEngine (float historySeconds)
{
    auto engine = std::make_unique<Loudness>();
    engine->setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 1);
    engine->setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, historySeconds);
    engine->prepare (rate, hostBlock, 2, 2);
    return engine;
}

// The history's length and the length of one of its traces, read together under its lock.
std::pair<int, int> historyLengths (Loudness& engine)
{
    const std::scoped_lock lock (engine.historyLock);
    const auto* record = engine.history.getHistoryRecord (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_SOURCE, false);
    return { engine.history.getHistoryCount(), record != nullptr ? record->values.count : -1 };
}

// Lengths set one after another on a prepared engine, faster than the history takes them: once
// settled it has the last one, as an engine prepared with that length from the start has it.
TEST (LoudnessHistoryLengthParameter, SettlesAtTheLastLengthSet)
{
    TemporaryHome home;
    struct Case
    {
        float from;
        std::vector<float> lengths;
    };
    const Case cases[] = { { 5.0f, { 20.0f } }, { 5.0f, { 20.0f, 2.0f } }, { 20.0f, { 2.0f, 12.0f, 7.0f } } };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (c.from);
        for (float seconds : c.lengths)
            engine->setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, seconds);
        ASSERT_TRUE (engine->settleHistoryLength (settleBound));

        const auto reference = makeEngine (c.lengths.back());
        EXPECT_EQ (historyLengths (*engine), historyLengths (*reference)) << "from " << c.from << " s to " << c.lengths.back() << " s";
    }
}

// A preparation for the same format (no rebuild) returns with the lengths the parameters give:
// a history length change the thread has not installed yet, or is making, and a guard window
// change made after it are in place when prepare returns, without waiting for the thread.
TEST (LoudnessHistoryLengthParameter, APreparationInstallsTheLengthsBeforeItReturns)
{
    TemporaryHome home;
    const auto guardCount = [] (Loudness& engine)
    {
        const std::scoped_lock lock (engine.historyLock);
        return engine.history.getGuardHistoryCount();
    };
    const auto reference = makeEngine (20.0f);
    reference->setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 250.0f);
    reference->prepare (rate, hostBlock, 2, 2);
    for (int pauseMs : { 0, 1, 10 })
    {
        SCOPED_TRACE ("pause " + std::to_string (pauseMs) + " ms");
        auto engine = makeEngine (5.0f);
        engine->setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 20.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        engine->setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 250.0f);
        engine->prepare (rate, hostBlock, 2, 2);
        EXPECT_EQ (historyLengths (*engine), historyLengths (*reference));
        EXPECT_EQ (guardCount (*engine), guardCount (*reference));
    }
}

// Before the engine's first preparation no audio runs: a change is made on the calling thread.
TEST (LoudnessHistoryLengthParameter, BeforeTheFirstPreparationAChangeIsMadeAtOnce)
{
    TemporaryHome home;
    Loudness engine;
    engine.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 1);
    for (float seconds : { 3.0f, 0.5f })
    {
        engine.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, seconds);
        const std::scoped_lock lock (engine.historyLock);
        const int blockSize = engine.getBlocksize();
        EXPECT_EQ (engine.history.getHistoryCount(), std::max (engine.getHistoryLengthSamples(), blockSize) / blockSize) << seconds << " s";
    }
}

// While the host changes the length back and forth on a prepared engine, a reader under the
// history lock finds every trace as long as the history says: the old length or the new, whole.
TEST (LoudnessHistoryLengthParameter, AReaderSeesTheOldOrTheNewLengthWhole)
{
    TemporaryHome home;
    auto engine = makeEngine (5.0f);
    std::atomic<bool> running { true };
    std::atomic<int> mismatches { 0 }, reads { 0 };
    std::thread reader ([&]
    {
        while (running.load())
        {
            const std::scoped_lock lock (engine->historyLock);
            const int count = engine->history.getHistoryCount();
            for (int type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM_LINKED })
                for (int measurement = 0; measurement < 4; ++measurement)
                {
                    const auto* record = engine->history.getHistoryRecord (0, type, measurement, false);
                    mismatches += record == nullptr || record->values.count != count ? 1 : 0;
                }
            ++reads;
        }
    });
    for (float seconds : { 20.0f, 2.0f, 12.0f, 7.0f })
    {
        engine->setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, seconds);
        ASSERT_TRUE (engine->settleHistoryLength (settleBound));
    }
    running.store (false);
    reader.join();
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (mismatches.load(), 0);
}

// The engine is prepared again, or goes, while a change runs (or before it starts, or after it
// ends: the pause decides). A new preparation sizes the history itself; an engine that goes
// stops the change first. Under the sanitizers this is the use-after-free and race check.
TEST (LoudnessHistoryLengthParameter, PreparationAndDestructionWhileAChangeRuns)
{
    TemporaryHome home;
    const auto reference = makeEngine (3.0f);
    for (int pauseMs : { 0, 2, 20 })
    {
        SCOPED_TRACE ("pause " + std::to_string (pauseMs) + " ms");
        auto prepared = makeEngine (5.0f);
        auto destroyed = makeEngine (5.0f);
        for (auto* engine : { prepared.get(), destroyed.get() })
            engine->setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 20.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));

        destroyed.reset();
        prepared->setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 3.0f);
        prepared->prepare (rate, hostBlock, 2, 2);
        ASSERT_TRUE (prepared->settleHistoryLength (settleBound));
        EXPECT_EQ (historyLengths (*prepared), historyLengths (*reference));
    }
}
} // namespace
