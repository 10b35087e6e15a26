/*
 * Turns small integer values into fixed display words, using the value as the position in a
 * constant table. The getters share nameOf and differ only in the table and the fallback they
 * pass. The order of the entries therefore carries the meaning, and the three loudness tables must
 * stay parallel because one loudness type indexes them all.
 */
#include "zarnit_common/params/PluginParameterNames.h"

#include <iterator>

namespace
{
// The table length is deduced from the array, so the bound follows when a word is added. With the
// three gate timing names, 2 gives "ms-soft", while 3 and -1 give the fallback.
template <size_t N>
const char* nameOf (const char* const (&names)[N], int32_t value, const char* fallback)
{
    return value >= 0 && static_cast<size_t> (value) < N ? names[value] : fallback;
}

// Loudness types 0..11: momentary, short term, RMS, true peak, peak, their linked twins,
// integrated, integrated linked.
constexpr const char* loudnessTypeNames[] = { "Momentary", "Short term", "RMS", "True Peak", "Peak",
                                              "Momentary (Linked)", "Short term (Linked)", "RMS (Linked)",
                                              "True Peak (Linked)", "Peak (Linked)", "Integrated", "Integrated (Linked)" };

// RMS and peak read in dBFS, true peak in dBTP, everything else in LUFS.
constexpr const char* loudnessUnitSuffixes[] = { " LUFS", " LUFS", " dBFS", " dBTP", " dBFS", " LUFS",
                                                 " LUFS", " dBFS", " dBTP", " dBFS", " LUFS", " LUFS" };

// Differences of RMS, true-peak and peak values are plain dB.
constexpr const char* loudnessDeltaUnitSuffixes[] = { " LU", " LU", " dB", " dB", " dB", " LU",
                                                      " LU", " dB", " dB", " dB", " LU", " LU" };

// A word's position is its mode value, so inserting one anywhere but at the end renames the values
// after it.
constexpr const char* statisticTypeNames[] = { "OFF", "Offset", "Avg", "Peak", "Floor", "Percentile",
                                               "Trimmed Mean", "Weighted Average", "Trend" };
constexpr const char* gateTimingModeNames[] = { "sync", "ms", "ms-soft" };
// After 0, odd values show loudness and even values show delta: 3 is the loudness history and 4
// the delta history.
constexpr const char* rasterTypeNames[] = { "None", "Histogram: loudness", "Histogram: delta", "History: loudness",
                                            "History: delta", "Combined: loudness", "Combined: delta" };
constexpr const char* detectorEqMonitorModeNames[] = { "Monitor Off", "Detector (Post Mix)", "Pre-EQ", "Post-EQ",
                                                       "Delta (Wet - Dry)" };
constexpr const char* engageActionNames[] = { "Disabled", "Engage", "Disengage", "Direct", "Engage Trg", "Disengage Trg" };
// The times do not rise with the value: 4 stands for 300 ms, between 1 (100 ms) and 2 (400 ms).
// Comparing two mode values therefore says nothing about which is longer.
constexpr const char* timingModeNames[] = { "Tight (25ms)", "Focus (100ms)", "Present (400ms)", "Deep (3000ms)",
                                            "Traditional (300ms)" };
constexpr const char* guardModeNames[] = { "Disabled", "Tail Guard", "Transient Guard", "Dual Guard" };
constexpr const char* loudnessContourNames[] = { "None (Flat)", "K-weighting (LUFS)", "ECMA-418 (Precise)",
                                                 "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)",
                                                 "Fletcher-Munson (Classic)", "ITU-R 468 (Broadcast)",
                                                 "A-Weighting (Environmental)", "C-Weighting (High-SPL)" };
// Numbered differently from the contours above: C-Weighting is 4 here and 8 there, so a value of
// one kind must not be passed to the getter of the other.
constexpr const char* weightingFilterNames[] = { "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" };
} // namespace

// The fallbacks are separate literals, so a changed first word in a table has to be changed here
// as well where the two are meant to match.
const char* getStatisticTypeName (int32_t value) { return nameOf (statisticTypeNames, value, "OFF"); }
const char* getGateTimingModeName (int32_t value) { return nameOf (gateTimingModeNames, value, "sync"); }
const char* getRasterTypeName (int32_t value) { return nameOf (rasterTypeNames, value, "None"); }
const char* getLoudnessTypeName (int32_t value) { return nameOf (loudnessTypeNames, value, "Auto"); }
const char* getLoudnessUnitSuffix (int32_t value) { return nameOf (loudnessUnitSuffixes, value, " LUFS"); }
const char* getLoudnessDeltaUnitSuffix (int32_t value) { return nameOf (loudnessDeltaUnitSuffixes, value, " LU"); }
const char* getDetectorEqMonitorModeName (int32_t value) { return nameOf (detectorEqMonitorModeNames, value, "Monitor Off"); }
const char* getEngageActionName (int32_t value) { return nameOf (engageActionNames, value, "Disabled"); }
const char* getTimingModeName (int32_t value) { return nameOf (timingModeNames, value, "Tight (25ms)"); }
const char* getGuardModeName (int32_t value) { return nameOf (guardModeNames, value, "Disabled"); }
// "Unknown" is not in the table, so an invalid contour stays distinguishable from 0, "None
// (Flat)".
const char* getLoudnessContourName (int32_t value) { return nameOf (loudnessContourNames, value, "Unknown"); }
const char* getWeightingFilterName (int32_t value) { return nameOf (weightingFilterNames, value, "K-weighting"); }
