/*
 * Turns the plugin's parameters into the configuration the leveler works from. Values are first
 * read into a plain ParameterValues, then spread over the target, low-level, guard and correction
 * parts of the process state, so the second step can also run on values from elsewhere. The learn
 * state feeds back into this: while learning is on, its live correction replaces the parameter's.
 * A refresh therefore has to precede code that reads the process state.
 */
#include "zarnit_loudness/engine/leveler/CorvalenFeature.h"

#include "zarnit_loudness/engine/params/LoudnessParams.h"

void CorvalenFeature::updateFromValues (const ParameterValues& v)
{
    // Built first because the correction gain further down is taken from it. The live value is
    // loaded just once, so both copies agree even if learning changes it during the refresh.
    processState.targetConfig = makeTargetConfig (v);

    processState.lowLevelConfig = { v.lowLevelType, v.lowLevelThreshold, v.lowLevelKnee };
    processState.guardConfig = Corvalen::makeGuardConfig (v.guardMode, v.tailPercentile, v.transientPercentile,
                                                          v.guardWindowMs, v.tailSuppressionDb);

    GlobalCorrectionConfig& correction = processState.globalCorrectionConfig;
    // Any mode other than integrated is handled as average.
    const bool integrated = v.compensationMode == COMPENSATION_MODE_INTEGRATED;
    correction.compensationMode = v.compensationMode;
    correction.measurementSource = integrated ? GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_INTEGRATED
                                              : GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_AVERAGE;
    const int integratedType = isLinkedLoudnessType (v.loudnessType) ? LOUDNESS_TYPE_INTEGRATED_LINKED
                                                                      : LOUDNESS_TYPE_INTEGRATED;
    // Integrated mode replaces the current loudness type by an integrated one but keeps its
    // linking: a linked type reads the linked integrated value. Average mode measures the current
    // type itself.
    correction.measurementLoudnessType = integrated ? integratedType : v.loudnessType;
    correction.accumulatedMeasurementBasis = MEASUREMENT_BASIS_LUFS;
    correction.learnEnabled = v.compensationLearn;
    correction.requiresIntegratedMeasurement = integrated;
    correction.gainDeltaDb = processState.targetConfig.globalCorrectionGainDeltaDb;

    // Published for code that uses the learn state directly. The learned gain in it is not touched
    // here, so a refresh does not lose it.
    learnState.compensationMode = v.compensationMode;
    learnState.learnEnabled = v.compensationLearn;
}

LevelerTargetConfig CorvalenFeature::makeTargetConfig (const ParameterValues& v) const
{
    LevelerTargetConfig target;
    target.sidechainMode = v.sidechainMode;
    // Both bands share one tolerance mode; only loudness and tolerance differ between them.
    target.primary = { v.toleranceMode, v.targetLoudness, v.targetTolerance };
    target.secondary = { v.toleranceMode, v.secondaryLoudness, v.secondaryTolerance };
    target.sidechainThreshold = v.sidechainThreshold;
    target.sidechainKnee = v.sidechainKnee;
    // The choice follows the flag in the values passed in, not the learn state's copy, which may
    // still hold the previous refresh's setting.
    target.globalCorrectionGainDeltaDb = v.compensationLearn ? learnState.liveGainDeltaDb.load() : v.compensationGainDeltaDb;
    return target;
}

int CorvalenFeature::getCompensationChannelCount (int outputChannelCount) const noexcept
{
    // Uses the measurement type stored by the last refresh, so the answer can change with the
    // parameters. Six outputs give 1 for a linked type and 6 otherwise; an output count of 0 gives
    // 1.
    if (isLinkedLoudnessType (processState.globalCorrectionConfig.measurementLoudnessType))
        return 1;
    return std::max (outputChannelCount, 1);
}

CorvalenFeature::ParameterValues CorvalenFeature::readParameterValues (const LoudnessParams& params)
{
    ParameterValues v;
    v.sidechainMode = params.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE);
    v.toleranceMode = params.getInt (PLUGIN_PARAM_INT_TOLERANCE_MODE);
    v.targetLoudness = params.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    v.targetTolerance = params.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    v.secondaryLoudness = params.getFloat (PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS);
    v.secondaryTolerance = params.getFloat (PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE);
    v.sidechainThreshold = params.getFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD);
    v.sidechainKnee = params.getFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE);
    v.lowLevelType = params.getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE);
    v.lowLevelThreshold = params.getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD);
    v.lowLevelKnee = params.getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE);
    v.guardMode = params.getInt (PLUGIN_PARAM_INT_GUARD_MODE);
    v.tailPercentile = params.getFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE);
    v.transientPercentile = params.getFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE);
    v.guardWindowMs = params.getFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS);
    v.tailSuppressionDb = params.getFloat (PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB);
    v.compensationMode = params.getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE);
    v.compensationLearn = params.getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN);
    v.compensationGainDeltaDb = params.getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
    // Comes from the engine's own accessor rather than an indexed parameter, and decides which
    // type the correction measures.
    v.loudnessType = params.getLoudnessType();
    return v;
}

void CorvalenFeature::updateFromParams (const LoudnessParams& params)
{
    updateFromValues (readParameterValues (params));
}
