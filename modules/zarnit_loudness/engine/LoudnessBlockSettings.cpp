/*
 * Fills one LoudnessBlockSettings from the parameter getters, so a host block works from a single
 * set of plain values. Derived fields build on fields set just before them: windows in ms come
 * first, then the block counts taken from them, and the sample rate precedes every ms-to-sample
 * conversion. The method is const and returns the struct by value, so it leaves no state behind in
 * the engine.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "zarnit_loudness/engine/leveler/LoudnessLevelerTiming.h"

#include <algorithm>
#include <cmath>

// Each value is derived exactly as the sub-blocks derived it from the parameters before.
LoudnessBlockSettings Loudness::readBlockSettings() const
{
    LoudnessBlockSettings s;
    s.blockSize = getBlocksize();
    s.sampleRate = getSampleRate();
    s.loudnessType = getLoudnessType();

    s.lookaheadMode = getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE);
    // This count comes from the LOUDNESS_TYPE_ANY window, whereas loudnessWindowMs below is the
    // window of the selected loudness type; the two need not agree.
    s.lookaheadBlocks = getLookaheadBlocks (getLoudnessWindowMs (LOUDNESS_TYPE_ANY, true));
    s.fastGuardWindowMs = getLevelerFastGuardWindowMs();
    // Needs fastGuardWindowMs from the line above; virtualGuardLookaheadBlocks reuses the same
    // value.
    s.guardLookaheadBlocks = getLookaheadBlocks (s.fastGuardWindowMs);
    s.loudnessWindowMs = getLoudnessWindowMs (s.loudnessType, true);
    s.virtualLookaheadBlocks = getVirtualLookaheadBlocks (s.loudnessWindowMs);
    s.virtualGuardLookaheadBlocks = getVirtualLookaheadBlocks (s.fastGuardWindowMs);
    s.lowLatency = getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY);

    s.vibeCheck = getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK);
    // The parameter is a percentage: 50 becomes 0.5.
    s.wet = getFloat (PLUGIN_PARAM_FLOAT_DRY_WET) * 0.01f;
    s.outputGainDb = getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN);
    s.sidechainMode = getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE);
    s.rangeLow = getFloat (PLUGIN_PARAM_FLOAT_MAX_RANGE_NEGATIVE);
    s.rangeHigh = getFloat (PLUGIN_PARAM_FLOAT_MAX_RANGE_POSITIVE);
    s.limiterMode = getInt (PLUGIN_PARAM_INT_LIMITER_MODE);
    // Rounded up so the look-ahead is not shorter than asked: 1.5 ms at 44100 Hz is 66.15 samples
    // and becomes 67.
    s.limiterLookaheadSamples = (int) std::ceil (s.sampleRate / 1000.0 * getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS));
    s.limiterCeiling = getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    s.limiterThreshold = getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    s.ballisticsType = getInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE);
    s.ditherStep = getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH) * 0.25f;
    s.responseMode = getInt (PLUGIN_PARAM_INT_RESPONSE_MODE);
    s.lowLevelType = getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE);

    auto& b = s.baseBallistics;
    b.ballisticsType = s.ballisticsType;
    b.rateMode = getInt (PLUGIN_PARAM_INT_RATE_MODE);
    b.attackSamples = (float) getAttackSamples();
    b.releaseSamples = (float) getReleaseSamples();
    b.attackHoldSamples = getAttackHoldSamples();
    // A negative hold is raised to 0 here; the attack hold above is passed on as it comes.
    b.releaseHoldSamples = std::max (getReleaseHoldSamples(), 0);
    b.attackRate = getFloat (PLUGIN_PARAM_FLOAT_ATTACK_RATE);
    b.releaseRate = getFloat (PLUGIN_PARAM_FLOAT_RELEASE_RATE);
    b.sampleRate = (float) s.sampleRate;
    // Automatic timing needs response mode 0 and a positive rate. Otherwise the automatic pair
    // keeps its zero defaults, so check this flag before reading it.
    s.automaticTiming = s.responseMode == 0 && s.sampleRate > 0.0;
    if (s.automaticTiming)
    {
        float attackMs = 0.0f, releaseMs = 0.0f;
        Corvalen::getAutoTiming (s.loudnessWindowMs, attackMs, releaseMs);
        // Milliseconds to samples, left fractional: 10 ms at 48000 Hz gives 480.
        s.automaticAttackSamples = (float) (attackMs * 0.001 * s.sampleRate);
        s.automaticReleaseSamples = (float) (releaseMs * 0.001 * s.sampleRate);
    }

    s.gateReleaseMode = getInt (PLUGIN_PARAM_INT_GATE_RELEASE_MODE);
    s.gateAttackMode = getInt (PLUGIN_PARAM_INT_GATE_ATTACK_MODE);
    s.lowLevelThreshold = getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD);
    s.gateReleaseMs = getFloat (PLUGIN_PARAM_FLOAT_GATE_RELEASE_MS);
    s.gateReleaseHoldMs = getFloat (PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS);
    s.gateAttackMs = getFloat (PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS);
    s.gateAttackHoldMs = getFloat (PLUGIN_PARAM_FLOAT_GATE_ATTACK_HOLD_MS);

    s.toleranceMode = getInt (PLUGIN_PARAM_INT_TOLERANCE_MODE);
    s.learnSource = getBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE);
    s.learnTarget = getBool (PLUGIN_PARAM_BOOL_LEARN_TARGET);
    s.compensationLearn = getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN);
    // Positional initialization: the order must follow the members of LoudnessLearnTiming.
    // LoudnessContext::updateLearning fills it in the same order.
    s.learnTiming = { s.blockSize, getSampleRate(), getAttackSamples(), getReleaseSamples(), getHistoryLengthSamples() };
    return s;
}
