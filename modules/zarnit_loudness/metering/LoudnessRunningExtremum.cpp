#include "zarnit_loudness/metering/LoudnessRunningExtremum.h"

float LoudnessRunningExtremum::valueOf (int windowIndex, int32_t sequence) const noexcept
{
    const auto& ring = values.windows[(size_t) windowIndex];
    return ring.at (ring.count - 1 - (int32_t) ageOf (windows[(size_t) windowIndex], sequence));
}

void LoudnessRunningExtremum::push (float value, int windowIndex) noexcept
{
    auto& window = windows[(size_t) windowIndex];
    countPush (window);

    if (minimum ? value <= window.allTime : value >= window.allTime)
        window.allTime = value;

    // The push that just left the sums' window leaves the queue first, so that every entry read
    // below is still held there. The queue ends as when it left after the push.
    dropExpired (window);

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
