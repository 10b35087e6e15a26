#pragma once

#include "zarnit_loudness/engine/analysis/LoudnessStatistics.h"

class LoudnessHistograms;

// How fast learned ranges may move, and how much history they need before they move at all.
struct LoudnessLearnTiming
{
    int blockSize = 0;            // samples per block
    double sampleRate = 0.0;      // Hz
    int attackSamples = 0;        // a range falls by at most blockSize / attackSamples of the way per block
    int releaseSamples = 0;       // and rises by at most blockSize / releaseSamples
    int historyLengthSamples = 0; // length of the learn history
};

// Range learning from the learn histograms (NORMAL values of one loudness type). Runs under the
// context lock with the history lock held; does not allocate unless the statistics grow.
namespace Corvalen
{
    // value moved towards target: up by at most blockSize / releaseSamples of the distance, down
    // by at most blockSize / attackSamples; unchanged within 0.001, the target itself when value
    // is not finite.
    float approachLearnedValue (float value, float target, const LoudnessLearnTiming& timing);

    // Blocks of history worth 0.4 s.
    double getLearnBlocksNeeded (const LoudnessLearnTiming& timing);

    // Ends of channel 0's learned display range (gated mean -/+ half the 10..95 % span), once
    // the histogram holds 0.4 s of blocks and both are finite. False otherwise.
    bool getLearnedDisplaySpan (const LoudnessHistograms& histograms, int loudnessType,
                                const LoudnessLearnTiming& timing, float& lower, float& upper);

    // Moves each channel's learned range and the all-channel range towards what the histograms
    // hold (sizing the statistics to the histograms' channel count first).
    void learnToleranceRanges (const LoudnessHistograms& histograms, int loudnessType,
                               const LoudnessLearnTiming& timing, LoudnessStatistics& statistics);
}
