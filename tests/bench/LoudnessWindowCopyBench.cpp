// What a frame copies of one history series under the history lock, with a 20-minute history
// at 1 ms blocks (1.2 million values): the whole window element by element, as frames once did,
// against the copy kept between frames, which takes only the values the window gained since the
// last frame (16 at 60 frames a second).
#include "zarnit_loudness/metering/LoudnessWindowCopy.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr int windowLength = 20 * 60 * 1000;
    constexpr int valuesPerFrame = 16;

    PluginRingBuffer<float> makeWindow()
    {
        PluginRingBuffer<float> ring;
        ring.setCapacity (windowLength);
        for (int i = 0; i < windowLength + 12345; ++i)
            ring.push (-30.0f + 6.0f * (float) std::sin (i * 0.001));
        return ring;
    }

    void wholeWindowCopy (benchmark::State& state)
    {
        const auto ring = makeWindow();
        std::vector<float> copy;
        copy.reserve ((size_t) windowLength);
        for (auto _ : state)
        {
            copy.clear();
            for (int32_t i = 0; i < ring.count; ++i)
                copy.push_back (ring.at (i));
            benchmark::DoNotOptimize (copy.data());
        }
        state.counters["values_per_frame"] = (double) ring.count;
    }

    void incrementalCopy (benchmark::State& state)
    {
        auto ring = makeWindow();
        LoudnessWindowCopy copy;
        copy.update (ring, 1, 0);
        copy.reserve();
        while (! copy.isCurrent())
            copy.update (ring, 1, 16384);
        float value = -20.0f;
        for (auto _ : state)
        {
            state.PauseTiming();
            for (int i = 0; i < valuesPerFrame; ++i)
                ring.push (value += 0.01f);
            state.ResumeTiming();
            benchmark::DoNotOptimize (copy.update (ring, 1, 16384));
        }
        state.counters["values_per_frame"] = valuesPerFrame;
    }
}

BENCHMARK (wholeWindowCopy)->Unit (benchmark::kMicrosecond);
BENCHMARK (incrementalCopy)->Unit (benchmark::kMicrosecond);
