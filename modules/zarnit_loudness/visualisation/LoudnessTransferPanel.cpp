#include "zarnit_loudness/visualisation/LoudnessTransferPanel.h"

#include "zarnit_loudness/visualisation/LoudnessVisualizationTexts.h"

#include <cmath>

juce::String transferFunctionReadOut (float input, float output, const juce::String& unit)
{
    return "transfer function: " + formatBounded ("%.2f", (double) input) + unit + " => "
           + formatBounded ("%.2f", (double) output) + unit;
}

void computeTransferCurve (const LevelerStaticCurve& curve, float lo, float hi, int buckets, float outputGainDb,
                           TransferFunctionCurve& into)
{
    into.rows.clear();
    into.inputs.clear();
    into.outputs.clear();
    if (buckets <= 0 || ! (hi > lo) || ! std::isfinite (hi - lo))
        return;
    const auto n = (size_t) buckets;
    into.rows.resize (n * 4);
    into.inputs.resize (n);
    into.outputs.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        const float input = lo + (float) i * (hi - lo) / (float) buckets;
        const float output = curve.compressLoudness (input) + outputGainDb;
        // A bar from the bottom of the panel; an output that is not finite leaves a gap.
        const bool finite = std::isfinite (output);
        float* row = into.rows.data() + i * 4;
        row[0] = (float) i;
        row[1] = finite ? (output - lo) / (hi - lo) : -100.0f;
        row[2] = finite ? 0.0f : -100.0f;
        row[3] = 1.0f;
        into.inputs[i] = input;
        into.outputs[i] = output;
    }
}
