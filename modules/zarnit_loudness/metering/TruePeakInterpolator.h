#pragma once

#include <cstddef>
#include <vector>

/** Polyphase FIR oversampler for true-peak detection: a Hann-windowed sinc split into one phase
    filter per output phase, with one delay line per channel. The owning measurement state takes
    the largest absolute output sample as the true peak.

    The fields are public because the owner clears the delay lines on its own reset. */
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
        Returns frames × factor. Real-time safe: no allocation. */
    size_t process (size_t frames, const float* in, float* out);

    /** Zeroes every delay line and rewinds the write position. */
    void clear();

    unsigned taps = 0;
    unsigned factor = 0;
    unsigned channels = 0;
    unsigned delay = 0;             // (taps + factor - 1) / factor
    std::vector<Phase> phases;      // `factor` phase filters
    std::vector<std::vector<float>> z; // per channel, `delay` samples
    unsigned zi = 0;                // write position shared by all delay lines

private:
    TruePeakInterpolator() = default;
};
