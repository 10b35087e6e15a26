/*
 * Runs preset loads through a complete engine and checks what ends up in its parameters. A load
 * looks the record up by name, resets the engine and then applies the record; afterwards the tests
 * read the values, the range flag, the match hint and whether a parameter batch is still open. The
 * default preset takes a separate path, applyDefaultPreset, whose result is compared with a user
 * load of the same record.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "PresetTestEngine.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
using EnginePresets = LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>;

// The real engine behind the preset bases: its store, its batches and its reset with the
// will/did notifications.
class LoudnessEnginePresetsTest : public ::testing::Test
{
protected:
    // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
    // checks.
    void load (const juce::String& name)
    {
        const auto record = engine.findPresetByName (name);
        ASSERT_TRUE (record.isObject()) << name;
        // The reset has to come first: run after the record was applied, it would undo the values
        // just written.
        engine.resetBeforePresetLoad (record);
        engine.applyPresetParameters (record, true);
    }

    TemporaryHome home;
    Loudness engine;
    ScopedPresetLibrary library; // after the engine: its settings synchronisation comes first
};

// The listIndex counts from 0 in the preset list; the other numbers are the values expected in the
// engine after the load.
struct TargetCase
{
    const char* name;
    int listIndex;
    float target, tolerance, ceiling;
};

const TargetCase targetCases[] = {
    { "Broadcast - EBU R 128 Programme", 30, -23.0f, 0.5f, -1.0f },
    { "Broadcast - ATSC A/85 Short Form", 31, -24.0f, 2.0f, -2.0f },
    { "Mastering - Spotify Reference (Stereo)", 20, -14.0f, 1.0f, -1.0f },
};
}

TEST_F (LoudnessEnginePresetsTest, PresetsForcingRangesSetTheTargetAndAreMatchedBack)
{
    for (const auto& c : targetCases)
    {
        SCOPED_TRACE (c.name);
        load (c.name);
        EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), c.target);
        EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), c.tolerance);
        EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), c.ceiling);
        EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 3);
        EXPECT_TRUE (engine.loadedPresetForcesLoadPresetRanges);
        // The qualified name picks the member of this one preset list's base class.
        EXPECT_EQ (engine.EnginePresets::presetMatchHint, c.name);
        EXPECT_FALSE (engine.isParameterBatchActive());

        // The match is returned counting from 1 while matchedIndex counts from 0: the first case
        // gives 31 and 30.
        EXPECT_EQ (engine.findMatchingPreset(), c.listIndex + 1);
        EXPECT_EQ (engine.EnginePresets::matchedIndex, c.listIndex);
    }
}

TEST_F (LoudnessEnginePresetsTest, FullResetUndoesAPresetAndLeavesNoBatchOpen)
{
    // Read from the fresh engine instead of written out, so the test holds whatever the defaults
    // are.
    const float defaultTarget = engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    const float defaultTolerance = engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    const int defaultTiming = engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE);

    load ("Broadcast - EBU R 128 Programme");
    // Without a real change here, the comparisons after the reset would pass even if the reset did
    // nothing.
    ASSERT_NE (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), defaultTarget);
    load ("Full Reset");

    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), defaultTarget);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), defaultTolerance);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), defaultTiming);
    EXPECT_FALSE (engine.loadedPresetForcesLoadPresetRanges);
    EXPECT_FALSE (engine.isParameterBatchActive());
}

TEST_F (LoudnessEnginePresetsTest, DefaultRecordIsAppliedUnfilteredByTheSwitches)
{
    // Ranges off and no force flag: a user load leaves the target alone, the default does not.
    auto record = parseJson (R"({"name": "House target", "options": {"version": 2},
                                 "parametersFloat": {"targetLoudnessV2": -31.0, "targetTolerance": 3.0}})");
    // Compared with the value before the call, so the check does not depend on the default target.
    const float before = engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    engine.applyPresetParameters (record, true);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), before);

    // The same record now goes in as the default, so the path taken is the only difference from
    // the load above.
    ScopedPresetLibrary::setDefaultPreset (record);
    engine.applyDefaultPreset();
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -31.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), 3.0f);
    EXPECT_EQ (engine.EnginePresets::presetMatchHint, "House target");
    // The default is set through a static call and not on this engine, so it is cleared to keep it
    // from later tests. The checks above are EXPECTs, which do not return early, so a failed one
    // still gets here.
    ScopedPresetLibrary::setDefaultPreset ({});
}
