#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Seconds of a capture time: "h:m:s" (single precision), or a plain number of seconds; text
// that is not a number reads as 0.
float parseCaptureTime (const juce::String& text);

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

    // Registers the automatable parameters (floats, ints, bools by ascending index) and parses
    // every argument. Nothing unless the first three callbacks are set. Returns false when the
    // unknown-argument callback refused an argument.
    bool addParameters (const juce::StringArray& arguments, Automatable isAutomatable, Identifier identifier,
                        Count count, UnknownArgument unknownArgument);
    // True when the argument is a capture command ("--name=" or "--special:N=") and was added.
    bool parseCommand (const juce::String& argument);
    // "--option=value[,start[,end]]"; true when a range was added.
    bool addRange (const juce::String& argument, int type, int index);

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
    void takeSnapshot (const Getter& getter);
    float snapshotValue (int type, int index) const;

    std::vector<PluginCaptureAutomation::Range> ranges;
    std::vector<std::pair<int32_t, int32_t>> registeredParameters;
    std::vector<juce::String> registeredPrefixes; // "--<id>=" per registered parameter
    std::map<int32_t, float> floatSnapshot;
    std::map<int32_t, int32_t> intSnapshot;
    std::map<int32_t, bool> boolSnapshot;
};
