#include "zarnit_loudness/metering/R128EnergyRing.h"

#include "zarnit_common/dsp/PluginRunningSum.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// The sums that share one ring hold bit for bit what separate running sums with windows of their
// own hold, through random runs, length changes, resyncs and resets.
TEST (R128EnergyRing, SharedSumsEqualSeparateRunningSums)
{
    std::mt19937 rng (77);
    std::uniform_int_distribution<int> op (0, 99), length (1, 60), runLength (0, 700);
    // Values of one size: no peak ever dwarfs what stays, so no sum is computed afresh.
    std::uniform_real_distribution<double> value (0.5, 1.0);
    constexpr int sumCount = 4;
    constexpr unsigned channels = 2;
    const int initialLengths[sumCount] = { 16, 1, 33, 300 };

    R128EnergyRing ring;
    ring.prepare (1000, channels);
    R128EnergyRing::Sum shared[sumCount];
    R128EnergyRing::Sum* pointers[sumCount];
    PluginRunningSum separate[sumCount];
    for (int k = 0; k < sumCount; ++k)
    {
        ring.prepareSum (shared[k], initialLengths[k]);
        separate[k].prepare (initialLengths[k], (int) channels);
        pointers[k] = &shared[k];
    }

    std::vector<double> values;
    for (int step = 0; step < 3000; ++step)
    {
        const int choice = op (rng);
        const int k = step % sumCount;
        if (choice < 80)
        {
            values.resize ((size_t) runLength (rng));
            for (auto& x : values)
                x = value (rng);
            // Written in pieces that end at the ring's end, as the measurement state's steps do.
            for (size_t first = 0; first < values.size();)
            {
                const size_t piece = std::min (values.size() - first, ring.getFrames() - ring.getPosition());
                for (unsigned c = 0; c < channels; ++c)
                {
                    ring.write (c, values.data() + first, piece, pointers, sumCount);
                    for (int s = 0; s < sumCount; ++s)
                        for (size_t i = 0; i < piece; ++i)
                            separate[s].pushUnchecked (values[first + i], (int) c);
                }
                ring.advance (piece);
                first += piece;
            }
        }
        else if (choice < 88)
        {
            const int newLength = length (rng);
            ring.setSumLength (shared[k], newLength);
            separate[k].setLength (newLength);
        }
        else if (choice < 96)
        {
            const int keep = length (rng);
            ring.resyncSum (shared[k], keep);
            separate[k].resync (keep);
        }
        else
        {
            ring.resetSum (shared[k], shared[k].length);
            separate[k].reset();
        }

        for (int s = 0; s < sumCount; ++s)
            for (unsigned c = 0; c < channels; ++c)
            {
                const auto& a = shared[s].channels[c];
                const auto& b = separate[s].windows[c];
                ASSERT_EQ (a.sum, b.sum) << "step " << step << " sum " << s << " channel " << c;
                ASSERT_EQ (a.warmup, b.warmup) << step;
                ASSERT_EQ (a.count, b.count) << step;
            }
    }
}
