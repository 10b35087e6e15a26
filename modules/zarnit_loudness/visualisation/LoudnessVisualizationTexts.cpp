/*
 * Picks the text that applies from mode numbers and parameter indices, then formats its figures
 * through a fixed stack buffer. The builders depend on their arguments alone, so calls need no
 * particular order. Where nothing applies, the result is an empty string or list.
 */
#include "zarnit_loudness/visualisation/LoudnessVisualizationTexts.h"

#include <cstdio>

namespace
{
    const char* monitorModeName (int mode)
    {
        switch (mode)
        {
            case 1: return "Detector (Post Mix)";
            case 2: return "Pre-EQ";
            case 3: return "Post-EQ";
            case 4: return "Delta (Wet - Dry)";
            default: return "Monitor Off";
        }
    }

    bool inList (int index, std::initializer_list<int> list)
    {
        return std::find (list.begin(), list.end(), index) != list.end();
    }
}

juce::String formatBounded (const char* format, double value)
{
    // Output beyond 255 bytes is cut to leave room for the terminator. The format must consume
    // exactly one double, since variadic arguments are not converted to match it.
    char text[256];
    std::snprintf (text, sizeof (text), format, value);
    return juce::String::fromUTF8 (text);
}

juce::String formatBounded (const char* format, double first, double second)
{
    char text[256];
    std::snprintf (text, sizeof (text), format, first, second);
    return juce::String::fromUTF8 (text);
}

juce::StringArray makeStatusLines (const LoudnessStatusInputs& in)
{
    juce::StringArray lines;
    if (in.outputType == 1 || in.bypass)
        lines.add ("bypassed");
    if (in.outputType == 2)
        lines.add ("delta");
    if (in.vibeCheck)
        lines.add (in.vibeCheckPhase < 0.0f ? "vibe check: attack phase" : "vibe check: release phase");
    // The sidechain suffix is part of the monitor line, so sidechain modes 1 to 5 add nothing
    // while the monitor mode is 0.
    if (in.detectorEqMonitorMode != 0)
        lines.add (juce::String ("detector EQ: ") + monitorModeName (in.detectorEqMonitorMode)
                   + (in.sidechainMode >= 1 && in.sidechainMode <= 5 ? " (sidechain)" : ""));
    return lines;
}

juce::String makeParameterStatisticsLine (const LoudnessParameterStatisticsInputs& in)
{
    const int i = in.contextIndex;
    if (inList (i, { 29, 30, 33, 34, 98, 99 }))
    {
        // The average is the midpoint of the two bounds: -20 and -10 give avg -15.00 and rng
        // 10.00.
        const float lo = in.dbfsKind ? in.sourceMinDbfs : in.sourceMinLufs, hi = in.dbfsKind ? in.sourceMaxDbfs : in.sourceMaxLufs;
        return formatBounded ("source [avg: %.02f, rng: %.02f]\n", (lo + hi) / 2.0, hi - lo);
    }
    // The target's own two parameters (149, 150) show the target line too.
    if (inList (i, { 31, 32, 35, 36, 107, 108, 109, 110, 149, 150 }))
        return formatBounded ("target [avg: %.02f, rng: %.02f]\n", in.targetLoudness, 2.0 * in.targetTolerance);
    if (i == 85 || i == 86)
        return formatBounded ("threshold [%.02f]\n", in.dbfsKind ? in.thresholdDbfs : in.thresholdLufs);
    return {};
}

juce::String makeBufferLine (double total, double used, double sampleRate)
{
    const auto minimum = (double) (int64_t) (0.4 * sampleRate);
    // At a rate of 0 the minimum is 0 and an empty buffer would pass the other two tests, so the
    // zero test prevents 0 / 0.
    if (total == 0.0 || used < minimum || total - used < minimum)
        return {};
    return formatBounded ("buffer %.2f%% ...\n", used / total * 100.0);
}
