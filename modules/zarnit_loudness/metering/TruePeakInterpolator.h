#pragma once

#include <cstddef>
#include <vector>

/** Polyphase FIR oversampler for true-peak detection: a Hann-windowed sinc split into one phase
    filter per output phase, with one delay line per channel. The owning measurement state takes
    the largest absolute output sample as the true peak.

    Every output sample is the sum of its phase's taps in tap order, accumulated in double from
    0.0; consecutive output samples are computed side by side, which changes nothing in their
    values. */
class TruePeakInterpolator
{
public:
    struct Phase
    {
        unsigned count = 0;           // taps in use
        std::vector<unsigned> index;  // input samples back from the newest one, `delay` entries
        std::vector<double> coeff;    // `delay` entries
    };

    /** Builds an interpolator for `factor` output samples per input sample. Returns null when
        taps, factor or channels is 0 or an allocation fails (nothing is leaked). Allocates. */
    static TruePeakInterpolator* create (unsigned taps, unsigned factor, unsigned channels);

    /** Frees the interpolator; null is accepted. */
    static void destroy (TruePeakInterpolator* interpolator);

    /** Reads `frames` interleaved input frames and writes frames × factor interleaved output frames.
        Returns frames × factor. Real-time safe: no allocation. Always on the baseline (SSE2)
        registers, where raisePeaks() takes wider ones when the machine has them: the two
        compute the same sums, so that the outputs of one check the peaks of the other. */
    size_t process (size_t frames, const float* in, float* out);

    /** Reads `frames` interleaved input frames like process() and raises peaks[channel] to the
        largest magnitude among that channel's output samples, without storing them. Runs on AVX
        registers where the processor and the system support them (four sums at a time, the same
        multiplications and additions in the same order, no fused multiply-add), else on SSE2.
        Real-time safe: no allocation. */
    void raisePeaks (size_t frames, const float* in, float* peaks);

    /** Zeroes every delay line. */
    void clear();

    /** Whether `channel` holds bit for bit the input history of `otherChannel` of `other`, an
        interpolator of the same taps and factor: the same input then gives the same output. */
    bool sameHistory (unsigned channel, const TruePeakInterpolator& other, unsigned otherChannel) const noexcept;

    /** Copies the input history of `sourceChannel` of `source` (same taps and factor) into
        `channel`, as if this channel had been fed what that one was. */
    void copyHistory (unsigned channel, const TruePeakInterpolator& source, unsigned sourceChannel) noexcept;

    unsigned taps = 0;
    unsigned factor = 0;
    unsigned channels = 0;
    unsigned delay = 0;             // (taps + factor - 1) / factor
    std::vector<Phase> phases;      // `factor` phase filters

private:
    TruePeakInterpolator() = default;

    // Calls group (channel, phase, first frame, frames, input at the first frame, phase filter)
    // for every group of output lanes of every phase and channel of the chunks of the call.
    template <typename Group>
    void run (size_t frames, const float* in, Group&& group);

    // Per channel, the newest delay - 1 input samples followed by room for one chunk of input
    // (rounded up to whole groups of output lanes), as doubles, so that every tap of a chunk
    // reads one contiguous run.
    std::vector<std::vector<double>> lines;
    std::vector<double> largest; // per channel and output lane, scratch of raisePeaks()
};
