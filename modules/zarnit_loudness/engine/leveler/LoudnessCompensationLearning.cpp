/*
 * Runs the life of a learned compensation gain: a start zeroes the learn state, each step copies a
 * new measurement into the state and the process configuration, and a stop settles on the stored
 * gain. One 0.01 dB threshold decides both whether a step is taken and whether a stop commits.
 */
#include "zarnit_loudness/engine/leveler/LoudnessCompensationLearning.h"

#include <cmath>

namespace
{
    constexpr float learnStepDb = 0.01f;

    // True also when either side is NaN, so that a broken value is never kept silently.
    bool movedApart (float a, float b) noexcept
    {
        return ! (std::abs (a - b) < learnStepDb);
    }
}

namespace Corvalen
{
void startCompensationLearn (CorvalenFeature::GlobalCorrectionLearnState& state, int32_t compensationMode)
{
    state.liveGainDeltaDb = 0.0f;
    state.appliedGainDeltaDb = 0.0f;
    state.learnEnabled = true;
    state.compensationMode = compensationMode;
    state.resetCount = state.resetCount + 1;
}

bool stopCompensationLearn (CorvalenFeature::GlobalCorrectionLearnState& state, int32_t compensationMode,
                            float& storedGainDb)
{
    // The finite test is needed as well, since movedApart is also true for infinite or NaN values
    // and would let them into the stored gain.
    const bool commit = std::isfinite (state.liveGainDeltaDb) && movedApart (state.liveGainDeltaDb, storedGainDb);
    if (commit)
        storedGainDb = state.liveGainDeltaDb;
    // Runs after the commit, so the applied gain equals the stored one whether or not it was just
    // replaced.
    state.appliedGainDeltaDb = storedGainDb;
    state.learnEnabled = false;
    state.compensationMode = compensationMode;
    return commit;
}

void changeCompensationMode (CorvalenFeature::GlobalCorrectionLearnState& state, int32_t compensationMode,
                             bool learning)
{
    if (learning)
    {
        startCompensationLearn (state, compensationMode);
        return;
    }
    // Outside learning, the live and applied gains and the reset count are kept.
    state.learnEnabled = false;
    state.compensationMode = compensationMode;
}

bool stepCompensationLearn (CorvalenFeature::GlobalCorrectionLearnState& state,
                            CorvalenFeature::ProcessState& processState, float measuredGainDb)
{
    auto& correction = processState.globalCorrectionConfig;
    // Compared with the last accepted gain, so slow drift is not lost: with 1.000 in force, 1.005
    // is skipped but a later 1.012 is taken.
    if (! state.learnEnabled || ! std::isfinite (measuredGainDb) || ! movedApart (measuredGainDb, correction.gainDeltaDb))
        return false;
    state.liveGainDeltaDb = measuredGainDb;
    state.appliedGainDeltaDb = measuredGainDb;
    correction.gainDeltaDb = measuredGainDb;
    // The curve reads its correction from the target configuration, so this copy must change
    // together with the one above.
    processState.targetConfig.globalCorrectionGainDeltaDb = measuredGainDb;
    return true;
}
}
