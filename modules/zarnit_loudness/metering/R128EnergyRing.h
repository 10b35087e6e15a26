#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** The newest energies (squared weighted samples) of every channel of a measurement state, one
    plane per channel, and the window sums that slide over them. One ring serves every sum: the
    value pushed L pushes ago is the one that leaves a sum of length L, so a sum keeps no values of
    its own. Each sum follows the rules of a running sum with its own window (warm-up after a reset
    or a resync, values a resync dropped never leave again), with the same additions in the same
    order, so its value is bit for bit what a separate window would hold.

    A ring of a state that only ever sees plain float samples (unweighted, unscaled) keeps the
    samples themselves and squares them where they are read: a float squared in double is the very
    energy the double plane would hold, so every sum and total is the same bits, in half the bytes.

    No lock, no allocation outside prepare() and prepareSum(). */
class R128EnergyRing
{
public:
    /** What a plane keeps per frame. */
    enum class Plane
    {
        energies, // squared weighted samples, as doubles; written with write()
        samples   // plain float samples, squared where read; written with writeSamples()
    };

    struct SumChannel
    {
        double sum = 0.0;
        int32_t warmup = 0; // pushes left before each push also removes the oldest value
        int32_t count = 0;  // values the window holds (some of them possibly dropped from sum)
        // The largest value pushed since the sum was last computed afresh, and how many pushes
        // ago it came. A running sum keeps the rounding residue of every value it saw: once a
        // value that dwarfs what is left has gone out, the sum is computed afresh from the ring.
        double peak = 0.0;
        int32_t peakAge = 0;
    };

    struct Sum
    {
        int32_t length = 0;
        // Set when the state went on without feeding this sum: its window no longer matches the
        // ring, and the next push first rebuilds it from the ring.
        bool missed = false;
        std::vector<SumChannel> channels;
    };

    /** Room for `frames` frames of `channels` channels. The planes are not cleared: every reader
        reads only frames written since the last clear (newestTotals, and the sums through their
        counts), so a plane's pages come into memory only as they are written, and the planes of
        a state that is never fed cost no resident memory. Allocates. */
    void prepare (size_t frames, unsigned channels, Plane kept = Plane::energies);

    /** Forgets what was written: the next frame goes to the start. */
    void clear() noexcept;

    size_t getFrames() const noexcept { return frames; }
    size_t getPosition() const noexcept { return position; }
    bool hasWrapped() const noexcept { return wrapped; }
    Plane getPlane() const noexcept { return samples != nullptr ? Plane::samples : Plane::energies; }

    /** Writes `count` energies of one channel from the write position on (they must fit before the
        end) and pushes each, in order, into every sum given (at most four, all of this ring).
        A ring of energy planes only. */
    void write (unsigned channel, const double* energies, size_t count, Sum* const* sums, int sumCount) noexcept;

    /** As write(), with plain samples whose squares are the energies. A ring of sample planes only. */
    void writeSamples (unsigned channel, const float* plainSamples, size_t count, Sum* const* sums, int sumCount) noexcept;

    /** write() of channels 0 and 1 with every sum fed for both, the energies given as the squares
        of the pair's interleaved values (channel 0's energy i is frames[2i] x frames[2i], channel
        1's frames[2i + 1] x frames[2i + 1]): the two channels side by side when their windows
        stand alike (as they do when both were always fed together), else one after the other.
        The same values and sums as the two write() calls of those energies. */
    void writeSquaresPair (const double* frames, size_t count, Sum* const* sums, int sumCount) noexcept;
    /** writeSamples() of channels 0 and 1 in the same way. */
    void writeSamplesPair (const float* first, const float* second, size_t count, Sum* const* sums, int sumCount) noexcept;

    /** Moves the write position on by `count` frames, wrapping at the end. */
    void advance (size_t count) noexcept;

    /** How newestTotals() adds a channel's values up. */
    enum class Order
    {
        frames, // one by one, oldest first
        lanes   // in four interleaved lanes, added up at the end: rounds differently, runs faster
    };

    /** Per-channel totals of the newest `count` frames; what was written before the last clear
        counts only once the ring has wrapped since. */
    void newestTotals (unsigned channels, size_t count, double* totals, Order order = Order::frames) const noexcept;

    /** A sum of `length` values per channel, empty. Allocates. */
    void prepareSum (Sum& sum, int length) const;

    /** Empties a sum and gives it `length`. */
    void resetSum (Sum& sum, int length) const noexcept;

    /** Changes a sum's length, keeping its newest values and their sum. */
    void setSumLength (Sum& sum, int length) const noexcept;

    /** Restarts a sum from the newest keepCount values of its window. */
    void resyncSum (Sum& sum, int keepCount) const noexcept;

    /** A sum that missed pushes (`missed`) is rebuilt from what the ring holds within its length,
        as if it had been fed all along. Nothing for any other sum. */
    void catchUp (Sum& sum) const noexcept;

private:
    /** The channel's plane of the kind `Kept` keeps. */
    template <typename Kept>
    typename Kept::Stored* planeOf (unsigned channel) const noexcept;
    /** Writes `lanes` channels from `channel` on, each from its own input. */
    template <typename Kept, int lanes>
    void writeKept (unsigned channel, const typename Kept::Stored* const* in, size_t count, Sum* const* sums,
                    int sumCount) noexcept;
    /** Whether channels 0 and 1 hold the same warm-up and count in every sum, none of them
        taking values one by one, so that one plan of runs serves both. */
    bool sameWindowsInPair (Sum* const* sums, int sumCount) const noexcept;
    template <typename Kept>
    void newestTotalsOf (unsigned channels, size_t count, Order order, double* totals) const noexcept;
    /** The energy written `distance` frames before the write position (1: the newest). */
    double ago (unsigned channel, size_t distance) const noexcept;

    std::unique_ptr<double[]> energies; // channel planes of `frames` values, uncleared; or
    std::unique_ptr<float[]> samples;   // the same planes of plain samples
    size_t frames = 0;
    unsigned channelCount = 0;
    size_t position = 0;        // next frame written
    size_t filled = 0;          // frames written since the last clear, at most `frames`
    bool wrapped = false;
};
