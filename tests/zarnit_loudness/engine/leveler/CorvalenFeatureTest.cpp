/*
 * Checks how leveler settings become the process state that the gain functions read, and how the
 * compensation gain is derived from an output meter. A test fills a plain value set or a parameter
 * object, passes it to the feature's update call and reads the result back, so a changed value
 * counts only after another update. The learn state belongs to the same feature and supplies the
 * correction gain while learning is on. The guard settings are also checked through the function
 * that builds them, and the last test carries the state on into the gain curve.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/CorvalenFeature.h"
#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// Output-meter stand-in: one averaged and one current reading per channel.
struct FakeMeter
{
    std::vector<float> averaged, current;
    mutable std::vector<int> typesRead;

    // A channel without a reading gives -inf, as silence does. The cases rely on this: where the
    // current list is empty, reading it instead of the averages would give -inf and fail the
    // check.
    float getMeasurement (int channel, int type, bool useAverage) const
    {
        typesRead.push_back (type);
        const auto& values = useAverage ? averaged : current;
        return channel < static_cast<int> (values.size()) ? values[static_cast<size_t> (channel)] : -inf;
    }
};

// Primary band -20..-8, from target -14 and tolerance 6. Fields not set here keep the initial
// values of ParameterValues, so a test sets whatever else it depends on.
CorvalenFeature::ParameterValues defaults()
{
    CorvalenFeature::ParameterValues v;
    v.targetLoudness = -14.0f;
    v.targetTolerance = 6.0f;
    v.secondaryLoudness = -24.0f;
    v.tailPercentile = 20.0f;
    v.transientPercentile = 95.0f;
    v.guardWindowMs = 1250.0f;
    return v;
}

TEST (CorvalenFeature, ProcessStateFollowsTheValues)
{
    CorvalenFeature feature;
    auto v = defaults();
    v.sidechainMode = 4;
    v.toleranceMode = 2;
    v.secondaryTolerance = 1.0f;
    v.lowLevelType = 3;
    v.lowLevelThreshold = -40.0f;
    v.lowLevelKnee = 5.0f;
    v.compensationGainDeltaDb = 1.5f;
    feature.updateFromValues (v);

    const auto& state = feature.getProcessState();
    EXPECT_EQ (state.targetConfig.sidechainMode, 4);
    EXPECT_EQ (state.targetConfig.primary.toleranceMode, 2);
    // The single tolerance mode goes to both bands, while target and tolerance are separate for
    // the secondary one.
    EXPECT_EQ (state.targetConfig.secondary.toleranceMode, 2);
    EXPECT_EQ (state.targetConfig.secondary.target, -24.0f);
    EXPECT_EQ (state.targetConfig.secondary.tolerance, 1.0f);
    EXPECT_EQ (state.lowLevelConfig.type, 3);
    EXPECT_EQ (state.lowLevelConfig.knee, 5.0f);
    // The defaults fill in a tail percentile and a window, but these alone do not switch the tail
    // guard on; that takes a guard mode.
    EXPECT_FALSE (state.guardConfig.tailEnabled);
    EXPECT_EQ (state.targetConfig.globalCorrectionGainDeltaDb, 1.5f);
}

TEST (CorvalenFeature, GlobalCorrectionConfigPerModeAndLoudnessType)
{
    using Config = CorvalenFeature::GlobalCorrectionConfig;
    struct Case { int mode; int loudnessType; int source; int measuredType; bool integrated; };
    // Mode 0 measures the selected loudness type as it is, so 7 stays 7. Mode 1 replaces it with
    // one of two integrated types: 0 and 2 become 10, 5 and 11 become 11.
    const Case cases[] = {
        { 0, 0, Config::MEASUREMENT_SOURCE_OUTPUT_AVERAGE, 0, false },
        { 0, 7, Config::MEASUREMENT_SOURCE_OUTPUT_AVERAGE, 7, false },
        { 1, 0, Config::MEASUREMENT_SOURCE_OUTPUT_INTEGRATED, 10, true },
        { 1, 2, Config::MEASUREMENT_SOURCE_OUTPUT_INTEGRATED, 10, true },
        { 1, 5, Config::MEASUREMENT_SOURCE_OUTPUT_INTEGRATED, 11, true },
        { 1, 11, Config::MEASUREMENT_SOURCE_OUTPUT_INTEGRATED, 11, true },
    };
    for (const auto& c : cases)
    {
        CorvalenFeature feature;
        auto v = defaults();
        v.compensationMode = c.mode;
        v.loudnessType = c.loudnessType;
        feature.updateFromValues (v);
        const auto& config = feature.getProcessState().globalCorrectionConfig;
        EXPECT_EQ (config.compensationMode, c.mode);
        EXPECT_EQ (config.measurementSource, c.source);
        EXPECT_EQ (config.measurementLoudnessType, c.measuredType) << "mode " << c.mode << " type " << c.loudnessType;
        EXPECT_EQ (config.accumulatedMeasurementBasis, CorvalenFeature::MEASUREMENT_BASIS_LUFS);
        EXPECT_EQ (config.requiresIntegratedMeasurement, c.integrated);
    }
}

TEST (CorvalenFeature, LearningAppliesTheLiveValue)
{
    CorvalenFeature feature;
    auto v = defaults();
    v.compensationGainDeltaDb = 2.5f;
    v.compensationLearn = true;
    v.compensationMode = 1;
    // The live value has to be in place before the update, because the update copies it into the
    // target configuration. While learning is on it wins over the 2.5 dB parameter.
    feature.getGlobalCorrectionLearnState().liveGainDeltaDb = -0.75f;
    feature.updateFromValues (v);
    EXPECT_EQ (feature.getProcessState().targetConfig.globalCorrectionGainDeltaDb, -0.75f);
    EXPECT_TRUE (feature.getProcessState().globalCorrectionConfig.learnEnabled);
    EXPECT_TRUE (feature.getGlobalCorrectionLearnState().learnEnabled);
    EXPECT_EQ (feature.getGlobalCorrectionLearnState().compensationMode, 1);

    // With learning off, the next update goes back to the parameter value and clears the flag in
    // the learn state as well.
    v.compensationLearn = false;
    feature.updateFromValues (v);
    EXPECT_EQ (feature.getProcessState().targetConfig.globalCorrectionGainDeltaDb, 2.5f);
    EXPECT_FALSE (feature.getGlobalCorrectionLearnState().learnEnabled);
}

TEST (CorvalenFeature, CompensationMeasurement)
{
    struct Case { int mode; int loudnessType; int outputs; std::vector<float> averaged, current; float expected; };
    // The result is target minus measured loudness, limited to +-12 dB. In the first row the mean
    // of -20 and -16 is -18, and -14 - (-18) = 4. The -60 row has a difference of 46, which is cut
    // to 12.
    const Case cases[] = {
        { 0, 0, 2, { -20.0f, -16.0f }, { -1.0f, -1.0f }, 4.0f },      // mean of the running means
        { 0, 0, 2, { -20.0f, -inf }, {}, 6.0f },                       // non-finite channels are left out
        { 1, 0, 2, { -1.0f, -1.0f }, { -15.0f, -17.0f }, 2.0f },      // integrated: current values
        { 0, 5, 4, { -18.0f, -40.0f }, {}, 4.0f },                     // linked: one channel only
        { 0, 0, 0, { -15.0f, -40.0f }, {}, 1.0f },                     // no outputs still reads one
        { 0, 0, 1, { -60.0f }, {}, 12.0f },                            // clamped to +12
        { 0, 0, 1, { 10.0f }, {}, -12.0f },                            // and to -12
    };
    for (const auto& c : cases)
    {
        CorvalenFeature feature;
        auto v = defaults();
        v.compensationMode = c.mode;
        v.loudnessType = c.loudnessType;
        feature.updateFromValues (v);
        FakeMeter meter { c.averaged, c.current, {} };
        EXPECT_FLOAT_EQ (feature.measureCompensationGainDeltaDb (meter, c.outputs), c.expected)
            << "mode " << c.mode << " type " << c.loudnessType;
    }

    CorvalenFeature feature;
    feature.updateFromValues (defaults());
    FakeMeter silent { { -inf, -inf }, {}, {} };
    // With no finite channel there is nothing to average. The -inf reports that and has to bypass
    // the clamp, which would turn it into a plausible -12 dB.
    EXPECT_EQ (feature.measureCompensationGainDeltaDb (silent, 2), -inf);

    auto v = defaults();
    // A target that is not finite gives the same answer, even though the meter has a usable
    // reading of -20.
    v.targetLoudness = -inf;
    feature.updateFromValues (v);
    FakeMeter loud { { -20.0f }, {}, {} };
    EXPECT_EQ (feature.measureCompensationGainDeltaDb (loud, 1), -inf);
}

TEST (CorvalenGuardConfig, ModesAndClamping)
{
    // The expected column is filled by position: two flags, window, both percentiles, suppression.
    // The window therefore stands before the percentiles there, but after them in the inputs.
    struct Case { int mode; float tail, transient, window, suppression; LoudnessGuardConfig expected; };
    // Mode 1 enables the tail guard, 2 the transient guard and 3 both. Modes 0 and 7 enable
    // neither and give neutral numbers: window 0, percentiles 0 and 100, no suppression. With a
    // guard on, both percentiles are clamped to 0..100, even the one not in use: mode 1 turns a
    // transient 150 into 100. They are not ordered against each other, so 90 and 10 pass
    // unchanged.
    const Case cases[] = {
        { 3, 90, 10, 1000, 0, { true, true, 1000, 90, 10, 0 } },
        { 1, -5, 150, 1000, 3, { true, false, 1000, 0, 100, 3 } },
        { 2, 150, -5, -10, -2, { false, true, 0, 100, 0, 0 } },
        { 0, 50, 50, 1000, 3, { false, false, 0, 0, 100, 0 } },
        { 7, 50, 50, 1000, 3, { false, false, 0, 0, 100, 0 } },
    };
    for (const auto& c : cases)
    {
        const auto config = Corvalen::makeGuardConfig (c.mode, c.tail, c.transient, c.window, c.suppression);
        EXPECT_EQ (config.tailEnabled, c.expected.tailEnabled) << "mode " << c.mode;
        EXPECT_EQ (config.transientEnabled, c.expected.transientEnabled) << "mode " << c.mode;
        EXPECT_EQ (config.windowMs, c.expected.windowMs) << "mode " << c.mode;
        EXPECT_EQ (config.tailPercentile, c.expected.tailPercentile) << "mode " << c.mode;
        EXPECT_EQ (config.transientPercentile, c.expected.transientPercentile) << "mode " << c.mode;
        EXPECT_EQ (config.tailSuppressionDb, c.expected.tailSuppressionDb) << "mode " << c.mode;
    }
}

TEST (CorvalenFeature, ProcessStateFromTheParameters)
{
    // The loudness type is not set here, so the checks below ask the parameters for it instead of
    // expecting a fixed number.
    LoudnessParams params;
    params.setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 0.0f, 0);
    params.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false, 0);
    params.setInt (PLUGIN_PARAM_INT_COMPENSATION_MODE, 0, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -14.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 6.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS, -24.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE, 0.0f, 0);
    params.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0, 0);
    params.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0, 0);
    params.setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, -45.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB, 2.0f, 0);

    CorvalenFeature feature;
    feature.updateFromParams (params);
    const auto& state = feature.getProcessState();
    const auto& correction = state.globalCorrectionConfig;
    EXPECT_EQ (correction.compensationMode, CorvalenFeature::COMPENSATION_MODE_AVERAGE);
    EXPECT_EQ (correction.measurementSource, CorvalenFeature::GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_AVERAGE);
    EXPECT_EQ (correction.measurementLoudnessType, params.getLoudnessType());
    EXPECT_EQ (correction.accumulatedMeasurementBasis, CorvalenFeature::MEASUREMENT_BASIS_LUFS);
    EXPECT_FALSE (correction.learnEnabled);
    EXPECT_FALSE (correction.requiresIntegratedMeasurement);
    EXPECT_EQ (state.targetConfig.globalCorrectionGainDeltaDb, 0.0f);
    EXPECT_EQ (state.lowLevelConfig.threshold, -45.0f);
    EXPECT_TRUE (state.guardConfig.tailEnabled && state.guardConfig.transientEnabled);
    EXPECT_EQ (state.guardConfig.tailSuppressionDb, 2.0f);
    EXPECT_EQ (feature.getGlobalCorrectionLearnState().resetCount, 0);

    // The curve on the process state: the quiet source is raised to the band's lower edge, and a
    // fixed correction of 1.5 dB moves the target with it.
    const auto curve = [&feature] (float source)
    {
        float input = 0.0f;
        // The target configuration is fetched on each call, so the same lambda sees the result of
        // the second update below.
        const float gain = Corvalen::computeTargetGainDeltaDb ({}, source, source, 0.0f,
                                                               feature.getProcessState().targetConfig, &input);
        return input + gain;
    };
    EXPECT_NEAR (curve (-30.0f), -20.0f, 0.01f);
    params.setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 1.5f, 0);
    params.setInt (PLUGIN_PARAM_INT_COMPENSATION_MODE, 1, 0);
    feature.updateFromParams (params);
    // Learning is still off, so the fixed correction also applies in compensation mode 1: lower
    // edge -20 plus 1.5.
    EXPECT_NEAR (curve (-30.0f), -18.5f, 0.01f);
    EXPECT_EQ (feature.getProcessState().globalCorrectionConfig.measurementLoudnessType,
               isLinkedLoudnessType (params.getLoudnessType()) ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED);
}
}
