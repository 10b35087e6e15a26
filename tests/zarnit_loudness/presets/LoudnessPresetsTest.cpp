/*
 * Loads presets and themes into a test engine and checks the stored parameters, the logged reset
 * and batch events, and which entry is then found to match. A typical test sets the library
 * switches, gives parameters telling start values, and either calls loadPreset, which may reset
 * first, or applies a record directly. The presets live in one shared library instance that the
 * fixture sets up, and the engine reads lists, switches and the default record from there.
 * Matching returns a position counted from one, with zero for no match, while matchedIndex counts
 * from zero.
 */
#include "PresetTestEngine.h"
#include "support/TemporaryHome.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/presets/LoudnessPresetRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Each test gets a new fixture. Members are built in the order written and destroyed in reverse,
// so the library scope is in place before the engine exists and is left only after the engine is
// gone.
class LoudnessPresetsTest : public ::testing::Test
{
protected:
    TemporaryHome home;
    ScopedPresetLibrary library;
    PresetTestEngine engine;

    // The engine derives from both types, and both have a presetMatchHint. Going through a
    // reference to one base, or naming it as in engine.Presets::, says which one is meant.
    PresetTestEngine::Presets& presets() { return engine; }
    PresetTestEngine::Themes& themes() { return engine; }

    // Counts from zero and returns -1 for an unknown name. It reads the shared library directly,
    // which gives the matching tests a position found without the code under test.
    static int indexOfPreset (const juce::String& name)
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        // The lock is held for the whole walk, because the array pointer is only good while nobody
        // replaces the list. The mutex is not recursive, so a caller must not hold it already.
        const std::lock_guard<std::mutex> lock (library.mutex);
        const auto* list = library.presets["presets"].getArray();
        for (int i = 0; i < list->size(); ++i)
            if ((*list)[i]["name"].toString() == name)
                return i;
        return -1;
    }
};

// Holds the values a purpose preset must leave in the engine, as floats because the store hands
// out floats.
struct PurposeCase
{
    const char* name;
    int compensationMode, timingMode;
    float target, tolerance, ceiling;
};

// Joins the fixture with the parameter interface, so the same engine and library setup runs afresh
// for each row.
class LoudnessPurposePresetsTest : public LoudnessPresetsTest, public ::testing::WithParamInterface<PurposeCase> {};

// The same targets as in the catalogue test, here checked after a load and not in the JSON. Four
// mastering rows are identical apart from their names.
const PurposeCase purposeCases[] = {
    { "Narration - ACX Chapter", 0, 4, -20.5f, 2.5f, -3.0f },
    { "Mastering - Spotify Reference (Stereo)", 1, 3, -14.0f, 1.0f, -1.0f },
    { "Mastering - SoundCloud Reference (Stereo)", 1, 3, -14.0f, 1.0f, -1.0f },
    { "Mastering - Tidal Reference (Stereo)", 1, 3, -14.0f, 1.0f, -1.0f },
    { "Mastering - YouTube Reference (Stereo)", 1, 3, -14.0f, 1.0f, -1.0f },
    { "Mastering - Amazon Music Reference (Stereo)", 1, 3, -14.0f, 1.0f, -2.0f },
    { "Mastering - Deezer Reference (Stereo)", 1, 3, -15.0f, 1.0f, -1.0f },
    { "Mastering - Apple Music Reference (Stereo)", 1, 3, -16.0f, 1.0f, -1.0f },
    { "Creator - Social Media Short Form (Stereo)", 1, 3, -16.0f, 1.0f, -1.0f },
    { "Narration - Podcast Episode (Stereo)", 1, 3, -16.0f, 1.0f, -1.0f },
    { "Narration - Podcast Episode (Mono)", 1, 3, -19.0f, 1.0f, -1.0f },
    { "Broadcast - EBU R 128 Programme", 1, 3, -23.0f, 0.5f, -1.0f },
    { "Broadcast - ATSC A/85 Short Form", 1, 3, -24.0f, 2.0f, -2.0f },
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the type.
// Without it a failing row would be printed as raw bytes.
void PrintTo (const PurposeCase& c, std::ostream* os) { *os << c.name; }
} // namespace

// Purpose presets force their ranges, so even with "loadPresetRanges" off (the default) their
// targets arrive; several share every value, so only the name hint tells them apart.
TEST_P (LoudnessPurposePresetsTest, LoadSetsTheTableValuesAndMatchesItself)
{
    const auto& c = GetParam();
    // The default is -30, so -50 shows later whether the reset touched this range.
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -50.0f);
    engine.loadPreset (c.name);

    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), c.target);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), c.tolerance);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), c.ceiling);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), c.ceiling);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), 3.0f);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE), c.compensationMode);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), c.timingMode);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE), 1);
    EXPECT_FALSE (engine.getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY));
    // A range the preset does not name keeps its value: the reset spared the ranges.
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS), -50.0f);

    // The hint is set by the load and is what the matching below depends on for rows with equal
    // values.
    EXPECT_EQ (engine.Presets::presetMatchHint, c.name);
    EXPECT_TRUE (engine.loadedPresetForcesLoadPresetRanges);
    // The reset comes before the batch and happens once. The log would also show a second batch or
    // a nested one.
    EXPECT_EQ (engine.events, (std::vector<std::string> { "reset with keep", "begin", "end" }));

    // The ACX preset sits at position 19, so 20 is expected from the matching and 19 in
    // matchedIndex. An unknown name gives -1 + 1 = 0 and stops the test here.
    const int expected = indexOfPreset (c.name) + 1;
    ASSERT_GT (expected, 0);
    EXPECT_EQ (presets().findMatchingPreset(), expected);
    EXPECT_EQ (engine.Presets::matchedIndex, expected - 1);
}

INSTANTIATE_TEST_SUITE_P (Factory, LoudnessPurposePresetsTest, ::testing::ValuesIn (purposeCases));

TEST_F (LoudnessPresetsTest, LevelingPresetAppliesItsThemeAndLegacyLookaheadMode)
{
    // The three switches are, in this order, reset on load, load visuals and load ranges. Here
    // only the visuals are on, so a theme may be applied while ranges stay out.
    ScopedPresetLibrary::setSwitches (false, true, false);
    // The start values differ from the preset's 1 and 1.5, so the checks can tell a write from a
    // value left alone.
    engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V1, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 6.0f);
    engine.loadPreset ("Leveling - Deep HD (low-latency)");

    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 3);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE), 1);
    // The older key in the leveling presets writes the V1 parameter, not the one that the purpose
    // presets set.
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V1), 1);
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY));
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_X), 4.0f);
    // "Zarnit Vermilion": source 130, 77, 61.
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G), 77.0f);
    EXPECT_EQ (engine.Themes::presetMatchHint, "Zarnit Vermilion");
    // Vermilion is at position 2 in the theme list, which the matching reports as 3.
    EXPECT_EQ (themes().findMatchingTheme(), 3);
    // Its range value stays out: the switch is off and the preset does not force ranges.
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), 6.0f);
    EXPECT_FALSE (engine.loadedPresetForcesLoadPresetRanges);
}

TEST_F (LoudnessPresetsTest, VisualsOffKeepsVisualParametersThroughResetAndLoad)
{
    // With the reset on and the visuals off, both steps have to spare the visual parameters. If
    // only the load did, the reset would already have put them back to their defaults.
    ScopedPresetLibrary::setSwitches (true, false, false);
    engine.setInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE, 3);
    engine.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 3);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 10.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_DELTA_X, -7.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM_1, 0.25f);
    // The output gain is not a visual parameter, so it serves as the counterexample that shows the
    // reset really ran.
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1, 5.0f);

    engine.loadPreset ("Leveling - Tight (look-ahead)");

    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE), 3);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS), 3);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), 10.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_X), -7.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM_1), 0.25f);
    // The preset names a theme, so the empty hint proves that the switch stops the theme as well
    // as single values.
    EXPECT_TRUE (engine.Themes::presetMatchHint.isEmpty()) << "no theme applied";
    // Everything else was reset and then set by the preset.
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1), 0.0f);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 3);
    // The matching ignores what the switches keep out, so the preset still matches.
    EXPECT_EQ (presets().findMatchingPreset(), indexOfPreset ("Leveling - Tight (look-ahead)") + 1);
}

TEST_F (LoudnessPresetsTest, RangesOnLetANonForcingPresetSetItsRanges)
{
    // With the ranges switch on, the preset's 1.5 replaces the 6 although the preset does not
    // force its ranges.
    ScopedPresetLibrary::setSwitches (false, true, true);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 6.0f);
    engine.loadPreset ("Leveling - Focus (look-ahead)");
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), 1.5f);
    EXPECT_EQ (engine.events, (std::vector<std::string> { "begin", "end" })) << "no reset with resetOnPresetLoad off";
}

TEST_F (LoudnessPresetsTest, FullResetResetsEverythingThenAppliesTheDefaultRecordOnce)
{
    ScopedPresetLibrary::setSwitches (false, false, false);
    // The record holds one plain value, one range and one visual value. All three must arrive
    // although the switches for ranges and visuals are off.
    ScopedPresetLibrary::setDefaultPreset (parseJson (R"({"name": "default", "parametersInt": {"rasterType": 5},
        "parametersFloat": {"targetTolerance": 3.0, "sourceR": 99}, "parametersBool": {}})"));
    // These are a visual parameter, a range and an ordinary value, so the checks below cover each
    // group that a normal reset might spare.
    engine.setInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE, 3);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -50.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1, 5.0f);

    engine.loadPreset ("Full Reset");

    // Visuals and ranges reset too, whatever the switches say; the default is not filtered.
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE), 1);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS), -30.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1), 0.0f);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 5);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), 3.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), 99.0f);
    EXPECT_EQ (engine.Presets::presetMatchHint, "default");
    // The outer batch opens before the reset, so the reset and the default record count as one
    // change. The record adds the nested pair, and the single reset entry shows that it was not
    // taken as a second command.
    EXPECT_EQ (engine.events, (std::vector<std::string> { "begin", "reset all", "begin nested", "end nested", "end" }));

    // A default record named "Full Reset" is applied by its maps: no second reset.
    engine.events.clear();
    // If the name were followed again here, the default record would ask for a reset and for the
    // default record once more, without end.
    ScopedPresetLibrary::setDefaultPreset (parseJson (R"({"name": "Full Reset", "parametersInt": {"rasterType": 2}})"));
    // The record is applied without loadPreset, which shows that the special treatment of the name
    // sits in the apply step itself.
    presets().applyPresetParameters (presets().findPresetByName ("Full Reset"), true);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 2);
    EXPECT_EQ (engine.events, (std::vector<std::string> { "begin", "reset all", "begin nested", "end nested", "end" }));

    // Without a default record only the hint changes (the factory default name is empty).
    engine.events.clear();
    // The raster type is set to 4 by hand and must survive, with no batch opened for nothing.
    ScopedPresetLibrary::setDefaultPreset (juce::var());
    engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 4);
    presets().applyDefaultPreset();
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 4);
    EXPECT_TRUE (engine.Presets::presetMatchHint.isEmpty());
    EXPECT_TRUE (engine.events.empty());
}

TEST_F (LoudnessPresetsTest, NamesCompareExactly)
{
    // In lower case the name is an ordinary preset: it gets the normal reset that spares
    // parameters, and then its own value of 6. A comparison without regard to case would log a
    // full reset instead.
    ScopedPresetLibrary::append (LOUDNESS_PRESET_LIST_PRESETS,
                                 { parseJson (R"({"name": "full reset", "parametersInt": {"rasterType": 6}})") });
    engine.loadPreset ("full reset");
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 6);
    EXPECT_EQ (engine.events, (std::vector<std::string> { "reset with keep", "begin", "end" }));
    EXPECT_TRUE (presets().findPresetByName ("Leveling - tight (look-ahead)").isVoid());
}

TEST_F (LoudnessPresetsTest, ExclusionPredicatesFollowTheSwitches)
{
    // The excluded fields say whether a reset leaves the parameter alone, first for an ordinary
    // preset and then for one that forces its ranges. The protected fields ask the same for int
    // values during the load.
    struct Case
    {
        bool visuals, ranges;
        int kind, index;
        bool excluded, excludedForced, protectedInt, protectedIntForced;
    };
    // One parameter stands for each group: the history units and the colour are visual, the
    // dynamics type and the target are ranges.
    const int historyUnits = PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1, dynamics = PLUGIN_PARAM_INT_DYNAMICS_TYPE;
    const int target = PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, colour = PLUGIN_PARAM_FLOAT_OUTPUT_B;
    // A forced preset brings its own ranges, so its reset spares them even with the switch on: the
    // dynamics type with both switches on gives false and then true. During the load it is the
    // other way round, and forcing lifts the protection that a switched-off range would have.
    // Visual parameters follow only their switch, and the last two rows belong to neither group.
    const Case cases[] = {
        { true, false, PLUGIN_PARAM_KIND_INT, historyUnits, false, false, false, false },
        { false, true, PLUGIN_PARAM_KIND_INT, historyUnits, true, true, true, true },
        { true, false, PLUGIN_PARAM_KIND_INT, dynamics, true, true, true, false },
        { true, true, PLUGIN_PARAM_KIND_INT, dynamics, false, true, false, false },
        { true, true, PLUGIN_PARAM_KIND_FLOAT, target, false, true, false, false },
        { true, false, PLUGIN_PARAM_KIND_FLOAT, target, true, true, false, false },
        { false, true, PLUGIN_PARAM_KIND_FLOAT, colour, true, true, false, false },
        { true, true, PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1, false, false, false, false },
        { false, false, PLUGIN_PARAM_KIND_BOOL, PLUGIN_PARAM_BOOL_CHANNEL_LINK, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "visuals " << c.visuals << " ranges " << c.ranges << " kind " << c.kind
                                         << " index " << c.index);
        // The reset switch stays on throughout, since these predicates are tested for the other
        // two.
        ScopedPresetLibrary::setSwitches (true, c.visuals, c.ranges);
        EXPECT_EQ (isPresetResetExcluded (c.kind, c.index), c.excluded);
        EXPECT_EQ (isPresetResetExcludedForcedRanges (c.kind, c.index), c.excludedForced);
        // The protection check exists for int parameters only, so those two columns carry no
        // meaning in the other rows.
        if (c.kind == PLUGIN_PARAM_KIND_INT)
        {
            EXPECT_EQ (isPresetLoadProtectedIntParameter (c.index, false), c.protectedInt);
            EXPECT_EQ (isPresetLoadProtectedIntParameter (c.index, true), c.protectedIntForced);
        }
    }
}

TEST_F (LoudnessPresetsTest, ScaledLookaheadUsesTheLoudnessWindowOfTheNewTimingMode)
{
    // The factor is the length in milliseconds by which the fractions are multiplied. Mode 3
    // appears with both link states to show that linking the channels does not change it.
    const struct
    {
        int timingMode;
        bool linked;
        float factor;
    } cases[] = { { 0, false, 400.0f }, { 1, true, 400.0f }, { 3, false, 3000.0f }, { 3, true, 3000.0f }, { 4, false, 300.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "timing mode " << c.timingMode << " linked " << c.linked);
        // The record's timing mode arrives in the latency pass, before the look-ahead is scaled.
        engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, c.timingMode == 0 ? 4 : 0);
        const auto record = parseJson ("{\"name\": \"scaled\", \"parametersInt\": {\"timingModeV3\": " + juce::String (c.timingMode)
                                       + "}, \"parametersFloat\": {\"lookaheadMs\": 0.25, \"attackBudgetMs\": 0.5},"
                                         " \"parametersBool\": {\"channelLink\": "
                                       + (c.linked ? "true" : "false") + "}, \"options\": {\"version\": 2, \"scaleLookahead\": true}}");
        // With the record as the only entry, a match can only be reported as 1.
        ScopedPresetLibrary::replace (LOUDNESS_PRESET_LIST_PRESETS, { record });
        presets().applyPresetParameters (record, true);
        EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1), 0.25f * c.factor);
        EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS), 0.5f * c.factor);
        // Matching scales the record's values the same way.
        engine.Presets::presetMatchHint = {};
        EXPECT_EQ (presets().findMatchingPreset(), 1);
    }

    // Without the option the values are milliseconds.
    presets().applyPresetParameters (parseJson (R"({"parametersFloat": {"lookaheadMs": 0.25}, "options": {"version": 2}})"), true);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1), 0.25f);
}

TEST_F (LoudnessPresetsTest, TargetSplAndTrueGainFollowTheTrueGainMode)
{
    // referenceSPL 83 (default); each row sets one key in one mode.
    const struct
    {
        int mode;
        const char* key;
        float value, trueGain, targetSpl;
    } cases[] = {
        { 0, "targetSPL", 80.0f, 3.0f, 83.0f },    { 3, "targetSPL", 20.0f, 48.0f, 83.0f },
        { 1, "targetSPL", 75.0f, 0.0f, 75.0f },    { 2, "targetSPL", 90.0f, 0.0f, 90.0f },
        { 5, "targetSPL", 70.0f, 0.0f, 83.0f },    { 0, "trueGainV3", -6.0f, -6.0f, 83.0f },
        { 3, "trueGainV3", 4.0f, 4.0f, 83.0f },    { 1, "trueGainV3", -3.0f, 0.0f, 80.0f },
        { 2, "trueGainV3", 2.5f, 0.0f, 85.5f },    { 4, "trueGainV3", 9.0f, 0.0f, 83.0f },
    };
    // The limits are widened to 48 either way, which lets one row go past them: 83 - 20 = 63 is
    // stored as 48.
    engine.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN, -48.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX, 48.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " " << c.key << " " << c.value);
        // Both results go back to their start values in every row, so the parameter that a mode
        // must leave alone is seen unchanged.
        engine.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN, 0.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL, 83.0f);
        engine.setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE, c.mode);
        // The objects are reference counted and belong to the juce::var that wraps them, so
        // nothing is deleted by hand.
        auto* record = new juce::DynamicObject();
        auto* floats = new juce::DynamicObject();
        floats->setProperty (c.key, c.value);
        record->setProperty ("name", "spl");
        record->setProperty ("parametersFloat", juce::var (floats));
        record->setProperty ("options", parseJson (R"({"version": 2})"));
        const juce::var recordVar (record);

        presets().applyPresetParameters (recordVar, true);
        EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN), c.trueGain);
        EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL), c.targetSpl);

        // What was applied matches again, except where the mode ignores the key.
        ScopedPresetLibrary::replace (LOUDNESS_PRESET_LIST_PRESETS, { recordVar });
        // The row with 20 in mode 3 is the single one that must not match, because the record asks
        // for a gain of 63 and the store holds 48. Rows with an ignored key still match, as there
        // is nothing to compare.
        const bool clamped = c.mode == 3 && c.value == 20.0f;
        EXPECT_EQ (presets().findMatchingPreset() > 0, ! clamped);
    }
}

TEST_F (LoudnessPresetsTest, KeysResolveByIdOrFirstGenerationNumber)
{
    // An index of -1 means that the key is not known. Numbers count only under version 1 and only
    // within the list of their kind, so 9 is one parameter as an int and another as a float. Ids
    // work under every version listed here, but they must agree in case and belong to the kind
    // asked for.
    const struct
    {
        const char* key;
        int version, kind, index;
    } cases[] = {
        { "9", 1, PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_DISTRIBUTION_TYPE },
        { "9", 2, PLUGIN_PARAM_KIND_INT, -1 },
        { "9", 3, PLUGIN_PARAM_KIND_INT, -1 },
        { "9", 1, PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS },
        { "2", 1, PLUGIN_PARAM_KIND_BOOL, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION },
        { "2", 1, PLUGIN_PARAM_KIND_INT, -1 },      // a reserved first-generation slot
        { "25", 1, PLUGIN_PARAM_KIND_INT, -1 },     // past the end of the list
        { "99999999999999999999", 1, PLUGIN_PARAM_KIND_INT, -1 },
        { "", 1, PLUGIN_PARAM_KIND_INT, -1 },
        { "-9", 1, PLUGIN_PARAM_KIND_INT, -1 },
        { "distributionType", 2, PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_DISTRIBUTION_TYPE },
        { "targetLoudnessV2", 1, PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS },
        { "targetLoudnessV2", 2, PLUGIN_PARAM_KIND_INT, -1 },
        { "TargetLoudnessV2", 2, PLUGIN_PARAM_KIND_FLOAT, -1 },
        { "channelLink", 7, PLUGIN_PARAM_KIND_BOOL, PLUGIN_PARAM_BOOL_CHANNEL_LINK },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resolvePresetParameterKey (c.key, c.version, c.kind), c.index)
            << c.key << " version " << c.version << " kind " << c.kind;
}

TEST_F (LoudnessPresetsTest, FirstGenerationRecordIsUpgradedInTheListForGood)
{
    // The first record has no options at all and is read as version 1. The second uses the same
    // key 9 but declares version 3, so its number must not be resolved.
    ScopedPresetLibrary::append (LOUDNESS_PRESET_LIST_PRESETS,
                                 { parseJson (R"({"name": "old", "parametersInt": {"9": 2, "rasterType": 4},
                                                  "parametersFloat": {"9": 7.5}, "parametersBool": {"2": false}})"),
                                   parseJson (R"({"name": "v3", "parametersInt": {"9": 2}, "options": {"version": 3}})") });
    // The old record stores false under number 2, so starting from true makes that write visible.
    engine.setBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, true);
    const auto before = presets().findPresetByName ("old");
    // The text is taken before the load because the var shares its object with the library. An
    // upgrade made in place would change both, and comparing the two vars would not reveal it.
    const auto textBefore = juce::JSON::toString (before);

    presets().applyPresetParameters (before, true);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE), 2);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 4);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), 7.5f);
    EXPECT_FALSE (engine.getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION));

    // The list now holds the upgraded record; a copy taken earlier is not changed under its reader.
    const auto after = presets().findPresetByName ("old");
    EXPECT_EQ (juce::JSON::toString (before), textBefore);
    // The upgrade adds the id next to the old number and keeps both. The new version number then
    // stops the old key from being resolved a second time.
    EXPECT_EQ (static_cast<int> (after["parametersInt"]["9"]), 2);
    EXPECT_EQ (static_cast<int> (after["parametersInt"]["distributionType"]), 2);
    EXPECT_DOUBLE_EQ (static_cast<double> (after["parametersFloat"]["limiterLookaheadMs"]), 7.5);
    EXPECT_EQ (static_cast<int> (after["options"]["version"]), 2);
    // There are 32 factory presets and the two added here, so the upgraded record took the place
    // of the old one and was not appended.
    EXPECT_EQ (presets().getNumPresets(), 34);

    // Without this the 2 left by the first record would look like a value taken from the second.
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, 0);
    presets().applyPresetParameters (presets().findPresetByName ("v3"), true);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE), 0);
}

TEST_F (LoudnessPresetsTest, LatencyParametersAreWrittenFirst)
{
    // Both flags start opposite to the record, so writing them is a real change and appears in the
    // listener's log.
    engine.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
    engine.setBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, true);
    // Writes down each callback as kind and index, which turns the order of the writes into
    // something that can be compared.
    struct OrderListener : PluginParamsListener
    {
        std::vector<std::string> order;
        void floatParameterChanged (int index, float, float, uint8_t) override { order.push_back ("float " + std::to_string (index)); }
        void intParameterChanged (int index, int32_t, int32_t, uint8_t) override { order.push_back ("int " + std::to_string (index)); }
        void boolParameterChanged (int index, bool, bool, uint8_t) override { order.push_back ("bool " + std::to_string (index)); }
        void bulkParametersChanged() override { order.push_back ("bulk"); }
    } listener;
    engine.addListener (&listener);
    presets().applyPresetParameters (parseJson (R"({"parametersInt": {"rasterType": 5, "phaseMode": 1},
        "parametersFloat": {"deltaT": 2.0, "blockSizeMs": 20.0}, "parametersBool": {"channelLink": true, "delayCompensation": false},
        "options": {"version": 2}})"), true);
    // The listener is a local object and the engine outlives it, so it has to be taken off before
    // the test ends.
    engine.removeListener (&listener);

    // The first three entries are the latency group and the next three the rest, each going
    // through int, float and bool in turn. The phase mode comes before the raster type although
    // the record lists them the other way round. The bulk notice follows once all writes are done.
    const std::vector<std::string> expected {
        "int " + std::to_string (PLUGIN_PARAM_INT_PHASE_MODE),      "float " + std::to_string (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS),
        "bool " + std::to_string (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION), "int " + std::to_string (PLUGIN_PARAM_INT_RASTER_TYPE),
        "float " + std::to_string (PLUGIN_PARAM_FLOAT_DELTA_T),     "bool " + std::to_string (PLUGIN_PARAM_BOOL_CHANNEL_LINK),
        "bulk",
    };
    EXPECT_EQ (listener.order, expected);
}

TEST_F (LoudnessPresetsTest, MatchToleranceAndNameHint)
{
    // The number is passed as text, so it takes the same path through the JSON reader as a value
    // in a preset file.
    const auto withTolerance = [] (const char* name, const char* value)
    {
        return parseJson (juce::String ("{\"name\": \"") + name + "\", \"parametersFloat\": {\"outputGain\": " + value
                          + "}, \"options\": {\"version\": 2}}");
    };
    const auto fullReset = parseJson (R"({"name": "Full Reset", "options": {"version": 2}})");
    // The reset entry has no parameters and would fit any state, so it must be passed over by
    // name. The bare number is no record. That leaves the third entry, and the skipped ones still
    // count for its position.
    ScopedPresetLibrary::replace (LOUDNESS_PRESET_LIST_PRESETS, { fullReset, juce::var (5), withTolerance ("near", "0.009") });
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1, 0.0f);
    EXPECT_EQ (presets().findMatchingPreset(), 3) << "0.009 away still matches; the others are never chosen";

    // The tolerance is exclusive: a difference has to be smaller than 0.01.
    ScopedPresetLibrary::replace (LOUDNESS_PRESET_LIST_PRESETS, { withTolerance ("far", "0.01") });
    EXPECT_EQ (presets().findMatchingPreset(), 0) << "0.01 away differs";
    // With no match matchedIndex goes back to 0, which is also the first entry. Only the return
    // value tells the two cases apart.
    EXPECT_EQ (engine.Presets::matchedIndex, 0);

    // Two equal entries: the hint keeps the one loaded; without a hint neither is chosen.
    ScopedPresetLibrary::replace (LOUDNESS_PRESET_LIST_PRESETS, { withTolerance ("A", "2.0"), withTolerance ("B", "2.0") });
    presets().applyPresetParameters (presets().findPresetByName ("A"), true);
    EXPECT_EQ (presets().findMatchingPreset(), 1);
    EXPECT_EQ (engine.Presets::matchedIndex, 0);
    presets().applyPresetParameters (presets().findPresetByName ("B"), true);
    EXPECT_EQ (presets().findMatchingPreset(), 2);
    EXPECT_EQ (engine.Presets::matchedIndex, 1);
    // Without a hint a tie counts as no match, so the first of several equal presets is not shown
    // as the loaded one.
    engine.Presets::presetMatchHint = {};
    EXPECT_EQ (presets().findMatchingPreset(), 0);
}

TEST_F (LoudnessPresetsTest, ThemesSetOnlyTheirColours)
{
    // In the theme list this name has no special meaning. The record also carries a gain and a
    // raster type, which a theme must not be able to set, and one colour above the allowed range.
    ScopedPresetLibrary::append (LOUDNESS_PRESET_LIST_THEMES,
                                 { parseJson (R"({"name": "Full Reset", "options": {"version": 2},
                                   "parametersFloat": {"sourceR": 1, "sourceG": 2, "sourceB": 3, "normalR": 4, "normalG": 5,
                                     "normalB": 6, "targetR": 7, "targetG": 8, "targetB": 9, "outputR": 10, "outputG": 11,
                                     "outputB": 300, "outputGain": 6.0}, "parametersInt": {"rasterType": 6}})") });

    themes().applyThemeParameters (themes().findThemeByName ("Full Reset"));
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), 1.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_G), 11.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_B), 255.0f) << "clamped by the store";
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1), 0.0f);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 3);
    EXPECT_TRUE (engine.events.empty()) << "no batch, no reset";

    themes().applyThemeParameters (themes().findThemeByName ("Zarnit Green"));
    // Green is the tenth of the factory themes, and the entry added at the end does not move it.
    EXPECT_EQ (themes().findMatchingTheme(), 10);
    // Being off by one in a single component is far outside the match tolerance.
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_B, 114.0f); // "Zarnit Green" has 115
    EXPECT_EQ (themes().findMatchingTheme(), 0);
}

TEST_F (LoudnessPresetsTest, UnusableValuesAndEntriesChangeNothing)
{
    // A bare number or text has no name property. If that were read as an empty name, the search
    // for an empty name would find one of them.
    ScopedPresetLibrary::append (LOUDNESS_PRESET_LIST_PRESETS, { juce::var (42), juce::var ("text") });
    EXPECT_TRUE (presets().findPresetByName ("").isVoid());

    // Each key carries a different kind of unusable value, except deltaX, whose text is a readable
    // number and is accepted. Values that are not finite and the nested object are skipped, while
    // the finite 1e300 is brought into range.
    auto* floats = new juce::DynamicObject();
    floats->setProperty ("outputGain", std::numeric_limits<double>::quiet_NaN());
    floats->setProperty ("dryWet", std::numeric_limits<double>::infinity());
    floats->setProperty ("targetLoudnessV2", 1.0e300);
    floats->setProperty ("limiterCeiling", juce::var (new juce::DynamicObject()));
    floats->setProperty ("deltaX", "2.5");
    floats->setProperty ("gainReduction", 3.0);
    auto* record = new juce::DynamicObject();
    record->setProperty ("name", "odd");
    record->setProperty ("parametersFloat", juce::var (floats));
    // Converting 1e300 straight to an int is undefined in C++, so the value has to be limited
    // first: upwards it ends at 6, downwards at 0. The array is no number and is skipped.
    record->setProperty ("parametersInt", parseJson (R"({"rasterType": 1e300, "timingModeV3": -1e300, "limiterMode": [1]})"));
    // Text in place of the map must not stop the other two maps from being applied.
    record->setProperty ("parametersBool", "no map");
    // The ranges are forced so that the target and the ceiling reach the value checks and are not
    // kept out by the switch.
    record->setProperty ("options", parseJson (R"({"version": 2, "forceLoadPresetRanges": true})"));

    const float dryWet = engine.getFloat (PLUGIN_PARAM_FLOAT_DRY_WET);
    // Both modes start at 2, so a skipped value shows as 2 and a limited one as 0.
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 2);
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, 2);
    presets().applyPresetParameters (juce::var (record), true);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1), 0.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DRY_WET), dryWet);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), 0.0f) << "clamped to its range";
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), -1.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_X), 2.5f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), 0.0f) << "never taken from a record";
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 6) << "clamped to its range";
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 0);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_LIMITER_MODE), 2);

    // Entries that are no records are passed over by lookups and matching, and apply nothing.
    engine.events.clear();
    presets().resetBeforePresetLoad (juce::var (42));
    presets().applyPresetParameters (juce::var (42), true);
    themes().applyThemeParameters (juce::var());
    EXPECT_TRUE (engine.events.empty());
    // The two added entries still count towards the 34, since they are ignored in place and not
    // removed from the list.
    EXPECT_EQ (presets().getNumPresets(), 34);
}
