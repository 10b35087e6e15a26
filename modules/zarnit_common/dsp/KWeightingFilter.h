#pragma once

#include <array>
#include <cstdint>
#include <vector>

/** The BS.1770 K-weighting (shelving pre-filter and RLB high-pass) combined into one fourth-order
    direct-form II recursion per channel. */
class KWeightingFilter
{
public:
    /** Clears the filter, then designs it for the rate (Hz) when channelCount >= 1 and
        sampleRate > 0. With normaliseAt1kHz the gain at 1 kHz is scaled to exactly 1. Allocates. */
    void designKWeighting (int channelCount, double sampleRate, bool normaliseAt1kHz);

    /** Zeroes every channel's state; keeps the design. */
    void resetKWeighting();

    /** Filters `count` mono samples with channel 0's state, each divided by `scale` first.
        In and out may be the same buffer. No-op without channels, with a null buffer, count < 1
        or scale == 0. Real-time safe. */
    void processKWeighting (const double* in, double* out, int count, double scale);

    /** Interleaved path: frameCount frames of channelCount floats, channel c with its own state;
        same guards as processKWeighting. Real-time safe. */
    void processFloat (const float* in, double* out, int frameCount, double scale);

    /** |H| at the frequency (Hz), clamped to [0, fs/2]; 1 when not designed. */
    double getMagnitude (double frequency) const;

    void clear();

    int32_t channelCount = 0;
    double sampleRate = 0.0;
    double b[5] {};
    double a[5] {};
    std::vector<std::array<double, 5>> state; // s0 (latest intermediate value), s1..s4 (delay line)

private:
    template <bool unitScale>
    void filterInterleaved (const float* in, double* out, int frameCount, double scale);
};
