#include "zarnit_loudness/capture/LoudnessCapture.h"

#include "support/TemporaryHome.h"
#include "support/TestAudioFiles.h"

#include <benchmark/benchmark.h>

// A capture run of a ten-minute stereo 48 kHz programme: read, render through the block
// function with the default settings, write the 32-bit float WAV and measure it. Counter: times
// real time (seconds of audio per wall-clock second).
namespace
{
constexpr int seconds = 600;

void captureRun (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    TemporaryHome home;
    const auto input = home.getHome().getChildFile ("programme.wav");
    writeTestAudioFile (input, makeProgrammeBuffer (2, 48000 * seconds, 48000.0, 53, -20.0), 48000.0, TestAudioFormat::wav, 16);
    const juce::StringArray arguments { "--capture", "--novideo", "--inputPath=" + input.getFullPathName(),
                                        "--outputPath=" + home.getHome().getChildFile ("out.wav").getFullPathName() };
    for (auto _ : state)
    {
        LoudnessCapture capture (arguments);
        if (capture.run() != 0)
            state.SkipWithError ("the capture run failed");
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
}

BENCHMARK (captureRun)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
