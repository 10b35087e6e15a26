#include "zarnit_loudness/metering/LoudnessRunningExtremum.h"

#include <algorithm>

namespace
{
// Push numbers wrap; the age is their difference modulo 2^32.
uint32_t ageOf (const LoudnessRunningExtremumWindow& window, int32_t sequence) noexcept
{
    return (uint32_t) window.sequence - (uint32_t) sequence;
}
} // namespace

float LoudnessRunningExtremum::valueOf (int windowIndex, int32_t sequence) const noexcept
{
    const auto& ring = values.windows[(size_t) windowIndex];
    return ring.at (ring.count - 1 - (int32_t) ageOf (windows[(size_t) windowIndex], sequence));
}

int32_t LoudnessRunningExtremum::dropOlderThan (LoudnessRunningExtremumWindow& window, int32_t maximumAge, int32_t budget) noexcept
{
    int32_t dropped = 0;
    while (dropped < budget && window.count > 0 && ageOf (window, window.front()) >= (uint32_t) maximumAge)
    {
        window.popFront();
        ++dropped;
    }
    return dropped;
}

void LoudnessRunningExtremum::push (float value, int windowIndex) noexcept
{
    auto& window = windows[(size_t) windowIndex];
    window.sequence = (int32_t) ((uint32_t) window.sequence + 1u);

    if (minimum ? value <= window.allTime : value >= window.allTime)
        window.allTime = value;

    // The push that just left the sums' window leaves the queue first, so that every entry read
    // below is still held there. The queue ends as when it left after the push.
    dropOlderThan (window, length, std::numeric_limits<int32_t>::max());

    while (window.count > 0)
    {
        const float newest = valueOf (windowIndex, window.back());
        if (! (minimum ? newest >= value : newest <= value))
            break;
        window.popBack();
    }

    window.push (window.sequence);
}

float LoudnessRunningExtremum::getMax (int windowIndex) const noexcept
{
    const auto& window = windows[(size_t) windowIndex];
    return window.count > 0 ? valueOf (windowIndex, window.front()) : emptyValue();
}
