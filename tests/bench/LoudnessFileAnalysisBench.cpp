#include "zarnit_loudness/engine/Loudness.h"

#include "support/LoudnessTestBuffers.h"
#include "support/TemporaryHome.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

// Loudness::analyzeFile of ten minutes of stereo 48 kHz noise at the default settings, on a
// given number of analysis workers (first argument), with every loudness type analysed or only
// the current one (second argument). Counter: times real time
// (file seconds analysed per wall-clock second). The machine's hardware thread count is in the
// label: more workers than that cannot add speed.
namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 600;

void analyzeFile (benchmark::State& state)
{
    const int workers = (int) state.range (0);
    const bool analyzeAll = state.range (1) != 0;
    TemporaryHome home;
    auto engine = std::make_unique<Loudness>();
    engine->prepare (rate, 512, 2, 2);
    engine->setChannelSet (juce::AudioChannelSet::stereo());
    engine->setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, true);
    engine->setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, analyzeAll);
    const auto file = makeSteppedNoiseBuffer (2, (int) rate * seconds, rate, 9);

    for (auto _ : state)
    {
        if (! engine->analyzeFile (file, nullptr, workers))
            state.SkipWithError ("analysis did not complete");
        engine->setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
    }
    state.SetLabel (std::string (analyzeAll ? "all types" : "current type") + ", sub-block "
                    + std::to_string (engine->getBlocksize()) + " samples, "
                    + std::to_string (std::thread::hardware_concurrency()) + " hardware threads");
    state.counters["x_realtime"] =
        benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
}

BENCHMARK (analyzeFile)->ArgsProduct ({ { 1, 8 }, { 1, 0 } })->Unit (benchmark::kMillisecond)->UseRealTime();
