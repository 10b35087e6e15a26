#include "zarnit_loudness/metering/LoudnessRunningWindows.h"

#include "zarnit_loudness/metering/LoudnessHistograms.h"

#include <cmath>

void LoudnessRunningWindow::clear() noexcept
{
    values.clear();
    pushes = 0;
    allTimeMax = -std::numeric_limits<float>::infinity();
    allTimeMin = std::numeric_limits<float>::infinity();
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
    while (ring.count > length)
        ring.popFront();
    ring.setCapacity (length);
    ring.fillOldest (-std::numeric_limits<float>::infinity());

    sums.setLength (length);
    maxima.setLength (length);
    minima.setLength (length);
}

void LoudnessRunningWindows::push (int channel, float value) noexcept
{
    if (channel < 0 || channel >= (int) channels.size())
        return;

    auto& window = channels[(size_t) channel];
    window.values.push (value);
    ++window.pushes;
    sums.push (value, channel);
    maxima.pushMax (value, channel);
    minima.pushMin (value, channel);
    if (std::isfinite (value))
    {
        window.allTimeMax = std::max (window.allTimeMax, value);
        window.allTimeMin = std::min (window.allTimeMin, value);
    }
}

void LoudnessRunningWindows::reset()
{
    for (auto& window : channels)
        window.clear();
    sums.reset();
    maxima.reset();
    minima.reset();
}

void evictExpiredValues (LoudnessRunningWindows& windows, LoudnessHistograms& histograms, int channel, int loudnessType,
                         int measurementType, int length) noexcept
{
    if (channel < 0 || channel >= windows.getChannelCount())
        return;

    auto& ring = windows.channels[(size_t) channel].values;
    while (ring.count > 0 && ring.count >= length)
    {
        const float expired = ring.front();
        ring.popFront();
        // Missing values (-inf) and NaN were never counted.
        if (std::isfinite (expired))
            histograms.removeValue (channel, loudnessType, measurementType, expired);
    }
}

void addWindowedValue (LoudnessRunningWindows& windows, LoudnessHistograms& histograms, int channel, int loudnessType,
                       int measurementType, float value, int length, bool keepExpired) noexcept
{
    histograms.addValue (channel, loudnessType, measurementType, value);
    if (! keepExpired)
        evictExpiredValues (windows, histograms, channel, loudnessType, measurementType, length);
    windows.push (channel, value);
}
