/*
 * Translates one set of parameter values into the configurations held in processState, and mirrors
 * the compensation mode and learn flag into learnState. The channel count is derived from the
 * loudness type stored there, so it reflects the latest update.
 */
#include "zarnit_loudness/engine/CorvalenFeature.h"

void CorvalenFeature::updateFromValues (const ParameterValues& v)
{
    LevelerTargetConfig& target = processState.targetConfig;
    target.sidechainMode = v.sidechainMode;
    target.primary = { v.toleranceMode, v.targetLoudness, v.targetTolerance };
    target.secondary = { v.toleranceMode, v.secondaryLoudness, v.secondaryTolerance };
    target.sidechainThreshold = v.sidechainThreshold;
    target.sidechainKnee = v.sidechainKnee;

    processState.lowLevelConfig = { v.lowLevelType, v.lowLevelThreshold, v.lowLevelKnee };
    processState.guardConfig = Corvalen::makeGuardConfig (v.guardMode, v.tailPercentile, v.transientPercentile,
                                                          v.guardWindowMs, v.tailSuppressionDb);

    GlobalCorrectionConfig& correction = processState.globalCorrectionConfig;
    const bool integrated = v.compensationMode == COMPENSATION_MODE_INTEGRATED;
    correction.compensationMode = v.compensationMode;
    correction.measurementSource = integrated ? GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_INTEGRATED
                                              : GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_AVERAGE;
    // Integrated mode replaces the chosen loudness type with an integrated one but keeps whether
    // it was linked; other modes measure the chosen type itself.
    const int integratedType = isLinkedLoudnessType (v.loudnessType) ? LOUDNESS_TYPE_INTEGRATED_LINKED
                                                                      : LOUDNESS_TYPE_INTEGRATED;
    correction.measurementLoudnessType = integrated ? integratedType : v.loudnessType;
    correction.accumulatedMeasurementBasis = MEASUREMENT_BASIS_LUFS;
    correction.learnEnabled = v.compensationLearn;
    correction.requiresIntegratedMeasurement = integrated;
    // While learning, the live delta replaces the parameter: with 1.5 dB live and 0 dB set, 1.5 dB
    // applies. The target config gets the same number, so both stay in step.
    correction.gainDeltaDb = v.compensationLearn ? learnState.liveGainDeltaDb : v.compensationGainDeltaDb;
    target.globalCorrectionGainDeltaDb = correction.gainDeltaDb;

    learnState.compensationMode = v.compensationMode;
    learnState.learnEnabled = v.compensationLearn;
}

int CorvalenFeature::getCompensationChannelCount (int outputChannelCount) const noexcept
{
    // A linked measurement needs a single compensation value for all channels; otherwise there is
    // one per output channel, and at least one even for a count of 0.
    if (isLinkedLoudnessType (processState.globalCorrectionConfig.measurementLoudnessType))
        return 1;
    return std::max (outputChannelCount, 1);
}
