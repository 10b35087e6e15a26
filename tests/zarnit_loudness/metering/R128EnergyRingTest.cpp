/*
 * Drives two ways of keeping the same windowed sums through one random sequence of operations and
 * requires identical results after every step. The pairs are a shared ring against separate
 * running sums, a ring of samples against a ring of their squares, and paired channel writes
 * against single ones. Data takes the same path throughout: a run is cut where the ring ends, each
 * piece is written for the channels at the current position, and advance() then moves that
 * position once. The sums live outside the ring and are handed to each write as an array of
 * pointers. Generators have fixed seeds, so a failing step can be repeated.
 */
#include "zarnit_loudness/metering/R128EnergyRing.h"

#include "zarnit_common/dsp/PluginRunningSum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

// The sums that share one ring hold bit for bit what separate running sums with windows of their
// own hold, through random runs, length changes, resyncs and resets.
TEST (R128EnergyRing, SharedSumsEqualSeparateRunningSums)
{
    std::mt19937 rng (77);
    // The op draw sets the mix: 80 in 100 steps write a run, 8 change a length, 8 resync and 4
    // reset. Runs of up to 700 values are longer than any window, so a single run can replace a
    // sum's whole content.
    std::uniform_int_distribution<int> op (0, 99), length (1, 60), runLength (0, 700);
    // Values of one size: no peak ever dwarfs what stays, so no sum is computed afresh.
    std::uniform_real_distribution<double> value (0.5, 1.0);
    constexpr int sumCount = 4;
    constexpr unsigned channels = 2;
    // The lengths include 1, a window that holds just the latest value, and 300, well above the 60
    // that later length changes can reach.
    const int initialLengths[sumCount] = { 16, 1, 33, 300 };

    R128EnergyRing ring;
    ring.prepare (1000, channels);
    R128EnergyRing::Sum shared[sumCount];
    // Writes take pointers so that one call can update several sums, each with its own length and
    // bookkeeping, from the values stored once in the ring.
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
        // The sums take turns as the target of a length change, resync or reset; a write ignores k
        // and feeds all four.
        const int k = step % sumCount;
        if (choice < 80)
        {
            // The run may be empty. Nothing is written then, and the comparison below must still
            // hold.
            values.resize ((size_t) runLength (rng));
            for (auto& x : values)
                x = value (rng);
            // Written in pieces that end at the ring's end, as the measurement state's steps do.
            for (size_t first = 0; first < values.size();)
            {
                // With 100 frames left before the ring's end, a run of 250 is written as 100 and
                // then 150.
                const size_t piece = std::min (values.size() - first, ring.getFrames() - ring.getPosition());
                // Both channels must be written before advance(), because each write starts at the
                // shared position; advancing in between would put the second channel in later
                // frames.
                for (unsigned c = 0; c < channels; ++c)
                {
                    ring.write (c, values.data() + first, piece, pointers, sumCount);
                    // The separate sums take the values one by one and in the same order as the
                    // ring. The order matters because floating-point addition rounds differently
                    // when it changes.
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
            // The draw can exceed the sum's current length, for instance 40 for a window of 1, and
            // both sides must treat that alike.
            const int keep = length (rng);
            ring.resyncSum (shared[k], keep);
            separate[k].resync (keep);
        }
        else
        {
            // Passing the sum's own length keeps the window size while its content starts over.
            // The values stay in the ring for the other three sums.
            ring.resetSum (shared[k], shared[k].length);
            separate[k].reset();
        }

        // All sums are compared, not only the one just changed, so an operation that disturbs a
        // neighbour on the shared ring shows up at once.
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

// A ring of plain samples holds the energies of a ring of energies fed their squares: every sum,
// its bookkeeping and every total are the same bits, through runs of odd lengths, length
// changes (which leave sums warming up value by value), resyncs, catch-ups and clears, for
// samples of every size a float holds.
TEST (R128EnergyRing, SamplePlanesReadTheEnergiesOfTheirSquares)
{
    struct Input
    {
        const char* name;
        float (*sample) (std::mt19937&);
    };
    // Each input is a captureless lambda, which converts to the plain function pointer in Input.
    // The denormal case scales integers from -500 to 499 by 2^-140 down to 2^-149, the smallest
    // step a float has, so the scaling is exact.
    static const Input inputs[] = {
        { "silence", [] (std::mt19937&) { return 0.0f; } },
        { "full scale", [] (std::mt19937& rng) { return rng() % 2 == 0 ? 1.0f : -1.0f; } },
        { "denormal range",
          [] (std::mt19937& rng) { return std::ldexp ((float) (rng() % 1000) - 500.0f, -140 - (int) (rng() % 10)); } },
        { "random", [] (std::mt19937& rng) { return std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng); } },
        // Rare huge samples: their sums are computed afresh once the peak has left.
        { "spikes", [] (std::mt19937& rng) { return rng() % 997 == 0 ? 3.0e38f : std::uniform_real_distribution<float> (-1e-3f, 1e-3f) (rng); } },
        { "extremes", [] (std::mt19937& rng) {
              // 1.0e-45f becomes the smallest denormal and 3.4e38f lies just below the largest
              // float, so one window can mix energies that differ by more than 160 powers of ten.
              static const float values[] = { 0.0f, -0.0f, 1.0e-45f, -1.0e-38f, 3.4e38f, -65504.0f, 1.0f };
              return values[rng() % std::size (values)];
          } },
    };
    constexpr int sumCount = 4;
    constexpr unsigned channels = 2;
    const int initialLengths[sumCount] = { 19, 1, 40, 300 };

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.name);
        // Seeding again for each input makes its sequence independent of the inputs run before it.
        std::mt19937 rng (5);
        std::uniform_int_distribution<int> op (0, 99), length (1, 300), runLength (0, 613);

        R128EnergyRing kept, squared;
        // The plane must be asked for to store samples; without that argument the ring stores
        // energies, as the two assertions confirm.
        kept.prepare (700, channels, R128EnergyRing::Plane::samples);
        squared.prepare (700, channels);
        ASSERT_EQ (kept.getPlane(), R128EnergyRing::Plane::samples);
        ASSERT_EQ (squared.getPlane(), R128EnergyRing::Plane::energies);
        R128EnergyRing::Sum keptSums[sumCount], squaredSums[sumCount];
        R128EnergyRing::Sum *keptPointers[sumCount], *squaredPointers[sumCount];
        for (int k = 0; k < sumCount; ++k)
        {
            kept.prepareSum (keptSums[k], initialLengths[k]);
            squared.prepareSum (squaredSums[k], initialLengths[k]);
            keptPointers[k] = &keptSums[k];
            squaredPointers[k] = &squaredSums[k];
        }

        std::vector<float> samples;
        std::vector<double> energies;
        for (int step = 0; step < 1500; ++step)
        {
            const int choice = op (rng);
            const int k = step % sumCount;
            if (choice < 80)
            {
                samples.resize ((size_t) runLength (rng));
                for (auto& x : samples)
                    x = input.sample (rng);
                energies.resize (samples.size());
                // The square of a float needs at most 48 significant bits and so is exact in a
                // double, even for denormals. At 3.4e38 it is about 1.2e77, far from overflow.
                for (size_t i = 0; i < samples.size(); ++i)
                    energies[i] = (double) samples[i] * (double) samples[i];
                // Some runs feed only some sums; the others miss them and catch up later.
                const int fed = choice < 70 ? sumCount : 2;
                // Draws of 70 to 79 feed only sums 0 and 1, and the other two are marked as having
                // missed frames. An empty run marks nothing, as there was nothing to miss.
                for (int s = fed; s < sumCount && ! samples.empty(); ++s)
                    keptSums[s].missed = squaredSums[s].missed = true;
                // Catching up has to come before the write: a sum that is behind must first take
                // in the frames already in the ring, or the new ones would be added to an outdated
                // window.
                for (int s = 0; s < fed; ++s)
                {
                    kept.catchUp (keptSums[s]);
                    squared.catchUp (squaredSums[s]);
                }
                for (size_t first = 0; first < samples.size();)
                {
                    // Both rings were prepared with the same size and advance together, so the
                    // piece measured on one fits the other.
                    const size_t piece = std::min (samples.size() - first, kept.getFrames() - kept.getPosition());
                    for (unsigned c = 0; c < channels; ++c)
                    {
                        kept.writeSamples (c, samples.data() + first, piece, keptPointers, fed);
                        squared.write (c, energies.data() + first, piece, squaredPointers, fed);
                    }
                    kept.advance (piece);
                    squared.advance (piece);
                    first += piece;
                }
            }
            else if (choice < 88)
            {
                // This may hit a sum that is still behind, so changing the length of such a sum is
                // covered too, as are resyncs and resets.
                const int newLength = length (rng);
                kept.setSumLength (keptSums[k], newLength);
                squared.setSumLength (squaredSums[k], newLength);
            }
            else if (choice < 95)
            {
                const int keep = length (rng);
                kept.resyncSum (keptSums[k], keep);
                squared.resyncSum (squaredSums[k], keep);
            }
            else if (choice < 98)
            {
                kept.resetSum (keptSums[k], keptSums[k].length);
                squared.resetSum (squaredSums[k], squaredSums[k].length);
            }
            else
            {
                // Clearing the ring removes the values that every sum was built on, so all four
                // are reset with it, each keeping its length.
                kept.clear();
                squared.clear();
                for (int s = 0; s < sumCount; ++s)
                {
                    kept.resetSum (keptSums[s], keptSums[s].length);
                    squared.resetSum (squaredSums[s], squaredSums[s].length);
                }
            }

            for (int s = 0; s < sumCount; ++s)
                for (unsigned c = 0; c < channels; ++c)
                {
                    const auto& a = keptSums[s].channels[c];
                    const auto& b = squaredSums[s].channels[c];
                    // Compared as bits: NaN never arises, but a -0 against a +0 would count.
                    ASSERT_EQ (std::memcmp (&a.sum, &b.sum, sizeof (double)), 0) << "step " << step << " sum " << s << " channel " << c;
                    ASSERT_EQ (a.warmup, b.warmup) << step;
                    ASSERT_EQ (a.count, b.count) << step;
                    // The peak and its age are compared because they decide when a sum is computed
                    // afresh; if they differed, the two rings could do so at different steps.
                    ASSERT_EQ (a.peak, b.peak) << step;
                    ASSERT_EQ (a.peakAge, b.peakAge) << step;
                }

            // Either order gives both planes the same bits; the lanes round differently from
            // frame order, but only at the last bits of a sum of energies.
            const size_t newest = (size_t) length (rng);
            double frameTotals[channels];
            // Frame order has to come first, since its totals are the reference for the lanes. The
            // tolerance is relative: a total of 100 allows 1e-11, and a total of 0, as for
            // silence, allows no difference.
            for (const auto order : { R128EnergyRing::Order::frames, R128EnergyRing::Order::lanes })
            {
                double keptTotals[channels], squaredTotals[channels];
                kept.newestTotals (channels, newest, keptTotals, order);
                squared.newestTotals (channels, newest, squaredTotals, order);
                ASSERT_EQ (std::memcmp (keptTotals, squaredTotals, sizeof (keptTotals)), 0) << "step " << step;
                if (order == R128EnergyRing::Order::frames)
                    std::copy (keptTotals, keptTotals + channels, frameTotals);
                else
                    for (unsigned c = 0; c < channels; ++c)
                        ASSERT_NEAR (keptTotals[c], frameTotals[c], 1e-13 * frameTotals[c]) << "step " << step;
            }
        }
    }
}

// Writing both channels of a stereo ring in one call (energy planes as the squares of the pair's
// interleaved values) leaves every sum, its bookkeeping and the planes as writing them one after
// the other does, for either kind of plane: with the windows alike (side by side), after a write
// of the first channel alone has set them apart (one after the other), and through length
// changes, resyncs and huge values whose sums are computed afresh.
TEST (R128EnergyRing, PairedWritesEqualWritesOneChannelAfterTheOther)
{
    constexpr int sumCount = 3;
    const int initialLengths[sumCount] = { 23, 2, 150 };
    // The same seed is used for both kinds of plane, so they go through the same operations and
    // input values.
    for (const auto plane : { R128EnergyRing::Plane::energies, R128EnergyRing::Plane::samples })
    {
        SCOPED_TRACE (plane == R128EnergyRing::Plane::samples ? "samples" : "energies");
        std::mt19937 rng (11);
        std::uniform_int_distribution<int> op (0, 99), length (1, 200), runLength (0, 300);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

        R128EnergyRing paired, single;
        paired.prepare (500, 2, plane);
        single.prepare (500, 2, plane);
        R128EnergyRing::Sum pairedSums[sumCount], singleSums[sumCount];
        R128EnergyRing::Sum *pairedPointers[sumCount], *singlePointers[sumCount];
        for (int k = 0; k < sumCount; ++k)
        {
            paired.prepareSum (pairedSums[k], initialLengths[k]);
            single.prepareSum (singleSums[k], initialLengths[k]);
            pairedPointers[k] = &pairedSums[k];
            singlePointers[k] = &singleSums[k];
        }

        std::vector<float> left, right;
        std::vector<double> leftEnergy, rightEnergy, frames; // frames: the pair's values interleaved
        for (int step = 0; step < 1500; ++step)
        {
            const int choice = op (rng);
            const int k = step % sumCount;
            if (choice < 85)
            {
                const auto n = (size_t) runLength (rng);
                left.resize (n);
                right.resize (n);
                for (size_t i = 0; i < n; ++i)
                {
                    // About one left value in 500 is huge and the right channel never has one, so
                    // the two channels have different peaks and recompute their sums at different
                    // times.
                    left[i] = rng() % 500 == 0 ? 1.0e18f : sample (rng);
                    right[i] = sample (rng);
                }
                leftEnergy.resize (n);
                rightEnergy.resize (n);
                frames.resize (2 * n);
                // The interleaved buffer holds plain values, since writeSquaresPair() does the
                // squaring, while the single writes get energies squared here. Frame i occupies
                // entries 2i and 2i + 1.
                for (size_t i = 0; i < n; ++i)
                {
                    leftEnergy[i] = (double) left[i] * left[i];
                    rightEnergy[i] = (double) right[i] * right[i];
                    frames[2 * i] = left[i];
                    frames[2 * i + 1] = right[i];
                }
                // Now and then the first channel alone: its windows run ahead of the second's.
                const bool firstOnly = choice < 3;
                // When only the first channel is written, both rings still advance by the whole
                // run. The second channel's frames then keep what they held before, which must be
                // the same in both rings.
                for (size_t first = 0; first < n;)
                {
                    const size_t piece = std::min (n - first, paired.getFrames() - paired.getPosition());
                    if (plane == R128EnergyRing::Plane::samples)
                    {
                        if (firstOnly)
                            paired.writeSamples (0, left.data() + first, piece, pairedPointers, sumCount);
                        else
                            paired.writeSamplesPair (left.data() + first, right.data() + first, piece, pairedPointers, sumCount);
                        single.writeSamples (0, left.data() + first, piece, singlePointers, sumCount);
                        if (! firstOnly)
                            single.writeSamples (1, right.data() + first, piece, singlePointers, sumCount);
                    }
                    else
                    {
                        // The interleaved pointer moves by two values per frame, but piece still
                        // counts frames.
                        if (firstOnly)
                            paired.write (0, leftEnergy.data() + first, piece, pairedPointers, sumCount);
                        else
                            paired.writeSquaresPair (frames.data() + 2 * first, piece, pairedPointers, sumCount);
                        single.write (0, leftEnergy.data() + first, piece, singlePointers, sumCount);
                        if (! firstOnly)
                            single.write (1, rightEnergy.data() + first, piece, singlePointers, sumCount);
                    }
                    paired.advance (piece);
                    single.advance (piece);
                    first += piece;
                }
            }
            else if (choice < 92)
            {
                const int newLength = length (rng);
                paired.setSumLength (pairedSums[k], newLength);
                single.setSumLength (singleSums[k], newLength);
            }
            else
            {
                const int keep = length (rng);
                paired.resyncSum (pairedSums[k], keep);
                single.resyncSum (singleSums[k], keep);
            }

            for (int s = 0; s < sumCount; ++s)
                for (unsigned c = 0; c < 2; ++c)
                {
                    const auto& a = pairedSums[s].channels[c];
                    const auto& b = singleSums[s].channels[c];
                    ASSERT_EQ (std::memcmp (&a.sum, &b.sum, sizeof (double)), 0) << "step " << step << " sum " << s << " channel " << c;
                    ASSERT_EQ (a.warmup, b.warmup) << step;
                    ASSERT_EQ (a.count, b.count) << step;
                    ASSERT_EQ (a.peak, b.peak) << step;
                    ASSERT_EQ (a.peakAge, b.peakAge) << step;
                }
            // The totals are read from the planes rather than from the sums, so this also shows
            // that both ways of writing stored the same values.
            double pairedTotals[2], singleTotals[2];
            const auto newest = (size_t) length (rng);
            paired.newestTotals (2, newest, pairedTotals);
            single.newestTotals (2, newest, singleTotals);
            ASSERT_EQ (std::memcmp (pairedTotals, singleTotals, sizeof (pairedTotals)), 0) << "step " << step;
        }
    }
}
