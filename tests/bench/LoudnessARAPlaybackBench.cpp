#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/ARATestAudio.h"
#include "support/TemporaryHome.h"

#include <benchmark/benchmark.h>

#include <memory>

// The real-time render of an ARA target: one target that two processors play, each through its
// own playback state, one host block of 512 samples each per iteration. Counter: times real time
// (seconds of host output per wall-clock second, both processors together).
//   live: the target levels the two streams on the states' own contexts.
//   frozen: the target is committed and both play its frozen render.
//   sync: one state seeking every block: the first block after a jump pre-rolls the engine's
//   delay twice over, so this is the cost of one jump, in the default timing and in Deep (whose
//   look-ahead holds about three seconds).
//   plainEngine: the reference in the same run, one engine levelling one stream of blocks.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int seconds = 30;

struct Setup
{
    explicit Setup (bool frozen, int timingMode = 0)
    {
        for (auto& processor : processors)
        {
            processor = std::make_unique<LoudnessAudioProcessor>();
            processor->setRateAndBufferSizeDetails (rate, blockSize);
            processor->prepareToPlay (rate, blockSize);
        }
        target = std::make_unique<LoudnessARATarget>();
        target->getAudioFile().setProgressSink (&sink);
        target->getLoudness().setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingMode);
        BufferReader reader (makeProgramme (2, (int) rate * seconds), rate);
        auto& state = target->getPlaybackState (processors[0].get(), nullptr);
        ok = target->getAudioFile().loadARA (state, &reader, { 0, reader.lengthInSamples }, frozen);
        if (frozen)
            target->commitCurrentParameters();
        for (int i = 0; i < 2; ++i)
            states[i] = &target->getPlaybackState (processors[(size_t) i].get(), nullptr);
    }

    ~Setup() { target.reset(); }

    const juce::ScopedJuceInitialiser_GUI messageThread;
    TemporaryHome home;
    PluginProgressSink sink { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    std::array<std::unique_ptr<LoudnessAudioProcessor>, 2> processors;
    std::unique_ptr<LoudnessARATarget> target;
    LoudnessAudioFilePlaybackState* states[2] {};
    bool ok = false;
};

void renderTwoProcessors (benchmark::State& state, bool frozen)
{
    Setup setup (frozen);
    if (! setup.ok)
    {
        state.SkipWithError ("the target did not load");
        return;
    }
    LoudnessARARenderScratch scratch;
    juce::AudioBuffer<float> output (2, blockSize);
    const int64_t end = (int64_t) rate * seconds - blockSize;
    // The first block of each state syncs it to the position (timed by `sync`); then it streams.
    for (auto* playback : setup.states)
        setup.target->renderPlaybackBlock (output, scratch, *playback, 0, blockSize, 0, rate, rate, 0);
    int64_t position = blockSize, produced = 0;
    for (auto _ : state)
    {
        for (auto* playback : setup.states)
        {
            setup.target->renderPlaybackBlock (output, scratch, *playback, 0, blockSize, position, rate, rate, position);
            benchmark::DoNotOptimize (output.getReadPointer (0));
        }
        produced += 2 * blockSize;
        position = position + blockSize < end ? position + blockSize : 0;
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) produced / rate, benchmark::Counter::kIsRate);
}

void live (benchmark::State& state) { renderTwoProcessors (state, false); }

// One live state jumping to a new position every block. Argument: the timing mode.
void sync (benchmark::State& state)
{
    Setup setup (false, (int) state.range (0));
    if (! setup.ok)
    {
        state.SkipWithError ("the target did not load");
        return;
    }
    LoudnessARARenderScratch scratch;
    juce::AudioBuffer<float> output (2, blockSize);
    int64_t position = 0;
    for (auto _ : state)
    {
        setup.target->renderPlaybackBlock (output, scratch, *setup.states[0], 0, blockSize, position, rate, rate, position);
        position = (position + 7 * blockSize) % ((int64_t) rate * seconds / 2);
    }
    state.counters["latency"] = setup.target->getLoudness().getLatencySamples();
}
void frozen (benchmark::State& state) { renderTwoProcessors (state, true); }

void plainEngine (benchmark::State& state)
{
    TemporaryHome home;
    Loudness engine;
    engine.prepare (rate, blockSize, 2, 2);
    auto audio = makeProgramme (2, (int) rate * seconds);
    juce::AudioBuffer<float> block (2, blockSize);
    int64_t position = 0, produced = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, audio, c, (int) position, blockSize);
        engine.process (engine.getContextHolder(), true, 2, 2, block, block, block, position, false);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        produced += blockSize;
        position = position + 2 * blockSize <= audio.getNumSamples() ? position + blockSize : 0;
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) produced / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (live)->Unit (benchmark::kMicrosecond);
BENCHMARK (frozen)->Unit (benchmark::kMicrosecond);
BENCHMARK (sync)->Arg (0)->Arg (3)->Unit (benchmark::kMillisecond);
BENCHMARK (plainEngine)->Unit (benchmark::kMicrosecond);
