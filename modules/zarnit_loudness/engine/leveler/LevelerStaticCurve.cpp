/*
 * Evaluates the leveler curve for a steady signal: one loudness serves as detector and main, with
 * 0 dB applied gain, and the resulting delta is added to it.
 */
#include "zarnit_loudness/engine/leveler/LevelerStaticCurve.h"

#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"

#include <cmath>

float LevelerStaticCurve::compressLoudness (float inputLoudness) const
{
    float levelled = inputLoudness;
    const float gain = Corvalen::computeTargetGainDeltaDb (learned, inputLoudness, inputLoudness, 0.0f, config, &levelled);
    return std::isfinite (levelled) ? levelled + gain : levelled;
}
