#pragma once

#include "zarnit_loudness/engine/leveler/CorvalenFeature.h"

#include <cstdint>

// Compensation learning: while it runs, the global correction gain follows the difference
// between the target and the measured output loudness; when it stops, the learned value becomes
// the stored compensation gain. The caller clears every channel's scheduled target after each
// of these operations (and after a step that returns true). Context lock held; no allocation.
namespace Corvalen
{
    // Learning switched on: live and applied gains 0, one more learning start.
    void startCompensationLearn (CorvalenFeature::GlobalCorrectionLearnState& state, int32_t compensationMode);

    // Learning switched off. `storedGainDb` is the stored compensation gain; when the live value
    // moved 0.01 dB or more away from it, it is replaced by the live value and true is returned
    // (the caller then writes it to the parameter). The applied gain becomes the stored one.
    bool stopCompensationLearn (CorvalenFeature::GlobalCorrectionLearnState& state, int32_t compensationMode,
                                float& storedGainDb);

    // The compensation mode changed; while learning, the learning starts over.
    void changeCompensationMode (CorvalenFeature::GlobalCorrectionLearnState& state, int32_t compensationMode,
                                 bool learning);

    // One block of learning with the measured compensation gain (dB, -infinity for none). Takes
    // it when it is finite and 0.01 dB or more away from the correction in force; returns
    // whether it did. Nothing while the learn state is not enabled.
    bool stepCompensationLearn (CorvalenFeature::GlobalCorrectionLearnState& state,
                                CorvalenFeature::ProcessState& processState, float measuredGainDb);
}
