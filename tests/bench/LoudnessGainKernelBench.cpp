/*
 * Times the gain kernel on 512-sample blocks of constant input, once with a target that keeps away
 * from the current gain and once with the two equal. Kernel state and current gain live outside
 * the timed loops, so each call continues from the last.
 */
#include "zarnit_loudness/engine/leveler/LoudnessGainKernel.h"
#include "zarnit_loudness/engine/leveler/LoudnessRampProcessor.h"

#include <benchmark/benchmark.h>

#include <limits>
#include <vector>

namespace
{
constexpr int blockSize = 512;

// One sub-block through the kernel while the gain moves (a ramp per sample).
void BM_GainKernelRamp (benchmark::State& state)
{
    std::vector<float> in (blockSize, 0.5f), out (blockSize);
    LoudnessBallistics ballistics;
    // 48000 samples at 48000 Hz make attack and release one second each, far longer than one
    // 512-sample block.
    ballistics.attackSamples = ballistics.releaseSamples = 48000.0f;
    ballistics.sampleRate = 48000.0f;
    LoudnessKernelState kernel;
    float current = 0.0f;
    double now = 0.0;
    for (auto _ : state)
    {
        // Picks the far side of -6, so the target is never closer than 6 to the current gain: 0
        // gives -12, -6 gives 0.
        float target = current > -6.0f ? -12.0f : 0.0f;
        Corvalen::applyGainBallistics (kernel, in.data(), out.data(), blockSize, current, target,
                                       std::numeric_limits<float>::infinity(), now, ballistics);
        // Time counts in samples: 0, 512, 1024.
        now += blockSize;
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_GainKernelRamp);

// The settled path: one amplitude for the whole sub-block.
void BM_GainKernelSettled (benchmark::State& state)
{
    std::vector<float> in (blockSize, 0.5f), out (blockSize);
    const LoudnessBallistics ballistics;
    LoudnessKernelState kernel;
    float current = -3.0f;
    for (auto _ : state)
    {
        // Equal to the starting gain, leaving nothing to ramp.
        float target = -3.0f;
        Corvalen::applyGainBallistics (kernel, in.data(), out.data(), blockSize, current, target,
                                       std::numeric_limits<float>::infinity(), 0.0, ballistics);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_GainKernelSettled);
}
