/*
 * Holds each sliding maximum or minimum as a queue whose front is the extremum: a push takes the
 * next sequence number, removes from the back what it beats, joins there, and expired entries then
 * leave at the front.
 */
#include "zarnit_common/dsp/PluginRunningExtremum.h"

#include <algorithm>
#include <limits>

void PluginRunningExtremum::reset (int newLength)
{
    length = std::max (0, newLength);
    reset();
}

void PluginRunningExtremum::pushMax (float value, int windowIndex) noexcept
{
    auto& window = windows[(size_t) windowIndex];
    countPush (window);

    if (value >= window.allTime)
        window.allTime = value;

    // An equal older value goes too, since the newer one expires later.
    while (window.count > 0 && window.back().value <= value)
        window.popBack();

    window.push ({ value, window.sequence });
    // With length 3, push 5 drops the entry of push 2 (age 3) and keeps that of push 3 (age 2).
    dropExpired (window);
}

void PluginRunningExtremum::pushMin (float value, int windowIndex) noexcept
{
    auto& window = windows[(size_t) windowIndex];
    countPush (window);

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
