/*
 * Hands small, hand-built saved states to LoudnessParameterStateLoader and checks what arrives in
 * a PluginParams store. A state is a tree of properties under current or older IDs; the loader
 * translates the older ones, limits the values to their ranges and writes only what the given
 * build publishes. Properties that are absent matter as much as stored ones, since some parameters
 * then receive a fixed value and others keep what they have. The stores belong to
 * PluginAudioProcessor objects, which must stay alive while a store is in use.
 */
#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/processor/LoudnessParameterMigrationTable.h"
#include "zarnit_loudness/processor/LoudnessParameterStateLoader.h"
#include "zarnit_loudness/processor/LoudnessStateOnlyParameters.h"

#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using Properties = std::vector<std::pair<const char*, juce::var>>;

// Sets just the given properties, so an ID left out is truly absent for the loader and not stored
// with a default. The null argument means that no undo manager records the change.
juce::ValueTree makeState (const Properties& properties)
{
    juce::ValueTree state ("ZarnitCorvalen");
    for (const auto& [id, value] : properties)
        state.setProperty (id, value, nullptr);
    return state;
}

// Stored states come back from XML with every value as text.
juce::ValueTree throughXml (const juce::ValueTree& state)
{
    // createXml() returns an owning pointer. The temporary lives until the end of the full
    // expression, so the XML is still there while fromXml() reads it.
    return juce::ValueTree::fromXml (*state.createXml());
}

// One double holds the expected value of all three kinds: ints fit exactly, and bools are written
// as 1 or 0.
struct Expectation
{
    LoudnessParameterRef parameter;
    double value;
};

double valueOf (const PluginParams& store, const LoudnessParameterRef& parameter)
{
    switch (parameter.kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: return store.getFloat (parameter.index);
        case PLUGIN_PARAM_KIND_INT: return store.getInt (parameter.index);
        // The remaining kind is bool, mapped to 1 and 0 to match Expectation.
        default: return store.getBool (parameter.index) ? 1.0 : 0.0;
    }
}

// Records the flags and order of the loader's writes.
struct RecordingListener : PluginParamsListener
{
    std::vector<std::pair<int, int>> changes;
    // Starts true and can only turn false, so it also stays true if nothing was recorded. A test
    // has to check the number of changes as well.
    bool allFlagged = true;
    void floatParameterChanged (int index, float, float, uint8_t flags) override { note (PLUGIN_PARAM_KIND_FLOAT, index, flags); }
    void intParameterChanged (int index, int32_t, int32_t, uint8_t flags) override { note (PLUGIN_PARAM_KIND_INT, index, flags); }
    void boolParameterChanged (int index, bool, bool, uint8_t flags) override { note (PLUGIN_PARAM_KIND_BOOL, index, flags); }
    void note (int kind, int index, uint8_t flags)
    {
        changes.emplace_back (kind, index);
        // A single write with flags other than 1 makes the result false for good.
        allFlagged = allFlagged && flags == 1;
    }
};

class LoaderTest : public ::testing::Test
{
protected:
    // A store with the host ranges and the catalogue defaults, as in a fresh processor.
    PluginAudioProcessor processor;
    // Refers into the processor above. Members are initialised in order of declaration, so the
    // processor has to stay first.
    PluginParams& store = processor.getParameterStore();
};
} // namespace

TEST_F (LoaderTest, MigrationTableRowByRow)
{
    struct Case
    {
        const char* what;
        Properties state;
        std::vector<Expectation> expected;
    };
    // Each row lists the stored properties and the parameters to check after loading. Where old
    // and new IDs occur together, the newer one wins: a stored percentage of 70 is kept although
    // the ratio 0.1 would give 10. Old numbering is shifted step by step: timing mode 2 in the
    // first version and 3 alike... arrive at 3 and 4. Numbers too large for an int saturate before
    // the range applies, so 1e20 ends at 5, the top of the sidechain mode, and -1e20 at 0.
    const Case cases[] = {
        { "timing mode V1 6 is Deep with low latency",
          { { "timingMode", 6 } },
          { { intParameter (PLUGIN_PARAM_INT_TIMING_MODE), 3 }, { boolParameter (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY), 1 } } },
        { "a stored low-latency switch is kept",
          { { "timingMode", 2 }, { "timingLowLatency", 1 } },
          { { intParameter (PLUGIN_PARAM_INT_TIMING_MODE), 3 }, { boolParameter (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY), 1 } } },
        { "timing mode V1 2 alone",
          { { "timingMode", 2 } },
          { { intParameter (PLUGIN_PARAM_INT_TIMING_MODE), 3 }, { boolParameter (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY), 0 } } },
        { "timing mode V2 3 only: V3 4, low latency untouched",
          { { "timingModeV2", 3 } },
          { { intParameter (PLUGIN_PARAM_INT_TIMING_MODE), 4 }, { boolParameter (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY), 0 } } },
        { "a stored V3 wins over the legacy modes",
          { { "timingMode", 6 }, { "timingModeV3", 1 } },
          { { intParameter (PLUGIN_PARAM_INT_TIMING_MODE), 1 }, { boolParameter (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY), 1 } } },
        { "bucket count 72 is bucket size 50",
          { { "bucketCount", 72.0 } },
          { { floatParameter (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 50.0 } } },
        { "look-ahead ratios become percentages",
          { { "attackLookaheadRatio", 0.25 }, { "releaseLookaheadRatio", 0.5 }, { "attackHoldLookaheadRatio", 1.0 },
            { "releaseHoldLookaheadRatio", 0.1 }, { "releaseHoldLookaheadPercent", 70.0 } },
          { { floatParameter (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT), 25.0 },
            { floatParameter (PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT), 50.0 },
            { floatParameter (PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT), 100.0 },
            { floatParameter (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT), 70.0 } } },
        { "transient parameters are never restored",
          { { "gainReduction", -6.0 }, { "gainChangeWrite", 3.0 } },
          { { floatParameter (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), 0.0 }, { floatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0 } } },
        { "the newer low-level type ID wins",
          { { "lowLevelTypeV2", 1 }, { "lowLevelType", 3 } },
          { { intParameter (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE), 2 } } },
        { "the oldest low-level type ID alone",
          { { "lowLevelType", 3 } },
          { { intParameter (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE), 4 } } },
        { "legacy IDs copied to their successors",
          { { "lookaheadMode", 2 }, { "sidechainMode", 3 }, { "targetLoudness", -18.0 } },
          { { intParameter (PLUGIN_PARAM_INT_LOOKAHEAD_MODE), 2 }, { intParameter (PLUGIN_PARAM_INT_SIDECHAIN_MODE), 3 },
            { floatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -18.0 } } },
        { "a stored successor is not overwritten",
          { { "targetLoudness", -18.0 }, { "targetLoudnessV2", -20.0 } },
          { { floatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -20.0 } } },
        { "history units and contour types remapped",
          { { "historyLengthUnits", 2 }, { "IIRContourType", 2 } },
          { { intParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS), 3 }, { intParameter (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE), 3 } } },
        { "contour type 0 stays 0, unknown history units give 0",
          { { "historyLengthUnits", 7 }, { "IIRContourType", 0 } },
          { { intParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS), 0 }, { intParameter (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE), 0 } } },
        { "parameters added later take their old behaviour",
          { { "limiterCeiling", -3.0 } },
          { { intParameter (PLUGIN_PARAM_INT_BALLISTICS_TYPE), 3 }, { floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), -3.0 },
            { boolParameter (PLUGIN_PARAM_BOOL_THRESHOLD_LINK), 1 }, { boolParameter (PLUGIN_PARAM_BOOL_SHOW_COMPANION), 0 } } },
        { "stored new parameters are kept",
          { { "ballisticsType", 1 }, { "limiterThreshold", -5.0 }, { "thresholdLink", 0 }, { "showCompanion", 1 } },
          { { intParameter (PLUGIN_PARAM_INT_BALLISTICS_TYPE), 1 }, { floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), -5.0 },
            { boolParameter (PLUGIN_PARAM_BOOL_THRESHOLD_LINK), 0 }, { boolParameter (PLUGIN_PARAM_BOOL_SHOW_COMPANION), 1 } } },
        { "values are clamped and text that is no number reads as 0",
          { { "attackMs", 99999.0 }, { "sidechainModeV2", "many" }, { "inputGainV2", -100.0 } },
          { { floatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS), 3000.0 }, { intParameter (PLUGIN_PARAM_INT_SIDECHAIN_MODE), 0 },
            { floatParameter (PLUGIN_PARAM_FLOAT_INPUT_GAIN), -24.0 } } },
        { "numbers beyond any int saturate before clamping",
          { { "sidechainModeV2", "1e20" }, { "timingModeV3", "-1e20" }, { "historyLengthUnitsV2", "nan" } },
          { { intParameter (PLUGIN_PARAM_INT_SIDECHAIN_MODE), 5 }, { intParameter (PLUGIN_PARAM_INT_TIMING_MODE), 0 },
            { intParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS), 0 } } },
    };

    for (const auto& c : cases)
    {
        // A new processor for each row, because values written for one row would otherwise pass
        // for results of the next.
        PluginAudioProcessor fresh;
        auto& target = fresh.getParameterStore();
        // These starting values differ from what rows expect, so that a skipped write shows up.
        // The unreadable sidechain mode has to give 0, for example, and would stay at 4 if the
        // loader merely ignored it.
        target.setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, false, 0);
        target.setBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION, true, 0);
        target.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 4, 0);
        // The trip through XML turns the values into text, so the rows also cover the parsing of
        // numbers.
        LoudnessParameterStateLoader::loadParameterState (throughXml (makeState (c.state)), &target, PLUGIN_BUILD_PLUGIN);
        // The tolerance absorbs the rounding of float parameters compared with double
        // expectations.
        for (const auto& e : c.expected)
            EXPECT_NEAR (valueOf (target, e.parameter), e.value, 1e-5)
                << c.what << ": kind " << e.parameter.kind << " index " << e.parameter.index;
    }
}

// The legacy IDs are known, but the parameters that replaced them are not published in this build,
// so their stored values have to be dropped instead of being written to the store.
TEST_F (LoaderTest, LegacyIdsOfUnpublishedSuccessorsWriteNothing)
{
    // The values are read from the store beforehand, which keeps the test independent of the
    // actual defaults.
    const auto before = std::pair { store.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE), store.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS) };
    const auto rmsWindow = store.getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS);
    const auto thresholdMomentary = store.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY);
    LoudnessParameterStateLoader::loadParameterState (makeState ({ { "loudnessType", 2 }, { "lookaheadMs", 20.0 } }), &store,
                                                      PLUGIN_BUILD_PLUGIN);
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE), before.first);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS), before.second);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS), rmsWindow);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY), thresholdMomentary);
}

TEST_F (LoaderTest, NegativeLegacyLowLevelTypeIsIgnored)
{
    // In the table above a stored 3 becomes 4, and by the same step -1 would become 0. Starting
    // from 1 tells that result apart from no write at all.
    store.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 1, 0);
    LoudnessParameterStateLoader::loadParameterState (makeState ({ { "lowLevelType", -1 } }), &store, PLUGIN_BUILD_PLUGIN);
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE), 1);
}

// Loads the same state for two builds. The standalone one must touch neither parameter, although
// one is in the state and the other would get its fallback.
TEST_F (LoaderTest, StandaloneSkipsWhatItDoesNotPublish)
{
    store.setBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION, true, 0);
    store.setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, 1, 0);
    LoudnessParameterStateLoader::loadParameterState (makeState ({ { "gainChangeWriteMode", 2 } }), &store, PLUGIN_BUILD_STANDALONE);
    EXPECT_TRUE (store.getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION));
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE), 1);

    // For the plug-in build the stored mode arrives, and the companion switch, absent from the
    // state, is turned off as in older versions.
    LoudnessParameterStateLoader::loadParameterState (makeState ({ { "gainChangeWriteMode", 2 } }), &store, PLUGIN_BUILD_PLUGIN);
    EXPECT_FALSE (store.getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION));
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE), 2);
}

TEST_F (LoaderTest, LatencyParametersComeFirstAndEveryWriteIsFlagged)
{
    RecordingListener listener;
    store.addListener (&listener);
    LoudnessParameterStateLoader::loadParameterState (
        makeState ({ { "attackMs", 120.0 }, { "blockSize", 512.0 }, { "timingModeV3", 3 }, { "bypass", 1 } }), &store,
        PLUGIN_BUILD_PLUGIN);
    // The listener is local while the store belongs to the fixture, so it has to be removed before
    // the test ends.
    store.removeListener (&listener);

    // Stops the test if there are too few entries, since the range built from begin() + 2 below
    // needs at least two.
    ASSERT_GE (listener.changes.size(), 4u);
    EXPECT_TRUE (listener.allFlagged);
    // The state lists attackMs first, yet block size and timing mode have to be written before it.
    // The order therefore comes from the loader and not from the stored properties.
    const std::vector<std::pair<int, int>> latencyFirst { { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE },
                                                          { PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_TIMING_MODE } };
    EXPECT_EQ (std::vector (listener.changes.begin(), listener.changes.begin() + 2), latencyFirst);
}

// A null store is a permitted argument that makes the call do nothing. Returning normally is the
// whole expectation.
TEST_F (LoaderTest, NoStoreMeansNothingHappens)
{
    LoudnessParameterStateLoader::loadParameterState (makeState ({ { "attackMs", 120.0 } }), nullptr);
}

TEST_F (LoaderTest, MigrateRatioToPercentNeedsAPublishedPercentage)
{
    const auto state = makeState ({ { "attackLookaheadRatio", 0.4 } });
    LoudnessParameterStateLoader::migrateRatioToPercent (state, store, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO,
                                                         PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, PLUGIN_BUILD_PLUGIN);
    // The ratio 0.4 times 100 gives 40 percent.
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT), 40.0f);

    const float unpublished = store.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS);
    // The source ratio is present, but this target is not published in the plug-in build, so the
    // 40 must not be written to it.
    LoudnessParameterStateLoader::migrateRatioToPercent (state, store, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO,
                                                         PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, PLUGIN_BUILD_PLUGIN);
    LoudnessParameterStateLoader::migrateRatioToPercent (state, store, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, 207, PLUGIN_BUILD_PLUGIN);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS), unpublished);
}

// The setting is no host parameter in any of the builds, so it is kept by
// LoudnessStateOnlyParameters, which writes it into the state on its own. The round trip shows
// that the loader reads it back whichever build is given.
TEST_F (LoaderTest, AnalyzeAllSurvivesSaveAndReloadInEveryBuild)
{
    for (const auto build : { PLUGIN_BUILD_PLUGIN, PLUGIN_BUILD_STANDALONE, PLUGIN_BUILD_ARA })
    {
        EXPECT_FALSE (PluginAudioParameterState::isRegisteredBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, build));

        PluginAudioProcessor saving;
        // Saves false because the default is true: a false after loading can then only have come
        // from the state.
        saving.getParameterStore().setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, false, 0);
        juce::ValueTree state ("ZarnitCorvalen");
        LoudnessStateOnlyParameters::writeProperties (state, saving.getParameterStore(), nullptr);

        PluginAudioProcessor loading;
        // Confirms the default, without which the check after loading would prove nothing.
        ASSERT_TRUE (loading.getParameterStore().getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL)); // the default
        LoudnessParameterStateLoader::loadParameterState (throughXml (state), &loading.getParameterStore(), build);
        EXPECT_FALSE (loading.getParameterStore().getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL)) << "build " << build;

        // A state written before the setting was kept leaves the current value.
        loading.getParameterStore().setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, true, 0);
        LoudnessParameterStateLoader::loadParameterState (makeState ({}), &loading.getParameterStore(), build);
        EXPECT_TRUE (loading.getParameterStore().getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL));
    }
}
