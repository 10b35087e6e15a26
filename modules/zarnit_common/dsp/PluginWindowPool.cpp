/*
 * Keeps the latest samples of each channel and hands out aligned copies of them. After the pool
 * has sized its channels in prepare, push slides new samples into a channel's history, acquire
 * copies that history into a free window and release returns the window. The windows of a channel
 * share one buffer and are known by their float offset, which sits in the free list while the
 * window is unused.
 */
#include "zarnit_common/dsp/PluginWindowPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
constexpr size_t windowAlignment = 64;
constexpr int32_t strideFloats = 32;
} // namespace

void PluginWindowPoolChannel::AlignedFree::operator() (float* p) const noexcept
{
    std::free (p);
}

PluginWindowPoolChannel::PluginWindowPoolChannel (int32_t newInterval, int32_t newStride, int32_t newBlockSize, int32_t newWindowCount)
    : interval (newInterval), windowStride (newStride), blockSize (newBlockSize), windowCount (newWindowCount),
      history ((size_t) newInterval, 0.0f)
{
    // Every window starts on a multiple of 32 floats, so each one keeps the buffer's alignment.
    const size_t bytes = (size_t) windowCount * (size_t) windowStride * sizeof (float);
    if (bytes > 0)
    {
        // aligned_alloc wants a size that is a multiple of the alignment; a stride of 32 floats is
        // 128 bytes, so any window count meets that.
        windows.reset (static_cast<float*> (std::aligned_alloc (windowAlignment, bytes)));
        if (windows == nullptr)
            throw std::bad_alloc();
    }

    freeList.reserve ((size_t) windowCount);
    clear();
}

void PluginWindowPoolChannel::clear() noexcept
{
    currentWindow = nullptr;
    std::fill (history.begin(), history.end(), 0.0f);
    freeList.clear();

    // Offsets go in ascending and come out from the back: 3 windows of stride 64 give 0, 64, 128,
    // and the first acquire gets 128.
    for (int32_t i = 0; i < windowCount; ++i)
        freeList.push_back (i * windowStride); // within the reserved capacity
}

void PluginWindowPoolChannel::push (const float* block) noexcept
{
    if (block == nullptr)
    {
        std::fill (history.begin(), history.end(), 0.0f);
        return;
    }

    if (blockSize < interval)
    {
        // The kept samples overlap their new place, hence memmove. With interval 5 and blockSize
        // 2, samples 2..4 move to 0..2 and the block fills 3..4.
        std::memmove (history.data(), history.data() + blockSize, (size_t) (interval - blockSize) * sizeof (float));
        std::memcpy (history.data() + (interval - blockSize), block, (size_t) blockSize * sizeof (float));
    }
    else if (interval > 0)
    {
        // Only the block's tail fits: interval 4 and blockSize 10 take samples 6..9.
        std::memcpy (history.data(), block + (blockSize - interval), (size_t) interval * sizeof (float));
    }
}

float* PluginWindowPoolChannel::acquire() noexcept
{
    if (freeList.empty())
        return nullptr;

    float* window = windows.get() + freeList.back();
    freeList.pop_back();

    if (interval > 0)
        std::memcpy (window, history.data(), (size_t) interval * sizeof (float));

    currentWindow = window;
    return window;
}

void PluginWindowPoolChannel::release (float* window) noexcept
{
    const auto offset = window - windows.get();
    // A zero stride makes the range test reject any offset before the modulo could divide by zero.
    if (window == nullptr || offset < 0 || offset >= (std::ptrdiff_t) windowCount * windowStride || offset % windowStride != 0)
        return;
    // A second entry for the same offset would let two acquires share one window.
    if ((int32_t) freeList.size() >= windowCount
        || std::find (freeList.begin(), freeList.end(), (int32_t) offset) != freeList.end())
        return;

    freeList.push_back ((int32_t) offset); // within the reserved capacity
    if (currentWindow == window)
        currentWindow = nullptr;
}

void PluginWindowPool::prepare (int newInterval, int newBlockSize, int newWindowCount, int channelCount)
{
    newInterval = std::max (0, newInterval);
    newBlockSize = std::max (0, newBlockSize);
    newWindowCount = std::max (0, newWindowCount);
    channelCount = std::max (0, channelCount);

    if (newInterval == interval && newBlockSize == blockSize && newWindowCount == windowCount && channelCount == getNumChannels())
    {
        clear();
        return;
    }

    channels.clear();
    interval = newInterval;
    blockSize = newBlockSize;
    windowCount = newWindowCount;
    // Interval 33 gives 64 / 32 * 32 = 64, and 32 stays 32.
    windowStride = (interval + strideFloats - 1) / strideFloats * strideFloats;

    channels.reserve ((size_t) channelCount);
    // The channel's constructor is private to this friend, so the object is built here and moved
    // in; emplace_back could not reach it.
    for (int c = 0; c < channelCount; ++c)
        channels.push_back (PluginWindowPoolChannel (interval, windowStride, blockSize, windowCount));
}

void PluginWindowPool::clear() noexcept
{
    for (auto& channel : channels)
        channel.clear();
}
