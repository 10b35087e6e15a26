#include "zarnit_loudness/metering/LoudnessMeter.h"

#include "support/R128TestSignals.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <malloc.h>

#include <memory>
#include <vector>

// One stereo meter at 48 kHz with every reading asked for (or the leveler's selection), fed
// 64-sample blocks, against the same loudness work through reference states (a dual-mono state per
// channel and a stereo one, queried for momentary, short-term, integrated and true peak after every
// block). Counters: frames per second and times real time; memory per prepared meter in bytes.
namespace
{
constexpr int rate = 48000;
constexpr int block = 64;

const TestSignal& noise()
{
    static const TestSignal signal = renderTestSignal (2, rate, { { 10.0, TestSignalKind::noise, -14.0 } }, 9);
    return signal;
}

// Splits the interleaved noise into per-channel blocks once, so that the loops time only the meters.
struct ChannelBlocks
{
    std::vector<std::vector<float>> channel { 2 };
    size_t blocks = 0;

    ChannelBlocks()
    {
        const auto& signal = noise();
        blocks = signal.frames() / block;
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < blocks * block; ++i)
                channel[(size_t) c].push_back (signal.samples[2 * i + (size_t) c]);
    }
};

void setCounters (benchmark::State& state)
{
    const double frames = (double) state.iterations() * block;
    state.SetItemsProcessed ((int64_t) frames);
    state.counters["realtime"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
}

void prepareFullMeter (LoudnessMeter& meter)
{
    meter.lraEnabled = true;
    meter.prepare (2, rate, LOUDNESS_TYPE_ALL, block, true);
}

// Argument 0: every reading; 1: what the leveler asks for while playing, one linked type with the
// linked true peak.
void BM_LoudnessMeterStereo (benchmark::State& state)
{
    static const ChannelBlocks input;
    LoudnessMeter meter;
    prepareFullMeter (meter);
    if (state.range (0) == 1)
        meter.setLoudnessType (LOUDNESS_TYPE_SHORT_TERM_LINKED, 1);
    size_t b = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        const size_t offset = (b++ % input.blocks) * block;
        meter.processChannelBlock (0, input.channel[0].data() + offset, block);
        meter.processChannelBlock (1, input.channel[1].data() + offset, block);
        sink += meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM_LINKED, false);
    }
    benchmark::DoNotOptimize (sink);
    setCounters (state);
}
BENCHMARK (BM_LoudnessMeterStereo)->ArgName ("leveling")->Arg (0)->Arg (1);

struct Ebur128Free
{
    void operator() (ebur128_state* s) const { ebur128_destroy (&s); }
};
using Ebur128Ptr = std::unique_ptr<ebur128_state, Ebur128Free>;

void BM_ReferenceStatesStereo (benchmark::State& state)
{
    static const ChannelBlocks input;
    constexpr int mode = EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
    Ebur128Ptr single[2] { Ebur128Ptr (ebur128_init (1, rate, mode)), Ebur128Ptr (ebur128_init (1, rate, mode)) };
    for (auto& s : single)
        ebur128_set_channel (s.get(), 0, EBUR128_DUAL_MONO);
    Ebur128Ptr stereo (ebur128_init (2, rate, mode));

    std::vector<float> interleaved (2 * block);
    size_t b = 0;
    double sink = 0.0, value = 0.0;
    auto query = [&] (ebur128_state* s) {
        ebur128_loudness_momentary (s, &value);
        sink += value;
        ebur128_loudness_shortterm (s, &value);
        sink += value;
        ebur128_loudness_global (s, &value);
        sink += value;
        ebur128_prev_true_peak (s, 0, &value);
        sink += value;
    };

    for (auto _ : state)
    {
        const size_t offset = (b++ % input.blocks) * block;
        for (int c = 0; c < 2; ++c)
        {
            ebur128_add_frames_float (single[c].get(), input.channel[(size_t) c].data() + offset, block);
            query (single[c].get());
        }
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                interleaved[(size_t) (2 * i + c)] = input.channel[(size_t) c][offset + (size_t) i];
        ebur128_add_frames_float (stereo.get(), interleaved.data(), block);
        query (stereo.get());
    }
    benchmark::DoNotOptimize (sink);
    setCounters (state);
}
BENCHMARK (BM_ReferenceStatesStereo);

// Heap in use, small blocks and large mapped ones alike.
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Heap held by one prepared stereo meter with every mode, loudness range included.
void BM_LoudnessMeterMemory (benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        const size_t before = heapInUse();
        auto meter = std::make_unique<LoudnessMeter>();
        prepareFullMeter (*meter);
        bytes = heapInUse() - before;
        benchmark::DoNotOptimize (meter.get());
    }
    state.counters["bytesPerMeter"] = (double) bytes;
}
BENCHMARK (BM_LoudnessMeterMemory)->Iterations (3);
} // namespace
