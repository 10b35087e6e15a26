#pragma once

#include <array>
#include <cstdint>
#include <vector>

/** One second-order section; a0 = 1 is implied. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** Index 0..7 of the nearest of 22050, 32000, 44100, 48000, 88200, 96000, 176400 and 192000 Hz;
    on a tie the lower rate wins. */
int getNearestStandardRateIndex (double sampleRate);

/** A cascade of direct-form II second-order sections with one state pair per section and channel.
    Serves the A, C, ITU-R 468 and ECMA-418 weighting curves. */
class BiquadCascade
{
public:
    /** Clears the cascade, then (when channelCount > 0 and sampleRate > 0) installs a copy of the
        sections with zero state for every channel. Allocates. */
    void setSections (int channelCount, double sampleRate, const std::vector<BiquadSection>& sections);

    /** Empties the cascade: no sections, channel count and rate 0. */
    void clear();

    /** Zeroes every section state of every channel; keeps the sections. */
    void reset();

    /** Filters `count` mono samples with channel 0's state, each divided by `scale` first.
        In and out may be the same buffer. No-op without channels, with a null buffer, count < 1
        or scale == 0. Real-time safe. */
    void processDouble (const double* in, double* out, int count, double scale);

    /** Interleaved path: frameCount frames of channelCount floats, channel c with its own state;
        same guards as processDouble. Real-time safe. */
    void processFloat (const float* in, double* out, int frameCount, double scale);

    /** |H| of the whole cascade at the frequency (Hz), clamped to [0, fs/2]; 1 when the rate is
        not positive or there are no sections. */
    double getMagnitude (double frequency) const;

    /** Weighting designs for the rate (Hz). Invalid arguments clear the cascade. Allocate. */
    void designAWeighting (int channelCount, double sampleRate);
    void designCWeighting (int channelCount, double sampleRate);
    void designItu468 (int channelCount, double sampleRate);
    void designEcma418 (int channelCount, double sampleRate);

    /** |H| of one section at the normalised angular frequency (rad/sample); 0 when the
        denominator vanishes there. */
    static double getSectionMagnitude (const BiquadSection& section, double omega);

    int32_t channelCount = 0;
    double sampleRate = 0.0;
    std::vector<BiquadSection> sections;
    std::vector<std::vector<std::array<double, 2>>> states; // per channel, (w1, w2) per section

private:
    double filterSample (std::vector<std::array<double, 2>>& channelStates, double x) const;
};
