/*
 * Checks streaming DSP helpers against results computed directly, failing through
 * PluginTest::require at the first mismatch. The statistics part pushes samples from one seeded
 * generator through a running maximum, minimum and sum, and recomputes the window from the raw
 * samples after each push. The pool part fills blocks with their own number, so a sample's value
 * tells where it came from. The crossfade part blends zeros into ones, so the output is the mix
 * ratio itself.
 */
#include "zarnit_common/PluginTests/PluginTest.h"

#include "zarnit_common/dsp/PluginRampProcessor.h"
#include "zarnit_common/dsp/PluginRunningExtremum.h"
#include "zarnit_common/dsp/PluginRunningSum.h"
#include "zarnit_common/dsp/PluginWindowPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr int channels = 3;
// One more than is pushed: each channel's last draw goes unused but still advances the generator,
// so changing this count changes the later data.
constexpr int drawnPerChannel = 4411;
constexpr int pushedPerChannel = 4410;
// The shrink check halves these as integers: 7 becomes 3 and 2 becomes 1.
constexpr int windowLengths[] = { 2, 4, 7, 441, 882 };

// The 48-bit linear congruential generator the statistics case draws its data from; one
// state runs through the maximum, minimum and sum parts.
class TestDataGenerator
{
public:
    uint32_t next()
    {
        // The product may wrap at 64 bits without effect on the result: the mask keeps the low 48
        // bits, which the wrap does not change.
        state = (state * 25214903917ull + 11ull) & ((1ull << 48) - 1);
        return (uint32_t) (state >> 16);
    }

    double nextDouble() { return (double) next() * 0x1p-32; }

    float nextFloat()
    {
        // Rounds to 1 for the largest draws; kept below 1.
        uint32_t belowOneBits = 0x3F7FFFFE;
        float belowOne;
        std::memcpy (&belowOne, &belowOneBits, sizeof (belowOne));
        return std::min ((float) next() * 0x1p-32f, belowOne);
    }

private:
    uint64_t state = 0x5A524E;
};

template <typename Sample>
using Block = std::array<std::vector<Sample>, channels>;

template <typename Sample, typename Draw>
Block<Sample> drawBlock (Draw&& draw)
{
    Block<Sample> block;
    for (auto& channel : block)
    {
        channel.resize (drawnPerChannel);
        for (auto& x : channel)
            x = draw();
    }
    return block;
}

// Equality comes first for infinities: inf - inf is NaN, which would fail the tolerance test
// although both sides are equal.
bool closeEnough (double a, double b)
{
    return a == b || std::abs (a - b) <= 0.00001;
}

// One part of the running-statistics case: the maxima (isMaximum) or the minima.
void checkRunningExtremum (TestDataGenerator& generator, bool isMaximum)
{
    const auto better = [isMaximum] (float a, float b) { return isMaximum ? std::max (a, b) : std::min (a, b); };
    const auto extremumOf = [&] (PluginRunningExtremum& set, int window) { return isMaximum ? set.getMax (window) : set.getMin (window); };
    const float empty = isMaximum ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();

    PluginRunningExtremum extremum;
    if (isMaximum)
        extremum.prepareMax (16384, channels);
    else
        extremum.prepareMin (16384, channels);

    for (const int length : windowLengths)
    {
        const auto x = drawBlock<float> ([&] { return generator.nextFloat(); });

        // The second pass pushes the same samples after reset(); anything left from the first
        // would show in its early windows, which hold fewer than length samples.
        for (int pass = 0; pass < 2; ++pass)
        {
            extremum.setLength (length);
            extremum.reset();
            for (int i = 0; i < pushedPerChannel; ++i)
                for (int j = 0; j < channels; ++j)
                {
                    if (isMaximum)
                        extremum.pushMax (x[(size_t) j][(size_t) i], j);
                    else
                        extremum.pushMin (x[(size_t) j][(size_t) i], j);

                    // The newest sample has to stay queued even when it is not the extremum, since
                    // it may become it once older ones expire.
                    PluginTest::require (extremum.windows[(size_t) j].back().value == x[(size_t) j][(size_t) i],
                                         "expected running extremum to retain its latest sample");
                    float direct = empty;
                    // The window's direct range, cut off at the first sample: with length 4, i = 2
                    // gives samples 0 to 2 and i = 10 gives 7 to 10.
                    for (int k = std::max (0, i - length + 1); k <= i; ++k)
                        direct = better (direct, x[(size_t) j][(size_t) k]);
                    PluginTest::require (closeEnough (extremumOf (extremum, j), direct),
                                         "expected running extremum to match direct calculation");
                }
        }

        // No push follows the shrink, so the old samples have to expire without one. With length 7
        // the window becomes 3 and the direct range is samples 4407 to 4409.
        extremum.setLength (length / 2);
        for (int j = 0; j < channels; ++j)
        {
            float direct = empty;
            for (int k = pushedPerChannel - length / 2; k < pushedPerChannel; ++k)
                direct = better (direct, x[(size_t) j][(size_t) k]);
            PluginTest::require (closeEnough (extremumOf (extremum, j), direct),
                                 "expected shrinking a running extremum to expire old samples");
        }

        float kept[channels];
        for (int j = 0; j < channels; ++j)
            kept[j] = extremumOf (extremum, j);
        // Samples dropped by the shrink are gone, so the extremum must stay that of the shorter
        // window until new ones are pushed.
        extremum.setLength (length);
        for (int j = 0; j < channels; ++j)
            PluginTest::require (closeEnough (extremumOf (extremum, j), kept[j]),
                                 "expected growing a running extremum to preserve retained samples");
    }
}

void checkRunningSum (TestDataGenerator& generator)
{
    for (const int length : windowLengths)
    {
        PluginRunningSum sum;
        sum.prepare (length, channels);
        const auto x = drawBlock<double> ([&] { return generator.nextDouble(); });

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int i = 0; i < pushedPerChannel; ++i)
                for (int j = 0; j < channels; ++j)
                {
                    sum.push (x[(size_t) j][(size_t) i], j);
                    double direct = 0.0;
                    for (int k = std::max (0, i - length + 1); k <= i; ++k)
                        direct += x[(size_t) j][(size_t) k];
                    PluginTest::require (closeEnough (sum.windows[(size_t) j].sum, direct),
                                         "expected running sum to match direct calculation");
                }
            // The next pass's direct sums start again at sample 0, so they match only if nothing
            // from this pass still counts afterwards.
            sum.resync (0);
        }
    }
}
}

void PluginTest::runRunningStatisticsTest()
{
    TestDataGenerator generator;
    // The order fixes the data: each part continues the generator where the one before stopped,
    // after 5 lengths of 3 x 4411 draws, 66165 in all.
    checkRunningExtremum (generator, true);
    checkRunningExtremum (generator, false);
    checkRunningSum (generator);
}

void PluginTest::runWindowPoolTest()
{
    for (const int interval : { 128, 256 })
        for (const int blockSize : { 1, 2, 3, 7 })
            for (const int windowCount : { 5, 10, 16 })
                for (const int channelCount : { 1, 2, 3 })
                {
                    const auto description = "interval=" + std::to_string (interval) + ", blockSize=" + std::to_string (blockSize)
                                             + ", windowCount=" + std::to_string (windowCount)
                                             + ", channelCount=" + std::to_string (channelCount);
                    PluginWindowPool pool;
                    pool.prepare (interval, blockSize, windowCount, channelCount);

                    // Holds all windows until the last is acquired, so that memory handed out
                    // twice, or written to while in use, shows up in the checks below.
                    std::vector<float*> windows ((size_t) (windowCount * channelCount), nullptr);
                    std::vector<float> block ((size_t) blockSize);
                    for (int k = 0; k < windowCount; ++k)
                    {
                        std::fill (block.begin(), block.end(), (float) k);
                        for (int ch = 0; ch < channelCount; ++ch)
                        {
                            pool.getChannel (ch).push (block.data());
                            windows[(size_t) (k * channelCount + ch)] = pool.getChannel (ch).acquire();
                        }
                    }

                    for (int k = 0; k < windowCount; ++k)
                        for (int ch = 0; ch < channelCount; ++ch)
                        {
                            float* window = windows[(size_t) (k * channelCount + ch)];
                            require (window != nullptr, "expected window allocation: " + description);
                            require (reinterpret_cast<uintptr_t> (window) % 32 == 0, "expected aligned window allocation: " + description);
                            for (int s = 0; s < interval; ++s)
                            {
                                // Position of sample s in the channel's stream, negative before
                                // its first sample. With interval 128, blockSize 7 and k = 15 it
                                // is s - 16: samples 0 to 15 are silence, s = 23 gives l = 7, so
                                // block 1, and s = 127 gives l = 111, so block 15.
                                const int l = (k + 1) * blockSize - interval + s;
                                const float expected = l < 0 ? 0.0f : (float) (l / blockSize);
                                require (window[s] == expected, "expected isolated window samples: " + description);
                            }
                            pool.getChannel (ch).release (window);
                        }
                }
}

void PluginTest::runRampCrossfadeTest()
{
    for (const int n : { 44, 32, 16384 })
    {
        const std::vector<float> from ((size_t) n, 0.0f), to ((size_t) n, 1.0f);
        std::vector<float> out ((size_t) n, 0.0f);

        for (const float r : { 0.0f, 0.5f, 1.0f })
        {
            // Compared exactly below, since mixing 0 and 1 at 0, 0.5 or 1 needs no rounding.
            const float returned = PluginRampProcessor::crossfade (r, r, 0.0f, n, out.data(), from.data(), to.data());
            require (returned == r, "expected constant crossfade ratio");
            for (const float sample : out)
                require (sample == r, "expected constant crossfade samples");
        }

        const float e = 1.0f / (float) n;
        // The ramp reaches the end of the range at the last sample (e), halfway through (2e), or
        // gets only to 0.5 (0.5e); the negative steps fall from 1.
        for (const float step : { e, 2.0f * e, 0.5f * e, -e, -2.0f * e })
        {
            const float start = step >= 0.0f ? 0.0f : 1.0f;
            const float target = std::clamp (start + (float) n * step, 0.0f, 1.0f);
            const float returned = PluginRampProcessor::crossfade (start, target, step, n, out.data(), from.data(), to.data());
            require (returned == target || std::abs (returned - target) <= 0.000001f, "expected crossfade to reach its target ratio");

            for (int k = 0; k < n; ++k)
            {
                // Sample k already has k + 1 steps applied. With n = 32 and step 2e = 0.0625,
                // sample 0 is 0.0625, sample 15 reaches 1 and the rest stay there.
                const float ramp = start + (float) (k + 1) * step;
                const float expected = std::clamp (step > 0.0f ? std::min (ramp, target) : std::max (ramp, target), 0.0f, 1.0f);
                require (std::abs (out[(size_t) k] - expected) <= 0.000001f, "expected crossfade samples to follow the requested ramp");
            }
        }
    }
}
