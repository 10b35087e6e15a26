#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A number written on the command line: a whole decimal number (sign, digits, an optional
// fraction and exponent; no "inf", "nan", hexadecimal or spaces) that is finite in single
// precision. Anything else has no value.
std::optional<float> parseCaptureNumber (const juce::String& text);

// A number for a message: whole numbers without a fraction or exponent.
juce::String formatCaptureNumber (double value);

// Seconds of a capture time: "h:m:s" (whole hours and minutes below 60, seconds below 60) or a
// plain number of seconds, never negative; anything else has no value. Single precision.
std::optional<float> parseCaptureTime (const juce::String& text);

// The scripted changes of a capture run: host parameters set at once or ramped over a time span,
// and capture commands due at given times of the rendered audio.
namespace PluginCaptureAutomation
{
    enum RangeType : int32_t
    {
        RANGE_FLOAT = 0,
        RANGE_INT = 1,
        RANGE_BOOL = 2,
        RANGE_COMMAND = 3,
        RANGE_DONE = 4 // a one-shot command already carried out
    };

    enum Command : int32_t
    {
        COMMAND_LOOP = 0,
        COMMAND_ZOOM = 1,
        COMMAND_LOAD = 2,
        COMMAND_OPTIMIZE = 3,
        COMMAND_EXPORT = 4,
        COMMAND_START_PLAYBACK = 5,
        COMMAND_TERMINATE = 6,
        COMMAND_TEXT_BUBBLE = 7,
        COMMAND_SAMPLE_RATE = 8,
        COMMAND_AUTO_PAN_ZOOM = 9,
        COMMAND_REFERENCE = 10,
        COMMAND_CAPTURE_VIEW = 11,
        COMMAND_COUNT = 12
    };

    // The option names of the commands, by number.
    const char* getCommandName (int command);

    struct Range
    {
        int32_t type = RANGE_FLOAT;
        int32_t index = 0;
        float start = 0.0f; // seconds
        float end = 0.0f;   // seconds; start when no end was given
        float from = 0.0f;  // minus infinity until the range first applies
        float value = 0.0f;
        std::string text;   // "textBubble" and "captureView"
    };
}

// Parses the automation once from the command line and applies what is due before each block.
// Message thread only.
class PluginCaptureParameters
{
public:
    using Automatable = std::function<bool (int type, int index)>;
    using Identifier = std::function<juce::String (int type, int index)>;
    using Count = std::function<int32_t (int type)>;
    // Gets every argument that is neither a parameter nor a command; false marks it unknown.
    using UnknownArgument = std::function<bool (const juce::String&)>;
    using Getter = std::function<float (int type, int index)>;
    using Setter = std::function<void (int type, int index, float value)>;
    using CommandHandler = std::function<bool (PluginCaptureAutomation::Range&, float time)>;
    // The values a parameter takes (inclusive); false when it has no recorded range.
    using ValueRange = std::function<bool (int type, int index, float& minimum, float& maximum)>;

    // Registers the automatable parameters (floats, ints, bools by ascending index) and parses
    // every argument. Nothing unless the first three callbacks are set. Returns false when the
    // unknown-argument callback refused an argument or an argument was malformed (getErrors).
    // With valueRange, a parameter value outside its parameter's range is malformed too.
    bool addParameters (const juce::StringArray& arguments, Automatable isAutomatable, Identifier identifier,
                        Count count, UnknownArgument unknownArgument, ValueRange valueRange = nullptr);
    // True when the argument is a capture command ("--name=" or "--special:N=") and was added.
    bool parseCommand (const juce::String& argument);
    // "--option=value[,start[,end]]"; true when a range was added. Every part is parsed strictly:
    // a missing or surplus part, a value that is no number (or outside the parameter's range),
    // a malformed time or an end before the start adds nothing and records why in getErrors.
    bool addRange (const juce::String& argument, int type, int index);
    // Why arguments were refused, one sentence each naming the argument.
    const juce::StringArray& getErrors() const noexcept { return errors; }

    // Applies the ranges due at time (seconds); commands only with runCommands. False stops the run.
    bool processAutomation (float time, bool runCommands, const Getter& getter, const Setter& setter,
                            const CommandHandler& handler);
    bool applyRanges (float time, bool runCommands, const Getter& getter, const Setter& setter,
                      const CommandHandler& handler);

    std::vector<PluginCaptureAutomation::Range>& getRanges() noexcept { return ranges; }
    const std::vector<std::pair<int32_t, int32_t>>& getRegisteredParameters() const noexcept { return registeredParameters; }
    // True when a command of this number is scheduled.
    bool hasCommand (int command) const;

private:
    // The command an argument names (-1: none), whether or not its value parses.
    static int findCommand (const juce::String& argument);
    static bool isCommand (const juce::String& argument);
    void takeSnapshot (const Getter& getter);
    float snapshotValue (int type, int index) const;

    std::vector<PluginCaptureAutomation::Range> ranges;
    std::vector<std::pair<int32_t, int32_t>> registeredParameters;
    std::vector<juce::String> registeredPrefixes; // "--<id>=" per registered parameter
    ValueRange valueRange;
    juce::StringArray errors;
    std::map<int32_t, float> floatSnapshot;
    std::map<int32_t, int32_t> intSnapshot;
    std::map<int32_t, bool> boolSnapshot;
};
