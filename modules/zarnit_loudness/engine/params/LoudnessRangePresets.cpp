/*
 * Applies one range preset entry (a JSON-like juce::var) to the engine's parameters, and works
 * backwards from the current parameters to the list entry that matches them. Both directions read
 * entries through the same small field readers and defaults, so a default changed for one changes
 * what the other recognises. Which fields are present decides how an entry is handled: automatic
 * or manual visual range, SPL, measured percentiles, or a fixed range around a target. The two
 * methods also share manualVisualRange, which applying a visual preset sets or clears and a lookup
 * can set.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include <cmath>

namespace
{
    // Marks "no ceiling given" and is compared exactly, so an entry whose maxDBTP is 6 counts as
    // having none.
    constexpr float noCeiling = 6.0f;

    bool has (const juce::var& entry, const char* field) { return entry.hasProperty (juce::Identifier (field)); }

    // A numeric field; text, a missing field or anything else gives the default.
    double number (const juce::var& entry, const char* field, double fallback)
    {
        const juce::var value = entry.getProperty (juce::Identifier (field), juce::var());
        return value.isDouble() || value.isInt() || value.isInt64() ? (double) value : fallback;
    }

    // Numbers count as true when nonzero; text, even "true", and a missing field read as false.
    bool flag (const juce::var& entry, const char* field)
    {
        const juce::var value = entry.getProperty (juce::Identifier (field), juce::var());
        return value.isBool() || value.isInt() || value.isInt64() || value.isDouble() ? (bool) value : false;
    }

    // A stored infinity or NaN passes number() as a double, so it is replaced here before it can
    // reach a parameter or a comparison.
    double splOf (const juce::var& entry)
    {
        const double spl = number (entry, "spl", 83.0);
        return std::isfinite (spl) ? spl : 83.0;
    }

    // The exact test comes first because two equal infinities subtract to NaN, which would fail
    // the tolerance test.
    bool same (double a, double b) { return a == b || std::abs (a - b) < 0.01; }

    // For these types only the first channel is examined; types 0 to 4 and 10 go through every
    // channel.
    bool isLinkedType (int type) { return ! ((type >= 0 && type <= 4) || type == 10); }
}

// The order of the branches matters: the visual modes and the SPL kinds return early, percentiles
// come next, and only what is left is treated as a fixed range. A void entry changes nothing.
void Loudness::applyRangePreset (const juce::var& entry, int kind)
{
    if (entry.isVoid())
        return;

    if (kind == RANGE_PRESET_VISUAL)
    {
        if (has (entry, "autoGlobal") || has (entry, "autoPerPanel"))
        {
            setRangeAuto (true);
            // Global wins when an entry carries both fields; presence alone counts here, not the
            // value.
            setRangePerPanel (has (entry, "autoPerPanel") && ! has (entry, "autoGlobal"));
            manualVisualRange = false;
            return;
        }
        setRangeAuto (false);
        setRangePerPanel (false);
        // A manual entry only switches the mode and leaves the current minimum and maximum as they
        // are.
        manualVisualRange = has (entry, "manual");
        if (manualVisualRange)
            return;
    }
    if (kind == RANGE_PRESET_REFERENCE_SPL || kind == RANGE_PRESET_TARGET_SPL)
    {
        setFloat (kind == RANGE_PRESET_REFERENCE_SPL ? PLUGIN_PARAM_FLOAT_REFERENCE_SPL : PLUGIN_PARAM_FLOAT_TARGET_SPL,
                  (float) splOf (entry));
        return;
    }

    if (has (entry, "sourceMaxPercentile"))
    {
        const float minimum = (float) number (entry, "sourceMinPercentile", 0.0);
        const float maximum = (float) number (entry, "sourceMaxPercentile", 1.0);
        // Entries hold fractions and the parameters hold percent, so 0.95 is stored as 95, while
        // widenSourceRange below still gets the fraction.
        setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, maximum * 100.0f);
        setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, minimum * 100.0f);
        const int type = getLoudnessType();
        const std::scoped_lock lock (timelineLock);
        const int channels = isLinkedType (type) ? std::min (timeline.getChannelCount (type), 1) : timeline.getChannelCount (type);
        for (int ch = 0; ch < channels; ++ch)
        {
            // Starts as an inverted, empty range, so that widening can move both ends.
            float low = 0.0f, high = -70.0f;
            widenSourceRange (low, high, minimum, maximum, type, ch);
            if (ch < (int) measuredRanges.size())
            {
                setTypeRangeMin (measuredRanges, low, type, ch);
                setTypeRangeMax (measuredRanges, high, type, ch);
            }
        }
        return;
    }

    const bool hasTarget = has (entry, "targetLUFS");
    const float target = (float) number (entry, "targetLUFS", -17.0);
    const float range = (float) number (entry, "rangeLUFS", 4.5);
    // Without targetLUFS the range is the full -70 to 0, which the last test of
    // findRangePresetIndex recognises. With targetLUFS -23 and rangeLUFS 1 it becomes -24 to -22.
    float low = -70.0f, high = 0.0f, ceiling = noCeiling;
    if (hasTarget)
    {
        low = target - range;
        high = target + range;
        if (has (entry, "maxDBTP"))
            ceiling = (float) number (entry, "maxDBTP", -1.0);
    }
    if (kind == RANGE_PRESET_SOURCE)
    {
        setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, low);
        setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, high);
    }
    else if (kind == RANGE_PRESET_TARGET)
    {
        // An entry without targetLUFS writes nothing for this kind, since its ceiling is not read
        // either.
        if (hasTarget)
            setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, target);
        if (ceiling != noCeiling)
        {
            setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, ceiling);
            setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, ceiling);
            setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 3.0f);
        }
    }
    else if (kind == RANGE_PRESET_VISUAL)
    {
        setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, low);
        setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, high);
    }
}

// Returns the position of the first match plus one, so 0 means that no entry matches or the kind
// is unknown.
int Loudness::findRangePresetIndex (int kind)
{
    const auto forEachEntry = [&] (auto&& matches)
    {
        // The loop has no other bound: the list must end in a void entry.
        for (int index = 0;; ++index)
        {
            const juce::var entry = getListEntry (kind, index);
            if (entry.isVoid())
                return 0;
            if (matches (entry))
                return index + 1;
        }
    };

    if (kind == RANGE_PRESET_REFERENCE_SPL || kind == RANGE_PRESET_TARGET_SPL)
    {
        const float current = getFloat (kind == RANGE_PRESET_REFERENCE_SPL ? PLUGIN_PARAM_FLOAT_REFERENCE_SPL
                                                                          : PLUGIN_PARAM_FLOAT_TARGET_SPL);
        return forEachEntry ([&] (const juce::var& entry) { return same (splOf (entry), current); });
    }
    if (kind < RANGE_PRESET_SOURCE || kind > RANGE_PRESET_VISUAL)
        return 0;

    const int type = getLoudnessType();
    const bool dbfs = isDbfsLoudnessType (type);
    const float sourceLow = getFloat (dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    const float sourceHigh = getFloat (dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS);
    float low = sourceLow, high = sourceHigh, ceiling = noCeiling;
    bool automatic = false, perPanel = false;
    if (kind == RANGE_PRESET_TARGET)
    {
        const float target = getTargetLoudness();
        const float tolerance = getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
        low = target - tolerance;
        high = target + tolerance;
        // The ceiling takes part in the match only in limiter modes 1 and 2.
        const int limiterMode = getInt (PLUGIN_PARAM_INT_LIMITER_MODE);
        if (limiterMode == 1 || limiterMode == 2)
            ceiling = getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    }
    else if (kind == RANGE_PRESET_VISUAL)
    {
        low = getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN);
        high = getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX);
        automatic = getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO);
        perPanel = getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    }

    return forEachEntry ([&] (const juce::var& entry)
    {
        if (automatic)
            return perPanel ? flag (entry, "autoPerPanel") : flag (entry, "autoGlobal");
        if (manualVisualRange)
            return flag (entry, "manual");
        if (has (entry, "sourceMaxPercentile"))
        {
            const float minimum = (float) number (entry, "sourceMinPercentile", 0.0);
            const float maximum = (float) number (entry, "sourceMaxPercentile", 1.0);
            const int channels = isLinkedType (type) ? std::min (getMeterChannelCount (type), 1) : getMeterChannelCount (type);
            for (int ch = 0; ch < channels; ++ch)
            {
                float rangeLow = 0.0f, rangeHigh = -70.0f;
                widenSourceRange (rangeLow, rangeHigh, minimum, maximum, type, ch);
                if (same (rangeLow, sourceLow) && same (rangeHigh, sourceHigh))
                    return true;
            }
            return false;
        }
        // Comparing midpoints cancels the width: target -14 with tolerance 2 gives -16 and -12,
        // hence -14 again. When a ceiling is in play, an entry without maxDBTP cannot match.
        if (has (entry, "targetLUFS"))
            return same ((low + high) * 0.5f, number (entry, "targetLUFS", -17.0))
                   && (ceiling == noCeiling || (has (entry, "maxDBTP") && same (ceiling, number (entry, "maxDBTP", -1.0))));
        if (flag (entry, "autoGlobal") || flag (entry, "autoPerPanel"))
            return false;
        if (flag (entry, "manual"))
        {
            // The lookup changes state here: later calls match manual entries only, until a visual
            // preset is applied or the range turns automatic.
            manualVisualRange = true;
            return true;
        }
        return low == -70.0f && high == 0.0f;
    });
}
