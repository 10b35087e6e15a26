/*
 * Checks a pool that gives each channel a sliding history of its latest samples and a fixed number
 * of windows to copy it into. The calls go in order: prepare the pool, push blocks into a channel,
 * then acquire a window, which freezes the history as it stands. The tests keep their own record
 * of what was pushed and compare each window with it once all windows are taken. Preparing again,
 * running out of windows and unusual blocks are covered as well.
 */
#include "zarnit_common/dsp/PluginWindowPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST (PluginWindowPool, StrideIsTheIntervalRoundedUpTo32Floats)
{
    // The stride is the next multiple of 32: 128 is one already and stays, while 129 needs five
    // times 32, which is 160.
    const struct { int interval, stride; } cases[] = { { 1, 32 }, { 32, 32 }, { 128, 128 }, { 129, 160 }, { 256, 256 } };

    for (const auto& c : cases)
    {
        PluginWindowPool pool;
        pool.prepare (c.interval, 4, 2, 1);
        EXPECT_EQ (pool.windowStride, c.stride) << c.interval;
    }
}

TEST (PluginWindowPool, IdenticalPreparationOnlyClears)
{
    PluginWindowPool pool;
    pool.prepare (128, 4, 3, 2);
    auto& channel = pool.getChannel (1);
    const float block[4] = { 1, 2, 3, 4 };
    channel.push (block);
    float* first = channel.acquire();
    // The window's address is kept to show below that preparing with equal arguments reuses the
    // storage.
    ASSERT_NE (first, nullptr);

    // The arguments are the same as before, so the samples and the current window are cleared
    // without the storage moving.
    pool.prepare (128, 4, 3, 2);
    EXPECT_EQ (pool.getChannel (1).getCurrentWindow(), nullptr);
    for (float x : pool.getChannel (1).getHistory())
        EXPECT_EQ (x, 0.0f);
    // The same storage is handed out again, starting from the same window.
    EXPECT_EQ (pool.getChannel (1).acquire(), first);

    // One differing argument, here the channel count, has to take effect.
    pool.prepare (128, 4, 3, 3);
    EXPECT_EQ (pool.getNumChannels(), 3);
}

// Every window is aligned and holds the history as it was when acquired, untouched by the pushes
// and acquisitions that follow; an exhausted pool returns null.
TEST (PluginWindowPool, WindowsSnapshotTheHistory)
{
    for (int interval : { 128, 256 })
        for (int blockSize : { 1, 2, 3, 7 })
            for (int windowCount : { 5, 10, 16 })
                for (int channelCount = 1; channelCount <= 3; ++channelCount)
                {
                    PluginWindowPool pool;
                    pool.prepare (interval, blockSize, windowCount, channelCount);

                    std::vector<std::vector<float>> histories ((size_t) channelCount);
                    std::vector<std::vector<std::pair<const float*, std::vector<float>>>> taken ((size_t) channelCount);
                    // The counter runs on across channels and blocks, so no two samples are equal
                    // and one landing in the wrong channel or place shows up. It stays far below
                    // the range where float loses whole numbers.
                    float next = 1.0f;

                    for (int round = 0; round < windowCount; ++round)
                        for (int c = 0; c < channelCount; ++c)
                        {
                            auto& history = histories[(size_t) c];
                            // Five pushes between acquisitions move the history by 5 to 35
                            // samples. The shortest setup ends after 25 samples and never fills
                            // its history, while the longest pushes 560 and slides well past 256.
                            for (int push = 0; push < 5; ++push)
                            {
                                std::vector<float> block ((size_t) blockSize);
                                for (auto& x : block)
                                    x = next++;
                                pool.getChannel (c).push (block.data());
                                history.insert (history.end(), block.begin(), block.end());
                            }

                            std::vector<float> expected ((size_t) interval, 0.0f);
                            const size_t available = std::min (history.size(), (size_t) interval);
                            // The newest samples sit at the end, with zeros before them while
                            // fewer than interval have arrived.
                            std::copy (history.end() - (long) available, history.end(), expected.end() - (long) available);

                            const float* window = pool.getChannel (c).acquire();
                            ASSERT_NE (window, nullptr);
                            // Each window must start on a 64-byte boundary, not just the first one
                            // of the storage.
                            ASSERT_EQ (reinterpret_cast<std::uintptr_t> (window) % 64, 0u);
                            ASSERT_EQ (pool.getChannel (c).getCurrentWindow(), window);
                            // The expected contents are stored rather than checked at once, so the
                            // later comparison also catches a window that a following push or
                            // acquisition overwrote.
                            taken[(size_t) c].push_back ({ window, expected });
                        }

                    for (int c = 0; c < channelCount; ++c)
                    {
                        // Each channel has taken exactly windowCount windows by now, so one more
                        // request must find none left.
                        EXPECT_EQ (pool.getChannel (c).acquire(), nullptr);
                        for (const auto& [window, expected] : taken[(size_t) c])
                            ASSERT_EQ (std::vector<float> (window, window + interval), expected)
                                << interval << "/" << blockSize << "/" << windowCount << "/" << channelCount;
                    }
                }
}

TEST (PluginWindowPool, LongBlocksAndNullBlocks)
{
    PluginWindowPool pool;
    pool.prepare (4, 6, 1, 1);
    auto& channel = pool.getChannel (0);

    const float block[6] = { 1, 2, 3, 4, 5, 6 };
    channel.push (block);
    // The block of six is longer than the history of four, so only its last four samples remain.
    EXPECT_EQ (channel.getHistory(), (std::vector<float> { 3, 4, 5, 6 }));

    channel.push (nullptr);
    // A null block counts as silence: the samples from the previous push are gone and zeros stand
    // in their place.
    EXPECT_EQ (channel.getHistory(), (std::vector<float> (4, 0.0f)));
}
