#pragma once

#include "zarnit_common/capture/PluginCapture.h"
#include "zarnit_loudness/capture/LoudnessCaptureMeasurements.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <string>

class LoudnessAudioProcessorEditor;
class LoudnessGuiStandard;

// The product's command-line capture run: the product processor and the capture window at once.
// It resets the processor, applies a preset and the command-line automation, opens the editor in
// the off-screen window and renders the input file block by block while the automation and the
// capture commands ("load", "optimize", "export", "startPlayback", "reference", "textBubble",
// "captureView", ...) are applied, then writes the output WAV, the measurements file and,
// through the processor, one video per capture view and a screenshot. After each written WAV it
// prints one line with the file's measured loudness. Every failure says why on standard error
// and makes the run's exit code 1; a failed view, video or screenshot stops the blocks but the
// output is still written. Message thread, synchronous.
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

    // The page a "captureView" name leads to; false (after the message) for an unknown view or
    // one this program does not have.
    bool selectCaptureView (const juce::String& name);

    // The largest "startPlayback" position (samples).
    static constexpr int maxPlaybackStart = INT32_MAX;

private:
    int runCapture();
    // Why the command line cannot run: unknown options and every value that does not parse or
    // lies outside its range; empty when it can.
    juce::StringArray checkArguments();
    // Fails for a command due after the render's last block.
    juce::Result checkSchedule (int latency, int blockSize);
    juce::Result checkVideoOptions() const;
    juce::Result processCaptureFile();
    bool processParameters (float time, bool runCommands);
    bool runCommand (PluginCaptureAutomation::Range& range, float time);
    bool failCommand (const juce::String& command);
    bool isKnownArgument (const juce::String& argument) const;
    void printMeasurement (const juce::File& file);

    // The editor's control surface while the editor shows it; null otherwise.
    LoudnessGuiStandard* getControlSurface() const;

    std::string referencePath;
    LoudnessCaptureMeasurements measurements;
    bool measurementsWritten = false; // the file holds the optimisation time line
    LoudnessAudioProcessorEditor* editor = nullptr; // owned by the window, while it shows it
    juce::StringArray unknownArguments;
    juce::String failure;          // why a command stopped the run (no output is written)
    juce::StringArray runErrors;   // why the run stopped or failed with its output written
    juce::String lastStatus; // the file jobs' latest status text
    PluginProgressSink progressSink;
};
