#pragma once

#include "zarnit_loudness/engine/leveler/LoudnessGainKernel.h"
#include "zarnit_loudness/engine/leveler/LoudnessRangeLearning.h"

#include <cstdint>

// The parameter values the sub-blocks of one host block read, and what follows from them
// (sample counts of times, block counts of windows, the leveler's ballistics), taken once when
// the block starts: the sub-blocks then read plain values instead of the store's getters, and
// the derivations run once per host block instead of once per sub-block and channel. A change
// made on another thread meanwhile takes effect with the next host block. Nothing here is a
// value the pipeline itself writes during a block (learned ranges and corrections are read
// where they live).
struct LoudnessBlockSettings
{
    int blockSize = 0;
    double sampleRate = 0.0;
    int loudnessType = 0;

    int lookaheadMode = 0;
    // Look-ahead blocks of the current type's (shortened) window and of the fast guard window.
    int lookaheadBlocks = 0;
    float fastGuardWindowMs = 0.0f;
    int guardLookaheadBlocks = 0;
    // Low-latency timing: the trend's window (seconds' worth, ms) and its virtual look-ahead.
    float loudnessWindowMs = 0.0f;
    int virtualLookaheadBlocks = 0;
    int virtualGuardLookaheadBlocks = 0;
    bool lowLatency = false;

    bool vibeCheck = false;
    float wet = 1.0f; // dry/wet as a fraction
    float outputGainDb = 0.0f;
    int sidechainMode = 0;
    float rangeLow = 0.0f, rangeHigh = 0.0f;
    int limiterMode = 0;
    int limiterLookaheadSamples = 0;
    float limiterCeiling = 0.0f, limiterThreshold = 0.0f;
    int ballisticsType = 0;
    float ditherStep = 0.0f;
    int responseMode = 0;
    int lowLevelType = 0;

    // The ballistics every channel starts from; with the response mode's automatic timing
    // (outside the vibe check) the attack and release of the automatic pair instead.
    LoudnessBallistics baseBallistics;
    bool automaticTiming = false;
    float automaticAttackSamples = 0.0f, automaticReleaseSamples = 0.0f;

    // The low-level gate's timing sides.
    int gateReleaseMode = 0, gateAttackMode = 0;
    float lowLevelThreshold = 0.0f;
    float gateReleaseMs = 0.0f, gateReleaseHoldMs = 0.0f, gateAttackMs = 0.0f, gateAttackHoldMs = 0.0f;

    // Learning after the channels.
    int toleranceMode = 0;
    bool learnSource = false, learnTarget = false, compensationLearn = false;
    LoudnessLearnTiming learnTiming;
};
