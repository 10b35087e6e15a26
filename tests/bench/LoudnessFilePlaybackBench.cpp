#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/LoudnessTestBuffers.h"
#include "support/TemporaryHome.h"
#include "support/TestAudioFiles.h"

#include <benchmark/benchmark.h>

#include <memory>

// File playback. Counter: times real time (seconds of output per wall-clock second).
//   resampleStereo: the libsoxr converter alone, stereo 44.1 -> 48 kHz, in device blocks of 512.
//   seekStereo: the same converter, a seek to another place and the first device block there
//     (the block that must come out of a converter that has just been restarted).
//   levelledPlayback: a loaded stereo 48 kHz file played through the processor's block function
//     (the engine levels it on the fly), at the device rate of the first argument; 44100 adds
//     the converter.
namespace
{
constexpr int blockSize = 512;

void resampleStereo (benchmark::State& state)
{
    const int seconds = 60;
    auto input = makeSteppedNoiseBuffer (2, 44100 * seconds, 44100.0, 21);
    juce::MemoryAudioSource source (input, false, true);
    ResampledPositionableAudioSource resampled (source, 44100.0, 2);
    resampled.prepareToPlay (blockSize, 48000.0);
    resampled.setLooping (true);
    juce::AudioBuffer<float> block (2, blockSize);
    int64_t produced = 0;
    for (auto _ : state)
    {
        resampled.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, blockSize));
        produced += blockSize;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) produced / 48000.0, benchmark::Counter::kIsRate);
}

void seekStereo (benchmark::State& state)
{
    auto input = makeSteppedNoiseBuffer (2, 44100 * 60, 44100.0, 21);
    juce::MemoryAudioSource source (input, false, true);
    ResampledPositionableAudioSource resampled (source, 44100.0, 2);
    resampled.prepareToPlay (blockSize, 48000.0);
    juce::AudioBuffer<float> block (2, blockSize);
    int64_t position = 0;
    for (auto _ : state)
    {
        position = (position + 7919 * 64) % (44100 * 50);
        resampled.setSourcePosition (position);
        resampled.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, blockSize));
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations());
}

void levelledPlayback (benchmark::State& state)
{
    const double deviceRate = (double) state.range (0);
    const juce::ScopedJuceInitialiser_GUI messageThread; // the processor's timers and updates
    TemporaryHome home;
    const auto path = home.getHome().getChildFile ("bench.wav");
    writeTestAudioFile (path, makeProgrammeBuffer (2, 48000 * 120, 48000.0, 23, -12.0), 48000.0, TestAudioFormat::wav, 16);

    auto processor = std::make_unique<LoudnessAudioProcessor>();
    processor->setRateAndBufferSizeDetails (deviceRate, blockSize);
    processor->prepareToPlay (deviceRate, blockSize);
    PluginProgressSink sink { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    auto& file = processor->getAudioFileObject();
    file.setProgressSink (&sink);
    if (! processor->loadAudioFiles ({ path.getFullPathName() }))
    {
        state.SkipWithError ("the file did not load");
        return;
    }
    file.autoFade = false;
    file.startPlayback (processor->getPlaybackState(), 0);

    juce::AudioBuffer<float> block (std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()),
                                    blockSize);
    juce::MidiBuffer midi;
    int64_t played = 0;
    for (auto _ : state)
    {
        processor->processBlock (block, midi);
        played += blockSize;
        // Start again before the end of the file, outside the measured time.
        if (processor->getPlaybackState().getNextReadPosition() > 48000 * 110)
        {
            state.PauseTiming();
            file.seekPlayback (processor->getPlaybackState(), 0);
            state.ResumeTiming();
        }
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) played / deviceRate, benchmark::Counter::kIsRate);
}
}

BENCHMARK (resampleStereo)->UseRealTime();
BENCHMARK (seekStereo)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (levelledPlayback)->Arg (48000)->Arg (44100)->UseRealTime();
