// Cost of remembering one block of readings: the timed entries of every loudness type and channel
// of a stereo engine at the default settings (64-sample blocks at 48 kHz, 5 s history, 1250 ms
// guard window), applied to the history's windows and histograms, plus the learn set.

#include "zarnit_loudness/metering/LoudnessHistory.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
struct DefaultStereoSource : LoudnessHistorySource
{
    int historyBlockSize() const override { return 64; }
    double historySampleRate() const override { return 48000.0; }
    int historyChannelCount() const override { return 2; }
    int historyLengthSamples() const override { return 5 * 48000; }
    float guardWindowMs() const override { return 1250.0f; }
    int activeLoudnessType() const override { return LOUDNESS_TYPE_MOMENTARY; }
    bool histogramHold() const override { return false; }
    bool companionWanted() const override { return false; }
    bool renderActive() const override { return false; }
    double timeMs() const override { return now; }

    double now = 0.0;
};

std::vector<float> makeReadings()
{
    std::mt19937 random (99);
    std::uniform_real_distribution<float> loudness (-40.0f, -10.0f);
    std::vector<float> readings (4096);
    for (auto& r : readings)
        r = loudness (random);
    return readings;
}

void BM_HistoryAddBlock (benchmark::State& state)
{
    DefaultStereoSource source;
    LoudnessWindowedHistogramSets sets;
    LoudnessHistory history (source);
    history.setBoundSets (&sets);
    history.prepare (true, true);
    history.prepareWindowedSets (sets);

    const auto readings = makeReadings();
    const double blockMs = 64.0 * 1000.0 / 48000.0;
    size_t next = 0;
    const auto reading = [&] { return readings[next++ & (readings.size() - 1)]; };

    for (auto _ : state)
    {
        for (int type : LOUDNESS_TYPE_PROCESSING_ORDER)
        {
            const int channels = isLinkedLoudnessType (type) ? 1 : 2;
            for (int channel = 0; channel < channels; ++channel)
            {
                const float sourceValue = reading();
                history.addEntry (channel, type, MEASUREMENT_TYPE_SOURCE, sourceValue, false, -INFINITY);
                history.addEntry (channel, type, MEASUREMENT_TYPE_TARGET, reading(), false, -INFINITY);
                if (type == LOUDNESS_TYPE_MOMENTARY)
                    sets.learn.addValue (history.getHistoryCount(), channel, type, sourceValue);
                history.addEntry (channel, type, MEASUREMENT_TYPE_OUTPUT, reading(), false, -INFINITY);
                history.addEntry (channel, type, MEASUREMENT_TYPE_NORMAL, sourceValue, false, -INFINITY);
            }
        }
        history.advanceTimeBase();
        source.now += blockMs;
        history.applyDueEntries();
    }
    state.SetItemsProcessed (state.iterations());
    state.counters["blocks/s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_HistoryAddBlock);

// One value in and one expired value out of a fine-bucket histogram, as a sliding window does.
void BM_HistogramAddRemove (benchmark::State& state)
{
    LoudnessHistograms histograms;
    histograms.configure (2, -70.0f, 20.0f, 0.01f, nullptr, LoudnessHistograms::allTypesEnabled(),
                          LoudnessHistograms::allMeasurementsEnabled());
    const auto readings = makeReadings();
    for (float r : readings)
        histograms.addValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, r);

    size_t next = 0;
    for (auto _ : state)
    {
        const float value = readings[next & (readings.size() - 1)];
        histograms.removeValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, value);
        histograms.addValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, value);
        ++next;
    }
    state.counters["pairs/s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_HistogramAddRemove);

// The queries the leveler and the editor make of a full histogram: the guard's percentile of a
// value (a prefix count) and value at a percentile (two percentile searches), the learned gated
// mean and loudness range. Readings spread over the whole scale so every query walks far.
void BM_HistogramQueries (benchmark::State& state)
{
    LoudnessHistograms histograms;
    histograms.configure (2, -70.0f, 20.0f, 0.01f, nullptr, LoudnessHistograms::allTypesEnabled(),
                          LoudnessHistograms::allMeasurementsEnabled());
    std::mt19937 random (7);
    std::uniform_real_distribution<float> loudness (-70.0f, 20.0f);
    std::vector<float> probes (1024);
    for (auto& p : probes)
        p = loudness (random);
    for (int i = 0; i < 4096; ++i)
        histograms.addValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, loudness (random));
    const auto* histogram = histograms.findHistogram (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL);

    size_t next = 0;
    for (auto _ : state)
    {
        const float probe = probes[next++ & (probes.size() - 1)];
        float low = 0.0f, high = -70.0f;
        const float fraction = (probe + 70.0f) / 90.0f;
        histograms.getPercentileRange (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, low, high, fraction, fraction);
        benchmark::DoNotOptimize (histogram->prefixCount (histograms.getBucketIndex (probe)));
        benchmark::DoNotOptimize (histograms.getGatedLoudness (0, LOUDNESS_TYPE_MOMENTARY));
        benchmark::DoNotOptimize (histograms.getLoudnessRange (0, LOUDNESS_TYPE_MOMENTARY));
        benchmark::DoNotOptimize (low + high);
    }
    state.counters["rounds/s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_HistogramQueries);

// What the leveler does with its learn and guard histograms every sub-block: one value slides in,
// the oldest slides out, and the same readings are asked again (gated mean and loudness range,
// the guard's tail and transient percentiles). Readings wander slowly, as programme loudness does.
void BM_HistogramSlideAndQuery (benchmark::State& state)
{
    LoudnessHistograms histograms;
    histograms.configure (2, -70.0f, 20.0f, 0.01f, nullptr, LoudnessHistograms::allTypesEnabled(),
                          LoudnessHistograms::allMeasurementsEnabled());
    std::mt19937 random (7);
    std::normal_distribution<float> step (0.0f, 0.05f);
    std::vector<float> readings (4096);
    float level = -23.0f;
    for (auto& r : readings)
        r = level = std::clamp (level + step (random), -40.0f, -10.0f);
    constexpr size_t window = 2000;
    for (size_t i = 0; i < window; ++i)
        histograms.addValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, readings[i]);

    size_t next = window;
    for (auto _ : state)
    {
        const size_t mask = readings.size() - 1;
        histograms.removeValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, readings[(next - window) & mask]);
        histograms.addValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, readings[next & mask]);
        ++next;
        float low = 0.0f, high = -70.0f;
        histograms.getPercentileRange (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, low, high, 0.1f, 0.1f);
        histograms.getPercentileRange (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, low, high, 0.95f, 0.95f);
        benchmark::DoNotOptimize (histograms.getGatedLoudness (0, LOUDNESS_TYPE_MOMENTARY));
        benchmark::DoNotOptimize (histograms.getLoudnessRange (0, LOUDNESS_TYPE_MOMENTARY));
        benchmark::DoNotOptimize (low + high);
    }
    state.counters["blocks/s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_HistogramSlideAndQuery);
} // namespace
