#pragma once

#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// While it lives: an audio thread that plays stereo noise blocks through the processor at the
// pace of real time, and a probe thread that takes the engine's history lock every millisecond
// as each block does and keeps its longest wait for it.
class RealTimeAudio
{
public:
    RealTimeAudio (LoudnessAudioProcessor& processor, int blockSize, double sampleRate)
        : audio ([this, &processor, blockSize, sampleRate] { play (processor, blockSize, sampleRate); }),
          probe ([this, &processor] { measure (processor.getLoudness()); })
    {
    }

    ~RealTimeAudio()
    {
        running = false;
        audio.join();
        probe.join();
    }

    // Microseconds; restartWait begins a new measurement.
    double longestWaitMicroseconds() const { return (double) longestWaitNs.load() / 1000.0; }
    void restartWait() { longestWaitNs = 0; }

private:
    using Clock = std::chrono::steady_clock;

    void play (LoudnessAudioProcessor& processor, int blockSize, double sampleRate)
    {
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
            processor.processBlock (block, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    void measure (Loudness& engine)
    {
        while (running)
        {
            const auto start = Clock::now();
            {
                const std::lock_guard<std::mutex> lock (engine.historyLock);
                const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
                if (waited > longestWaitNs)
                    longestWaitNs = waited;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    std::atomic<bool> running { true };
    std::atomic<int64_t> longestWaitNs { 0 };
    std::thread audio, probe;
};
