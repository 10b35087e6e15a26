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

    No lock, no allocation outside prepare() and prepareSum(). */
class R128EnergyRing
{
public:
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
    void prepare (size_t frames, unsigned channels);

    /** Forgets what was written: the next frame goes to the start. */
    void clear() noexcept;

    size_t getFrames() const noexcept { return frames; }
    size_t getPosition() const noexcept { return position; }
    bool hasWrapped() const noexcept { return wrapped; }

    /** Writes `count` energies of one channel from the write position on (they must fit before the
        end) and pushes each, in order, into every sum given (at most four, all of this ring). */
    void write (unsigned channel, const double* energies, size_t count, Sum* const* sums, int sumCount) noexcept;

    /** Moves the write position on by `count` frames, wrapping at the end. */
    void advance (size_t count) noexcept;

    /** Per-channel totals of the newest `count` frames in frame order; what was written before the
        last clear counts only once the ring has wrapped since. */
    void newestTotals (unsigned channels, size_t count, double* totals) const noexcept;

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
    const double* plane (unsigned channel) const noexcept { return values.get() + channel * frames; }
    /** The value written `distance` frames before the write position (1: the newest). */
    double ago (unsigned channel, size_t distance) const noexcept;
    /** Sums the values the window covers, ending just before index `end` of the channel's
        plane, oldest first; the largest of them becomes the peak. */
    void recompute (SumChannel& window, int32_t length, const double* plane, size_t end) const noexcept;
    /** After `run` pushes whose largest value was `largest`, `age` pushes before the last one:
        recomputes the sum when a peak that went out has left it with cancellation residue. */
    void notePushes (SumChannel& window, int32_t length, const double* plane, size_t end, size_t run, double largest,
                     size_t age) const noexcept;

    std::unique_ptr<double[]> values; // channel planes of `frames` values, uncleared
    size_t frames = 0;
    unsigned channelCount = 0;
    size_t position = 0;        // next frame written
    size_t filled = 0;          // frames written since the last clear, at most `frames`
    bool wrapped = false;
};
