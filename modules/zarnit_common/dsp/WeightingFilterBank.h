#pragma once

#include "zarnit_common/dsp/BiquadCascade.h"
#include "zarnit_common/dsp/KWeightingFilter.h"

#include <cstddef>
#include <cstdint>
#include <variant>

namespace juce
{
class var;
}

/** Frequency weightings; the numbering is shared with the weighting-filter choice parameter. */
enum WeightingType : int
{
    WEIGHTING_K = 0,
    WEIGHTING_ECMA_418 = 1,
    WEIGHTING_ITU_R_468 = 2,
    WEIGHTING_A = 3,
    WEIGHTING_C = 4
};

/** One weighting curve for a fixed channel count and sample rate: the K form (one fourth-order
    recursion) or a biquad cascade (ECMA-418, ITU-R 468, A, C). Starts released. Designs allocate;
    reset and process do not. Used by one thread at a time. */
class weightingFilterBank
{
public:
    /** Releases the bank, then designs `weightingType` for the channel count and rate (Hz),
        without the 1 kHz normalisation. False (bank left released) for channelCount < 1,
        sampleRate <= 0 or an unknown type. Allocates. */
    bool prepare (int channelCount, double sampleRate, int weightingType);

    /** Re-designs for another type (0..4) with the stored channel count and rate, zeroing all
        filter state. False and no change for an unknown type or an unprepared bank. Allocates. */
    bool setWeighting (int weightingType);

    /** Drops the design; channel count and rate become 0. */
    void release();

    /** Zeroes every channel's filter state; keeps the design. Real-time safe. */
    void reset();

    /** Filters frameCount interleaved frames of channelCount floats into the same positions of
        `out`, each sample divided by `scale` first. No-op when released, for null buffers,
        frameCount < 1 or scale == 0. Real-time safe. */
    void process (const float* in, double* out, int frameCount, double scale);

    /** The filter memory of every channel as one row of doubles (stateSize() of them), compared
        and put back bit for bit: two banks of the same design in the same state give the same
        output for the same input. Save and restore do not allocate into a row of that size. */
    size_t stateSize() const noexcept;
    void saveState (double* row) const noexcept;
    bool stateEquals (const double* row) const noexcept;
    void restoreState (const double* row) noexcept;

    /** |H| of the current design at the frequency (Hz); 1 when released. */
    double getMagnitude (double frequency) const;

    int getWeightingType() const noexcept { return weightingType; }
    bool isPrepared() const noexcept { return ! std::holds_alternative<std::monostate> (form); }

    const std::variant<std::monostate, KWeightingFilter, BiquadCascade>& getForm() const noexcept { return form; }

    int32_t channelCount = 0;
    double sampleRate = 0.0;
    bool normaliseAt1kHz = false; // read by the K design only

private:
    std::variant<std::monostate, KWeightingFilter, BiquadCascade> form;
    int weightingType = WEIGHTING_K;
};

/** Calibration level (dB SPL) of an entry of the "spl" range-preset list: its "spl" property, or
    83 when the entry is no object, has no such property or holds a value that is not finite. */
double getSplCalibration (const juce::var& entry);
