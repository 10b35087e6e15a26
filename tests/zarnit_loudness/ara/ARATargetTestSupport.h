#pragma once

// Target tests: every histogram count an engine keeps, bounded waits, a target whose model
// answers a test counts, and a processor prepared like a host's.

#include "support/ARATestAudio.h"
#include "support/TemporaryHome.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

// Every histogram count of the four sets a render checkpoints, by (set, channel, type, measurement).
inline std::map<std::tuple<int, int, int, int>, std::vector<int32_t>> histogramCounts (Loudness& engine)
{
    std::map<std::tuple<int, int, int, int>, std::vector<int32_t>> counts;
    const std::scoped_lock lock (engine.historyLock);
    LoudnessHistograms* sets[] = { &engine.history.getLoudnessHistograms(), &engine.history.getDeltaHistograms(),
                                   engine.history.getGuardHistograms(), engine.history.getLearnHistograms() };
    for (int set = 0; set < 4; ++set)
    {
        if (sets[set] == nullptr)
            continue;
        for (int c = 0; c < sets[set]->getChannelCount(); ++c)
            for (int t = 0; t < LoudnessHistograms::typeCount; ++t)
                for (int m = 0; m < LoudnessHistograms::measurementCount; ++m)
                    if (const auto* h = sets[set]->findHistogram (c, t, m))
                        counts[{ set, c, t, m }] = h->counts;
    }
    return counts;
}

// The keys whose counts differ between two histogram snapshots (set, channel, type, measurement).
inline std::string differingHistograms (const std::map<std::tuple<int, int, int, int>, std::vector<int32_t>>& a,
                                        const std::map<std::tuple<int, int, int, int>, std::vector<int32_t>>& b)
{
    std::string text;
    auto keys = a;
    keys.insert (b.begin(), b.end());
    for (const auto& [key, unused] : keys)
    {
        const auto x = a.find (key), y = b.find (key);
        if (x == a.end() || y == b.end() || x->second != y->second)
            text += "(" + std::to_string (std::get<0> (key)) + "," + std::to_string (std::get<1> (key)) + ","
                    + std::to_string (std::get<2> (key)) + "," + std::to_string (std::get<3> (key)) + ") ";
    }
    return text;
}

// Waits (bounded) until the condition holds, polling every millisecond.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 120000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Runs the loader's completion as the asynchronous update would, once the job has finished.
inline bool finishLoader (LoudnessARATarget& target)
{
    return waitUntil ([&target] {
        target.finishLoadingThread();
        return target.getLoaderTask() == ARA_TARGET_TASK_NONE;
    });
}

// A free-standing target whose readiness a test sets and whose model answers it counts.
struct TestTarget : LoudnessARATarget
{
    ~TestTarget() override { stopTaskThread(); }

    bool isReady() const override { return readyFlag.load(); }
    void handleTaskFailure() override { ++failures; }
    void handleInputInvalidated() override { ++invalidations; }
    void refreshPlayback() override { ++refreshes; }
    std::mutex& getTaskMutex() { return taskMutex; }
    // Delivers the queued asynchronous update now (tests run on the message thread).
    void deliver() { handleUpdateNowIfNeeded(); }

    std::atomic<bool> readyFlag { true };
    std::atomic<int> failures { 0 }, invalidations { 0 }, refreshes { 0 };
};

// A processor as a host prepares it (48 kHz, blocks of 512, stereo) and a free-standing target.
struct ARATargetFixture : ::testing::Test
{
    static constexpr double rate = 48000.0;
    static constexpr int hostBlock = 512;

    ARATargetFixture()
    {
        processor.setRateAndBufferSizeDetails (rate, hostBlock);
        processor.prepareToPlay (rate, hostBlock);
    }

    TemporaryHome home;
    LoudnessAudioProcessor processor;
};
