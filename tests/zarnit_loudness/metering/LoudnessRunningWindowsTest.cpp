#include "support/Infinity.h"
#include "zarnit_common/dsp/PluginRunningExtremum.h"
#include "zarnit_common/dsp/PluginRunningSum.h"
#include "zarnit_loudness/metering/LoudnessRunningWindows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

// The statistics of a window set kept the plain way: a ring of doubles under the sums and queues
// of value copies under the maxima and minima.
struct PlainStatistics
{
    PluginRunningSum sums;
    PluginRunningExtremum maxima;
    PluginRunningExtremum minima;

    void prepare (int channels, int length)
    {
        sums.prepare (length, channels);
        maxima.prepareMax (length, channels);
        minima.prepareMin (length, channels);
    }
    void push (int channel, float value)
    {
        sums.push (value, channel);
        maxima.pushMax (value, channel);
        minima.pushMin (value, channel);
    }
    void setLength (int length)
    {
        sums.setLength (length);
        maxima.setLength (length);
        minima.setLength (length);
    }
    void reset()
    {
        sums.reset();
        maxima.reset();
        minima.reset();
    }
};

// Doubles as bits, so that NaN readings compare too.
std::vector<uint64_t> bitsOf (const std::vector<double>& values)
{
    std::vector<uint64_t> bits (values.size());
    std::memcpy (bits.data(), values.data(), values.size() * sizeof (double));
    return bits;
}

template <typename Sums, typename Extremum>
std::vector<uint64_t> statisticsOf (const Sums& sums, const Extremum& maxima, const Extremum& minima)
{
    std::vector<double> state;
    for (size_t c = 0; c < sums.windows.size(); ++c)
    {
        const auto& sum = sums.windows[c];
        state.insert (state.end(), { sum.sum, sum.total, sum.pushes, (double) sum.warmup, (double) sum.count, (double) sums.length });
        state.insert (state.end(), { (double) maxima.getMax ((int) c), (double) minima.getMin ((int) c),
                                     (double) maxima.windows[c].count, (double) minima.windows[c].count,
                                     (double) maxima.windows[c].allTime, (double) minima.windows[c].allTime,
                                     (double) maxima.length, (double) minima.length });
    }
    return bitsOf (state);
}

std::vector<uint64_t> statisticsOf (const LoudnessRunningWindows& windows)
{
    return statisticsOf (windows.sums, windows.maxima, windows.minima);
}

std::vector<uint64_t> statisticsOf (const PlainStatistics& plain)
{
    return statisticsOf (plain.sums, plain.maxima, plain.minima);
}

// Block values with runs that rise and fall (long queues), missing values and, optionally, NaN.
struct ValueSource
{
    explicit ValueSource (unsigned seed, bool withNaN) : random (seed), nan (withNaN) {}

    float next()
    {
        ++n;
        if (n % 11 == 0)
            return -inf;
        if (nan && n % 29 == 0)
            return std::numeric_limits<float>::quiet_NaN();
        if (n % 97 < 30)
            return -40.0f + 0.5f * (float) (n % 97) * (n % 2 == 0 ? 1.0f : -1.0f);
        return loudness (random);
    }

    std::mt19937 random;
    std::normal_distribution<float> loudness { -23.0f, 8.0f };
    bool nan;
    int n = 0;
};

// The sums, maxima and minima of a window set, whose extrema read their values from the sums'
// float windows, hold the bits of the plain statistics through pushes, length changes both ways,
// resets and re-preparations.
TEST (LoudnessRunningWindows, StatisticsEqualThePlainOnesBitForBit)
{
    struct Case
    {
        int channels;
        int length;
        std::vector<int> lengths; // one change after each run of pushes
        bool withNaN;
    };
    const Case cases[] = {
        { 1, 50, { 10, 15, 15, 3, 200 }, false },
        { 2, 7, { 1, 0, 9, 7 }, true },
        { 2, 300, { 120, 400, 1 }, true },
        { 2, 300, { 120, 400, 1 }, false },
        { 3, 1, { 2, 1, 64 }, false },
    };
    for (const auto& c : cases)
    {
        LoudnessRunningWindows windows;
        PlainStatistics plain;
        windows.prepare (c.channels, c.length);
        plain.prepare (c.channels, c.length);
        ValueSource values (11, c.withNaN);
        const auto pushRun = [&] (int count, const std::string& label)
        {
            for (int i = 0; i < count; ++i)
                for (int channel = 0; channel < c.channels; ++channel)
                {
                    const float v = values.next();
                    windows.push (channel, v);
                    plain.push (channel, v);
                    ASSERT_EQ (statisticsOf (windows), statisticsOf (plain)) << label << ", push " << i;
                }
        };

        int length = c.length;
        const std::string caseLabel = std::to_string (c.channels) + " channels, length " + std::to_string (c.length);
        pushRun (3 * length + 5, caseLabel);
        for (int newLength : c.lengths)
        {
            for (int channel = 0; channel < c.channels; ++channel)
                windows.setLength (channel, newLength);
            plain.setLength (newLength);
            const std::string label = caseLabel + " -> " + std::to_string (newLength);
            ASSERT_EQ (statisticsOf (windows), statisticsOf (plain)) << label;
            pushRun (length / 2 + 3, label);
            length = newLength;
            pushRun (2 * length + 2, label + ", filled");
        }

        windows.reset();
        plain.reset();
        pushRun (length + 4, caseLabel + ", after a reset");
        windows.prepare (c.channels, c.length + 1);
        plain.prepare (c.channels, c.length + 1);
        pushRun (c.length + 9, caseLabel + ", prepared again");
    }
}

// Long falls and rises make long queues; a value that lands inside one, or beyond it, cuts the
// queue where the plain statistics would, before and after a NaN has passed through the window.
TEST (LoudnessRunningWindows, ValuesCuttingLongQueuesEqualThePlainOnes)
{
    constexpr int length = 2000;
    LoudnessRunningWindows windows;
    PlainStatistics plain;
    windows.prepare (1, length);
    plain.prepare (1, length);
    const auto push = [&] (float value)
    {
        windows.push (0, value);
        plain.push (0, value);
        ASSERT_EQ (statisticsOf (windows), statisticsOf (plain)) << "after " << value;
    };
    for (int round = 0; round < 3; ++round)
    {
        if (round == 2)
            push (std::numeric_limits<float>::quiet_NaN());
        for (int i = 0; i < length / 2; ++i)
            push (-10.0f - 0.01f * (float) i);
        for (float cut : { -14.005f, -12.0f, -12.0f, -19.99f, 0.0f })
            push (cut);
        for (int i = 0; i < length / 2; ++i)
            push (-90.0f + 0.01f * (float) i);
        for (float cut : { -85.005f, -88.0f, -88.0f, -80.01f, -100.0f })
            push (cut);
    }
}

// Whether every queued push is still among the values the sums' windows hold.
bool extremaReadHeldValues (const LoudnessRunningWindows& windows)
{
    for (const auto* extremum : { &windows.maxima, &windows.minima })
        for (size_t c = 0; c < extremum->windows.size(); ++c)
        {
            const auto& queue = extremum->windows[c];
            for (int32_t i = 0; i < queue.count; ++i)
                if ((uint32_t) queue.sequence - (uint32_t) queue.at (i) >= (uint32_t) windows.sums.windows[c].count)
                    return false;
        }
    return true;
}

// A length change in steps with values arriving between the steps ends as the plain statistics
// changed in one go at the install; the extrema never read a value the sums have dropped (the
// steps run from a small budget, so values arrive while the sums and the queues stand at
// different points of their change).
TEST (LoudnessRunningWindows, ChangesInStepsEqualThePlainChangeAtTheInstall)
{
    struct Case
    {
        int from;
        int to;
        int budget;
        int pushesBetweenSteps;
    };
    const Case cases[] = { { 500, 120, 37, 3 }, { 120, 500, 37, 3 }, { 400, 7, 16, 1 }, { 64, 63, 8, 1 }, { 300, 40, 1000, 0 } };
    for (const auto& c : cases)
    {
        const std::string label = std::to_string (c.from) + " -> " + std::to_string (c.to) + ", budget " + std::to_string (c.budget);
        LoudnessRunningWindows windows;
        PlainStatistics plain;
        windows.prepare (2, c.from);
        plain.prepare (2, c.from);
        ValueSource values (5, true);
        const auto push = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
                for (int channel = 0; channel < 2; ++channel)
                {
                    const float v = values.next();
                    windows.push (channel, v);
                    plain.push (channel, v);
                }
        };
        push (3 * c.from);

        LoudnessRunningWindowsResize resize (2, c.to);
        int steps = 0;
        while (resize.step (windows, {}, c.budget) > 0)
        {
            // Values arrive after every fourth step only, so that the steps catch up.
            if (steps % 4 == 0)
                push (c.pushesBetweenSteps);
            ASSERT_TRUE (extremaReadHeldValues (windows)) << label << ", step " << steps;
            ++steps;
        }
        resize.install (windows, {});
        plain.setLength (c.to);
        ASSERT_EQ (statisticsOf (windows), statisticsOf (plain)) << label << " at the install";

        for (int i = 0; i < c.to + 5; ++i)
        {
            push (1);
            ASSERT_EQ (statisticsOf (windows), statisticsOf (plain)) << label << ", push " << i << " after the install";
        }
    }
}

} // namespace
