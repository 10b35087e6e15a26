#include "zarnit_common/dsp/PluginRunningExtremum.h"

#include <algorithm>
#include <limits>

namespace
{
// Sequence numbers wrap; the age is their difference modulo 2^32.
uint32_t ageOf (int32_t sequence, const PluginRunningExtremumEntry& entry) noexcept
{
    return (uint32_t) sequence - (uint32_t) entry.sequence;
}

int32_t nextSequence (int32_t sequence) noexcept
{
    return (int32_t) ((uint32_t) sequence + 1u);
}
} // namespace

int32_t PluginRunningExtremum::dropOlderThan (PluginRunningExtremumWindow& window, int32_t maximumAge, int32_t budget) noexcept
{
    int32_t dropped = 0;
    while (dropped < budget && window.count > 0 && ageOf (window.sequence, window.front()) >= (uint32_t) maximumAge)
    {
        window.popFront();
        ++dropped;
    }
    return dropped;
}

void PluginRunningExtremum::dropExpired (PluginRunningExtremumWindow& window) const noexcept
{
    dropOlderThan (window, length, std::numeric_limits<int32_t>::max());
}

void PluginRunningExtremum::reset (int newLength)
{
    length = std::max (0, newLength);
    reset();
}

void PluginRunningExtremum::pushMax (float value, int windowIndex) noexcept
{
    auto& window = windows[(size_t) windowIndex];
    window.sequence = nextSequence (window.sequence);

    if (value >= window.allTime)
        window.allTime = value;

    while (window.count > 0 && window.back().value <= value)
        window.popBack();

    window.push ({ value, window.sequence });
    dropExpired (window);
}

void PluginRunningExtremum::pushMin (float value, int windowIndex) noexcept
{
    auto& window = windows[(size_t) windowIndex];
    window.sequence = nextSequence (window.sequence);

    if (value <= window.allTime)
        window.allTime = value;

    while (window.count > 0 && window.back().value >= value)
        window.popBack();

    window.push ({ value, window.sequence });
    dropExpired (window);
}

float PluginRunningExtremum::getMax (int windowIndex) const noexcept
{
    const auto& window = windows[(size_t) windowIndex];
    return window.count > 0 ? window.front().value : -std::numeric_limits<float>::infinity();
}

float PluginRunningExtremum::getMin (int windowIndex) const noexcept
{
    const auto& window = windows[(size_t) windowIndex];
    return window.count > 0 ? window.front().value : std::numeric_limits<float>::infinity();
}
