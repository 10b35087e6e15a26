/*
 * Connects the command line to the automation list and the parameter store. The constructor parses
 * the options, addAutomationParameters turns the same arguments into timed ranges, and
 * processAutomation applies those due through a getter and a setter on PluginParams. Due commands
 * reach runFrameworkCommand first and go on to the product's handler if it does not know them.
 * applyStartLoopCount has to run between the parsing and the reading of the inputs, because it
 * sets the loop count the reading depends on.
 */
#include "zarnit_common/capture/PluginCapture.h"

#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_common/params/PluginParams.h"

#include <cmath>

using namespace PluginCaptureAutomation;

PluginCapture::PluginCapture (const juce::String& title, const juce::StringArray& commandLine)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, false),
      arguments ({}, commandLine)
{
    options.parse (arguments);
}

PluginCapture::~PluginCapture()
{
    // The content leaves while the window still exists: clearContentComponent deletes it if the
    // window owns it and otherwise only detaches it.
    if (getContentComponent() != nullptr)
    {
        setVisible (false);
        clearContentComponent();
    }
    removeFromDesktop();
}

bool PluginCapture::addAutomationParameters (const PluginAudioParameterState& registry,
                                             PluginCaptureParameters::UnknownArgument unknownArgument)
{
    // This is the full argument list, options included, so an option like --inputPath ends up at
    // unknownArgument, and refusing it there makes the call return false.
    juce::StringArray texts;
    for (const auto& argument : arguments.arguments)
        texts.add (argument.text);
    // automation keeps the last lambda, which holds registry by reference, so registry must
    // outlive later parsing through automation.
    return automation.addParameters (
        texts,
        [&registry] (int type, int index) {
            switch (type)
            {
                case RANGE_FLOAT: return registry.hasFloatParameter (index);
                case RANGE_INT: return registry.hasIntParameter (index);
                case RANGE_BOOL: return registry.hasBoolParameter (index);
                default: return false;
            }
        },
        [] (int type, int index) -> juce::String {
            switch (type)
            {
                case RANGE_FLOAT: return getFloatParameterId (index);
                case RANGE_INT: return getIntParameterId (index);
                case RANGE_BOOL: return getBoolParameterId (index);
                default: return {};
            }
        },
        [] (int type) -> int32_t {
            switch (type)
            {
                case RANGE_FLOAT: return PLUGIN_PARAM_FLOAT_COUNT;
                case RANGE_INT: return PLUGIN_PARAM_INT_COUNT;
                case RANGE_BOOL: return PLUGIN_PARAM_BOOL_COUNT;
                default: return 0;
            }
        },
        std::move (unknownArgument),
        [&registry] (int type, int index, float& minimum, float& maximum) {
            // Only registered (host) parameters reach this: their host ranges are the limits.
            if (type == RANGE_FLOAT)
            {
                const auto& range = registry.getFloatRange (index);
                minimum = range.start;
                maximum = range.end;
            }
            else if (type == RANGE_INT)
            {
                const auto range = registry.getIntParameter (index).getRange();
                minimum = (float) range.getStart();
                maximum = (float) range.getEnd();
            }
            else
            {
                // Fractions are accepted for a bool: 0.4 passes this range and the setter later
                // rounds it to off.
                minimum = 0.0f;
                maximum = 1.0f;
            }
            return true;
        });
}

bool PluginCapture::processAutomation (PluginParams& params, float time, bool runCommands,
                                       const PluginCaptureParameters::CommandHandler& productCommand)
{
    const auto getter = [&params] (int type, int index) -> float {
        if (type == RANGE_FLOAT && index < PLUGIN_PARAM_FLOAT_COUNT)
            return params.getFloat (index);
        if (type == RANGE_INT && index < PLUGIN_PARAM_INT_COUNT)
            return (float) params.getInt (index);
        if (type == RANGE_BOOL && index < PLUGIN_PARAM_BOOL_COUNT)
            return params.getBool (index) ? 1.0f : 0.0f;
        return 0.0f;
    };
    const auto setter = [&params] (int type, int index, float value) {
        // Halves round away from zero: a bool switches on when its ramp reaches 0.5.
        const auto rounded = (int32_t) std::lround (value);
        if (type == RANGE_FLOAT)
            params.setFloat (index, value);
        else if (type == RANGE_INT)
            params.setInt (index, rounded);
        else if (type == RANGE_BOOL)
            params.setBool (index, rounded != 0);
    };
    return automation.processAutomation (time, runCommands, getter, setter, [this, &productCommand] (Range& range, float t) {
        return runFrameworkCommand (range, t, productCommand);
    });
}

bool PluginCapture::runFrameworkCommand (Range& range, float time, const PluginCaptureParameters::CommandHandler& productCommand)
{
    switch (range.index)
    {
        case COMMAND_LOOP:
            // RANGE_DONE keeps the command from running twice. With start and end at 0.5, a block
            // at exactly 0.5 does not expire the range, so the next block would run it again.
            range.type = RANGE_DONE;
            loopCount = (int32_t) range.value;
            return true;
        case COMMAND_TERMINATE:
            range.type = RANGE_DONE;
            // False ends the pass at once: ranges earlier in the list have been applied, later
            // ones have not.
            return false;
        case COMMAND_SAMPLE_RATE:
            range.type = RANGE_DONE;
            sampleRate = range.value;
            // The member is set first, so an override that calls getCaptureSampleRate gets the new
            // rate.
            sampleRateChanged (sampleRate);
            return true;
        default:
            // Without a product handler the command counts as accepted. A handler that wants to
            // run once must set RANGE_DONE itself, or it is called on every block until the range
            // expires.
            return productCommand == nullptr || productCommand (range, time);
    }
}

juce::Result PluginCapture::applyStartLoopCount()
{
    // With several loop commands the last one wins.
    for (auto& range : automation.getRanges())
    {
        if (range.type != RANGE_COMMAND || range.index != COMMAND_LOOP)
            continue;
        // The inputs are read once, before the first block: a later loop could change nothing.
        if (range.start > 0.0f)
            return juce::Result::fail ("--loop takes effect only at time 0: the inputs are read before the render starts");
        // The floor test refuses fractions such as 2.5, and the negated form would refuse NaN as
        // well.
        if (! (range.value >= 1.0f && range.value <= (float) maxLoopCount && range.value == std::floor (range.value)))
            return juce::Result::fail ("--loop=" + formatCaptureNumber (range.value) + ": the loop count is a whole number from 1 to "
                                       + juce::String (maxLoopCount));
        range.type = RANGE_DONE;
        loopCount = (int32_t) range.value;
    }
    return juce::Result::ok();
}
