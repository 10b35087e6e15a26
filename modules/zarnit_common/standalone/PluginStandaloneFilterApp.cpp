#include "zarnit_common/standalone/PluginStandaloneFilterApp.h"

#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/host/PluginParameterTraitsDump.h"

#include <cstdio>

void PluginStandaloneFilterApp::initialise (const juce::String&)
{
    // The raw argument array keeps paths with spaces in one piece.
    const juce::ArgumentList args (getApplicationName(), getCommandLineParameterArray());

    if (args.containsOption ("--help"))
    {
        std::fputs (getUsage().toRawUTF8(), stdout);
        std::fflush (stdout);
        setApplicationReturnValue (0);
        quit();
        return;
    }

    if (args.containsOption ("--dump-param-traits"))
    {
        // The caller (a build script, a test) only sees the exit status, so a file that was not
        // written must not look like success.
        const bool written = dumpParameterTraits (args.getValueForOption ("--dump-param-traits-path"));
        setApplicationReturnValue (written ? 0 : 1);
        quit();
        return;
    }

    openMainWindow();
    handleWindowOptions (args);
}

void PluginStandaloneFilterApp::openMainWindow()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #endif
    appProperties.setStorageParameters (options);

    // Used until the user picks a device set-up of their own (kept in the settings file).
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = defaultSampleRate;
    setup.bufferSize = defaultBlockSize;

    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background,
                                                                 appProperties.getUserSettings(), false,
                                                                 juce::String(), &setup);
    mainWindow->setVisible (true);
}

void PluginStandaloneFilterApp::shutdown()
{
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

bool PluginStandaloneFilterApp::dumpParameterTraits (const juce::String& path)
{
    PluginAudioProcessor processor;
    return parameterTraitsDump (processor, processor.getParameterStore(), path);
}

juce::String PluginStandaloneFilterApp::getUsage()
{
    return "Usage: " + getApplicationName() + " [option]\n"
           "  --help                          print this text\n"
           "  --dump-param-traits             write the parameter traits as JSON and exit\n"
           "  --dump-param-traits-path=<file> where to write them (default: working directory)\n";
}

juce::AudioProcessor* PluginStandaloneFilterApp::getWindowProcessor() const
{
    if (mainWindow == nullptr || mainWindow->getPluginHolder() == nullptr)
        return nullptr;

    return mainWindow->getPluginHolder()->processor.get();
}
