#include "zarnit_loudness/engine/Loudness.h"

#include "support/R128TestSignals.h"
#include "support/TemporaryHome.h"

#include <benchmark/benchmark.h>

#include <memory>

// The whole engine, Loudness::process, on stereo 48 kHz noise at the default settings in host
// blocks of 512 samples, on one core. Counters: frames per second and times real time.
namespace
{
constexpr int rate = 48000;
constexpr int hostBlock = 512;

void engineProcess (benchmark::State& state, bool useDouble)
{
    TemporaryHome home;
    auto engine = std::make_unique<Loudness>();
    engine->prepare (rate, hostBlock, 2, 2);
    engine->setChannelSet (juce::AudioChannelSet::stereo());

    const TestSignal signal = renderTestSignal (2, rate, { { 10.0, TestSignalKind::noise, -20.0 } }, 5);
    const int blocks = (int) signal.frames() / hostBlock;
    juce::AudioBuffer<float> source (2, blocks * hostBlock);
    for (int i = 0; i < source.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            source.setSample (c, i, signal.samples[(size_t) (2 * i + c)]);
    juce::AudioBuffer<float> block (2, hostBlock);
    juce::AudioBuffer<double> blockDouble (2, hostBlock);

    int k = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        const int offset = (k % blocks) * hostBlock;
        for (int c = 0; c < 2; ++c)
        {
            if (useDouble)
                for (int i = 0; i < hostBlock; ++i)
                    blockDouble.setSample (c, i, source.getSample (c, offset + i));
            else
                block.copyFrom (c, 0, source, c, offset, hostBlock);
        }
        if (useDouble)
            engine->process (engine->getContextHolder(), true, 2, 2, blockDouble, blockDouble, blockDouble, -1, false);
        else
            engine->process (engine->getContextHolder(), true, 2, 2, block, block, block, -1, false);
        benchmark::ClobberMemory();
        ++k;
        frames += hostBlock;
    }
    state.SetLabel ("sub-block " + std::to_string (engine->getBlocksize()) + " samples");
    state.counters["frames_per_second"] = benchmark::Counter ((double) frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter ((double) frames / rate, benchmark::Counter::kIsRate);
}

void BM_EngineProcessFloat (benchmark::State& state) { engineProcess (state, false); }
void BM_EngineProcessDouble (benchmark::State& state) { engineProcess (state, true); }
}

BENCHMARK (BM_EngineProcessFloat)->Unit (benchmark::kMicrosecond)->MinTime (3.0);
BENCHMARK (BM_EngineProcessDouble)->Unit (benchmark::kMicrosecond)->MinTime (3.0);
