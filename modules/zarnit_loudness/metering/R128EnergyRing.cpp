#include "zarnit_loudness/metering/R128EnergyRing.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int maxSums = 4;
constexpr size_t longestRun = 256;

// Subtracted while a window warms up: x - (+0) is x for every double, so this equals
// subtracting nothing.
const double noValues[longestRun] = {};

/** Pushes `run` values into `sumCount` windows side by side, each subtracting its leaving value
    first, and stores them; every leaving value is read before the new one takes its slot (a window
    as long as the ring leaves through the very slot that is written). */
template <int sumCount>
void pushRun (R128EnergyRing::SumChannel* const* windows, const double* const* leaving, const double* values, double* out,
              size_t run) noexcept
{
    double sum[sumCount];
    const double* away[sumCount];
#pragma GCC unroll 4
    for (int k = 0; k < sumCount; ++k)
    {
        sum[k] = windows[k]->sum;
        away[k] = leaving[k];
    }

    for (size_t i = 0; i < run; ++i)
    {
        const double value = values[i];
#pragma GCC unroll 4
        for (int k = 0; k < sumCount; ++k)
        {
            sum[k] -= away[k][i];
            sum[k] += value;
        }
        out[i] = value;
    }

#pragma GCC unroll 4
    for (int k = 0; k < sumCount; ++k)
        windows[k]->sum = sum[k];
}

// A sum is computed afresh once its peak has left and the sum fell below this share of the peak
// per value of the window: by then the residue the peak left (up to about length x 2^-52 of it)
// could exceed 2^-30 of the sum. Ordinary programme never gets there; silence after a loud or
// absurd sample does, once.
double rebuildShare (int32_t length) noexcept
{
    return std::ldexp ((double) length, -22);
}

/** Values the window covers with its sum; the older rest was dropped by a resync. */
int32_t coveredCount (const R128EnergyRing::SumChannel& window, int32_t length) noexcept
{
    return std::clamp (length - window.warmup, 0, window.count);
}
} // namespace

void R128EnergyRing::prepare (size_t frameCount, unsigned channels)
{
    // new double[n] leaves the values uninitialised (make_unique would zero them).
    values.reset (new double[frameCount * channels]);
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
    return plane (channel)[(position + frames - distance % frames) % frames];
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

void R128EnergyRing::write (unsigned channel, const double* energies, size_t count, Sum* const* sums, int sumCount) noexcept
{
    double* const out = values.get() + channel * frames;
    sumCount = std::clamp (sumCount, 0, maxSums);
    size_t done = 0;

    while (done < count)
    {
        const size_t at = position + done;
        size_t run = std::min (count - done, longestRun);
        bool oneByOne = false;
        SumChannel* windows[maxSums];
        const double* leaving[maxSums];
        int32_t lengths[maxSums];
        int active = 0;

        for (int k = 0; k < sumCount; ++k)
        {
            Sum& sum = *sums[k];
            if (sum.length <= 0)
                continue;
            SumChannel& window = sum.channels[channel];
            windows[active] = &window;
            lengths[active] = sum.length;
            if (window.warmup > 0)
            {
                run = std::min (run, (size_t) window.warmup);
                leaving[active] = noValues;
            }
            else if (window.count == sum.length)
            {
                // The leaving values lie `length` frames back, contiguous up to the ring's end.
                const size_t start = (at + frames - (size_t) sum.length % frames) % frames;
                run = std::min (run, frames - start);
                leaving[active] = out + start;
            }
            else
            {
                oneByOne = true;
            }
            ++active;
        }

        if (oneByOne)
        {
            const double value = energies[done];
            // A window that lost values to a shorter length and has not warmed up again.
            for (int k = 0; k < sumCount; ++k)
                if (sums[k]->length > 0)
                {
                    // ago() counts from the write position; this value goes to `at`.
                    SumChannel& window = sums[k]->channels[channel];
                    if (window.warmup > 0)
                        --window.warmup;
                    else
                        window.sum -= out[(at + frames - (size_t) window.count % frames) % frames];
                    window.sum += value;
                    window.count = std::min (window.count + 1, sums[k]->length);
                }
            out[at] = value;
            for (int k = 0; k < sumCount; ++k)
                if (sums[k]->length > 0)
                    notePushes (sums[k]->channels[channel], sums[k]->length, out, at + 1, 1, value, 0);
            ++done;
            continue;
        }

        switch (active)
        {
            case 0: std::copy (energies + done, energies + done + run, out + at); break;
            case 1: pushRun<1> (windows, leaving, energies + done, out + at, run); break;
            case 2: pushRun<2> (windows, leaving, energies + done, out + at, run); break;
            case 3: pushRun<3> (windows, leaving, energies + done, out + at, run); break;
            default: pushRun<4> (windows, leaving, energies + done, out + at, run); break;
        }

        size_t largestAt = 0;
        for (size_t i = 1; i < run; ++i)
            if (energies[done + i] > energies[done + largestAt])
                largestAt = i;
        for (int k = 0; k < active; ++k)
        {
            SumChannel& window = *windows[k];
            if (window.warmup > 0)
                window.warmup -= (int32_t) run;
            window.count = std::min (window.count + (int32_t) run, lengths[k]);
            notePushes (window, lengths[k], out, at + run, run, energies[done + largestAt], run - 1 - largestAt);
        }
        done += run;
    }
}

void R128EnergyRing::notePushes (SumChannel& window, int32_t length, const double* plane, size_t end, size_t run,
                                 double largest, size_t age) const noexcept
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
        recompute (window, length, plane, end);
}

void R128EnergyRing::recompute (SumChannel& window, int32_t length, const double* plane, size_t end) const noexcept
{
    const int32_t covered = coveredCount (window, length);
    double total = 0.0, peak = 0.0;
    int32_t peakAge = 0;
    for (int32_t distance = covered; distance >= 1; --distance)
    {
        const double value = plane[(end + frames - (size_t) distance % frames) % frames];
        if (std::isinf (value))
            continue;
        total += value;
        if (value >= peak)
        {
            peak = value;
            peakAge = distance - 1;
        }
    }
    window.sum = total;
    window.peak = peak;
    window.peakAge = peakAge;
}

void R128EnergyRing::newestTotals (unsigned channels, size_t count, double* totals) const noexcept
{
    for (unsigned c = 0; c < channels; ++c)
    {
        const double* p = plane (c);
        double total = 0.0;
        if (position < count)
        {
            if (wrapped)
                for (size_t i = frames - (count - position); i < frames; ++i)
                    total += p[i];
            for (size_t i = 0; i < position; ++i)
                total += p[i];
        }
        else
        {
            for (size_t i = position - count; i < position; ++i)
                total += p[i];
        }
        totals[c] = total;
    }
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
        double total = 0.0;
        window.peak = 0.0;
        window.peakAge = 0;

        for (int32_t distance = kept; distance >= 1; --distance)
            if (const double value = ago (c, (size_t) distance); ! std::isinf (value))
            {
                total += value;
                if (value >= window.peak)
                {
                    window.peak = value;
                    window.peakAge = distance - 1;
                }
            }

        window.sum = total;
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
