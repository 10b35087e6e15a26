/*
 * Applies entries from the engine's two range preset lists, visual and target, and checks both the
 * parameters they write and the index that findRangePresetIndex reports afterwards. Entries are
 * looked up by display name, so renaming one breaks these tests. The steps within a test build on
 * each other, because one engine keeps its state until the test ends.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
    class LoudnessRangePresetsTest : public ::testing::Test
    {
    protected:
        // Scans the list until the name matches or a void entry marks its end. An unknown name
        // therefore returns void, and the loop ends only because the list answers void past its
        // last entry.
        juce::var entry (int kind, const juce::String& name)
        {
            for (int i = 0;; ++i)
            {
                const juce::var e = engine.getListEntry (kind, i);
                if (e.isVoid() || e.getProperty ("name", {}).toString() == name)
                    return e;
            }
        }

        // Must stay declared before the engine: members are built in order and destroyed in
        // reverse, so the temporary home exists for the engine's whole life.
        TemporaryHome home;
        Loudness engine;
    };
}

TEST_F (LoudnessRangePresetsTest, VisualEntriesSetTheRangeAndAreFoundAgain)
{
    // Switched on first so that the check below proves the preset turned it off.
    engine.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, true);
    const juce::var standard = entry (LoudnessGlobals::RANGE_PRESET_VISUAL, "Standard Reference (>= -60)");
    ASSERT_FALSE (standard.isVoid());
    engine.applyRangePreset (standard, LoudnessGlobals::RANGE_PRESET_VISUAL);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), -60.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX), 0.0f);
    EXPECT_FALSE (engine.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO));
    EXPECT_FALSE (engine.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL));
    EXPECT_EQ (engine.findRangePresetIndex (LoudnessGlobals::RANGE_PRESET_VISUAL), 3);

    engine.applyRangePreset (entry (LoudnessGlobals::RANGE_PRESET_VISUAL, "Auto Range (Per Panel)"),
                             LoudnessGlobals::RANGE_PRESET_VISUAL);
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL));
    EXPECT_EQ (engine.findRangePresetIndex (LoudnessGlobals::RANGE_PRESET_VISUAL), 2);

    // The user's own range: kept whatever the range, and no target entry matches meanwhile.
    engine.applyRangePreset (entry (LoudnessGlobals::RANGE_PRESET_VISUAL, "Custom Range ..."),
                             LoudnessGlobals::RANGE_PRESET_VISUAL);
    EXPECT_FALSE (engine.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO));
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), -60.0f);
    // Moves the range away from what was applied; index 5 must still be reported, because the
    // user's own range is not recognised by its numbers.
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -50.0f);
    EXPECT_EQ (engine.findRangePresetIndex (LoudnessGlobals::RANGE_PRESET_VISUAL), 5);
    EXPECT_EQ (engine.findRangePresetIndex (LoudnessGlobals::RANGE_PRESET_TARGET), 0);

    // A parameter reset forgets the user's own range.
    engine.resetParameters (true, false, 0, nullptr);
    // This is a member of the engine and not a parameter, so the reset has to clear it in addition
    // to the parameter values.
    EXPECT_FALSE (engine.manualVisualRange);
}

TEST_F (LoudnessRangePresetsTest, TargetEntriesSetTargetAndCeiling)
{
    const juce::var podcast = entry (LoudnessGlobals::RANGE_PRESET_TARGET, "Apple/Social/Podcast (-16, -1)");
    ASSERT_FALSE (podcast.isVoid());
    // Starts away from 3 ms, so the value checked below can only come from applying the entry.
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 1.0f);
    engine.applyRangePreset (podcast, LoudnessGlobals::RANGE_PRESET_TARGET);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -16.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), -1.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), -1.0f);
    EXPECT_NEAR (engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), 3.0f, 0.01f);

    struct Case
    {
        int limiterMode;
        float ceiling;
        int expected; // "Spotify Loud (-11, -2)" is the first entry
    };
    // With limiter mode 0 the ceiling is not compared, so a target of -11 alone finds entry 1.
    // With mode 1 the ceiling must match too: -1 finds nothing and gives 0, while -2 gives 1.
    const Case cases[] = { { 0, -1.0f, 1 }, { 1, -1.0f, 0 }, { 1, -2.0f, 1 } };
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -11.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "limiter mode " << c.limiterMode << " ceiling " << c.ceiling);
        engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, c.limiterMode);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, c.ceiling);
        EXPECT_EQ (engine.findRangePresetIndex (LoudnessGlobals::RANGE_PRESET_TARGET), c.expected);
    }
    // A void entry changes nothing.
    engine.applyRangePreset (juce::var(), LoudnessGlobals::RANGE_PRESET_TARGET);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -11.0f);
}
