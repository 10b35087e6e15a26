#pragma once

#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>

// While it lives: an audio thread that plays stereo noise blocks through the processor at the
// pace of real time, at a real-time priority where the system grants one (as hosts run theirs).
// Before each block it takes the engine's history lock as the block is about to (counted among the
// blocks waiting for it), and keeps its longest wait for it: the wait a block has for the other
// threads' holds.
class RealTimeAudio
{
public:
    RealTimeAudio (LoudnessAudioProcessor& processor, int blockSize, double sampleRate)
        : audio ([this, &processor, blockSize, sampleRate] { play (processor, blockSize, sampleRate); })
    {
    }

    ~RealTimeAudio()
    {
        running = false;
        audio.join();
    }

    // Microseconds; restartWait begins a new measurement.
    double longestWaitMicroseconds() const { return (double) longestWaitNs.load() / 1000.0; }
    void restartWait() { longestWaitNs = 0; }

private:
    using Clock = std::chrono::steady_clock;

    void play (LoudnessAudioProcessor& processor, int blockSize, double sampleRate)
    {
        sched_param priority {};
        priority.sched_priority = sched_get_priority_min (SCHED_FIFO);
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
        auto next = Clock::now();
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
            noteWait (processor.getLoudness());
            processor.processBlock (block, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    void noteWait (Loudness& engine)
    {
        const auto start = Clock::now();
        engine.processWaitingForLocks.fetch_add (1);
        const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
        engine.processWaitingForLocks.fetch_sub (1);
        const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
        if (waited > longestWaitNs)
            longestWaitNs = waited;
    }

    std::atomic<bool> running { true };
    std::atomic<int64_t> longestWaitNs { 0 };
    std::thread audio;
};
