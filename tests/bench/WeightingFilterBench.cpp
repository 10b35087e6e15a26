/*
 * Times the weighting filters and the true-peak interpolator separately, with a libebur128 meter
 * as the yardstick. Each benchmark builds its processor and a block of interleaved noise before
 * the loop, then runs that same block through in every iteration. Filter and meter state carries
 * over from one iteration to the next, and setThroughput turns the iteration count into comparable
 * rates.
 */
#include "zarnit_common/dsp/WeightingFilterBank.h"
#include "zarnit_loudness/metering/TruePeakInterpolator.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <random>
#include <vector>

// Stereo 48 kHz in 100 ms blocks, as the measurement state feeds its filters.
namespace
{
constexpr int channels = 2;
constexpr double sampleRate = 48000.0;
constexpr int frames = 4800;

std::vector<float> stereoNoise()
{
    // The fixed seed gives every benchmark in a build the same noise, so their times differ by the
    // processing and not by the input.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v ((size_t) (channels * frames));
    for (auto& x : v)
        x = dist (rng);
    return v;
}

void setThroughput (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * frames * channels);
    // One iteration is 4800 / 48000 = 0.1 s of audio, so 1000 iterations in 2 s of measured time
    // read as 50.
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * frames / sampleRate, benchmark::Counter::kIsRate);
}

void weighting (benchmark::State& state)
{
    const auto in = stereoNoise();
    std::vector<double> out (in.size());
    weightingFilterBank bank;
    bank.prepare (channels, sampleRate, (int) state.range (0));

    for (auto _ : state)
    {
        bank.process (in.data(), out.data(), frames, 1.0);
        benchmark::DoNotOptimize (out.data());
    }

    setThroughput (state);
}

void truePeak (benchmark::State& state)
{
    const auto factor = (unsigned) state.range (0);
    const auto in = stereoNoise();
    // Each input sample yields factor output samples: at factor 4, 4800 stereo frames need 9600 *
    // 4 = 38400 floats.
    std::vector<float> out (in.size() * factor);
    auto* interpolator = TruePeakInterpolator::create (49, factor, channels);

    for (auto _ : state)
    {
        interpolator->process (frames, in.data(), out.data());
        benchmark::DoNotOptimize (out.data());
    }

    TruePeakInterpolator::destroy (interpolator);
    setThroughput (state);
}

// The peaks alone, as the measurement state takes them: calls of `frames per call` frames (48 is
// one 1 ms sub-block of the engine), on the widest registers the machine has.
void truePeakPeaks (benchmark::State& state)
{
    const auto perCall = (size_t) state.range (0);
    const auto in = stereoNoise();
    auto* interpolator = TruePeakInterpolator::create (49, 4, channels);
    // Zeroed once and not between iterations, so later passes start from the peaks already
    // reached.
    float peaks[channels] {};

    for (auto _ : state)
    {
        // Both sizes registered below divide 4800, giving 100 calls or one. The min matters for
        // other sizes: with 1000, the fifth call takes the remaining 800 frames instead of reading
        // past the buffer.
        for (size_t first = 0; first < (size_t) frames; first += perCall)
            interpolator->raisePeaks (std::min (perCall, (size_t) frames - first), in.data() + first * channels, peaks);
        benchmark::DoNotOptimize (peaks);
    }

    TruePeakInterpolator::destroy (interpolator);
    setThroughput (state);
}

// Reference meter in the same run: K-weighting with momentary energy only, and with true peak.
void referenceMeter (benchmark::State& state)
{
    const auto in = stereoNoise();
    auto* meter = ebur128_init (channels, (unsigned long) sampleRate, (int) state.range (0));

    for (auto _ : state)
        ebur128_add_frames_float (meter, in.data(), frames);

    ebur128_destroy (&meter);
    setThroughput (state);
}
} // namespace

// Runs every integer from WEIGHTING_K to WEIGHTING_C inclusive, so the enumerators between them
// must stay contiguous and in that order.
BENCHMARK (weighting)->ArgName ("type")->DenseRange (WEIGHTING_K, WEIGHTING_C);
BENCHMARK (truePeak)->ArgName ("factor")->Arg (4)->Arg (2);
BENCHMARK (truePeakPeaks)->ArgName ("framesPerCall")->Arg (48)->Arg (4800);
BENCHMARK (referenceMeter)->ArgName ("mode")->Arg (EBUR128_MODE_M)->Arg (EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK);
