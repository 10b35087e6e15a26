#include "zarnit_common/capture/PluginCaptureAutomation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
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

float parseCaptureTime (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ":", {});
    if (parts.size() == 3)
        return parts[0].getFloatValue() * 3600.0f + parts[1].getFloatValue() * 60.0f + parts[2].getFloatValue();
    return text.getFloatValue();
}

bool PluginCaptureParameters::addParameters (const juce::StringArray& arguments, Automatable isAutomatable,
                                             Identifier identifier, Count count, UnknownArgument unknownArgument)
{
    if (isAutomatable == nullptr || identifier == nullptr || count == nullptr)
        return true;
    for (int type = PluginCaptureAutomation::RANGE_FLOAT; type <= PluginCaptureAutomation::RANGE_BOOL; ++type)
        for (int index = 0; index < count (type); ++index)
            if (isAutomatable (type, index))
            {
                registeredParameters.emplace_back (type, index);
                registeredPrefixes.push_back ("--" + identifier (type, index) + "=");
            }

    bool allKnown = true;
    for (const auto& argument : arguments)
    {
        bool isParameter = false;
        for (size_t i = 0; i < registeredParameters.size(); ++i)
            if (argument.startsWith (registeredPrefixes[i]))
            {
                isParameter = true;
                addRange (argument, registeredParameters[i].first, registeredParameters[i].second);
            }
        if (! isParameter && ! parseCommand (argument) && unknownArgument != nullptr && ! unknownArgument (argument))
            allKnown = false;
    }
    return allKnown;
}

bool PluginCaptureParameters::parseCommand (const juce::String& argument)
{
    for (int command = 0; command < PluginCaptureAutomation::COMMAND_COUNT; ++command)
        if (argument.startsWith ("--" + juce::String (commandNames[command]) + "=")
            || argument.startsWith ("--special:" + juce::String (command) + "="))
            return addRange (argument, PluginCaptureAutomation::RANGE_COMMAND, command);
    return false;
}

bool PluginCaptureParameters::addRange (const juce::String& argument, int type, int index)
{
    juce::StringArray tokens;
    tokens.addTokens (argument, "=,", "'");
    if (tokens.size() < 2)
        return false;

    PluginCaptureAutomation::Range range;
    range.type = type;
    range.index = index;
    if (takesText (type, index))
        range.text = tokens[1].unquoted().toStdString();
    else
        range.value = tokens[1].getFloatValue();
    range.start = tokens.size() >= 3 ? parseCaptureTime (tokens[2]) : 0.0f;
    range.end = tokens.size() >= 4 ? parseCaptureTime (tokens[3]) : range.start;
    range.from = -std::numeric_limits<float>::infinity();
    ranges.push_back (std::move (range));
    return true;
}

bool PluginCaptureParameters::hasCommand (int command) const
{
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
    takeSnapshot (getter);
    const bool result = applyRanges (
        time, runCommands, [this] (int type, int index) { return snapshotValue (type, index); }, setter, handler);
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
            if (std::isinf (range.from))
                range.from = getter (range.type, range.index);
            const float s = range.end > range.start ? (time - range.start) / (range.end - range.start) : 1.0f;
            float value = range.value;
            if (s <= 0.0f)
                value = range.from;
            else if (s < 1.0f)
            {
                const float w = (3.0f - 2.0f * s) * s * s;
                value = range.from * (1.0f - w) + range.value * w;
            }
            setter (range.type, range.index, value);
        }
        else if (range.type == PluginCaptureAutomation::RANGE_COMMAND && runCommands && std::isfinite (range.value))
        {
            if (std::isinf (range.from))
                range.from = range.index == PluginCaptureAutomation::COMMAND_SAMPLE_RATE ? defaultSampleRate : 0.0f;
            if (handler != nullptr && ! handler (range, time))
                return false;
        }
    }
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [time] (const auto& r) { return r.end < time; }), ranges.end());
    return true;
}
