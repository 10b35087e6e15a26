#include "zarnit_loudness/standalone/LoudnessStandaloneFilterApp.h"

#include "zarnit_common/host/PluginParameterTraitsDump.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/capture/LoudnessCapture.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

juce::String LoudnessStandaloneFilterApp::getCommandLineHelp()
{
    return formatCommandLineHelp (getApplicationName(), true) + LoudnessCapture::getCommandLineHelp();
}

bool LoudnessStandaloneFilterApp::handleCaptureMode (const juce::ArgumentList&, int& exitCode)
{
    LoudnessCapture capture;
    exitCode = capture.run();
    return true;
}

bool LoudnessStandaloneFilterApp::handleDumpParamTraits (const juce::ArgumentList& arguments, int& exitCode)
{
    if (! hasCommandLineOption ("--dump-param-traits"))
        return false;

    LoudnessAudioProcessor processor (PluginAudioProcessor::defaultStateIdentifier);
    // Build scripts and tests see only the exit status: a file that was not written must not
    // look like success.
    const bool written = parameterTraitsDump (processor, processor.getLoudness(),
                                              arguments.getValueForOption ("--dump-param-traits-path"));
    exitCode = written ? 0 : 1;
    return true;
}

juce::String LoudnessStandaloneFilterApp::applyCommandLineOptions (const PluginCommandLineOptions& options)
{
    auto* processor = dynamic_cast<LoudnessAudioProcessor*> (getWindowProcessor());
    if (processor == nullptr)
        return "Failed to access the standalone processor.\n";

    // The holder has restored the remembered state by now, so this resets that state; a state
    // file applied next starts from the defaults.
    if (hasCommandLineOption ("--resetParams"))
        processor->getLoudness().resetParameters (true, true, 1);

    return PluginStandaloneFilterApp::applyCommandLineOptions (options);
}

void LoudnessStandaloneFilterApp::finishMainWindowSetup()
{
    if (isTestMode())
    {
        if (auto* holder = getPluginHolder())
        {
            holder->stopPlaying();
            holder->getMuteInputValue() = false;
        }
        if (auto* button = findOptionsButton())
            button->setVisible (false);
    }

    PluginStandaloneFilterApp::finishMainWindowSetup();
}
