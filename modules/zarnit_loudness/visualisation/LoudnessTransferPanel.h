#pragma once

#include "zarnit_loudness/engine/leveler/LevelerStaticCurve.h"

#include <juce_core/juce_core.h>

#include <vector>

// The transfer-function side panel's data: for input loudness values spread over the shared
// axis range, the loudness the leveler's static curve puts out (plus the output gain), one
// raster row of bars from the panel's bottom, and the bucket read-outs.

// "transfer function: <input><unit> => <output><unit>", both with two decimals.
juce::String transferFunctionReadOut (float input, float output, const juce::String& unit);

struct TransferFunctionCurve
{
    std::vector<float> rows;              // (index, top, 0, 1) per bucket; a gap where the output is not finite
    std::vector<float> inputs, outputs;   // per bucket
};

// Bucket i takes the input lo + i x (hi - lo) / buckets; its bar reaches (output - lo) / (hi - lo).
// Nothing for no buckets or an empty range.
void computeTransferCurve (const LevelerStaticCurve& curve, float lo, float hi, int buckets, float outputGainDb,
                           TransferFunctionCurve& into);
