#pragma once

#include <cstdint>
#include <memory>
#include <vector>

/** One channel of a window pool: a sliding history of `interval` samples and a set of
    64-byte-aligned snapshot windows taken from it. */
class PluginWindowPoolChannel
{
public:
    /** Appends a block of `blockSize` samples to the history (null zeroes the history). Real-time safe. */
    void push (const float* block) noexcept;

    /** Copies the history into a free window and returns it (it becomes the current window), or
        null when every window is in use. The window keeps its contents until the pool is cleared
        or re-prepared. Real-time safe. */
    float* acquire() noexcept;

    /** Hands a window of this channel back for a later acquire; a pointer that is not one of
        this channel's windows, or a window that is already free, is ignored. Real-time safe. */
    void release (float* window) noexcept;

    float* getCurrentWindow() const noexcept { return currentWindow; }
    const std::vector<float>& getHistory() const noexcept { return history; }

private:
    friend class PluginWindowPool;

    struct AlignedFree
    {
        void operator() (float* p) const noexcept;
    };

    PluginWindowPoolChannel (int32_t interval, int32_t windowStride, int32_t blockSize, int32_t windowCount);
    void clear() noexcept;

    int32_t interval, windowStride, blockSize, windowCount;
    std::unique_ptr<float[], AlignedFree> windows; // windowCount × windowStride, not initialised
    std::vector<float> history;
    std::vector<int32_t> freeList; // window offsets in floats
    float* currentWindow = nullptr;
};

/** Per-channel sample histories plus a pool of aligned snapshot windows for each channel. */
class PluginWindowPool
{
public:
    /** Sets the pool up; identical arguments only clear it. Allocates otherwise; throws
        std::bad_alloc when memory runs out. */
    void prepare (int interval, int blockSize, int windowCount, int channelCount);

    /** Every channel: no current window, zero history, all windows free again. */
    void clear() noexcept;

    PluginWindowPoolChannel& getChannel (int index) noexcept { return channels[(size_t) index]; }
    int getNumChannels() const noexcept { return (int) channels.size(); }

    int32_t interval = 0;
    int32_t windowStride = 0; // interval rounded up to a multiple of 32 floats
    int32_t blockSize = 0;
    int32_t windowCount = 0;

private:
    std::vector<PluginWindowPoolChannel> channels;
};
