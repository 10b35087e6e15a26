#pragma once

#include <array>

// What a meter reading measures. Every per-measurement array of the product (histograms,
// timelines, snapshots, history windows) is indexed in this order.
enum LoudnessType : int
{
    LOUDNESS_TYPE_MOMENTARY = 0,
    LOUDNESS_TYPE_SHORT_TERM = 1,
    LOUDNESS_TYPE_RMS = 2,
    LOUDNESS_TYPE_TRUE_PEAK = 3,
    LOUDNESS_TYPE_PEAK = 4,
    LOUDNESS_TYPE_MOMENTARY_LINKED = 5,
    LOUDNESS_TYPE_SHORT_TERM_LINKED = 6,
    LOUDNESS_TYPE_RMS_LINKED = 7,
    LOUDNESS_TYPE_TRUE_PEAK_LINKED = 8,
    LOUDNESS_TYPE_PEAK_LINKED = 9,
    LOUDNESS_TYPE_INTEGRATED = 10,
    LOUDNESS_TYPE_INTEGRATED_LINKED = 11,
    // As a measurement selection: every type.
    LOUDNESS_TYPE_ALL = 12,
    // A per-channel reading of whichever type is current.
    LOUDNESS_TYPE_ANY = 13,

    LOUDNESS_TYPE_COUNT = 12
};

// The six quantities a meter computes, each per channel and linked over all channels.
enum LoudnessAlgorithm : int
{
    LOUDNESS_ALGORITHM_MOMENTARY = 0,
    LOUDNESS_ALGORITHM_SHORT_TERM = 1,
    LOUDNESS_ALGORITHM_RMS = 2,
    LOUDNESS_ALGORITHM_TRUE_PEAK = 3,
    LOUDNESS_ALGORITHM_PEAK = 4,
    LOUDNESS_ALGORITHM_INTEGRATED = 5,

    LOUDNESS_ALGORITHM_COUNT = 6
};

// Where along the signal path a stored reading was taken.
enum MeasurementType : int
{
    MEASUREMENT_TYPE_SOURCE = 0,
    MEASUREMENT_TYPE_NORMAL = 1,
    MEASUREMENT_TYPE_TARGET = 2,
    MEASUREMENT_TYPE_OUTPUT = 3,

    MEASUREMENT_TYPE_COUNT = 4
};

// Measurement flags of a meter: bit t asks for loudness type t.
inline constexpr unsigned LOUDNESS_FLAGS_ALL = 0xFFFu;
inline constexpr unsigned LOUDNESS_FLAGS_PER_CHANNEL = 0x41Fu; // types 0-4 and 10
inline constexpr unsigned LOUDNESS_FLAGS_LINKED = 0xBE0u;      // types 5-9 and 11

// Every per-type loop runs in this order: the per-channel types, then the linked ones, each group
// as momentary, short term, integrated, RMS, true peak, peak.
inline constexpr std::array<int, LOUDNESS_TYPE_COUNT> LOUDNESS_TYPE_PROCESSING_ORDER {
    LOUDNESS_TYPE_MOMENTARY,        LOUDNESS_TYPE_SHORT_TERM,        LOUDNESS_TYPE_INTEGRATED,
    LOUDNESS_TYPE_RMS,              LOUDNESS_TYPE_TRUE_PEAK,         LOUDNESS_TYPE_PEAK,
    LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_SHORT_TERM_LINKED, LOUDNESS_TYPE_INTEGRATED_LINKED,
    LOUDNESS_TYPE_RMS_LINKED,       LOUDNESS_TYPE_TRUE_PEAK_LINKED,  LOUDNESS_TYPE_PEAK_LINKED
};

// Bottom of every loudness scale (LUFS or dBFS); minus infinity means "no value".
inline constexpr float LOUDNESS_MIN = -70.0f;
// Loudness values closer than this are equal in the engine ...
inline constexpr float LOUDNESS_INC = 0.001f;
// ... and for values shown to or set by the user.
inline constexpr float LOUDNESS_INC_UI = 0.01f;
// Limits of the compensation gain, dB.
inline constexpr float COMPENSATION_GAIN_MIN = -12.0f;
inline constexpr float COMPENSATION_GAIN_MAX = 12.0f;

// The loudness type of an algorithm, per channel or linked. Unknown algorithms count as momentary.
constexpr int makeLoudnessType (int algorithm, bool linked) noexcept
{
    switch (algorithm)
    {
        case LOUDNESS_ALGORITHM_SHORT_TERM:
        case LOUDNESS_ALGORITHM_RMS:
        case LOUDNESS_ALGORITHM_TRUE_PEAK:
        case LOUDNESS_ALGORITHM_PEAK:
            return linked ? algorithm + LOUDNESS_TYPE_MOMENTARY_LINKED : algorithm;
        case LOUDNESS_ALGORITHM_INTEGRATED:
            return linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED;
        default:
            return linked ? LOUDNESS_TYPE_MOMENTARY_LINKED : LOUDNESS_TYPE_MOMENTARY;
    }
}

// The algorithm behind a loudness type; "all", "any" and unknown types give momentary.
constexpr int getLoudnessAlgorithm (int loudnessType) noexcept
{
    if (loudnessType >= LOUDNESS_TYPE_SHORT_TERM && loudnessType <= LOUDNESS_TYPE_PEAK)
        return loudnessType;
    if (loudnessType >= LOUDNESS_TYPE_SHORT_TERM_LINKED && loudnessType <= LOUDNESS_TYPE_PEAK_LINKED)
        return loudnessType - LOUDNESS_TYPE_MOMENTARY_LINKED;
    if (loudnessType == LOUDNESS_TYPE_INTEGRATED || loudnessType == LOUDNESS_TYPE_INTEGRATED_LINKED)
        return LOUDNESS_ALGORITHM_INTEGRATED;
    return LOUDNESS_ALGORITHM_MOMENTARY;
}

// True for the types read over all channels together (5-9 and 11).
constexpr bool isLinkedLoudnessType (int loudnessType) noexcept
{
    return (loudnessType >= LOUDNESS_TYPE_MOMENTARY_LINKED && loudnessType <= LOUDNESS_TYPE_PEAK_LINKED)
        || loudnessType == LOUDNESS_TYPE_INTEGRATED_LINKED;
}

// True for the sample- and true-peak types (3, 4, 8, 9), whose values are dBFS and whose
// averaged reading is the held maximum.
constexpr bool isPeakLoudnessType (int loudnessType) noexcept
{
    return loudnessType == LOUDNESS_TYPE_TRUE_PEAK || loudnessType == LOUDNESS_TYPE_PEAK
        || loudnessType == LOUDNESS_TYPE_TRUE_PEAK_LINKED || loudnessType == LOUDNESS_TYPE_PEAK_LINKED;
}

// True for the types that keep one value per channel (0-4, 10 and 13); every other type keeps
// a single value.
constexpr bool isPerChannelLoudnessType (int loudnessType) noexcept
{
    return (loudnessType >= LOUDNESS_TYPE_MOMENTARY && loudnessType <= LOUDNESS_TYPE_PEAK)
        || loudnessType == LOUDNESS_TYPE_INTEGRATED || loudnessType == LOUDNESS_TYPE_ANY;
}

// Filter order of a slope choice (6, 12, 18, 24, 36, 48 dB/oct = slope / 6); unknown choices give 1.
constexpr int getFilterOrderForSlope (int slopeChoice) noexcept
{
    constexpr int orders[] { 1, 2, 3, 4, 6, 8 };
    return slopeChoice >= 0 && slopeChoice < 6 ? orders[slopeChoice] : 1;
}
