#include "zarnit_loudness/metering/R128EnergyRing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <emmintrin.h>

namespace
{
constexpr int maxSums = 4;
constexpr size_t longestRun = 256;

/** How a plane keeps its energies: as they are, or as the plain samples they are the squares of;
    and what of the input it keeps: `stored` takes the value of a channel's input at `value`, the
    channel's next input lies `stride` values on. */
struct KeptEnergies
{
    using Stored = double;
    static constexpr size_t stride = 1;
    static double stored (const double* value) noexcept { return *value; }
    static double energy (double value) noexcept { return value; }
};

/** Energies given as the values they are the squares of, the two channels of a pair interleaved. */
struct KeptSquaresOfFrames
{
    using Stored = double;
    static constexpr size_t stride = 2;
    static double stored (const double* value) noexcept { return *value * *value; }
    static double energy (double value) noexcept { return value; }
};

struct KeptSamples
{
    using Stored = float;
    static constexpr size_t stride = 1;
    static float stored (const float* value) noexcept { return *value; }
    // Exact: a float's 24-bit significand squared fits a double's 53 bits, and its exponent range
    // doubled fits a double's.
    static double energy (float sample) noexcept { return (double) sample * (double) sample; }
};

// Subtracted while a window warms up: x - (+0) is x for every double, so this equals
// subtracting nothing.
template <typename Stored>
const Stored noValues[longestRun] = {};

/** Pushes `run` values of each of `lanes` channels into `sumCount` windows per channel side by
    side, each subtracting its leaving value first, and stores them; every leaving value is read
    before the new one takes its slot (a window as long as the ring leaves through the very slot
    that is written). The channels' sums are independent chains: side by side their additions
    overlap, and each sum still sees exactly its own additions in order. The largest value of each
    channel and its index (the first of equal ones) are found in the same pass: that comparison is
    one more independent chain, which hides in the latency of the sums. */
template <typename Kept, int sumCount, int lanes>
void pushRunEach (R128EnergyRing::SumChannel* const (*windows)[maxSums], const typename Kept::Stored* const (*leaving)[maxSums],
                  const typename Kept::Stored* const* in, typename Kept::Stored* const* out, size_t run,
                  double* largest, size_t* largestAt) noexcept
{
    double sum[lanes][sumCount];
    const typename Kept::Stored* away[lanes][sumCount];
    double top[lanes];
    size_t topAt[lanes];
#pragma GCC unroll 2
    for (int c = 0; c < lanes; ++c)
    {
#pragma GCC unroll 4
        for (int k = 0; k < sumCount; ++k)
        {
            sum[c][k] = windows[c][k]->sum;
            away[c][k] = leaving[c][k];
        }
        top[c] = Kept::energy (Kept::stored (in[c]));
        topAt[c] = 0;
    }

    for (size_t i = 0; i < run; ++i)
    {
#pragma GCC unroll 2
        for (int c = 0; c < lanes; ++c)
        {
            const typename Kept::Stored kept = Kept::stored (in[c] + i * Kept::stride);
            const double value = Kept::energy (kept);
#pragma GCC unroll 4
            for (int k = 0; k < sumCount; ++k)
            {
                sum[c][k] -= Kept::energy (away[c][k][i]);
                sum[c][k] += value;
            }
            if (value > top[c])
            {
                top[c] = value;
                topAt[c] = i;
            }
            out[c][i] = kept;
        }
    }

#pragma GCC unroll 2
    for (int c = 0; c < lanes; ++c)
    {
#pragma GCC unroll 4
        for (int k = 0; k < sumCount; ++k)
            windows[c][k]->sum = sum[c][k];
        largest[c] = top[c];
        largestAt[c] = topAt[c];
    }
}

/** pushRunEach() of a stereo pair given as interleaved values whose squares are the energies, with
    both channels in one SSE2 register: lane c of every operation is the scalar operation of
    channel c, so each sum sees the same additions in the same order, in half the instructions.
    maxpd (value, top) takes the value only when it is larger, as the scalar comparison does (a NaN
    never is), so the largest is the same value; its index (the first one holding it) is looked up
    afterwards, and only for a channel where some window takes that value as its new peak: the
    other windows' notes never read it. */
template <int sumCount>
void pushRunPair (R128EnergyRing::SumChannel* const (*windows)[maxSums], const double* const (*leaving)[maxSums],
                  const double* frames, double* const* out, size_t run, double* largest, size_t* largestAt) noexcept
{
    __m128d sum[sumCount];
    const double* away[2][sumCount];
#pragma GCC unroll 4
    for (int k = 0; k < sumCount; ++k)
    {
        sum[k] = _mm_set_pd (windows[1][k]->sum, windows[0][k]->sum);
        away[0][k] = leaving[0][k];
        away[1][k] = leaving[1][k];
    }
    double* firstOut = out[0];
    double* secondOut = out[1];
    // The pair's two values of frame i, each squared.
    const auto valuesAt = [frames] (size_t i) noexcept
    {
        const __m128d frame = _mm_loadu_pd (frames + 2 * i);
        return _mm_mul_pd (frame, frame);
    };
    __m128d top = valuesAt (0);

    for (size_t i = 0; i < run; ++i)
    {
        const __m128d value = valuesAt (i);
#pragma GCC unroll 4
        for (int k = 0; k < sumCount; ++k)
        {
            const __m128d leavingValue = _mm_loadh_pd (_mm_load_sd (away[0][k] + i), away[1][k] + i);
            sum[k] = _mm_add_pd (_mm_sub_pd (sum[k], leavingValue), value);
        }
        top = _mm_max_pd (value, top);
        _mm_store_sd (firstOut + i, value);
        _mm_storeh_pd (secondOut + i, value);
    }

#pragma GCC unroll 4
    for (int k = 0; k < sumCount; ++k)
    {
        _mm_store_sd (&windows[0][k]->sum, sum[k]);
        _mm_storeh_pd (&windows[1][k]->sum, sum[k]);
    }
    _mm_store_sd (largest, top);
    _mm_storeh_pd (largest + 1, top);
    for (int c = 0; c < 2; ++c)
    {
        bool newPeak = false;
        for (int k = 0; k < sumCount; ++k)
            newPeak = newPeak || largest[c] >= windows[c][k]->peak;
        largestAt[c] = newPeak ? (size_t) (std::find (out[c], out[c] + run, largest[c]) - out[c]) : 0;
    }
}

// A pair of squared interleaved values side by side in registers, anything else one channel after
// the other.
template <typename Kept, int sumCount, int lanes>
void pushRun (R128EnergyRing::SumChannel* const (*windows)[maxSums], const typename Kept::Stored* const (*leaving)[maxSums],
              const typename Kept::Stored* const* in, typename Kept::Stored* const* out, size_t run,
              double* largest, size_t* largestAt) noexcept
{
    if constexpr (lanes == 2 && std::is_same_v<Kept, KeptSquaresOfFrames>)
        pushRunPair<sumCount> (windows, leaving, in[0], out, run, largest, largestAt);
    else
        pushRunEach<Kept, sumCount, lanes> (windows, leaving, in, out, run, largest, largestAt);
}

// A sum is computed afresh once its peak has left and the sum fell below this share of the peak
// per value of the window: by then the residue the peak left (up to about length x 2^-52 of it)
// could exceed 2^-30 of the sum. Ordinary programme never gets there; silence after a loud or
// absurd sample does, once.
double rebuildShare (int32_t length) noexcept
{
    // length x 2^-22, exact for every length (a power of two only moves the exponent).
    return (double) length * 0x1p-22;
}

/** Values the window covers with its sum; the older rest was dropped by a resync. */
int32_t coveredCount (const R128EnergyRing::SumChannel& window, int32_t length) noexcept
{
    return std::clamp (length - window.warmup, 0, window.count);
}

/** The newest `count` values before index `end` of a channel's plane of `frames` values, summed
    oldest first with the infinite ones left out, and the largest of them with its age. They lie in
    at most two contiguous runs of the plane, read without an index computation per value. */
struct Resummed
{
    double total = 0.0;
    double peak = 0.0;
    int32_t peakAge = 0;
};

template <typename Kept>
Resummed resum (const typename Kept::Stored* plane, size_t frames, size_t end, int32_t count) noexcept
{
    Resummed result;
    const size_t n = std::min ((size_t) std::max (count, 0), frames);
    if (n == 0)
        return result;
    const size_t first = (end + frames - n) % frames;
    int32_t distance = (int32_t) n;
    const auto add = [&result, &distance, plane] (size_t from, size_t to) noexcept
    {
        for (size_t i = from; i < to; ++i, --distance)
        {
            const double value = Kept::energy (plane[i]);
            if (std::isinf (value))
                continue;
            result.total += value;
            if (value >= result.peak)
            {
                result.peak = value;
                result.peakAge = distance - 1;
            }
        }
    };
    const size_t run = std::min (n, frames - first);
    add (first, first + run);
    add (0, n - run);
    return result;
}

/** Sums the values the window covers, ending just before index `end` of the channel's plane of
    `frames` values, oldest first; the largest of them becomes the peak. */
template <typename Kept>
void recompute (R128EnergyRing::SumChannel& window, int32_t length, const typename Kept::Stored* plane, size_t frames,
                size_t end) noexcept
{
    const Resummed resummed = resum<Kept> (plane, frames, end, coveredCount (window, length));
    window.sum = resummed.total;
    window.peak = resummed.peak;
    window.peakAge = resummed.peakAge;
}

/** After `run` pushes whose largest value was `largest`, `age` pushes before the last one:
    recomputes the sum when a peak that went out has left it with cancellation residue. */
template <typename Kept>
void notePushes (R128EnergyRing::SumChannel& window, int32_t length, const typename Kept::Stored* plane, size_t frames,
                 size_t end, size_t run, double largest, size_t age) noexcept
{
    if (largest >= window.peak)
    {
        window.peak = largest;
        window.peakAge = (int32_t) age;
    }
    else
    {
        window.peakAge = (int32_t) std::min<int64_t> ((int64_t) window.peakAge + (int64_t) run, INT32_MAX);
    }

    if (window.peakAge >= length && window.peak > 0.0 && window.sum < window.peak * rebuildShare (length))
        recompute<Kept> (window, length, plane, frames, end);
}

/** `total` plus the energies of `count` stored values, added one by one in frame order. */
template <typename Kept>
double frameOrderTotal (const typename Kept::Stored* p, size_t count, double total) noexcept
{
    for (size_t i = 0; i < count; ++i)
        total += Kept::energy (p[i]);
    return total;
}

/** `total` plus the energies of `count` stored values, summed in four lanes (value i into lane
    i mod 4) that are added up at the end. One chain of dependent additions waits for each sum
    before the next; four chains keep the adder busy and let the compiler load and add in pairs. */
template <typename Kept>
double laneTotal (const typename Kept::Stored* p, size_t count, double total) noexcept
{
    double lanes[4] = {};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (size_t k = 0; k < 4; ++k)
            lanes[k] += Kept::energy (p[i + k]);
    for (size_t k = 0; i < count; ++i, ++k)
        lanes[k] += Kept::energy (p[i]);
    return total + ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
}
} // namespace

void R128EnergyRing::prepare (size_t frameCount, unsigned channels, Plane kept)
{
    // new T[n] leaves the values uninitialised (make_unique would zero them).
    energies.reset();
    samples.reset();
    if (kept == Plane::samples)
        samples.reset (new float[frameCount * channels]);
    else
        energies.reset (new double[frameCount * channels]);
    frames = frameCount;
    channelCount = channels;
    clear();
}

void R128EnergyRing::clear() noexcept
{
    position = 0;
    filled = 0;
    wrapped = false;
}

double R128EnergyRing::ago (unsigned channel, size_t distance) const noexcept
{
    const size_t at = channel * frames + (position + frames - distance % frames) % frames;
    return samples != nullptr ? KeptSamples::energy (samples[at]) : energies[at];
}

void R128EnergyRing::advance (size_t count) noexcept
{
    filled = std::min (frames, filled + count);
    position += count;
    if (position >= frames)
    {
        position -= frames;
        wrapped = true;
    }
}

void R128EnergyRing::write (unsigned channel, const double* values, size_t count, Sum* const* sums, int sumCount) noexcept
{
    writeKept<KeptEnergies, 1> (channel, &values, count, sums, sumCount);
}

void R128EnergyRing::writeSamples (unsigned channel, const float* plainSamples, size_t count, Sum* const* sums, int sumCount) noexcept
{
    writeKept<KeptSamples, 1> (channel, &plainSamples, count, sums, sumCount);
}

void R128EnergyRing::writeSamplesPair (const float* first, const float* second, size_t count, Sum* const* sums,
                                       int sumCount) noexcept
{
    if (sameWindowsInPair (sums, sumCount))
    {
        const float* values[2] { first, second };
        writeKept<KeptSamples, 2> (0, values, count, sums, sumCount);
        return;
    }
    writeSamples (0, first, count, sums, sumCount);
    writeSamples (1, second, count, sums, sumCount);
}

void R128EnergyRing::writeSquaresPair (const double* frames, size_t count, Sum* const* sums, int sumCount) noexcept
{
    if (sameWindowsInPair (sums, sumCount))
    {
        const double* values[2] { frames, frames + 1 };
        writeKept<KeptSquaresOfFrames, 2> (0, values, count, sums, sumCount);
        return;
    }
    const double* first = frames;
    const double* second = frames + 1;
    writeKept<KeptSquaresOfFrames, 1> (0, &first, count, sums, sumCount);
    writeKept<KeptSquaresOfFrames, 1> (1, &second, count, sums, sumCount);
}

template <typename Kept>
typename Kept::Stored* R128EnergyRing::planeOf (unsigned channel) const noexcept
{
    if constexpr (std::is_same_v<typename Kept::Stored, float>)
        return samples.get() + channel * frames;
    else
        return energies.get() + channel * frames;
}

bool R128EnergyRing::sameWindowsInPair (Sum* const* sums, int sumCount) const noexcept
{
    if (channelCount < 2)
        return false;
    for (int k = 0; k < std::clamp (sumCount, 0, maxSums); ++k)
    {
        const Sum& sum = *sums[k];
        if (sum.length <= 0)
            continue;
        const SumChannel& first = sum.channels[0];
        const SumChannel& second = sum.channels[1];
        // A window short of its length without a warm-up left takes its values one by one.
        if (first.warmup != second.warmup || first.count != second.count
            || (first.warmup <= 0 && first.count != sum.length))
            return false;
    }
    return true;
}

template <typename Kept, int lanes>
void R128EnergyRing::writeKept (unsigned channel, const typename Kept::Stored* const* in, size_t count, Sum* const* sums,
                                int sumCount) noexcept
{
    using Stored = typename Kept::Stored;
    Stored* out[lanes];
    for (int c = 0; c < lanes; ++c)
        out[c] = planeOf<Kept> (channel + (unsigned) c);
    sumCount = std::clamp (sumCount, 0, maxSums);
    size_t done = 0;

    while (done < count)
    {
        const size_t at = position + done;
        size_t run = std::min (count - done, longestRun);
        bool oneByOne = false;
        SumChannel* windows[lanes][maxSums];
        const Stored* leaving[lanes][maxSums];
        int32_t lengths[maxSums];
        int active = 0;

        // Every channel of the call holds the same warm-up and count in each sum (one channel, or
        // a pair checked by sameWindowsInPair): the first one's windows plan the run for all.
        for (int k = 0; k < sumCount; ++k)
        {
            Sum& sum = *sums[k];
            if (sum.length <= 0)
                continue;
            const SumChannel& window = sum.channels[channel];
            for (int c = 0; c < lanes; ++c)
                windows[c][active] = &sum.channels[channel + (unsigned) c];
            lengths[active] = sum.length;
            if (window.warmup > 0)
            {
                run = std::min (run, (size_t) window.warmup);
                for (int c = 0; c < lanes; ++c)
                    leaving[c][active] = noValues<Stored>;
            }
            else if (window.count == sum.length)
            {
                // The leaving values lie `length` frames back, contiguous up to the ring's end.
                const size_t start = (at + frames - (size_t) sum.length % frames) % frames;
                run = std::min (run, frames - start);
                for (int c = 0; c < lanes; ++c)
                    leaving[c][active] = out[c] + start;
            }
            else
            {
                oneByOne = true;
            }
            ++active;
        }

        if constexpr (lanes == 1)
        {
            if (oneByOne)
            {
                const Stored kept = Kept::stored (in[0] + done * Kept::stride);
                const double value = Kept::energy (kept);
                // A window that lost values to a shorter length and has not warmed up again.
                for (int k = 0; k < sumCount; ++k)
                    if (sums[k]->length > 0)
                    {
                        // ago() counts from the write position; this value goes to `at`.
                        SumChannel& window = sums[k]->channels[channel];
                        if (window.warmup > 0)
                            --window.warmup;
                        else
                            window.sum -= Kept::energy (out[0][(at + frames - (size_t) window.count % frames) % frames]);
                        window.sum += value;
                        window.count = std::min (window.count + 1, sums[k]->length);
                    }
                out[0][at] = kept;
                for (int k = 0; k < sumCount; ++k)
                    if (sums[k]->length > 0)
                        notePushes<Kept> (sums[k]->channels[channel], sums[k]->length, out[0], frames, at + 1, 1, value, 0);
                ++done;
                continue;
            }
        }

        const Stored* from[lanes];
        Stored* to[lanes];
        for (int c = 0; c < lanes; ++c)
        {
            from[c] = in[c] + done * Kept::stride;
            to[c] = out[c] + at;
        }

        double largest[lanes];
        size_t largestAt[lanes];
        switch (active)
        {
            case 0:
                for (int c = 0; c < lanes; ++c)
                    for (size_t i = 0; i < run; ++i)
                        to[c][i] = Kept::stored (from[c] + i * Kept::stride);
                break;
            case 1: pushRun<Kept, 1, lanes> (windows, leaving, from, to, run, largest, largestAt); break;
            case 2: pushRun<Kept, 2, lanes> (windows, leaving, from, to, run, largest, largestAt); break;
            case 3: pushRun<Kept, 3, lanes> (windows, leaving, from, to, run, largest, largestAt); break;
            default: pushRun<Kept, 4, lanes> (windows, leaving, from, to, run, largest, largestAt); break;
        }

        if (active == 0)
        {
            done += run;
            continue;
        }

        for (int c = 0; c < lanes; ++c)
            for (int k = 0; k < active; ++k)
            {
                SumChannel& window = *windows[c][k];
                if (window.warmup > 0)
                    window.warmup -= (int32_t) run;
                window.count = std::min (window.count + (int32_t) run, lengths[k]);
                notePushes<Kept> (window, lengths[k], out[c], frames, at + run, run, largest[c], run - 1 - largestAt[c]);
            }
        done += run;
    }
}

template <typename Kept>
void R128EnergyRing::newestTotalsOf (unsigned channels, size_t count, Order order, double* totals) const noexcept
{
    const auto spanTotal = order == Order::frames ? frameOrderTotal<Kept> : laneTotal<Kept>;

    for (unsigned c = 0; c < channels; ++c)
    {
        const auto* p = planeOf<Kept> (c);
        double total = 0.0;
        if (position < count)
        {
            if (wrapped)
                total = spanTotal (p + frames - (count - position), count - position, total);
            total = spanTotal (p, position, total);
        }
        else
        {
            total = spanTotal (p + position - count, count, total);
        }
        totals[c] = total;
    }
}

void R128EnergyRing::newestTotals (unsigned channels, size_t count, double* totals, Order order) const noexcept
{
    if (samples != nullptr)
        newestTotalsOf<KeptSamples> (channels, count, order, totals);
    else
        newestTotalsOf<KeptEnergies> (channels, count, order, totals);
}

void R128EnergyRing::prepareSum (Sum& sum, int length) const
{
    sum.channels.assign (channelCount, {});
    resetSum (sum, length);
}

void R128EnergyRing::resetSum (Sum& sum, int length) const noexcept
{
    sum.length = std::max (0, length);
    sum.missed = false;
    for (auto& window : sum.channels)
        window = { 0.0, sum.length, 0, 0.0, 0 };
}

void R128EnergyRing::setSumLength (Sum& sum, int newLength) const noexcept
{
    newLength = std::max (0, newLength);
    const int32_t oldLength = sum.length;
    sum.length = newLength;
    if (newLength == oldLength)
        return;

    for (unsigned c = 0; c < channelCount; ++c)
    {
        auto& window = sum.channels[c];
        // Only values still covered by the sum leave it; those a resync already dropped never
        // count again, so a later push cannot subtract them either.
        int32_t covered = coveredCount (window, oldLength);
        const int32_t stale = window.count - covered;
        const int32_t surplus = window.count - newLength;

        for (int32_t i = 0; i < surplus; ++i)
        {
            if (i >= stale)
            {
                const double oldest = ago (c, (size_t) (window.count - i));
                if (! std::isinf (oldest))
                    window.sum -= oldest;
                --covered;
            }
        }

        window.count = std::min (window.count, newLength);
        window.warmup = std::max (0, newLength - covered);
    }
}

void R128EnergyRing::resyncSum (Sum& sum, int keepCount) const noexcept
{
    keepCount = std::max (0, keepCount);
    for (unsigned c = 0; c < channelCount; ++c)
    {
        auto& window = sum.channels[c];
        const int32_t kept = std::min (window.count, (int32_t) keepCount);
        const Resummed resummed = samples != nullptr ? resum<KeptSamples> (planeOf<KeptSamples> (c), frames, position, kept)
                                                     : resum<KeptEnergies> (planeOf<KeptEnergies> (c), frames, position, kept);
        window.sum = resummed.total;
        window.peak = resummed.peak;
        window.peakAge = resummed.peakAge;
        window.warmup = std::max (0, sum.length - kept);
    }
}

void R128EnergyRing::catchUp (Sum& sum) const noexcept
{
    if (! sum.missed)
        return;
    for (auto& window : sum.channels)
        window.count = (int32_t) std::min (filled, (size_t) sum.length);
    sum.missed = false;
    resyncSum (sum, sum.length);
}
