#include "zarnit_loudness/metering/R128State.h"

#include "zarnit_common/dsp/WeightingFilterBank.h"
#include "zarnit_loudness/metering/R128EnergyRing.h"
#include "zarnit_loudness/metering/TruePeakInterpolator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include <emmintrin.h>

namespace
{
constexpr unsigned maxChannels = 64;
constexpr unsigned minSampleRate = 16;
constexpr unsigned maxSampleRate = 2822400;
constexpr unsigned interpolatorTaps = 49;
constexpr int weightingTypeCount = 5;
constexpr unsigned binCount = 1000;
// Frames weighted at a time before their energies go into the ring.
constexpr size_t weightingRun = 256;

// Block lists hold at most what the 32-bit history limit allows in 100 ms and 3 s steps.
constexpr uint64_t historyLimit = 4294967295u;
constexpr size_t gatingListCap = historyLimit / 100;
constexpr size_t shortTermListCap = historyLimit / 3000;

constexpr double relativeGateFactor = 0.1; // -10 LU
constexpr double rangeGateFactor = 0.01;   // -20 LU
constexpr double rangeLowPercentile = 0.1;
constexpr double rangeHighPercentile = 0.95;

/** Gate energies and the 0.1 LU histogram grid from -70 LUFS up, shared by every state. */
struct GateTables
{
    double absoluteGate = 0.0;
    std::array<double, binCount> binEnergy {};       // bin midpoints
    std::array<double, binCount + 1> binBoundary {}; // lower edges, plus the top edge

    GateTables()
    {
        absoluteGate = std::pow (10.0, (-70.0 + 0.691) / 10.0);

        for (unsigned i = 0; i < binCount; ++i)
            binEnergy[i] = std::pow (10.0, ((double) i / 10.0 - 69.95 + 0.691) / 10.0);

        for (unsigned i = 0; i <= binCount; ++i)
            binBoundary[i] = std::pow (10.0, ((double) i / 10.0 - 70.0 + 0.691) / 10.0);
    }
};

// Function-local static: built once, safe when states are created on several threads.
const GateTables& gateTables()
{
    static const GateTables tables;
    return tables;
}

bool hasMode (int mode, int mask) noexcept
{
    return (mode & mask) == mask;
}

double channelWeight (int type) noexcept
{
    switch (type)
    {
        case R128ChannelType::Mp110:
        case R128ChannelType::Mm110:
        case R128ChannelType::Mp060:
        case R128ChannelType::Mm060:
        case R128ChannelType::Mp090:
        case R128ChannelType::Mm090:
            return 1.41;
        case R128ChannelType::EBUR128_DUAL_MONO:
            return 2.0;
        default:
            return 1.0;
    }
}

double energyToLoudness (double energy) noexcept
{
    if (energy <= 0.0)
        return -std::numeric_limits<double>::infinity();

    return 10.0 * std::log10 (energy) - 0.691;
}

/** Bin whose range holds the energy (bisection over the boundaries); energies at or above the top
    edge land in the last bin. Called only with energies at or above the absolute gate. */
unsigned histogramBin (double energy) noexcept
{
    const auto& boundary = gateTables().binBoundary;
    unsigned lo = 0, hi = binCount;

    while (hi - lo != 1)
    {
        const unsigned mid = (lo + hi) / 2;

        if (boundary[mid] <= energy)
            lo = mid;
        else
            hi = mid;
    }

    return lo;
}

/** First bin at or above a relative gate; binCount when the gate lies above every bin. */
unsigned gateStartBin (double threshold) noexcept
{
    const auto& tables = gateTables();

    if (threshold < tables.absoluteGate)
        return 0;

    unsigned bin = histogramBin (threshold);

    if (threshold > tables.binEnergy[bin])
        ++bin;

    return bin;
}

void fillDefaultChannelMap (std::vector<int>& map)
{
    std::fill (map.begin(), map.end(), R128ChannelType::unused);

    if (map.size() == 4)
    {
        static constexpr int quad[] = { R128ChannelType::Mp030, R128ChannelType::Mm030,
                                        R128ChannelType::Mp110, R128ChannelType::Mm110 };
        std::copy (std::begin (quad), std::end (quad), map.begin());
        return;
    }

    if (map.size() == 5)
    {
        static constexpr int five[] = { R128ChannelType::Mp030, R128ChannelType::Mm030, R128ChannelType::Mp000,
                                        R128ChannelType::Mp110, R128ChannelType::Mm110 };
        std::copy (std::begin (five), std::end (five), map.begin());
        return;
    }

    // Fourth channel stays unused: the LFE position of the usual 5.1 order.
    static constexpr int defaults[] = { R128ChannelType::Mp030, R128ChannelType::Mm030, R128ChannelType::Mp000,
                                        R128ChannelType::unused, R128ChannelType::Mp110, R128ChannelType::Mm110 };
    std::copy_n (std::begin (defaults), std::min (map.size(), std::size (defaults)), map.begin());
}

/** FIFO of block energies with a cap; when full, the oldest entry is overwritten by the newest. */
class BlockList
{
public:
    explicit BlockList (size_t capacity) : cap (capacity) {}

    /** False when the entry could not be allocated. */
    bool add (double energy) noexcept
    {
        if (values.size() < cap)
        {
            try
            {
                values.push_back (energy);
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }

            return true;
        }

        values[oldest] = energy;
        oldest = (oldest + 1) % cap;
        return true;
    }

    void clear() noexcept
    {
        values.clear();
        values.shrink_to_fit();
        oldest = 0;
    }

    const std::deque<double>& entries() const noexcept { return values; }

private:
    std::deque<double> values;
    size_t cap;
    size_t oldest = 0;
};

using Histogram = std::vector<uint32_t>;

void addToStore (double energy, Histogram& histogram, BlockList& list, bool useHistogram, bool& failed)
{
    if (useHistogram)
        ++histogram[histogramBin (energy)];
    else if (! list.add (energy))
        failed = true;
}

struct InterpolatorDeleter
{
    void operator() (TruePeakInterpolator* interpolator) const noexcept { TruePeakInterpolator::destroy (interpolator); }
};
} // namespace

struct R128State::Internal
{
    unsigned samplesIn100ms = 0;
    unsigned windowMs = 0;
    int creationMode = 0;
    R128Feed feed = R128Feed::any;

    // Energies of the newest windowMs per channel; every window sum reads from it.
    R128EnergyRing ring;
    size_t ringFrames = 0;
    size_t neededFrames = 0;
    std::vector<double> weighted; // one run of weighted frames, interleaved (not for plain samples)

    // The latest weighting run, kept while another state follows this one: what it filtered and
    // how, and the filter memory before and after. Its output stays in `weighted` until the next run.
    struct WeightingRun
    {
        bool valid = false;
        int type = 0;
        size_t frames = 0;
        double scale = 0.0;
        std::vector<float> input;
        std::vector<double> before, after;
    };
    bool keepsRuns = false;
    WeightingRun lastRun;
    // The followed state's record, with the format it was checked to share.
    const Internal* weightingPeer = nullptr;

    std::vector<int> channelMap;
    std::array<weightingFilterBank, weightingTypeCount> banks;

    bool useHistogram = false;
    Histogram blockHistogram, shortTermHistogram;
    BlockList blockList { gatingListCap };
    BlockList shortTermList { shortTermListCap };
    unsigned gatedBlockCount = 0;
    size_t shortTermFrameCounter = 0;

    std::vector<double> prevSamplePeak, prevTruePeak;
    std::unique_ptr<TruePeakInterpolator, InterpolatorDeleter> interpolator;
    std::vector<float> interpolatorIn; // one run of scaled input, for calls with a scale other than 1

    int blockLength = 0;
    R128EnergyRing::Sum momentarySum, shortTermSum, gatingSum, rangeSum;

    size_t momentaryFrames() const noexcept { return 4 * (size_t) samplesIn100ms; }
    size_t shortTermFrames() const noexcept { return 30 * (size_t) samplesIn100ms; }
    bool hasWindowSums() const noexcept { return blockLength != 0; }
    bool keepsSamples() const noexcept { return feed == R128Feed::plainSamples; }
};

namespace
{
using Internal = R128State::Internal;

/** Calls fn with the channel count as a compile-time constant for mono and stereo (0 for any
    other count), so that per-frame loops over the channels unroll for the common layouts. */
template <typename Fn>
void withChannelCount (unsigned channels, Fn&& fn)
{
    switch (channels)
    {
        case 1: fn (std::integral_constant<unsigned, 1> {}); break;
        case 2: fn (std::integral_constant<unsigned, 2> {}); break;
        default: fn (std::integral_constant<unsigned, 0> {}); break;
    }
}

/** A stereo state whose two channels are both measured feeds both into the same sums. */
bool feedsPair (const Internal& d, unsigned channels) noexcept
{
    return channels == 2 && d.channelMap[0] != R128ChannelType::unused && d.channelMap[1] != R128ChannelType::unused;
}

/** Raises each channel's peak to the largest magnitude among `frames` interleaved frames. */
void raisePeaks (const float* samples, unsigned channels, size_t frames, float* peaks) noexcept
{
    withChannelCount (channels, [=] (auto fixed)
    {
        const unsigned n = fixed() != 0 ? fixed() : channels;
        size_t i = 0;

        if constexpr (fixed() == 2)
        {
            // Two stereo frames per register: lanes 0 and 2 hold the left channel, 1 and 3 the
            // right. maxps (candidate, kept) keeps the kept value unless the candidate is larger
            // (a NaN never is), as the comparison below does; the lanes' maxima then combine in
            // any order.
            const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            __m128 kept = _mm_set_ps (peaks[1], peaks[0], peaks[1], peaks[0]);
            for (; i + 2 <= frames; i += 2)
                kept = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + 2 * i), magnitudeMask), kept);
            float lanes[4];
            _mm_storeu_ps (lanes, kept);
            peaks[0] = lanes[0] < lanes[2] ? lanes[2] : lanes[0];
            peaks[1] = lanes[1] < lanes[3] ? lanes[3] : lanes[1];
        }

        for (; i < frames; ++i)
        {
            const float* frame = samples + i * n;

            for (unsigned c = 0; c < n; ++c)
            {
                const float magnitude = std::abs (frame[c]);
                peaks[c] = peaks[c] < magnitude ? magnitude : peaks[c];
            }
        }
    });
}

/** The weighted samples of the followed state's latest run when this run is that run again from
    the same filter memory (then the memory moves on to the peer's after it), else null. */
const double* weightingOfPeer (const R128State& state, Internal& d, int type, const float* in, size_t frames,
                               double scale) noexcept
{
    if (d.weightingPeer == nullptr)
        return nullptr;
    const Internal& p = *d.weightingPeer;
    auto& bank = d.banks[(size_t) type];
    if (! p.lastRun.valid || p.lastRun.type != type || p.lastRun.frames != frames
        || std::memcmp (&p.lastRun.scale, &scale, sizeof scale) != 0
        || std::memcmp (p.lastRun.input.data(), in, frames * state.channels * sizeof (float)) != 0
        || ! bank.stateEquals (p.lastRun.before.data()))
        return nullptr;
    bank.restoreState (p.lastRun.after.data());
    return p.weighted.data();
}

/** Weighted mean energy per frame of the newest `frames` frames: from the window sum when one is
    given (whatever it covers), else from the ring. */
double energyOfNewest (const Internal& d, unsigned channels, size_t frames, const R128EnergyRing::Sum* source) noexcept
{
    std::array<double, maxChannels> fromRing;

    // Counted from the ring only once it has been filled, so energies left from before a reset
    // read as silence. A state without window sums re-sums whole windows at every reading and
    // takes the faster lane order; one with them reads only the newest block from the ring, in
    // frame order.
    if (source == nullptr)
        d.ring.newestTotals (channels, frames, fromRing.data(),
                             d.hasWindowSums() ? R128EnergyRing::Order::frames : R128EnergyRing::Order::lanes);

    double total = 0.0;

    for (unsigned c = 0; c < channels; ++c)
    {
        const int type = d.channelMap[c];

        if (type == R128ChannelType::unused)
            continue;

        double energy = source != nullptr ? source->channels[c].sum : fromRing[c];
        const double weight = channelWeight (type);

        if (weight != 1.0)
            energy *= weight;

        total += energy;
    }

    return total / (double) frames;
}

/** Calls fn (sum, creation length) for the momentary, short-term, gating and range sums. */
template <typename Fn>
void forEachWindowSum (Internal& d, Fn&& fn)
{
    fn (d.momentarySum, d.momentaryFrames());
    fn (d.shortTermSum, d.shortTermFrames());
    fn (d.gatingSum, d.momentaryFrames());
    fn (d.rangeSum, d.shortTermFrames());
}

size_t resolveFrames (int frames, size_t defaultFrames) noexcept
{
    if (frames == -1)
        return defaultFrames;

    return frames > 0 ? (size_t) frames : 0;
}

/** Whether a window of `frames` fits what the state keeps, in time and in stored frames. */
bool fitsKeptAudio (const Internal& d, unsigned sampleRate, size_t frames) noexcept
{
    return frames > 0 && (uint64_t) d.windowMs >= (uint64_t) frames * 1000u / sampleRate && frames <= d.ringFrames;
}
} // namespace

R128State::R128State() = default;
R128State::~R128State() = default;

R128State* R128State::create (unsigned channelCount, unsigned rate, int modeWord, int blockLength, int tagValue, R128Feed feed)
{
    if (channelCount == 0 || channelCount > maxChannels || rate < minSampleRate || rate > maxSampleRate
        || (modeWord & R128_MODE_M) == 0)
        return nullptr;

    gateTables();

    // Frees whatever was built so far when a step fails.
    auto discard = [] (R128State* partial) { delete partial; };
    std::unique_ptr<R128State, decltype (discard)> state (nullptr, discard);

    try
    {
        state.reset (new R128State());
        state->d = std::make_unique<Internal>();
        auto& d = *state->d;

        state->tag = tagValue;
        d.feed = feed;
        state->bypassWeighting = d.keepsSamples() ? 1 : 0;
        state->channels = channelCount;
        d.channelMap.resize (channelCount);
        fillDefaultChannelMap (d.channelMap);
        d.prevSamplePeak.assign (channelCount, 0.0);
        d.prevTruePeak.assign (channelCount, 0.0);
        d.useHistogram = (modeWord & R128_MODE_HISTOGRAM) != 0;

        state->sampleRate = rate;
        d.samplesIn100ms = (rate + 5) / 10;
        state->mode = modeWord;
        d.creationMode = modeWord;
        d.windowMs = hasMode (modeWord, R128_MODE_S) ? 3000 : 400;

        d.blockLength = blockLength;

        // Rounded up to whole 100 ms steps. At the lowest rates the rounding of samplesIn100ms
        // makes the first 400 ms step (or the 3 s block) longer than windowMs; the ring must
        // still hold it, or the step would write past its end.
        const uint64_t windowFrames = (uint64_t) rate * d.windowMs / 1000u;
        d.ringFrames = (size_t) ((windowFrames + d.samplesIn100ms - 1) / d.samplesIn100ms * d.samplesIn100ms);
        d.ringFrames = std::max (d.ringFrames, d.windowMs == 3000 ? d.shortTermFrames() : d.momentaryFrames());
        d.ring.prepare (d.ringFrames, channelCount, d.keepsSamples() ? R128EnergyRing::Plane::samples : R128EnergyRing::Plane::energies);
        if (! d.keepsSamples())
            d.weighted.assign (weightingRun * channelCount, 0.0);

        if (d.hasWindowSums())
            forEachWindowSum (d, [&d] (R128EnergyRing::Sum& sum, size_t creationLength) { d.ring.prepareSum (sum, (int) creationLength); });

        for (int type = 0; type < weightingTypeCount; ++type)
            if (! d.banks[(size_t) type].prepare ((int) channelCount, (double) rate, type))
                return nullptr;

        if (! d.keepsSamples())
        {
            size_t memory = 0;
            for (const auto& bank : d.banks)
                memory = std::max (memory, bank.stateSize());
            d.lastRun.input.assign (weightingRun * channelCount, 0.0f);
            d.lastRun.before.assign (memory, 0.0);
            d.lastRun.after.assign (memory, 0.0);
        }

        if (d.useHistogram)
        {
            d.blockHistogram.assign (binCount, 0);
            d.shortTermHistogram.assign (binCount, 0);
        }

        if (rate < 192000)
        {
            const unsigned factor = rate < 96000 ? 4 : 2;
            d.interpolator.reset (TruePeakInterpolator::create (interpolatorTaps, factor, channelCount));

            if (d.interpolator == nullptr)
                return nullptr;

            d.interpolatorIn.assign (weightingRun * channelCount, 0.0f);
        }

        d.neededFrames = d.momentaryFrames();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }

    return state.release();
}

void R128State::destroy (R128State** state)
{
    if (state == nullptr)
        return;

    delete *state;
    *state = nullptr;
}

void R128State::reset()
{
    mode = d->creationMode;
    weighting = 0;
    bypassWeighting = d->keepsSamples() ? 1 : 0;
    fillDefaultChannelMap (d->channelMap);
    std::fill (d->prevSamplePeak.begin(), d->prevSamplePeak.end(), 0.0);
    std::fill (d->prevTruePeak.begin(), d->prevTruePeak.end(), 0.0);

    if (d->hasWindowSums())
    {
        forEachWindowSum (*d, [this] (R128EnergyRing::Sum& sum, size_t creationLength) { d->ring.resetSum (sum, (int) creationLength); });
    }

    for (auto& bank : d->banks)
        bank.reset();

    std::fill (d->blockHistogram.begin(), d->blockHistogram.end(), 0u);
    std::fill (d->shortTermHistogram.begin(), d->shortTermHistogram.end(), 0u);
    d->blockList.clear();
    d->shortTermList.clear();
    d->gatedBlockCount = 0;
    d->shortTermFrameCounter = 0;

    if (d->interpolator != nullptr)
        d->interpolator->clear();

    d->neededFrames = d->momentaryFrames();
    d->ring.clear();
}

int R128State::setChannel (unsigned index, int type)
{
    if (index >= channels)
        return R128_ERROR_INVALID_CHANNEL_INDEX;

    if (type == R128ChannelType::EBUR128_DUAL_MONO && (channels != 1 || index != 0))
    {
        std::fputs ("EBUR128_DUAL_MONO only works with mono files!\n", stderr);
        return R128_ERROR_INVALID_CHANNEL_INDEX;
    }

    d->channelMap[index] = type;
    return R128_SUCCESS;
}

namespace
{
/** Peaks, weighting, the energies into the ring at its write position and the window-sum pushes
    for `frames` input frames; the ring's position moves on by `frames`. */
void filterFrames (R128State& state, Internal& d, const float* input, size_t frames, double scale)
{
    const unsigned channels = state.channels;

    std::array<float, maxChannels> peaks;

    if (hasMode (state.mode, R128_MODE_SAMPLE_PEAK))
    {
        // Dividing the largest magnitude equals taking the largest divided one.
        std::fill_n (peaks.begin(), channels, 0.0f);
        raisePeaks (input, channels, frames, peaks.data());

        for (unsigned c = 0; c < channels; ++c)
            d.prevSamplePeak[c] = std::max (d.prevSamplePeak[c], (double) peaks[c] / std::abs (scale));
    }

    if (hasMode (state.mode, R128_MODE_TRUE_PEAK) && d.interpolator != nullptr)
    {
        std::fill_n (peaks.begin(), channels, 0.0f);

        if (scale == 1.0)
        {
            d.interpolator->raisePeaks (frames, input, peaks.data());
        }
        else
        {
            // Scaled one run at a time: the interpolator streams and raisePeaks() only raises the
            // peaks, so the runs give the peaks of the whole call.
            float* scaled = d.interpolatorIn.data();
            for (size_t first = 0; first < frames; first += weightingRun)
            {
                const size_t length = std::min (weightingRun, frames - first);
                const float* in = input + first * channels;
                for (size_t i = 0; i < length * channels; ++i)
                    scaled[i] = (float) ((double) in[i] / scale);
                d.interpolator->raisePeaks (length, scaled, peaks.data());
            }
        }

        for (unsigned c = 0; c < channels; ++c)
            d.prevTruePeak[c] = std::max (d.prevTruePeak[c], (double) peaks[c]);
    }

    R128EnergyRing::Sum* fed[4];
    int fedCount = 0;

    if (d.hasWindowSums() && (state.mode & 0x0F) != 0)
    {
        for (auto [sum, mask] : { std::pair { &d.momentarySum, (int) R128_MODE_M }, std::pair { &d.shortTermSum, (int) R128_MODE_S },
                                  std::pair { &d.gatingSum, (int) R128_MODE_I }, std::pair { &d.rangeSum, (int) R128_MODE_LRA } })
        {
            if (hasMode (state.mode, mask))
            {
                d.ring.catchUp (*sum);
                fed[fedCount++] = sum;
            }
            else if (frames > 0)
            {
                sum->missed = true;
            }
        }
    }

    if (d.keepsSamples())
    {
        // Unweighted at scale 1: each channel's samples go into the ring as they are.
        std::array<float, weightingRun> plain;
        for (size_t first = 0; first < frames; first += weightingRun)
        {
            const size_t length = std::min (weightingRun, frames - first);
            const float* in = input + first * channels;
            if (feedsPair (d, channels))
            {
                std::array<float, weightingRun> second;
                for (size_t i = 0; i < length; ++i)
                {
                    plain[i] = in[2 * i];
                    second[i] = in[2 * i + 1];
                }
                d.ring.writeSamplesPair (plain.data(), second.data(), length, fed, fedCount);
            }
            else
            {
                for (unsigned c = 0; c < channels; ++c)
                {
                    for (size_t i = 0; i < length; ++i)
                        plain[i] = in[i * channels + c];

                    const bool measured = d.channelMap[c] != R128ChannelType::unused;
                    d.ring.writeSamples (c, plain.data(), length, fed, measured ? fedCount : 0);
                }
            }

            d.ring.advance (length);
        }
        return;
    }

    const int type = state.weighting >= 0 && state.weighting < weightingTypeCount ? state.weighting : 0;
    std::array<double, weightingRun> energies;
    // Only a call of one run can match, or be matched by, a follower.
    const bool oneRun = frames <= weightingRun;
    if (! oneRun)
        d.lastRun.valid = false;

    for (size_t first = 0; first < frames; first += weightingRun)
    {
        const size_t length = std::min (weightingRun, frames - first);
        const float* in = input + first * channels;
        const double* y = d.weighted.data();

        if (state.bypassWeighting != 0)
        {
            // x / 1 is x for every double.
            if (scale == 1.0)
                std::copy (in, in + length * channels, d.weighted.data());
            else
                for (size_t i = 0; i < length * channels; ++i)
                    d.weighted[i] = (double) in[i] / scale;
            d.lastRun.valid = false;
        }
        else if (const double* taken = oneRun ? weightingOfPeer (state, d, type, in, length, scale) : nullptr)
        {
            y = taken;
            d.lastRun.valid = false;
        }
        else
        {
            auto& bank = d.banks[(size_t) type];
            const bool keep = d.keepsRuns && oneRun;
            if (keep)
            {
                bank.saveState (d.lastRun.before.data());
                std::copy (in, in + length * channels, d.lastRun.input.data());
            }
            bank.process (in, d.weighted.data(), (int) length, scale);
            d.lastRun.valid = keep;
            if (keep)
            {
                bank.saveState (d.lastRun.after.data());
                d.lastRun.type = type;
                d.lastRun.frames = length;
                d.lastRun.scale = scale;
            }
        }

        if (feedsPair (d, channels))
        {
            d.ring.writeSquaresPair (y, length, fed, fedCount);
        }
        else
        {
            for (unsigned c = 0; c < channels; ++c)
            {
                for (size_t i = 0; i < length; ++i)
                    energies[i] = y[i * channels + c] * y[i * channels + c];

                const bool measured = d.channelMap[c] != R128ChannelType::unused;
                d.ring.write (c, energies.data(), length, fed, measured ? fedCount : 0);
            }
        }

        d.ring.advance (length);
    }
}
} // namespace

int R128State::addFramesFloat (const float* frames, size_t frameCount, double scale)
{
    if (scale == 0.0 || ! std::isfinite (scale) || (frames == nullptr && frameCount > 0))
        return R128_ERROR_INVALID_MODE;

    // The kept samples are the energies only unweighted and unscaled.
    if (d->keepsSamples() && (scale != 1.0 || bypassWeighting == 0))
        return R128_ERROR_INVALID_MODE;

    std::fill (d->prevSamplePeak.begin(), d->prevSamplePeak.end(), 0.0);
    std::fill (d->prevTruePeak.begin(), d->prevTruePeak.end(), 0.0);

    const double absoluteGate = gateTables().absoluteGate;
    // A failed list allocation loses its block only; the rest of the call is still measured so
    // that the ring position and the 100 ms step stay consistent.
    bool allocationFailed = false;

    while (frameCount > 0)
    {
        const bool collectsRange = hasMode (mode, R128_MODE_LRA);

        if (frameCount < d->neededFrames)
        {
            filterFrames (*this, *d, frames, frameCount, scale);

            if (collectsRange)
                d->shortTermFrameCounter += frameCount;

            d->neededFrames -= frameCount;
            break;
        }

        const size_t step = d->neededFrames;
        filterFrames (*this, *d, frames, step, scale);

        if (hasMode (mode, R128_MODE_I))
        {
            const double energy = energyOfNewest (*d, channels, d->momentaryFrames(), d->hasWindowSums() ? &d->gatingSum : nullptr);

            if (energy >= absoluteGate)
            {
                bool failed = false;
                addToStore (energy, d->blockHistogram, d->blockList, d->useHistogram, failed);

                if (failed)
                    allocationFailed = true;
                else
                    ++d->gatedBlockCount;
            }
        }

        if (collectsRange)
        {
            d->shortTermFrameCounter += step;

            // At or past the mark rather than exactly on it: a range mode switched on between
            // 100 ms steps would otherwise never line up again.
            if (d->shortTermFrameCounter >= d->shortTermFrames())
            {
                if (d->ringFrames >= d->shortTermFrames())
                {
                    const double energy = energyOfNewest (*d, channels, d->shortTermFrames(), d->hasWindowSums() ? &d->rangeSum : nullptr);

                    if (energy >= absoluteGate)
                        addToStore (energy, d->shortTermHistogram, d->shortTermList, d->useHistogram, allocationFailed);
                }

                // 3 s blocks every 100 ms.
                d->shortTermFrameCounter = 29 * (size_t) d->samplesIn100ms;
            }
        }

        d->neededFrames = d->samplesIn100ms;

        frames += step * channels;
        frameCount -= step;
    }

    return allocationFailed ? R128_ERROR_NOMEM : R128_SUCCESS;
}

int R128State::gatedLoudness (double* out)
{
    if (! hasMode (mode, R128_MODE_I))
        return R128_ERROR_INVALID_MODE;

    const auto& tables = gateTables();
    double energySum = 0.0;
    size_t blocks = 0;

    if (d->useHistogram)
    {
        for (unsigned i = 0; i < binCount; ++i)
        {
            energySum += (double) d->blockHistogram[i] * tables.binEnergy[i];
            blocks += d->blockHistogram[i];
        }
    }
    else
    {
        for (double energy : d->blockList.entries())
            energySum += energy;

        blocks = d->blockList.entries().size();
    }

    if (blocks == 0)
    {
        *out = -std::numeric_limits<double>::infinity();
        return R128_SUCCESS;
    }

    const double threshold = energySum / (double) blocks * relativeGateFactor;
    double gatedSum = 0.0;
    size_t gatedBlocks = 0;

    if (d->useHistogram)
    {
        for (unsigned i = gateStartBin (threshold); i < binCount; ++i)
        {
            gatedSum += (double) d->blockHistogram[i] * tables.binEnergy[i];
            gatedBlocks += d->blockHistogram[i];
        }
    }
    else
    {
        for (double energy : d->blockList.entries())
        {
            if (energy >= threshold)
            {
                gatedSum += energy;
                ++gatedBlocks;
            }
        }
    }

    *out = gatedBlocks == 0 ? -std::numeric_limits<double>::infinity() : energyToLoudness (gatedSum / (double) gatedBlocks);
    return R128_SUCCESS;
}

namespace
{
double histogramRange (const Histogram& histogram)
{
    const auto& energies = gateTables().binEnergy;
    double power = 0.0;
    size_t count = 0;

    for (unsigned i = 0; i < binCount; ++i)
    {
        power += (double) histogram[i] * energies[i];
        count += histogram[i];
    }

    if (count == 0)
        return 0.0;

    const unsigned start = gateStartBin (power / (double) count * rangeGateFactor);
    size_t gated = 0;

    for (unsigned i = start; i < binCount; ++i)
        gated += histogram[i];

    if (gated == 0)
        return 0.0;

    const auto low = (size_t) std::floor ((double) (gated - 1) * rangeLowPercentile + 0.5);
    const auto high = (size_t) std::floor ((double) (gated - 1) * rangeHighPercentile + 0.5);
    size_t total = 0;
    unsigned bin = start;

    while (total <= low)
        total += histogram[bin++];

    const double lowEnergy = energies[bin - 1];

    while (total <= high)
        total += histogram[bin++];

    const double highEnergy = energies[bin - 1];
    return energyToLoudness (highEnergy) - energyToLoudness (lowEnergy);
}

int listRange (const std::deque<double>& entries, double* out)
{
    if (entries.empty())
    {
        *out = 0.0;
        return R128_SUCCESS;
    }

    std::vector<double> sorted;
    double power = 0.0;

    try
    {
        sorted.reserve (entries.size());
    }
    catch (const std::bad_alloc&)
    {
        return R128_ERROR_NOMEM;
    }

    for (double energy : entries)
    {
        sorted.push_back (energy);
        power += energy;
    }

    std::sort (sorted.begin(), sorted.end());
    const double gate = power / (double) sorted.size() * rangeGateFactor;
    const auto first = std::lower_bound (sorted.begin(), sorted.end(), gate);
    const auto gated = (size_t) (sorted.end() - first);

    if (gated == 0)
    {
        *out = 0.0;
        return R128_SUCCESS;
    }

    const double lowEnergy = first[(ptrdiff_t) std::floor ((double) (gated - 1) * rangeLowPercentile + 0.5)];
    const double highEnergy = first[(ptrdiff_t) std::floor ((double) (gated - 1) * rangeHighPercentile + 0.5)];
    *out = energyToLoudness (highEnergy) - energyToLoudness (lowEnergy);
    return R128_SUCCESS;
}
} // namespace

int R128State::loudnessRange (double* out)
{
    if (! hasMode (mode, R128_MODE_LRA))
        return R128_ERROR_INVALID_MODE;

    if (! d->useHistogram)
        return listRange (d->shortTermList.entries(), out);

    *out = histogramRange (d->shortTermHistogram);
    return R128_SUCCESS;
}

int R128State::maxTruePeak (double* out)
{
    if (! hasMode (mode, R128_MODE_TRUE_PEAK))
        return R128_ERROR_INVALID_MODE;

    double peak = 0.0;

    for (unsigned c = 0; c < channels; ++c)
        peak = std::max (peak, std::max (d->prevTruePeak[c], d->prevSamplePeak[c]));

    *out = peak;
    return R128_SUCCESS;
}

namespace
{
/** Window loudness of `frames` frames from `sum` (resized to the window first when `resize`), or
    from the ring when the state has no window sums. */
int windowLoudness (Internal& d, unsigned channels, unsigned sampleRate, R128EnergyRing::Sum& sum, size_t frames,
                    bool resize, bool checkTime, double* out)
{
    if (frames == 0 || frames > d.ringFrames || (checkTime && ! fitsKeptAudio (d, sampleRate, frames)))
        return R128_ERROR_INVALID_MODE;

    if (d.hasWindowSums() && resize && sum.length != (int) frames)
    {
        d.ring.setSumLength (sum, (int) frames);
        d.ring.resyncSum (sum, (int) frames);
    }

    *out = energyToLoudness (energyOfNewest (d, channels, frames, d.hasWindowSums() ? &sum : nullptr));
    return R128_SUCCESS;
}
} // namespace

int R128State::loudnessWindow (double* out, int frames)
{
    return windowLoudness (*d, channels, sampleRate, d->momentarySum, resolveFrames (frames, d->momentaryFrames()), true, false, out);
}

int R128State::loudnessSinceRestart (int frames, double* out)
{
    return windowLoudness (*d, channels, sampleRate, d->momentarySum, resolveFrames (frames, d->momentaryFrames()), false, true, out);
}

int R128State::shortTermLoudnessWindow (double* out, int frames)
{
    if (! hasMode (mode, R128_MODE_S))
        return R128_ERROR_INVALID_MODE;

    return windowLoudness (*d, channels, sampleRate, d->shortTermSum, resolveFrames (frames, d->shortTermFrames()), true, false, out);
}

int R128State::shortTermLoudnessSinceRestart (int frames, double* out)
{
    if (! hasMode (mode, R128_MODE_S))
        return R128_ERROR_INVALID_MODE;

    return windowLoudness (*d, channels, sampleRate, d->shortTermSum, resolveFrames (frames, d->shortTermFrames()), false, true, out);
}

int R128State::loudnessLastFrames (int frames, double* out)
{
    const size_t k = resolveFrames (frames, 0);

    if (! fitsKeptAudio (*d, sampleRate, k))
        return R128_ERROR_INVALID_MODE;

    *out = energyToLoudness (energyOfNewest (*d, channels, k, nullptr));
    return R128_SUCCESS;
}

void R128State::followWeightingOf (R128State* peer) noexcept
{
    const bool sameFormat = peer != nullptr && peer != this && peer->channels == channels && peer->sampleRate == sampleRate
                            && ! peer->d->keepsSamples() && ! d->keepsSamples();
    d->weightingPeer = sameFormat ? peer->d.get() : nullptr;
    if (sameFormat)
        peer->d->keepsRuns = true;
}

void R128State::restartWindowSums()
{
    if (! d->hasWindowSums())
        return;

    const int keep = d->blockLength;
    forEachWindowSum (*d, [this, keep] (R128EnergyRing::Sum& sum, size_t) { d->ring.resyncSum (sum, keep); });
}

bool R128State::truePeakHistoryMatches (unsigned channel, const R128State& source, unsigned sourceChannel) const noexcept
{
    return d->interpolator != nullptr && source.d->interpolator != nullptr
        && d->interpolator->sameHistory (channel, *source.d->interpolator, sourceChannel);
}

void R128State::adoptTruePeak (unsigned channel, const R128State& source, unsigned sourceChannel) noexcept
{
    if (d->interpolator == nullptr || source.d->interpolator == nullptr || channel >= channels || sourceChannel >= source.channels)
        return;

    d->interpolator->copyHistory (channel, *source.d->interpolator, sourceChannel);
    d->prevTruePeak[channel] = source.d->prevTruePeak[sourceChannel];
}

const double* R128State::prevSamplePeak() const noexcept
{
    return d->prevSamplePeak.data();
}

const double* R128State::prevTruePeak() const noexcept
{
    return d->prevTruePeak.data();
}

int* R128State::channelMap() noexcept
{
    return d->channelMap.data();
}

const int* R128State::channelMap() const noexcept
{
    return d->channelMap.data();
}

unsigned R128State::gatedBlockCount() const noexcept
{
    return d->gatedBlockCount;
}
