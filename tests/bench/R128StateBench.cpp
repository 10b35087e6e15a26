/*
 * Times two loudness meters on one shared interleaved stereo programme. feedProgramme runs the
 * block loop for both, and each benchmark hands it a lambda that adds one block and, if asked,
 * queries the readings. A meter is created once before the loop and lives through all iterations,
 * so set-up stays outside the timing while its measurement keeps accumulating.
 */
#include "support/R128TestSignals.h"
#include "zarnit_loudness/metering/R128State.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

// The loudness measurement state against libebur128 on the same work: stereo 48 kHz noise in
// 512-frame blocks with momentary, short-term, integrated, range and true peak, histogram store.
// Argument "reads" 1 also asks both for momentary, short-term and true peak after every block.
namespace
{
constexpr unsigned channels = 2;
constexpr unsigned sampleRate = 48000;
constexpr size_t blockFrames = 512;

const TestSignal& programme()
{
    // Rendered on the first call and then shared. The segments last 4 + 3 + 1 + 4 = 12 s, which at
    // 48 kHz is 576000 frames, or exactly 1125 blocks of 512.
    static const TestSignal signal = renderTestSignal (channels, sampleRate,
                                                       { { 4.0, TestSignalKind::noise, -12.0 }, { 3.0, TestSignalKind::sine, -20.0, 997.0 },
                                                         { 1.0, TestSignalKind::silence }, { 4.0, TestSignalKind::noise, -30.0 } });
    return signal;
}

void setThroughput (benchmark::State& state)
{
    const double frames = (double) state.iterations() * (double) programme().frames();
    state.SetItemsProcessed ((int64_t) (frames * channels));
    // Seconds of audio over measured time: ten passes are 120 s of audio, so 2 s of run time reads
    // as 60.
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

template <typename Feed>
void feedProgramme (benchmark::State& state, Feed&& feed)
{
    // Fetched before the timed loop, so that the first rendering is not measured.
    const auto& signal = programme();

    // A last partial block would be skipped yet still counted by setThroughput, so keep the
    // programme a multiple of blockFrames long.
    for (auto _ : state)
        for (size_t position = 0; position + blockFrames <= signal.frames(); position += blockFrames)
            feed (signal.samples.data() + position * channels);

    setThroughput (state);
}

void r128State (benchmark::State& state)
{
    const int mode = R128_MODE_M | R128_MODE_S | R128_MODE_I | R128_MODE_LRA | R128_MODE_TRUE_PEAK | R128_MODE_HISTOGRAM;
    R128State* meter = R128State::create (channels, sampleRate, mode, (int) state.range (0), 0);
    const bool reads = state.range (1) != 0;
    double momentary = 0.0, shortTerm = 0.0, peak = 0.0;

    feedProgramme (state, [&] (const float* block)
    {
        meter->addFramesFloat (block, blockFrames, 1.0);

        if (reads)
        {
            meter->loudnessWindow (&momentary, -1);
            meter->shortTermLoudnessWindow (&shortTerm, -1);
            meter->maxTruePeak (&peak);
            benchmark::DoNotOptimize (momentary + shortTerm + peak);
        }
    });

    R128State::destroy (&meter);
}

void referenceMeter (benchmark::State& state)
{
    // Keep these flags in step with those in r128State, or the two stop doing equal work.
    const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
    ebur128_state* meter = ebur128_init (channels, sampleRate, mode);
    const bool reads = state.range (0) != 0;
    double momentary = 0.0, shortTerm = 0.0, peak = 0.0;

    feedProgramme (state, [&] (const float* block)
    {
        ebur128_add_frames_float (meter, block, blockFrames);

        if (reads)
        {
            ebur128_loudness_momentary (meter, &momentary);
            ebur128_loudness_shortterm (meter, &shortTerm);
            // libebur128 gives this peak per channel, hence the loop; only the last channel's
            // value stays in peak.
            for (unsigned c = 0; c < channels; ++c)
                ebur128_prev_true_peak (meter, c, &peak);
            benchmark::DoNotOptimize (momentary + shortTerm + peak);
        }
    });

    ebur128_destroy (&meter);
}
} // namespace

BENCHMARK (r128State)->ArgNames ({ "blockLength", "reads" })->ArgsProduct ({ { 0, 512 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
BENCHMARK (referenceMeter)->ArgName ("reads")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
