/*
 * Turns the gain computer's delta into a target loudness for one loudness type and channel, and
 * into the jump that would bring the detector loudness onto that target.
 */
#include "zarnit_loudness/engine/leveler/CorvalenLevelerTarget.h"

namespace Corvalen
{
LevelerTargetStep computeLevelerTarget (const LevelerLearnedRange& learned, const LevelerTargetConfig& config,
                                        float detectorLoudness, float mainLoudness, float currentGain, bool bypassed)
{
    LevelerTargetStep step;
    step.gainDeltaDb = computeTargetGainDeltaDb (learned, detectorLoudness, mainLoudness, currentGain, config,
                                                 &step.inputLoudness);
    step.targetLoudness = std::isfinite (step.inputLoudness) ? step.inputLoudness + step.gainDeltaDb
                                                             : step.inputLoudness;
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    // Comparisons with NaN are false, so a NaN loudness is invalid just as -infinity is.
    step.valid = step.targetLoudness > minusInfinity && detectorLoudness > minusInfinity;
    // Measured from the detector, not from the input: input -28, detector -30 and delta +5 give
    // target -23 and jump +7.
    step.jumpDeltaDb = step.valid && ! bypassed ? step.targetLoudness - detectorLoudness : 0.0f;
    return step;
}
}
