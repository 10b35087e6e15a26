#pragma once

#include "zarnit_common/capture/PluginCapture.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <string>

// The product's command-line capture run: the product processor and the capture window at once.
// It resets the processor, applies a preset and the command-line automation, opens the editor in
// the off-screen window and renders the input file block by block while the automation and the
// capture commands ("load", "optimize", "export", "startPlayback", "reference", ...) are
// applied, then writes the output WAV. After each written WAV it prints one line with the file's
// measured loudness. Every failure says why on standard error and makes the run's exit code 1.
// Message thread, synchronous.
class LoudnessCapture : public LoudnessAudioProcessor, public PluginCapture
{
public:
    explicit LoudnessCapture (const juce::StringArray& commandLine = juce::JUCEApplicationBase::getCommandLineParameterArray());
    ~LoudnessCapture() override;

    // The whole run; the process's exit code (0 also after "terminate").
    int run();

    void sampleRateChanged (float rate) override;

    // The capture section of the program's "--help".
    static juce::String getCommandLineHelp();

private:
    juce::Result processCaptureFile();
    bool processParameters (float time, bool runCommands);
    bool runCommand (PluginCaptureAutomation::Range& range, float time);
    bool failCommand (const juce::String& command);
    bool isKnownArgument (const juce::String& argument) const;
    void printMeasurement (const juce::File& file);

    std::string referencePath;
    juce::StringArray unknownArguments;
    juce::String failure;    // why a command stopped the run
    juce::String lastStatus; // the file jobs' latest status text
    PluginProgressSink progressSink;
};
