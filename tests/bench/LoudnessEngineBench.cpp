#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/metering/LoudnessHistory.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"
#include "zarnit_loudness/metering/LoudnessTimeline.h"
#include "zarnit_loudness/metering/R128EnergyRing.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "zarnit_common/dsp/PluginRingStorage.h"
#include "zarnit_common/params/PluginParameterTexts.h"

#include "support/R128TestSignals.h"
#include "support/TemporaryHome.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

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

// The engine and libebur128 measuring momentary, short-term, integrated, range and true peak on
// the same stereo noise in 512-frame chunks, timed in the same run on one core, against two ways
// of reading the reference: as a meter reads it (the momentary loudness after every chunk) and
// with the short-term loudness and the true peak also read after every chunk (libebur128 sums its
// whole 3 s window again for every short-term read). Both read the integrated loudness and the
// range once at the end, as a display asks for them. Figures in times real time, and the
// engine's as a multiple of each reference's; the meter-like one is the like-for-like figure.
void BM_EngineAgainstReference (benchmark::State& state)
{
    TemporaryHome home;
    auto engine = std::make_unique<Loudness>();
    engine->prepare (rate, hostBlock, 2, 2);
    engine->setChannelSet (juce::AudioChannelSet::stereo());
    const TestSignal signal = renderTestSignal (2, rate, { { 10.0, TestSignalKind::noise, -20.0 } }, 5);
    const int blocks = (int) signal.frames() / hostBlock;
    juce::AudioBuffer<float> source (2, blocks * hostBlock), block (2, hostBlock);
    for (int i = 0; i < source.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            source.setSample (c, i, signal.samples[(size_t) (2 * i + c)]);

    const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
    using Reference = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;
    const auto makeReference = [mode] { return Reference (ebur128_init (2, rate, mode), [] (ebur128_state* s) { ebur128_destroy (&s); }); };
    Reference meterLike = makeReference(), everyRead = makeReference();
    using Clock = std::chrono::steady_clock;
    Clock::duration engineTime {}, meterLikeTime {}, everyReadTime {};
    int k = 0;
    for (auto _ : state)
    {
        const int offset = (k++ % blocks) * hostBlock;
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, offset, hostBlock);
        auto start = Clock::now();
        engine->process (engine->getContextHolder(), true, 2, 2, block, block, block, -1, false);
        benchmark::ClobberMemory();
        engineTime += Clock::now() - start;

        const float* frames = signal.samples.data() + (size_t) offset * 2;
        double value = 0.0;
        start = Clock::now();
        ebur128_add_frames_float (meterLike.get(), frames, (size_t) hostBlock);
        ebur128_loudness_momentary (meterLike.get(), &value);
        benchmark::DoNotOptimize (value);
        meterLikeTime += Clock::now() - start;

        start = Clock::now();
        ebur128_add_frames_float (everyRead.get(), frames, (size_t) hostBlock);
        ebur128_loudness_momentary (everyRead.get(), &value);
        ebur128_loudness_shortterm (everyRead.get(), &value);
        ebur128_true_peak (everyRead.get(), 0, &value);
        benchmark::DoNotOptimize (value);
        everyReadTime += Clock::now() - start;
    }
    for (auto [reference, time] : { std::pair { meterLike.get(), &meterLikeTime }, std::pair { everyRead.get(), &everyReadTime } })
    {
        double integrated = 0.0, range = 0.0;
        const auto start = Clock::now();
        ebur128_loudness_global (reference, &integrated);
        ebur128_loudness_range (reference, &range);
        *time += Clock::now() - start;
    }

    const double audioSeconds = (double) state.iterations() * hostBlock / rate;
    const auto timesRealTime = [audioSeconds] (Clock::duration time) { return audioSeconds / std::chrono::duration<double> (time).count(); };
    const double engineX = timesRealTime (engineTime);
    state.counters["engine_x_realtime"] = engineX;
    state.counters["libebur128_meter_x_realtime"] = timesRealTime (meterLikeTime);
    state.counters["libebur128_every_read_x_realtime"] = timesRealTime (everyReadTime);
    state.counters["engine_over_libebur128_meter"] = engineX / timesRealTime (meterLikeTime);
    state.counters["engine_over_libebur128_every_read"] = engineX / timesRealTime (everyReadTime);
}
BENCHMARK (BM_EngineAgainstReference)->Unit (benchmark::kMicrosecond)->MinTime (3.0);

// Heap in use: the allocator's blocks, small and large mapped ones alike, and the ring storage
// mapped beside it.
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd + PluginRingStorage::getMappedBytes();
}

// Pages of this process in memory: what a host sees an instance cost.
size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (size_t) sysconf (_SC_PAGESIZE);
}

// Heap taken by whatever `build` creates and keeps alive until the measurement.
template <typename Build>
double heapOf (Build&& build)
{
    malloc_trim (0);
    const size_t before = heapInUse();
    auto kept = build();
    const size_t after = heapInUse();
    benchmark::DoNotOptimize (kept.get());
    return (double) (after - before);
}

// What one engine prepared for stereo at a rate, the loudness range on, costs: the heap it holds,
// and the memory it keeps resident once prepared and after it measured ten seconds of noise
// (storage that was reserved but not yet written is not resident).
struct EngineCost
{
    std::unique_ptr<Loudness> engine;
    size_t bytes = 0;
    size_t residentPrepared = 0;
    size_t residentMeasured = 0;
};

template <typename Configure>
EngineCost measureEngine (double sampleRate, Configure&& configure)
{
    const TestSignal signal = renderTestSignal (2, (unsigned) sampleRate, { { 10.0, TestSignalKind::noise, -20.0 } }, 5);
    juce::AudioBuffer<float> block (2, hostBlock);
    EngineCost cost;
    malloc_trim (0);
    const size_t before = heapInUse();
    const size_t residentBefore = residentBytes();
    cost.engine = std::make_unique<Loudness>();
    configure (*cost.engine);
    cost.engine->prepare (sampleRate, hostBlock, 2, 2);
    cost.bytes = heapInUse() - before;
    cost.residentPrepared = residentBytes() - residentBefore;
    for (size_t frame = 0; frame + hostBlock <= signal.frames(); frame += hostBlock)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hostBlock; ++i)
                block.setSample (c, i, signal.samples[(frame + (size_t) i) * 2 + (size_t) c]);
        cost.engine->process (cost.engine->getContextHolder(), true, 2, 2, block, block, block, -1, false);
    }
    cost.residentMeasured = residentBytes() - residentBefore;
    return cost;
}

// measureEngine as the benchmark's iterations, with the last one's figures as its counters.
template <typename Configure>
EngineCost runEngineCost (benchmark::State& state, double sampleRate, Configure&& configure)
{
    EngineCost cost;
    for (auto _ : state)
    {
        cost = {};
        cost = measureEngine (sampleRate, configure);
        benchmark::DoNotOptimize (cost.engine.get());
    }
    state.counters["bytesPerEngine"] = (double) cost.bytes;
    state.counters["residentPrepared"] = (double) cost.residentPrepared;
    state.counters["residentAfter10s"] = (double) cost.residentMeasured;
    return cost;
}

// One engine at the given rate on the default settings (see measureEngine), and its parts, each
// built alone on the engine's settings: one of its five meters, its history (windows and
// histograms), one of the history's two histogram sets (the loudness set, every measurement) and
// one of the timelines of block and guard records (one block per block of the look-ahead
// horizon), and one channel's plane over the 3 s a meter's states keep, of per-sample energies
// (doubles) and of plain samples (floats) (a stereo meter holds four of each: weighted energies
// and unweighted samples, linked and per channel; a plane becomes resident only as it is
// written). The engine's file timeline holds nothing until a file analysis sizes it.
void BM_EngineMemory (benchmark::State& state)
{
    TemporaryHome home;
    const double sampleRate = (double) state.range (0);
    EngineCost cost = runEngineCost (state, sampleRate, [] (Loudness&) {});
    auto& engine = cost.engine;

    state.counters["meterBytes"] = heapOf ([&]
    {
        auto meter = std::make_unique<LoudnessMeter>();
        meter->prepare (2, sampleRate, engine->getLoudnessType(), engine->getBlocksize(), engine->getEnableGainCorrection(),
                        juce::AudioChannelSet::stereo());
        return meter;
    });
    state.counters["historyBytes"] = heapOf ([&]
    {
        auto history = std::make_unique<LoudnessHistory> (*engine, engine.get());
        history->prepare (true, true);
        return history;
    });
    // One of the history's window sets (one window per channel at the history's length); the
    // history holds 4 x 12 of them and the two delta sets, and the context's learn set is another.
    state.counters["windowSetBytes"] = heapOf ([&]
    {
        auto windows = std::make_unique<LoudnessRunningWindows>();
        windows->prepare (2, engine->history.getHistoryCount());
        return windows;
    });
    state.counters["historyBlocks"] = (double) engine->history.getHistoryCount();
    state.counters["histogramBytes"] = heapOf ([&]
    {
        auto histograms = std::make_unique<LoudnessHistograms>();
        histograms->configure (2, -70.0f, 20.0f, 0.01f, engine.get(), LoudnessHistograms::allTypesEnabled(),
                               LoudnessHistograms::allMeasurementsEnabled());
        return histograms;
    });
    state.counters["timelineBytes"] = heapOf ([&]
    {
        auto timeline = std::make_unique<LoudnessTimeline>();
        timeline->initialize (2, std::max (engine->getLookaheadBlockCount(), 1));
        return timeline;
    });
    state.counters["energyPlaneBytes"] = heapOf ([&]
    {
        auto ring = std::make_unique<R128EnergyRing>();
        ring->prepare ((size_t) (3.0 * sampleRate), 1);
        return ring;
    });
    state.counters["samplePlaneBytes"] = heapOf ([&]
    {
        auto ring = std::make_unique<R128EnergyRing>();
        ring->prepare ((size_t) (3.0 * sampleRate), 1, R128EnergyRing::Plane::samples);
        return ring;
    });
}
BENCHMARK (BM_EngineMemory)->Arg (48000)->Arg (96000)->Arg (192000)->Iterations (1)->Unit (benchmark::kMillisecond);

// One engine with the longest history (20 minutes) at 48 kHz in blocks of the given length: what
// its history costs before and after it has measured ten seconds, of storage that grows with the
// history's length (one value per block for every window of every measurement and type).
void BM_LongHistoryMemory (benchmark::State& state)
{
    TemporaryHome home;
    const float blockSize = (float) state.range (0);
    const EngineCost cost = runEngineCost (state, 48000.0, [blockSize] (Loudness& engine)
    {
        engine.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 2);
        engine.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, 20.0f);
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, blockSize);
    });
    state.counters["historyBlocks"] = (double) cost.engine->history.getHistoryCount();
}
BENCHMARK (BM_LongHistoryMemory)->Arg (64)->Arg (32)->Iterations (1)->Unit (benchmark::kMillisecond);

// One change of a parameter that sizes the history or the latency, from the calling thread, on a
// prepared engine, with that parameter's unit in force; the value moves between its two settings.
struct SizingChange
{
    int floatIndex;
    int unitsIndex;
    int units;
    float low, high;
};
constexpr SizingChange sizingChanges[] = {
    { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 2, 10.0f, 20.0f },
    { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 1, 5.0f, 10.0f },
    { PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, 50.0f, 500.0f },
};

// Takes the history lock every 100 microseconds, as blocks do, and keeps the longest wait for it:
// how long the audio thread would have waited during what runs meanwhile.
class HistoryLockProbe
{
public:
    explicit HistoryLockProbe (PluginPriorityMutex& lock)
        : thread ([this, &lock]
                  {
                      using Clock = std::chrono::steady_clock;
                      while (running.load())
                      {
                          const auto start = Clock::now();
                          {
                              const std::scoped_lock taken (lock);
                          }
                          const int64_t waited = std::chrono::duration_cast<std::chrono::microseconds> (Clock::now() - start).count();
                          longest.store (std::max (longest.load(), waited));
                          std::this_thread::sleep_for (std::chrono::microseconds (100));
                      }
                  })
    {
    }
    ~HistoryLockProbe() { stop(); }

    // Stops the probe; the longest wait in milliseconds.
    double stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
        return (double) longest.load() / 1000.0;
    }

private:
    std::atomic<bool> running { true };
    std::atomic<int64_t> longest { 0 };
    std::thread thread;
};

// The time of a change on the calling thread; besides it, how long the history took to install
// the new length after the call returned (settleMs, not timed) and the longest the audio thread
// would wait for the history lock meanwhile.
void BM_SizingParameterChange (benchmark::State& state)
{
    TemporaryHome home;
    const auto& change = sizingChanges[state.range (0)];
    auto engine = std::make_unique<Loudness>();
    engine->setInt (change.unitsIndex, change.units);
    engine->setFloat (change.floatIndex, change.low);
    engine->prepare (rate, hostBlock, 2, 2);

    HistoryLockProbe probe (engine->historyLock);
    bool up = true;
    double settleMs = 0.0;
    for (auto _ : state)
    {
        engine->setFloat (change.floatIndex, up ? change.high : change.low);
        up = ! up;
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        if (! engine->settleHistoryLength (std::chrono::minutes (1)))
            state.SkipWithError ("the history length did not settle");
        settleMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.SetLabel (getFloatParameterId (change.floatIndex));
    state.counters["settleMs"] = settleMs / (double) state.iterations();
    state.counters["longestLockWaitMs"] = probe.stop();
}
BENCHMARK (BM_SizingParameterChange)
    ->DenseRange (0, (int) std::size (sizingChanges) - 1)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (6);

// One change of a parameter whose handler rebuilds the history's windows and histograms
// ("histogramHold"), on a prepared engine, with the longest the audio thread would wait for the
// history lock meanwhile.
void BM_HistoryRebuildChange (benchmark::State& state)
{
    TemporaryHome home;
    auto engine = std::make_unique<Loudness>();
    engine->prepare (rate, hostBlock, 2, 2);

    HistoryLockProbe probe (engine->historyLock);
    bool hold = true;
    for (auto _ : state)
    {
        engine->setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, hold);
        hold = ! hold;
    }
    state.counters["longestLockWaitMs"] = probe.stop();
}
BENCHMARK (BM_HistoryRebuildChange)->Unit (benchmark::kMillisecond)->Iterations (6);

// A host's program change (the preset load its "Program" parameter makes) on a prepared
// instance, between the first two programs, with the longest wait for the history lock. The
// engine's rebuild holds that lock with pass-through set, so the audio thread copies its blocks
// through instead of waiting; the figure is what any other thread taking the lock would wait.
void BM_ProgramChange (benchmark::State& state)
{
    TemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI messageThread;
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    processor->setRateAndBufferSizeDetails (rate, hostBlock);
    processor->prepareToPlay (rate, hostBlock);
    if (processor->getNumPrograms() < 2)
    {
        state.SkipWithError ("fewer than two programs");
        return;
    }

    HistoryLockProbe probe (processor->getLoudness().historyLock);
    int program = 1;
    for (auto _ : state)
    {
        processor->setCurrentProgram (program);
        program = 1 - program;
    }
    state.counters["longestLockWaitMs"] = probe.stop();
}
BENCHMARK (BM_ProgramChange)->Unit (benchmark::kMillisecond)->Iterations (6);
