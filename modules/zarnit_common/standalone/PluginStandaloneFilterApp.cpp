/*
 * Runs the standalone program from its arguments to its shutdown. initialise hands the raw
 * arguments to startFromCommandLine, which either ends with an exit code or goes through
 * openMainWindow and then showMainWindow. The preset options need the processor held by the
 * window, so they run between those two steps. mainWindow is the state they share: while it is
 * null there is no holder and no processor, and the accessors pass that null on. shutdown drops
 * the window before it saves the settings.
 */
#include "zarnit_common/standalone/PluginStandaloneFilterApp.h"

#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/host/PluginParameterTraitsDump.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_common/standalone/PluginProductTitle.h"

#include <cstdio>

namespace
{
constexpr int quitRetryMs = 100;
constexpr int settingsSaveDelayMs = 3000;

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = productDisplayName;
    options.filenameSuffix = ".settings";
    // On Linux JUCE takes the folder name below the home folder; the full path puts the file
    // beside the global settings in the user's configuration folder.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile (productDisplayName)
                             .getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    // A change reaches the file about three seconds later rather than at once; saveIfNeeded in
    // shutdown writes what is still waiting.
    options.millisecondsBeforeSaving = settingsSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

void printTo (std::FILE* stream, const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}
} // namespace

PluginStandaloneFilterApp::PluginStandaloneFilterApp()
{
    PluginLookAndFeelManager::publishApplicationManager (&lookAndFeelManager);
    // Has to come before the first getUserSettings call, made in createWindow, because JUCE builds
    // the settings file object from these options.
    applicationProperties.setStorageParameters (settingsOptions());
}

PluginStandaloneFilterApp::~PluginStandaloneFilterApp()
{
    // The window's processor may use the manager; both go before it.
    mainWindow = nullptr;
}

const juce::String PluginStandaloneFilterApp::getApplicationName()
{
    return productDisplayName;
}

const juce::String PluginStandaloneFilterApp::getApplicationVersion()
{
    return productVersion;
}

void PluginStandaloneFilterApp::initialise (const juce::String&)
{
    // The raw argument array keeps paths with spaces in one piece.
    startFromCommandLine (juce::ArgumentList (getApplicationName(), getCommandLineParameterArray()));
}

void PluginStandaloneFilterApp::startFromCommandLine (const juce::ArgumentList& arguments)
{
    // A path the program cannot hold exactly would read or write another file than the one named.
    if (const auto invalid = findArgumentsThatAreNotUtf8(); ! invalid.isEmpty())
    {
        printTo (stderr, "An argument is not valid UTF-8 text, so a file it names cannot be used exactly: " + invalid[0] + "\n");
        quitWithCode (1);
        return;
    }

    const auto options = parseCommandLine (arguments);

    if (options.help)
    {
        printTo (stdout, getCommandLineHelp());
        quitWithCode (0);
        return;
    }

    (void) isUnitTestMode(); // read once here, before anything asks from another thread
    beforeCommandLine();

    int exitCode = 0;
    // The dump is tried first, and when it ran the capture is not asked at all.
    if (handleDumpParamTraits (arguments, exitCode) || (isCaptureMode() && handleCaptureMode (arguments, exitCode)))
    {
        quitWithCode (exitCode);
        return;
    }

    // The message loop keeps running without a window after this return, so an override that
    // answers false takes over from here.
    if (! shouldOpenMainWindow())
        return;

    if (const auto error = openMainWindow (arguments); error.isNotEmpty())
    {
        printTo (stderr, error);
        quitWithCode (1);
        return;
    }

    // A failed save has already left through the error branch above, so this exit reports success.
    if (options.savePreset.has_value())
    {
        quitWithCode (0);
        return;
    }

    showMainWindow();
}

juce::String PluginStandaloneFilterApp::openMainWindow (const juce::ArgumentList& arguments)
{
    if (mainWindow != nullptr)
        return {};

    mainWindow = createWindow();
    // JUCE keeps only a pointer to the look and feel, which shutdown clears while the manager
    // still exists. createWindow has by now taken its background colour from the earlier default.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeelManager.getLookAndFeel (windowStyle));

    beforeMainWindowOptions();
    // Parsed here again because this method is public and takes the raw arguments, so it does not
    // depend on startFromCommandLine having run.
    const auto error = applyCommandLineOptions (parseCommandLine (arguments));
    if (error.isNotEmpty())
        mainWindow = nullptr;
    return error;
}

void PluginStandaloneFilterApp::showMainWindow()
{
    if (mainWindow == nullptr)
        return;

    if (! windowShownOnce)
        finishMainWindowSetup();

    mainWindow->setMinimised (false);
    mainWindow->setVisible (true);
    mainWindow->toFront (true);

    if (! windowShownOnce)
    {
        // Set before the hook, so that a hook which calls showMainWindow again does not start
        // itself a second time.
        windowShownOnce = true;
        afterMainWindowShown();
    }
}

std::unique_ptr<juce::StandaloneFilterWindow> PluginStandaloneFilterApp::createWindow()
{
    auto* settings = applicationProperties.getUserSettings();

    // Used until the user picks a device set-up of their own (kept in the settings).
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    // 512 samples at 44100 Hz make a block of about 11.6 ms.
    setup.sampleRate = defaultSampleRate;
    setup.bufferSize = defaultBlockSize;

    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // The callbacks capture this, which holds because the application owns the window. They call
    // virtual methods, so a derived application's reset and quit are reached too.
    return std::make_unique<PluginStandaloneFilterWindow> (getApplicationName(), background, settings, setup,
                                                           [this] { resetToDefaults(); },
                                                           [this] { requestQuit(); });
}

// An option that is present sets its optional even without a value: "--savePreset=a.bin" gives
// "a.bin", while a bare "--savePreset" gives an empty string and still counts as a save request.
PluginCommandLineOptions PluginStandaloneFilterApp::parseCommandLine (const juce::ArgumentList& arguments)
{
    PluginCommandLineOptions options;
    options.help = arguments.containsOption ("--help");
    if (arguments.containsOption ("--loadPreset"))
        options.loadPreset = arguments.getValueForOption ("--loadPreset");
    if (arguments.containsOption ("--savePreset"))
        options.savePreset = arguments.getValueForOption ("--savePreset");
    return options;
}

juce::String PluginStandaloneFilterApp::getCommandLineHelp()
{
    return formatCommandLineHelp (getApplicationName(), false);
}

// The result tells whether the option was present, not whether the file was written: a failed
// write returns true with exitCode 1, and the program still ends without a window.
bool PluginStandaloneFilterApp::handleDumpParamTraits (const juce::ArgumentList& arguments, int& exitCode)
{
    if (! arguments.containsOption ("--dump-param-traits"))
        return false;

    PluginAudioProcessor processor;
    const bool written = parameterTraitsDump (processor, processor.getParameterStore(),
                                              arguments.getValueForOption ("--dump-param-traits-path"));
    exitCode = written ? 0 : 1;
    return true;
}

// Loading comes first, so with both options the saved file holds the state just loaded, and a
// failed load returns before anything is saved. A successful juce::Result has an empty message,
// which is what callers take as success.
juce::String PluginStandaloneFilterApp::applyCommandLineOptions (const PluginCommandLineOptions& options)
{
    auto* processor = getWindowProcessor();

    if (options.loadPreset.has_value())
        if (const auto loaded = loadPresetFromCommandLine (processor, *options.loadPreset); loaded.failed())
            return loaded.getErrorMessage();

    if (options.savePreset.has_value())
        return savePresetFromCommandLine (processor, *options.savePreset).getErrorMessage();

    return {};
}

void PluginStandaloneFilterApp::finishMainWindowSetup()
{
    if (auto* button = findOptionsButton())
        button->getProperties().set ("themed", true);

    if (mainWindow != nullptr)
        mainWindow->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
}

juce::String PluginStandaloneFilterApp::resetMainWindow()
{
    // createWindow can be overridden, so the window's type is checked rather than assumed.
    auto* window = dynamic_cast<PluginStandaloneFilterWindow*> (mainWindow.get());
    auto* holder = window != nullptr ? window->getPluginHolder() : nullptr;
    if (holder == nullptr)
        return "The standalone window is unavailable";

    // Stops playing, drops the content and the processor with its remembered state, then builds
    // both anew and plays again.
    window->resetToDefaultState();

    // The reset replaces the processor but keeps the holder, so this pointer is still valid; a
    // processor pointer taken before the reset is not.
    if (auto* settings = holder->settings.get())
    {
        settings->removeValue ("windowX");
        settings->removeValue ("windowY");
    }

    // The size is read after the rebuild, so the window is centred at the size its new content
    // gave it.
    window->centreWithSize (window->getWidth(), window->getHeight());
    return {};
}

// quit only asks the message loop to stop and then returns, so callers have to return themselves.
void PluginStandaloneFilterApp::quitWithCode (int code)
{
    setApplicationReturnValue (code);
    quit();
}

// A PluginStandaloneFilterWindow also contains JUCE's hidden button with the same text, so its own
// button is asked for directly. The search by text serves other window types from an overridden
// createWindow.
juce::TextButton* PluginStandaloneFilterApp::findOptionsButton() const
{
    if (auto* window = dynamic_cast<PluginStandaloneFilterWindow*> (mainWindow.get()))
        return &window->getOptionsButton();

    if (mainWindow != nullptr)
        for (auto* child : mainWindow->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
                return button;

    return nullptr;
}

PluginStandalonePluginHolder* PluginStandaloneFilterApp::getPluginHolder() const
{
    return mainWindow != nullptr ? mainWindow->getPluginHolder() : nullptr;
}

juce::AudioProcessor* PluginStandaloneFilterApp::getWindowProcessor() const
{
    auto* holder = getPluginHolder();
    return holder != nullptr ? holder->processor.get() : nullptr;
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    if (auto* holder = getPluginHolder())
        holder->savePluginState();

    // True means modal components were open and have been told to close, which they finish later
    // on the message loop; quitting waits for a pass that finds none.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // The application is looked up when the timer fires instead of captured, since it may be
        // gone by then. Each repeat also saves the processor's state again.
        juce::Timer::callAfterDelay (quitRetryMs, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

void PluginStandaloneFilterApp::shutdown()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    mainWindow = nullptr;
    // JUCE's window stores its position in the settings while it is destroyed, so saving before
    // that would miss it.
    applicationProperties.saveIfNeeded();
    afterShutdown();
}
