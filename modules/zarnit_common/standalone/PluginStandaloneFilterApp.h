#pragma once

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/standalone/PluginCommandLineOptions.h"
#include "zarnit_common/standalone/PluginStandaloneFilterWindow.h"

#include <memory>

// The standalone program's application object. Before any window exists its start-up answers
// the command line, in this order: "--help" prints the help; "--dump-param-traits" writes the
// parameter traits file; a capture run ("--capture", "--captureName") renders without the main
// window; otherwise the main window opens with its holder and processor and the options that
// act on that processor follow ("--loadPreset", "--savePreset"; a save ends the program without
// showing the window).
//
// Exit codes: 0 for help, a capture, a save and a normal quit; 1 when a command-line option
// fails (its message goes to standard error) or the traits file could not be written.
//
// Settings: "<user config folder>/Zarnit Corvalen/Zarnit Corvalen.settings", beside the global
// settings, holds the device set-up, the processor's state ("filterState") and the window
// position ("windowX", "windowY"). Message thread only.
class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int defaultBlockSize = 512;

    // Publishes its look-and-feel manager as the program's: every processor it creates takes
    // its theme from there. The manager withdraws itself when it goes.
    PluginStandaloneFilterApp();
    ~PluginStandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
    void memoryWarningReceived() override {}

    // startFromCommandLine with the process's arguments.
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    // Saves the processor's state, then quits once no modal window is left: open ones are asked
    // to close and the request is repeated every 100 ms until they have.
    void systemRequestedQuit() override;

    // The start-up: answers the command line, and opens and shows the main window unless an
    // option ends the program (then the exit code is set and the message loop asked to end).
    void startFromCommandLine (const juce::ArgumentList& arguments);

    // Creates the main window and applies the command-line options to its processor. Empty on
    // success (also when the window exists already); otherwise the error, and no window.
    juce::String openMainWindow (const juce::ArgumentList& arguments);

    // The rest of the start-up once the window is open: its last set-up (the first time only),
    // then shown and brought to the front.
    void showMainWindow();

    // The window, its processor and its settings at their defaults, the window centred; the
    // remembered position is forgotten. Empty, or why it could not be done.
    juce::String resetMainWindow();

    // The exit code the program will end with, then ends the message loop.
    void quitWithCode (int code);

    // The window's "Options" button; null without a window.
    juce::TextButton* findOptionsButton() const;

    juce::StandaloneFilterWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    PluginStandalonePluginHolder* getPluginHolder() const;
    // The processor the window plays through; null before the window exists.
    juce::AudioProcessor* getWindowProcessor() const;
    juce::ApplicationProperties& getApplicationProperties() noexcept { return applicationProperties; }

protected:
    virtual std::unique_ptr<juce::StandaloneFilterWindow> createWindow();
    virtual PluginCommandLineOptions parseCommandLine (const juce::ArgumentList& arguments);
    virtual juce::String getCommandLineHelp();
    virtual void beforeCommandLine() {}
    // "--dump-param-traits": writes the traits of a processor made for the purpose and sets the
    // exit code. False when the option is absent.
    virtual bool handleDumpParamTraits (const juce::ArgumentList& arguments, int& exitCode);
    // A capture run, when the product has one; true when it ran (exitCode set).
    virtual bool handleCaptureMode (const juce::ArgumentList&, int&) { return false; }
    virtual bool shouldOpenMainWindow() { return true; }
    virtual void requestQuit() { systemRequestedQuit(); }
    virtual void beforeMainWindowOptions() {}
    // Loads and saves the state files the options name, on the window's processor. Empty, or
    // the error text.
    virtual juce::String applyCommandLineOptions (const PluginCommandLineOptions& options);
    virtual void finishMainWindowSetup();
    virtual void resetToDefaults() { resetMainWindow(); }
    virtual void afterMainWindowShown() {}
    virtual void afterShutdown() {}

private:
    // Style 3 is the program's default look and feel.
    static constexpr int windowStyle = 3;

    PluginLookAndFeelManager lookAndFeelManager;
    juce::ApplicationProperties applicationProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    bool windowShownOnce = false;
};
