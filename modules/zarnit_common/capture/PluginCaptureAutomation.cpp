/*
 * Turns arguments of the form --name=value,start,end into timed ranges and plays them back.
 * addParameters registers the parameters that can be automated and parses each argument through
 * addRange, which collects the reasons for refusals in errors. processAutomation then snapshots
 * the registered parameters and lets applyRanges write blended values through the setter or hand
 * commands to the handler. Time is expected to move forward, since expired ranges are erased and
 * do not come back.
 */
#include "zarnit_common/capture/PluginCaptureAutomation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
    // The position in this table is the command's number: it is stored as range.index and compared
    // with the COMMAND_ constants, so the order must match theirs.
    constexpr const char* commandNames[PluginCaptureAutomation::COMMAND_COUNT] = {
        "loop", "zoom", "load", "optimize", "export", "startPlayback", "terminate", "textBubble", "sampleRate",
        "autoPanZoom", "reference", "captureView"
    };

    constexpr float defaultSampleRate = 44100.0f;

    bool takesText (int type, int index)
    {
        return type == PluginCaptureAutomation::RANGE_COMMAND
               && (index == PluginCaptureAutomation::COMMAND_TEXT_BUBBLE || index == PluginCaptureAutomation::COMMAND_CAPTURE_VIEW);
    }
}

const char* PluginCaptureAutomation::getCommandName (int command)
{
    return command >= 0 && command < COMMAND_COUNT ? commandNames[command] : "";
}

// The grammar is checked by hand because strtod alone would also take leading spaces, hex, inf and
// nan, and would ignore trailing characters. "5.", ".5" and "1.5e3" pass, while "0x10" fails at
// the x.
std::optional<float> parseCaptureNumber (const juce::String& text)
{
    // sign? digits [. digits] [e sign? digits], with at least one digit before the exponent
    const std::string s = text.toStdString();
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Advances the shared position and returns how many digits it passed, so the caller can tell
    // that there were none.
    const auto digits = [&s, &i] {
        const size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i - from;
    };
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (digits() == 0)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    // strtod reads the validated text; the C locale's decimal point is the only one used here.
    const double value = std::strtod (s.c_str(), nullptr);
    // 1e999 overflows to infinity in strtod, while 1e39 is a finite double but too large for a
    // float; both are refused before the cast.
    if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
        return std::nullopt;
    return (float) value;
}

juce::String formatCaptureNumber (double value)
{
    // Whole values print without a decimal part, 12 and not 12.0. The size limit keeps the cast to
    // int64 in range.
    return value == std::floor (value) && std::abs (value) < 1.0e15 ? juce::String ((juce::int64) value) : juce::String (value);
}

std::optional<float> parseCaptureTime (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ":", {});
    if (parts.size() == 1)
    {
        const auto seconds = parseCaptureNumber (text);
        return seconds.has_value() && *seconds >= 0.0f ? seconds : std::nullopt;
    }
    // Only plain seconds or the full three parts are accepted, so 1:30 is refused as ambiguous and
    // has to be written 0:1:30, which gives 90 seconds.
    if (parts.size() != 3)
        return std::nullopt;
    const auto hours = parseCaptureNumber (parts[0]), minutes = parseCaptureNumber (parts[1]),
               seconds = parseCaptureNumber (parts[2]);
    const auto whole = [] (float x) { return x >= 0.0f && x == std::floor (x); };
    // Minutes and seconds of 60 or more are refused, not carried over, and a fraction is allowed
    // only in the seconds: 1:59:59.5 gives 7199.5.
    if (! hours || ! minutes || ! seconds || ! whole (*hours) || ! whole (*minutes) || *minutes >= 60.0f || *seconds < 0.0f
        || *seconds >= 60.0f)
        return std::nullopt;
    const float total = *hours * 3600.0f + *minutes * 60.0f + *seconds;
    // The parts can be finite and the total not: 1e38 hours overflows a float.
    return std::isfinite (total) ? std::optional<float> (total) : std::nullopt;
}

bool PluginCaptureParameters::addParameters (const juce::StringArray& arguments, Automatable isAutomatable,
                                             Identifier identifier, Count count, UnknownArgument unknownArgument,
                                             ValueRange range)
{
    // With one of these callbacks missing nothing is parsed, commands included, and the call still
    // succeeds.
    if (isAutomatable == nullptr || identifier == nullptr || count == nullptr)
        return true;
    valueRange = std::move (range);
    for (int type = PluginCaptureAutomation::RANGE_FLOAT; type <= PluginCaptureAutomation::RANGE_BOOL; ++type)
        for (int index = 0; index < count (type); ++index)
            if (isAutomatable (type, index))
            {
                registeredParameters.emplace_back (type, index);
                // The two lists grow in step and share an index. The closing = keeps an id from
                // matching a longer id that begins with it.
                registeredPrefixes.push_back ("--" + identifier (type, index) + "=");
            }

    bool allKnown = true;
    for (const auto& argument : arguments)
    {
        bool isParameter = false;
        for (size_t i = 0; i < registeredParameters.size(); ++i)
            if (argument.startsWith (registeredPrefixes[i]))
            {
                // Set even if addRange refuses the value: that failure is already in errors and
                // must not also be reported as an unknown argument.
                isParameter = true;
                addRange (argument, registeredParameters[i].first, registeredParameters[i].second);
            }
        // parseCommand returns false both for a non-command and for a command with a bad value.
        // isCommand separates them, so only the former reaches unknownArgument.
        if (! isParameter && ! parseCommand (argument) && ! isCommand (argument) && unknownArgument != nullptr
            && ! unknownArgument (argument))
            allKnown = false;
    }
    return allKnown && errors.isEmpty();
}

int PluginCaptureParameters::findCommand (const juce::String& argument)
{
    // A command can be given by name or by number: --terminate= and --special:6= both yield 6.
    for (int command = 0; command < PluginCaptureAutomation::COMMAND_COUNT; ++command)
        if (argument.startsWith ("--" + juce::String (commandNames[command]) + "=")
            || argument.startsWith ("--special:" + juce::String (command) + "="))
            return command;
    return -1;
}

bool PluginCaptureParameters::isCommand (const juce::String& argument)
{
    return findCommand (argument) >= 0;
}

bool PluginCaptureParameters::parseCommand (const juce::String& argument)
{
    const int command = findCommand (argument);
    return command >= 0 && addRange (argument, PluginCaptureAutomation::RANGE_COMMAND, command);
}

bool PluginCaptureParameters::addRange (const juce::String& argument, int type, int index)
{
    juce::StringArray tokens;
    // Separators inside single quotes do not split: --textBubble='Hi, all',2,5 gives the text "Hi,
    // all", start 2 and end 5. The first token is the name.
    tokens.addTokens (argument, "=,", "'");
    const auto refuse = [this, &argument] (const juce::String& why) {
        errors.add (argument.substring (0, 200) + ": " + why);
        return false;
    };
    if (tokens.size() < 2)
        return refuse ("a value is missing");
    if (tokens.size() > 4)
        return refuse ("too many parts (value, start time, end time)");

    PluginCaptureAutomation::Range range;
    range.type = type;
    range.index = index;
    if (takesText (type, index))
        range.text = tokens[1].unquoted().toStdString();
    else if (const auto value = parseCaptureNumber (tokens[1]))
        range.value = *value;
    else
        return refuse ("\"" + tokens[1].substring (0, 40) + "\" is not a finite decimal number");

    float minimum = 0.0f, maximum = 0.0f;
    // Commands have no limits to check. A parameter value out of range is refused, not clamped: 12
    // fails for a range of 0 to 10.
    if (type <= PluginCaptureAutomation::RANGE_BOOL && valueRange != nullptr && valueRange (type, index, minimum, maximum)
        && ! (range.value >= minimum && range.value <= maximum))
        return refuse ("the value lies outside the parameter's range (" + formatCaptureNumber (minimum) + " to "
                       + formatCaptureNumber (maximum) + ")");

    const auto time = [&tokens] (int i) { return parseCaptureTime (tokens[i]); };
    if (tokens.size() >= 3 && ! time (2))
        return refuse ("\"" + tokens[2].substring (0, 40) + "\" is not a time (seconds, or h:m:s)");
    if (tokens.size() >= 4 && ! time (3))
        return refuse ("\"" + tokens[3].substring (0, 40) + "\" is not a time (seconds, or h:m:s)");
    // The times were tested above, so the optionals hold values here. "=5" sets the value at 0,
    // "=5,2" jumps to it at 2 seconds, and "=5,2,4" ramps from 2 to 4.
    range.start = tokens.size() >= 3 ? *time (2) : 0.0f;
    range.end = tokens.size() >= 4 ? *time (3) : range.start;
    if (range.end < range.start)
        return refuse ("the end time lies before the start time");
    // Negative infinity marks a range that has not begun; applyRanges replaces it with the real
    // starting value.
    range.from = -std::numeric_limits<float>::infinity();
    ranges.push_back (std::move (range));
    return true;
}

bool PluginCaptureParameters::hasCommand (int command) const
{
    // Commands already handled count too, until applyRanges erases them after their end time.
    for (const auto& range : ranges)
        if ((range.type == PluginCaptureAutomation::RANGE_COMMAND || range.type == PluginCaptureAutomation::RANGE_DONE)
            && range.index == command)
            return true;
    return false;
}

void PluginCaptureParameters::takeSnapshot (const Getter& getter)
{
    for (const auto& [type, index] : registeredParameters)
    {
        const float value = getter (type, index);
        if (type == PluginCaptureAutomation::RANGE_FLOAT)
            floatSnapshot[index] = value;
        else if (type == PluginCaptureAutomation::RANGE_INT)
            intSnapshot[index] = (int32_t) value;
        else
            boolSnapshot[index] = value != 0.0f;
    }
}

float PluginCaptureParameters::snapshotValue (int type, int index) const
{
    if (type == PluginCaptureAutomation::RANGE_FLOAT)
        if (const auto it = floatSnapshot.find (index); it != floatSnapshot.end())
            return it->second;
    if (type == PluginCaptureAutomation::RANGE_INT)
        if (const auto it = intSnapshot.find (index); it != intSnapshot.end())
            return (float) it->second;
    if (type == PluginCaptureAutomation::RANGE_BOOL)
        if (const auto it = boolSnapshot.find (index); it != boolSnapshot.end())
            return it->second ? 1.0f : 0.0f;
    return 0.0f;
}

bool PluginCaptureParameters::processAutomation (float time, bool runCommands, const Getter& getter, const Setter& setter,
                                                 const CommandHandler& handler)
{
    // Ranges take their starting values from this snapshot and not from the live store, so two
    // that begin in the same pass start from the same value whatever their order.
    takeSnapshot (getter);
    const bool result = applyRanges (
        time, runCommands, [this] (int type, int index) { return snapshotValue (type, index); }, setter, handler);
    // Brings the snapshot up to the values just set; a stopped run skips this.
    if (result)
        takeSnapshot (getter);
    return result;
}

bool PluginCaptureParameters::applyRanges (float time, bool runCommands, const Getter& getter, const Setter& setter,
                                           const CommandHandler& handler)
{
    // Index loop: a command handler may not add ranges, but references into the list must not be
    // held across it either.
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        auto& range = ranges[i];
        if (range.start > time)
            continue;
        if (range.type <= PluginCaptureAutomation::RANGE_BOOL)
        {
            // Taken once, on the first pass where the range is due. Reading it again on each pass
            // would start the ramp over from its own output.
            if (std::isinf (range.from))
                range.from = getter (range.type, range.index);
            // A range without duration goes straight to its target, which also avoids dividing by
            // zero.
            const float s = range.end > range.start ? (time - range.start) / (range.end - range.start) : 1.0f;
            float value = range.value;
            if (s <= 0.0f)
                value = range.from;
            else if (s < 1.0f)
            {
                // Smoothstep, which eases in and out. For a ramp from 0 to 10 between 2 and 4
                // seconds, time 2.5 gives s = 0.25, w = 0.15625 and the value 1.5625.
                const float w = (3.0f - 2.0f * s) * s * s;
                value = range.from * (1.0f - w) + range.value * w;
            }
            setter (range.type, range.index, value);
        }
        else if (range.type == PluginCaptureAutomation::RANGE_COMMAND && runCommands && std::isfinite (range.value))
        {
            if (std::isinf (range.from))
                range.from = range.index == PluginCaptureAutomation::COMMAND_SAMPLE_RATE ? defaultSampleRate : 0.0f;
            // The handler gets the range itself and may change its type. A refusal returns at
            // once, so the remaining ranges and the erase below are skipped.
            if (handler != nullptr && ! handler (range, time))
                return false;
        }
    }
    // Erasing after the loop gives a jump at 2 seconds its turn even when the blocks fall at 1.9
    // and 2.1. It also drops commands that were passed over because runCommands was false.
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [time] (const auto& r) { return r.end < time; }), ranges.end());
    return true;
}
