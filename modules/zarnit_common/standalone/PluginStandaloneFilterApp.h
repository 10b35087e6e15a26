#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

// The standalone program's application object. Its start-up answers the command line, in this
// order: "--help" prints the usage; "--dump-param-traits" writes the parameter traits file (to
// "--dump-param-traits-path=<file>" when given) and ends without a window; otherwise the main
// window opens with its device holder and processor, and the options that act on that processor
// follow (handleWindowOptions).
//
// Exit codes: 0 for help and a written traits file, 1 when the traits file could not be written.
// Message thread only.
class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int defaultBlockSize = 512;

    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    // Saves the processor's state, then quits once no modal window is left (asked again every
    // 100 ms while they close).
    void systemRequestedQuit() override;

protected:
    // Writes the traits of a processor made for the purpose; true when the file was written.
    // This generic form describes the framework's own processor; products describe theirs.
    virtual bool dumpParameterTraits (const juce::String& path);

    // Options that act on the window's processor, once the window exists.
    virtual void handleWindowOptions (const juce::ArgumentList&) {}

    // The text "--help" prints, one option a line.
    virtual juce::String getUsage();

    // The processor the window plays through; null before the window exists.
    juce::AudioProcessor* getWindowProcessor() const;

private:
    void openMainWindow();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
