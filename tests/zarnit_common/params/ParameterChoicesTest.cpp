/*
 * Pins down the choice lists that menus would show for int parameters and the short names and unit
 * suffixes looked up by number. Most of the list tests ask getChoiceNames for a record of choices,
 * placeholder and highlight, then hold it against tables written out here, against the catalogue's
 * ranges, or against the name functions. The last test calls the name functions directly, mainly
 * at the edges of their tables. The tests share no state and can run in any order.
 */
#include "zarnit_common/params/PluginParameterChoices.h"
#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_common/params/PluginParameterNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Copies the JUCE array into standard strings so that whole lists compare with one EXPECT_EQ,
// which also prints them on failure. toStdString yields UTF-8 bytes, so expected text must be
// UTF-8 as well.
std::vector<std::string> texts (const juce::StringArray& array)
{
    std::vector<std::string> out;
    for (const auto& s : array)
        out.push_back (s.toStdString());
    return out;
}
} // namespace

// Position in the table is the parameter index, so reordering the int parameters means reordering
// these numbers too.
TEST (ParameterChoices, EveryIntHasTheListedNumberOfChoices)
{
    // Choice counts of ints 0 to 74; 0 where the slot has no list.
    const int counts[] = { 3, 3, 3, 4, 4,  4,  3, 0, 9, 0,  12, 4, 7, 6, 8, 11, 3, 6, 0, 0, 5, 5, 5, 5, 2,
                           4, 3, 2, 3, 3,  3,  10, 5, 4, 2, 0, 2, 9, 0, 5, 3, 2, 0, 5, 0, 4, 3, 3, 0, 6,
                           6, 4, 6, 5, 5,  5,  5, 5, 5, 5, 5, 5, 5, 5, 2, 0, 0, 5, 4, 0, 2, 3, 3, 4, 2 };
    // The array length comes from its initializer, so adding an int parameter without a count here
    // stops the build instead of reading past the end in the loop.
    static_assert (std::size (counts) == PLUGIN_PARAM_INT_COUNT);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (getChoiceNames (i).choices.size(), counts[i]) << i;
    // With 75 ints, 75 is the first index past the end; -1 and 1000 cover below and far above.
    // Each must give an empty record, not a neighbour's list.
    for (int i : { -1, 75, 1000 })
    {
        const auto record = getChoiceNames (i);
        EXPECT_TRUE (record.choices.isEmpty()) << i;
        EXPECT_TRUE (record.placeholder.isEmpty()) << i;
        EXPECT_FALSE (record.highlight) << i;
    }
}

TEST (ParameterChoices, EveryPublishedIntWithChoicesHasOneChoicePerValueOfItsRange)
{
    // A range includes both ends, so a parameter running from 0 to 2 needs 2 - 0 + 1 = 3 choices.
    // A missing choice would leave a reachable value without text. Slots with hostPosition 0 or
    // without a list are skipped.
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        // Dereferenced without a check, so the catalogue has to hold an entry for every index
        // below PLUGIN_PARAM_INT_COUNT.
        const auto& info = *findIntParameterInfo (i);
        const auto choices = getChoiceNames (i).choices.size();
        if (info.hostPosition != 0 && choices > 0)
        {
            EXPECT_EQ (choices, info.maximum - info.minimum + 1) << info.id;
        }
    }
}

TEST (ParameterChoices, ListsPlaceholdersAndHighlight)
{
    // One expected record: the full list in value order, where the position of a text is the
    // parameter value it stands for, and the placeholder that goes with it.
    struct Case
    {
        int index;
        std::vector<std::string> choices;
        const char* placeholder;
    };
    // Three selectors below expect this same list, so a change to one of them alone fails its row.
    const std::vector<std::string> units { "Samples", "Time (ms)", "Beats" };
    // The two history-length rows differ on purpose: "Time (mins)" sits at value 2 in the newer
    // list, which moves "Beats" from 2 to 3. The same stored number therefore means different
    // units in the two parameters. The escaped bytes in the last row are the UTF-8 form of a
    // single angle quote.
    const Case cases[] = {
        { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, units, "samples" },
        { PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, units, "samples" },
        { PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, units, "samples" },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1, { "Samples", "Time (secs)", "Beats" }, "time (secs)" },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, { "Samples", "Time (secs)", "Time (mins)", "Beats" }, "time (secs)" },
        { PLUGIN_PARAM_INT_TIMING_MODE, { "Tight (25ms)", "Focus (100ms)", "Present (400ms)", "Deep (3000ms)", "Traditional (300ms)" }, "" },
        { PLUGIN_PARAM_INT_GATE_ATTACK_MODE, { "Gate attack: sync", "Gate attack: ms", "Gate attack: ms-soft" }, "" },
        { PLUGIN_PARAM_INT_GATE_RELEASE_MODE, { "Gate release: sync", "Gate release: ms", "Gate release: ms-soft" }, "" },
        { PLUGIN_PARAM_INT_RATE_MODE, { "Linear rate: OFF", "Linear rate: Peak", "Linear rate: Fixed" }, "Disabled" },
        { PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, { "Compensation: None", "Compensation: Average", "Compensation: Integrated" }, "" },
        { PLUGIN_PARAM_INT_LOOKAHEAD_MODE, { "OFF", "Offset", "Avg", "Peak", "Floor", "Percentile", "Trimmed Mean", "Weighted Average", "Trend" }, "Disabled" },
        { PLUGIN_PARAM_INT_SIDECHAIN_MODE, { "Disabled", "Engage", "Disengage", "Direct", "Engage Trg", "Disengage Trg" }, "" },
        { PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE, { "Monitor Off", "Detector (Post Mix)", "Pre-EQ", "Post-EQ", "Delta (Wet - Dry)" }, "" },
        { PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, { "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" }, "" },
        { PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, { "Gain Write: Disabled", "Gain Write: Native", "Gain Write: Compatibility" }, "" },
        { PLUGIN_PARAM_INT_DYNAMICS_TYPE, { "Source \xe2\x80\xba Target", "Compression: downward", "Compression: upward", "Expansion: downward", "Expansion: upward", "Soft Limiting" }, "" },
    };
    for (const auto& c : cases)
    {
        const auto record = getChoiceNames (c.index);
        // Vector equality covers length, wording and order together, so two swapped choices fail
        // even though the count is right.
        EXPECT_EQ (texts (record.choices), c.choices) << c.index;
        EXPECT_EQ (record.placeholder.toStdString(), c.placeholder) << c.index;
    }

    // Walks all ints, not just the table above, so a highlight switched on for a second parameter
    // by accident is caught.
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (getChoiceNames (i).highlight, i == PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE) << i;

    // The V1 meter list must be exactly the first eight entries of the newer one. New meter types
    // therefore have to go after those eight; inserting one earlier would shift the meaning of
    // existing values and fail here.
    auto v2 = texts (getChoiceNames (PLUGIN_PARAM_INT_METER_TYPE).choices);
    v2.resize (8);
    EXPECT_EQ (texts (getChoiceNames (PLUGIN_PARAM_INT_METER_TYPE_V1).choices), v2);
    EXPECT_EQ (getChoiceNames (PLUGIN_PARAM_INT_METER_TYPE).choices[10], "Crest (Peak - RMS)");
}

// Some words are reachable both as a choice list and through a name function. This keeps the two
// in step, value by value.
TEST (ParameterChoices, ListsBuiltFromNameTablesShowTheSameWords)
{
    struct Case
    {
        int index;
        // The functions listed below share this signature, so a plain function pointer is enough
        // to call them by row.
        const char* (*name) (int32_t);
    };
    const Case cases[] = {
        { PLUGIN_PARAM_INT_LOUDNESS_TYPE, getLoudnessTypeName },       { PLUGIN_PARAM_INT_RASTER_TYPE, getRasterTypeName },
        { PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE, getLoudnessContourName }, { PLUGIN_PARAM_INT_GUARD_MODE, getGuardModeName },
        { PLUGIN_PARAM_INT_TIMING_MODE, getTimingModeName },
    };
    for (const auto& c : cases)
    {
        const auto choices = getChoiceNames (c.index).choices;
        // The loop follows the list's own length, so it would check nothing for an empty list; the
        // count table in the first test is what fixes the lengths.
        for (int v = 0; v < choices.size(); ++v)
            EXPECT_EQ (choices[v].toStdString(), c.name (v)) << c.index << " " << v;
    }
}

// Checks entries inside each table together with numbers outside it, which must yield a fixed
// fallback text and not read out of bounds.
TEST (ParameterNames, TablesAndFallbacks)
{
    struct Case
    {
        const char* actual;
        const char* expected;
    };
    // Rows come mostly in pairs around the end of a table: loudness type 11 is the last real name
    // and 12 falls back to "Auto". The fallback often equals entry 0, as with "sync" or "Tight
    // (25ms)", but loudness contours use "Unknown" while entry 0 is "None (Flat)". Unit suffixes
    // depend on the type: 3 and 8 give dBTP, 2 and 9 give dBFS, and the others tested give LUFS.
    const Case cases[] = {
        { getLoudnessTypeName (12), "Auto" },
        { getLoudnessTypeName (-1), "Auto" },
        { getLoudnessTypeName (11), "Integrated (Linked)" },
        { getLoudnessTypeName (0), "Momentary" },
        { getLoudnessUnitSuffix (10), " LUFS" },
        { getLoudnessUnitSuffix (8), " dBTP" },
        { getLoudnessUnitSuffix (3), " dBTP" },
        { getLoudnessUnitSuffix (9), " dBFS" },
        { getLoudnessUnitSuffix (2), " dBFS" },
        { getLoudnessUnitSuffix (5), " LUFS" },
        { getLoudnessUnitSuffix (12), " LUFS" },
        { getLoudnessUnitSuffix (-3), " LUFS" },
        { getLoudnessDeltaUnitSuffix (3), " dB" },
        { getLoudnessDeltaUnitSuffix (7), " dB" },
        { getLoudnessDeltaUnitSuffix (5), " LU" },
        { getLoudnessDeltaUnitSuffix (11), " LU" },
        { getLoudnessDeltaUnitSuffix (12), " LU" },
        { getGateTimingModeName (0), "sync" },
        { getGateTimingModeName (3), "sync" },
        { getGateTimingModeName (2), "ms-soft" },
        { getStatisticTypeName (9), "OFF" },
        { getStatisticTypeName (-1), "OFF" },
        { getStatisticTypeName (8), "Trend" },
        { getRasterTypeName (7), "None" },
        { getRasterTypeName (6), "Combined: delta" },
        { getDetectorEqMonitorModeName (5), "Monitor Off" },
        { getDetectorEqMonitorModeName (4), "Delta (Wet - Dry)" },
        { getEngageActionName (6), "Disabled" },
        { getEngageActionName (5), "Disengage Trg" },
        { getTimingModeName (5), "Tight (25ms)" },
        { getTimingModeName (-1), "Tight (25ms)" },
        { getTimingModeName (4), "Traditional (300ms)" },
        { getGuardModeName (4), "Disabled" },
        { getGuardModeName (3), "Dual Guard" },
        { getLoudnessContourName (9), "Unknown" },
        { getLoudnessContourName (-1), "Unknown" },
        { getLoudnessContourName (0), "None (Flat)" },
        { getLoudnessContourName (8), "C-Weighting (High-SPL)" },
        { getWeightingFilterName (5), "K-weighting" },
        { getWeightingFilterName (4), "C-Weighting" },
    };
    // EXPECT_STREQ compares characters; EXPECT_EQ on these pointers would compare addresses. All
    // pointers are gathered before the first comparison, so a name function must not reuse one
    // buffer for successive results.
    for (const auto& c : cases)
        EXPECT_STREQ (c.actual, c.expected);
}
