/*
 * Mirrors a ring incrementally by sequence number, each value going to the slot its number gives
 * modulo the storage size. The caller runs update(), calls reserve() off the lock if storage is
 * short, and repeats update() until the copy is current. The range from copiedFrom up to copiedEnd
 * is what size(), at() and runs() read.
 */
#include "zarnit_loudness/metering/LoudnessWindowCopy.h"

#include <algorithm>

void LoudnessWindowCopy::restart (const PluginRingBuffer<float>& ring, uint64_t ringGeneration) noexcept
{
    generation = ringGeneration;
    capacity = ring.capacity;
    copiedFrom = copiedEnd = ring.origin;
    appended = 0;
    started = true;
}

void LoudnessWindowCopy::clear() noexcept
{
    started = current = false;
    copiedFrom = copiedEnd = 0;
    appended = 0;
}

int LoudnessWindowCopy::update (const PluginRingBuffer<float>& ring, uint64_t ringGeneration, int budget) noexcept
{
    // Recorded before the early return, because needsStorage() and reserve() both work from it.
    wanted = std::max (ring.capacity, 0);
    current = false;
    if (needsStorage())
        return 0;
    const int64_t oldest = ring.origin, end = ring.origin + ring.count;
    // Values the copy holds keep their numbers and values only while the history kept its rings
    // and the ring only moved on.
    if (! started || ringGeneration != generation || ring.capacity != capacity || copiedEnd > end)
        restart (ring, ringGeneration);
    if (copiedEnd < oldest)
        copiedFrom = copiedEnd = oldest;   // the ring moved past everything held
    const int64_t take = std::min<int64_t> (end - copiedEnd, std::max (budget, 0));
    // In runs that end where the copy's own storage wraps.
    for (int64_t n = copiedEnd, left = take; left > 0;)
    {
        const size_t slot = slotOf (n);
        // With 8 slots, 5 values from number 6 on go as 2 into slots 6 and 7, then 3 from slot 0.
        const auto run = (int32_t) std::min<int64_t> (left, (int64_t) (storage.size() - slot));
        ring.copyOut ((int32_t) (n - oldest), run, storage.data() + slot);
        n += run;
        left -= run;
    }
    copiedEnd += take;
    appended += take;
    // Leaves out numbers the ring has dropped and keeps the range within one capacity, so no slot
    // stands for two numbers.
    copiedFrom = std::max ({ copiedFrom, oldest, copiedEnd - (int64_t) std::max (capacity, 1) });
    // A copy cut short by the budget ends before the ring does and stays not current.
    current = copiedEnd == end && copiedFrom == oldest;
    return (int) take;
}

void LoudnessWindowCopy::reserve()
{
    if (needsStorage())
        storage.assign ((size_t) wanted, 0.0f);
}

LoudnessSampleRuns LoudnessWindowCopy::runs() const noexcept
{
    // An empty copy returns before slotOf(), which divides by the storage size.
    const int n = size();
    if (n <= 0)
        return {};
    const size_t start = slotOf (copiedFrom);
    const int firstCount = (int) std::min<size_t> ((size_t) n, storage.size() - start);
    return { storage.data() + start, firstCount, storage.data(), n - firstCount };
}
