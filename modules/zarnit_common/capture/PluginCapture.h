#pragma once

#include "zarnit_common/capture/PluginCaptureAudioFile.h"
#include "zarnit_common/capture/PluginCaptureAutomation.h"
#include "zarnit_common/capture/PluginCaptureOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginAudioParameterState;
class PluginParams;

// The framework's offline renderer of command-line capture runs: a document window (kept off
// the desktop unless frames are rendered) that can host an editor while a processor renders the
// input block by block, with its options, audio files and automation. The product's capture run
// derives from it. Message thread only: the whole run is synchronous.
class PluginCapture : public juce::DocumentWindow
{
public:
    // The command line defaults to the process's arguments (the program name left out).
    explicit PluginCapture (const juce::String& title,
                            const juce::StringArray& commandLine = juce::JUCEApplicationBase::getCommandLineParameterArray());
    ~PluginCapture() override;

    // The "sampleRate" command's new rate.
    virtual void sampleRateChanged (float) {}

    // Registers the host parameters of the processor for automation and parses the command line;
    // arguments that are neither go to unknownArgument. False when it refused one.
    bool addAutomationParameters (const PluginAudioParameterState& registry, PluginCaptureParameters::UnknownArgument unknownArgument);

    // Applies the automation due at time to the parameter store; the framework's commands
    // ("loop", "terminate", "sampleRate") are handled here, the others by productCommand. False
    // stops the run.
    bool processAutomation (PluginParams& params, float time, bool runCommands,
                            const PluginCaptureParameters::CommandHandler& productCommand);

    // "loop" commands take effect before the inputs are read; one at a later time, or a count
    // that is not a whole number from 1 to maxLoopCount, fails.
    juce::Result applyStartLoopCount();
    static constexpr int maxLoopCount = 1000;

    const PluginCaptureOptions& getOptions() const noexcept { return options; }
    PluginCaptureParameters& getAutomation() noexcept { return automation; }
    int getLoopCount() const noexcept { return loopCount; }
    float getCaptureSampleRate() const noexcept { return sampleRate; }

protected:
    juce::ArgumentList arguments;
    PluginCaptureOptions options;
    PluginCaptureAudioFile captureAudioFile; // not audioFile: the product processor has one of its own
    PluginCaptureParameters automation;
    float sampleRate = 44100.0f;
    int32_t loopCount = 1;

private:
    bool runFrameworkCommand (PluginCaptureAutomation::Range& range, float time,
                              const PluginCaptureParameters::CommandHandler& productCommand);
};
