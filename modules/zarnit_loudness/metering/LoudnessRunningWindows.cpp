#include "zarnit_loudness/metering/LoudnessRunningWindows.h"

#include "zarnit_loudness/metering/LoudnessHistograms.h"

#include <algorithm>
#include <cmath>

namespace
{
// Pops at most budget of the values beyond length from the oldest end; returns how many.
int dropOldest (PluginRingBuffer<float>& ring, int length, int budget) noexcept
{
    const int pops = std::clamp (ring.count - length, 0, std::max (budget, 0));
    for (int i = 0; i < pops; ++i)
        ring.popFront();
    return pops;
}
} // namespace

void LoudnessRunningWindow::clear() noexcept
{
    values.clear();
    // A cleared ring numbers its values afresh.
    releasedBelow = std::numeric_limits<int64_t>::min();
    pushes = 0;
    allTimeMax = -std::numeric_limits<float>::infinity();
    allTimeMin = std::numeric_limits<float>::infinity();
}

void LoudnessRunningWindows::provideRingStorage (PluginRingStorageReserve& reserve, int sets, int channelCount, int length)
{
    // Every channel has its values, the sum's ring and the maximum and minimum queues.
    const int rings = sets * std::max (channelCount, 0);
    const size_t size = (size_t) std::max (length, 0);
    reserve.provide (sizeof (float) * size, 2 * rings);
    reserve.provide (sizeof (int32_t) * size, 2 * rings);
}

void LoudnessRunningWindows::prepare (int channelCount, int length)
{
    bool sameShape = (int) channels.size() == channelCount;
    for (const auto& window : channels)
        sameShape = sameShape && window.values.capacity == length;
    if (sameShape)
    {
        reset();
        return;
    }

    channels.assign ((size_t) std::max (channelCount, 0), {});
    for (auto& window : channels)
        window.values.setCapacity (length);
    sums.prepare (length, channelCount);
    maxima.prepareMax (length, channelCount);
    minima.prepareMin (length, channelCount);
}

void LoudnessRunningWindows::setLength (int channel, int length)
{
    if (channel < 0 || channel >= (int) channels.size())
        return;

    length = std::max (length, 0);
    auto& ring = channels[(size_t) channel].values;
    dropOldest (ring, length, ring.count);
    ring.setCapacity (length);
    ring.fillOldest (-std::numeric_limits<float>::infinity());

    // The extrema first: the sums' windows hold the values they read.
    maxima.setLength (length);
    minima.setLength (length);
    sums.setLength (length);
}

void LoudnessRunningWindows::push (int channel, float value) noexcept
{
    if (channel < 0 || channel >= (int) channels.size())
        return;

    auto& window = channels[(size_t) channel];
    window.values.push (value);
    ++window.pushes;
    sums.push (value, channel);
    maxima.push (value, channel);
    minima.push (value, channel);
    if (std::isfinite (value))
    {
        window.allTimeMax = std::max (window.allTimeMax, value);
        window.allTimeMin = std::min (window.allTimeMin, value);
    }
}

bool LoudnessRunningWindows::notePrefault (PluginRingPrefault& prefault, size_t leadBytes) noexcept
{
    // A ring's range is taken only when the list has room for it.
    const auto note = [&] (auto& ring) { return ! prefault.isFull() && prefault.add (ring.takeToPrefault (leadBytes)); };
    // A push writes the channel's values, its sum's window and both extrema's queues.
    for (size_t channel = 0; channel < channels.size(); ++channel)
        if (! note (channels[channel].values) || (channel < sums.windows.size() && ! note (sums.windows[channel]))
            || (channel < maxima.windows.size() && ! note (maxima.windows[channel]))
            || (channel < minima.windows.size() && ! note (minima.windows[channel])))
            return false;
    return true;
}

void LoudnessRunningWindows::reset()
{
    for (auto& window : channels)
        window.clear();
    sums.reset();
    maxima.reset();
    minima.reset();
}

int evictExpiredValues (LoudnessRunningWindows& windows, LoudnessHistograms& histograms, int channel, int loudnessType,
                        int measurementType, int length, int budget) noexcept
{
    if (channel < 0 || channel >= windows.getChannelCount())
        return 0;

    auto& window = windows.channels[(size_t) channel];
    auto& ring = window.values;
    int evicted = 0;
    while (evicted < budget && ring.count > 0 && ring.count >= length)
    {
        const bool counted = ring.origin >= window.releasedBelow;
        const float expired = ring.front();
        ring.popFront();
        ++evicted;
        // Missing values (-inf) and NaN were never counted.
        if (counted && std::isfinite (expired))
            histograms.removeValue (channel, loudnessType, measurementType, expired);
    }
    return evicted;
}

void addWindowedValue (LoudnessRunningWindows& windows, LoudnessHistograms& histograms, int channel, int loudnessType,
                       int measurementType, float value, int length, bool keepExpired) noexcept
{
    histograms.addValue (channel, loudnessType, measurementType, value);
    if (! keepExpired)
        evictExpiredValues (windows, histograms, channel, loudnessType, measurementType, length);
    windows.push (channel, value);
}

//==============================================================================
LoudnessRunningWindowsResize::LoudnessRunningWindowsResize (int channelCount, int newLength)
    : length (std::max (newLength, 1)), sums (channelCount, length), maxima (channelCount, length), minima (channelCount, length)
{
    values.reserve ((size_t) std::max (channelCount, 0));
    for (int channel = 0; channel < channelCount; ++channel)
        values.emplace_back (length, -std::numeric_limits<float>::infinity());
}

int LoudnessRunningWindowsResize::releaseSurplus (LoudnessRunningWindows& windows, int channel, const Expiry& expiry,
                                                 int budget) noexcept
{
    auto& window = windows.channels[(size_t) channel];
    const auto& ring = window.values;
    // The values numbered below this are the ones the new length drops.
    const int64_t surplusEnd = ring.origin + ring.count - length;
    if (expiry.histograms == nullptr || surplusEnd <= ring.origin)
        return 0;
    // Releasing starts at the oldest value the ring holds (nothing released yet, or all of it let go).
    window.releasedBelow = std::max (window.releasedBelow, ring.origin);
    int released = 0;
    for (; released < budget && window.releasedBelow < surplusEnd; ++released, ++window.releasedBelow)
        if (const float value = ring.at ((int32_t) (window.releasedBelow - ring.origin)); std::isfinite (value))
            expiry.histograms->removeValue (channel, expiry.loudnessType, expiry.measurementType, value);
    return released;
}

int LoudnessRunningWindowsResize::step (LoudnessRunningWindows& windows, const Expiry& expiry, int budget) noexcept
{
    if (! fits (windows))
        return 0;
    int done = 0;
    for (int channel = 0; channel < (int) values.size() && done < budget; ++channel)
    {
        done += releaseSurplus (windows, channel, expiry, budget - done);
        done += values[(size_t) channel].copy (windows.channels[(size_t) channel].values, budget - done);
    }
    // The sums drop values only once the extrema have let go of every entry that stands for one.
    if (done < budget)
        done += maxima.step (windows.maxima, budget - done);
    if (done < budget)
        done += minima.step (windows.minima, budget - done);
    if (done < budget)
        done += sums.step (windows.sums, budget - done);
    return done;
}

void LoudnessRunningWindowsResize::install (LoudnessRunningWindows& windows, const Expiry& expiry) noexcept
{
    if (! fits (windows))
        return;
    for (int channel = 0; channel < (int) values.size(); ++channel)
    {
        auto& window = windows.channels[(size_t) channel];
        releaseSurplus (windows, channel, expiry, std::numeric_limits<int>::max());
        // The new storage holds the newest values that fit: the released ones are gone with the old.
        values[(size_t) channel].installFilled (window.values);
        window.releasedBelow = std::numeric_limits<int64_t>::min();
    }
    maxima.install (windows.maxima);
    minima.install (windows.minima);
    sums.install (windows.sums);
}
