/*
 * Turns the index of an int parameter into the texts of its choice list, with a placeholder and a
 * highlight flag where the list has them. One switch picks the list, and small helpers build it:
 * fixed() from literals written here, named() by asking a naming function for each value in turn.
 * Both put an optional prefix before each choice, and both leave the placeholder without it. The
 * order of the texts matters, because a choice is known by its position; several lists below are
 * variants that differ only in where a text stands.
 */
#include "zarnit_common/params/PluginParameterChoices.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterNames.h"

#include <initializer_list>

namespace
{
ParameterDefinitionRecord fixed (std::initializer_list<const char*> texts, const char* placeholder = "", const char* prefix = "")
{
    ParameterDefinitionRecord record;
    // The literals are decoded as UTF-8 explicitly, because JUCE's plain const char* constructor
    // expects ASCII and at least one text here has a character beyond it. With the prefix "Linear
    // rate: ", the text "Peak" becomes "Linear rate: Peak".
    for (const auto* text : texts)
        record.choices.add (juce::String::fromUTF8 (prefix) + juce::String::fromUTF8 (text));
    record.placeholder = juce::String::fromUTF8 (placeholder);
    return record;
}

// A list that shows the same words as every other display of the mode.
ParameterDefinitionRecord named (const char* (*name) (int32_t), int32_t count, const char* placeholder = "", const char* prefix = "")
{
    ParameterDefinitionRecord record;
    // Asks for the values 0 to count - 1, so position n shows the name of value n. The count is
    // given by hand at each use and has to follow when the naming function learns a new value.
    for (int32_t value = 0; value < count; ++value)
        record.choices.add (juce::String::fromUTF8 (prefix) + juce::String::fromUTF8 (name (value)));
    record.placeholder = juce::String::fromUTF8 (placeholder);
    return record;
}

// Works on its own copy of the record and returns it, so it can be wrapped around either builder.
ParameterDefinitionRecord highlighted (ParameterDefinitionRecord record)
{
    record.highlight = true;
    return record;
}

// Holds the full list of eleven meter types and cuts it to the first count entries, so a shorter
// list agrees with the longer one at each position they share.
ParameterDefinitionRecord meterTypes (int count)
{
    auto record = fixed ({ "Integrated (LUFS)", "History Average", "History Peak", "History Min", "Global Average",
                           "Global Peak", "Global Min", "Source", "PSR (True Peak - Short-Term)",
                           "PLR (True Peak - Integrated)", "Crest (Peak - RMS)" });
    // For 8, three entries are removed from position 8 on and "Source" becomes the last; for 11,
    // nothing is removed.
    record.choices.removeRange (count, record.choices.size() - count);
    return record;
}
} // namespace

// Builds a fresh record on each call and returns it by value, so a caller may change what it gets.
ParameterDefinitionRecord getChoiceNames (int index)
{
    switch (index)
    {
        case PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS:
        case PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS:
        case PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS: return fixed ({ "Samples", "Time (ms)", "Beats" }, "samples");
        // Kept apart from the list below because "Time (mins)" was put before "Beats" there:
        // "Beats" is position 2 here and position 3 in the other.
        case PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1: return fixed ({ "Samples", "Time (secs)", "Beats" }, "time (secs)");
        case PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS: return fixed ({ "Samples", "Time (secs)", "Time (mins)", "Beats" }, "time (secs)");
        // The word before the colon is written into each text here instead of being passed as a
        // prefix; the placeholder is the bare unit either way.
        case PLUGIN_PARAM_INT_ATTACK_UNITS: return fixed ({ "Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead" }, "samples");
        case PLUGIN_PARAM_INT_RELEASE_UNITS: return fixed ({ "Release: samples", "Release: ms", "Release: beats", "Release: look-ahead" }, "samples");
        // The choices read "Linear rate: OFF", "Linear rate: Peak" and "Linear rate: Fixed", while
        // the placeholder stays plain "Disabled".
        case PLUGIN_PARAM_INT_RATE_MODE: return fixed ({ "OFF", "Peak", "Fixed" }, "Disabled", "Linear rate: ");
        case PLUGIN_PARAM_INT_LOOKAHEAD_MODE: return named (getStatisticTypeName, 9, "Disabled");
        case PLUGIN_PARAM_INT_LOUDNESS_TYPE: return named (getLoudnessTypeName, 12);
        case PLUGIN_PARAM_INT_DISTRIBUTION_TYPE: return fixed ({ "Uniform distribution", "Normal distribution", "Reference distribution", "Source distribution" });
        case PLUGIN_PARAM_INT_RASTER_TYPE: return named (getRasterTypeName, 7);
        case PLUGIN_PARAM_INT_DELTA_FIELD_TYPE: return fixed ({ "None", "Swirl", "Pull", "Spiral", "Wave", "Polar" });
        // The first eight of the eleven meter types, without the PSR, PLR and crest entries.
        case PLUGIN_PARAM_INT_METER_TYPE_V1: return meterTypes (8);
        case PLUGIN_PARAM_INT_METER_TYPE: return meterTypes (11);
        case PLUGIN_PARAM_INT_OUTPUT_TYPE: return fixed ({ "Normal", "Bypass", "Delta" });
        // The first text holds a character outside ASCII, so it depends on the UTF-8 decoding in
        // fixed().
        case PLUGIN_PARAM_INT_DYNAMICS_TYPE: return fixed ({ "Source › Target", "Compression: downward", "Compression: upward", "Expansion: downward", "Expansion: upward", "Soft Limiting" });
        case PLUGIN_PARAM_INT_LOW_LEVEL_TYPE: return fixed ({ "Disabled", "Hold", "Bypass", "Gate", "Target" });
        // The three layout lists share their pattern: "None", "Auto", the signal alone, then that
        // signal over each of the other two. Positions 3 and 4 therefore name different partners
        // in each list.
        case PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE: return fixed ({ "None", "Auto", "Source only", "Source over Target", "Source over Output" });
        case PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE: return fixed ({ "None", "Auto", "Target only", "Target over Source", "Target over Output" });
        case PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE: return fixed ({ "None", "Auto", "Output only", "Output over Source", "Output over Target" });
        case PLUGIN_PARAM_INT_ADAPTIVE_TYPE: return fixed ({ "Silence", "Threshold" });
        case PLUGIN_PARAM_INT_BALLISTICS_TYPE: return fixed ({ "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" });
        case PLUGIN_PARAM_INT_LIMITER_MODE: return fixed ({ "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak" });
        case PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE: return fixed ({ "Min/Max", "Loudness/Range" });
        // Attack and release take the same three mode names and differ in the prefix alone, so a
        // renamed mode changes in both lists.
        case PLUGIN_PARAM_INT_GATE_ATTACK_MODE: return named (getGateTimingModeName, 3, "", "Gate attack: ");
        case PLUGIN_PARAM_INT_GATE_RELEASE_MODE: return named (getGateTimingModeName, 3, "", "Gate release: ");
        // Position n stands for 128 times 2 to the power n: position 3 is 1024 and position 9 is
        // 65536. A size inserted in the middle would break that relation.
        case PLUGIN_PARAM_INT_FFT_WINDOW_SIZE: return fixed ({ "128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536" });
        case PLUGIN_PARAM_INT_FFT_WINDOW_TYPE: return fixed ({ "Rect", "Hann", "Hamming", "Blackman", "Kaiser" });
        case PLUGIN_PARAM_INT_FFT_SCALE_TYPE: return fixed ({ "FFT Scale: Linear", "FFT Scale: Log", "FFT Scale: Note", "FFT Scale: Mel" });
        case PLUGIN_PARAM_INT_CHANNEL_MODE: return fixed ({ "Channel-linked", "Channel-select" });
        case PLUGIN_PARAM_INT_RASTER_ORIENTATION: return fixed ({ "Vertical", "Horizontal" });
        case PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE: return named (getLoudnessContourName, 9);
        case PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE: return named (getWeightingFilterName, 5);
        case PLUGIN_PARAM_INT_SPL_CONTOUR_TYPE: return fixed ({ "ISO 226:2003", "ISO 226:2023", "Fletcher-Munson" });
        case PLUGIN_PARAM_INT_PHASE_MODE: return fixed ({ "Minimum Phase", "Linear Phase" });
        case PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE:
            // The one list in this switch that has the highlight flag set.
            return highlighted (fixed ({ "Speakers: Pink Noise (Band-Limited)", "Speakers: Sine Wave at 1 kHz", "Speakers: Pink Noise (Full Bandwidth)",
                                         "Headphones: Dialog (Male)", "Headphones: Dialog (Female)" }));
        case PLUGIN_PARAM_INT_TRUE_GAIN_MODE: return fixed ({ "Compensated Gain Control", "Compensated AGC", "Translation Check", "Gain Control" });
        case PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE: return fixed ({ "Gain Write: Disabled", "Gain Write: Native", "Gain Write: Compatibility" });
        case PLUGIN_PARAM_INT_TOLERANCE_MODE: return fixed ({ "Dead Zone", "LRA Scaling", "Adaptive" });
        case PLUGIN_PARAM_INT_SIDECHAIN_MODE: return named (getEngageActionName, 6);
        // Six slopes starting at 6 dB/oct. The utility EQ slopes further down start at 12 dB/oct,
        // so the same text sits one position lower there: "24 dB/oct" is 3 here and 2 there.
        case PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE:
        case PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE: return fixed ({ "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" });
        // Agrees with the EQ band types below in its first three positions only; position 3 is
        // "Band-pass" here and "Notch" there.
        case PLUGIN_PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE: return fixed ({ "Bell", "Low shelf", "High shelf", "Band-pass" });
        case PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE: return named (getDetectorEqMonitorModeName, 5);
        case PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE:
        case PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE: return fixed ({ "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" });
        // All eight bands share one list, so a type added here appears in each of them.
        case PLUGIN_PARAM_INT_EQ_BAND_1_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND_2_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND_3_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND_4_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND_5_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND_6_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND_7_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND_8_TYPE: return fixed ({ "Bell", "Low shelf", "High shelf", "Notch", "Tilt" });
        case PLUGIN_PARAM_INT_RESPONSE_MODE: return fixed ({ "Auto", "Manual" });
        case PLUGIN_PARAM_INT_TIMING_MODE: return named (getTimingModeName, 5);
        case PLUGIN_PARAM_INT_GUARD_MODE: return named (getGuardModeName, 4);
        case PLUGIN_PARAM_INT_COMPENSATION_MODE: return fixed ({ "Average", "Integrated" });
        // "None" comes first here, so "Average" is position 1 and "Integrated" 2, against 0 and 1
        // in the list above; a position cannot be carried from one to the other.
        case PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE: return fixed ({ "None", "Average", "Integrated" }, "", "Compensation: ");
        case PLUGIN_PARAM_INT_SYNC_MODE: return fixed ({ "Match", "Ceiling", "Floor" });
        case PLUGIN_PARAM_INT_SYNC_THRESHOLD_MODE: return fixed ({ "Off", "Main", "Reference", "Both" });
        case PLUGIN_PARAM_INT_SYNC_QUIET_REFERENCE_MODE: return fixed ({ "Hold", "Release" });
        // Any index without a case leaves the switch and gets a default-made record with no
        // choices added.
        default: break;
    }
    // Legacy slots and the channel index: the editor numbers the host range's values instead.
    return {};
}
