#include "zarnit_loudness/file/LoudnessFileCheck.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/TemporaryHome.h"
#include "support/TestAudioFiles.h"

#include <benchmark/benchmark.h>

#include <memory>

// Export and file check of a ten-minute stereo 48 kHz programme. Counter: times real time
// (seconds of audio per wall-clock second).
//   exportFile: render through the processor's block function and write the 32-bit float WAV,
//     at the default settings (one applying pass).
//   fileCheck: LoudnessFileCheck::measure of the written WAV; ebur128Reference: libebur128 in
//     the same run on the same samples (integrated, range and true peak), read from memory.
namespace
{
constexpr int seconds = 600;
constexpr double rate = 48000.0;

struct Files
{
    TemporaryHome home;
    juce::File input = home.getHome().getChildFile ("programme.wav");
    juce::AudioBuffer<float> samples = makeProgrammeBuffer (2, (int) rate * seconds, rate, 41, -20.0);
    Files() { writeTestAudioFile (input, samples, rate, TestAudioFormat::wav, 32); }
};

Files& files()
{
    static Files instance;
    return instance;
}

void exportFile (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    auto& f = files();
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    processor->setRateAndBufferSizeDetails (rate, 512);
    processor->prepareToPlay (rate, 512);
    PluginProgressSink sink { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    auto& file = processor->getAudioFileObject();
    file.setProgressSink (&sink);
    if (! processor->loadAudioFiles ({ f.input.getFullPathName() }))
    {
        state.SkipWithError ("the file did not load");
        return;
    }
    const auto target = f.home.getHome().getChildFile ("export.wav");
    for (auto _ : state)
        if (! file.exportFile (processor->getPlaybackState(), target.getFullPathName(), true))
            state.SkipWithError ("the export failed");
    state.counters["x_realtime"] = benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void fileCheck (benchmark::State& state)
{
    auto& f = files();
    for (auto _ : state)
        if (LoudnessFileCheck::measure (f.input).status != LoudnessFileCheck::measured)
            state.SkipWithError ("the check failed");
    state.counters["x_realtime"] = benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void ebur128Reference (benchmark::State& state)
{
    auto& f = files();
    for (auto _ : state)
        benchmark::DoNotOptimize (measureWithEbur128 (f.samples, rate));
    state.counters["x_realtime"] = benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
}

BENCHMARK (exportFile)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (fileCheck)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (ebur128Reference)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
