/*
 * Drives the standalone application in-process: it opens the window, works the options menu and
 * checks the settings, the processor state and the way the program quits. The fixture gives each
 * test a temporary home, and a remembered state has to be planted before the window is opened.
 * Tests that send the stop message, or need a switch on the process's own command line, come in
 * pairs: a StandaloneAppTest case starts a StandaloneChild case through expectChildPasses, and the
 * child case skips itself in an ordinary run.
 */
#include "zarnit_loudness/standalone/LoudnessStandaloneFilterApp.h"

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/GuiTestEnvironment.h"
#include "support/JuceApplicationProcess.h"
#include "support/TemporaryHome.h"
#include "support/TestChildProcess.h"

#include <gtest/gtest.h>

// The holder creates its processor through the plug-in entry point, as in the program.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The raw pointer passes ownership to the caller, as JUCE's entry point requires.
    return new LoudnessAudioProcessor();
}

namespace
{
// This one parameter represents the whole state. The reset checks only mean something while its
// default differs from the -14 the tests set.
constexpr auto probe = PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS;

// Call it after openWindow, and again after a reset instead of keeping the reference. The cast
// holds because createPluginFilter above makes this type.
LoudnessAudioProcessor& processorOf (PluginStandaloneFilterApp& app)
{
    return *dynamic_cast<LoudnessAudioProcessor*> (app.getWindowProcessor());
}

// Runs the message loop until the application has asked it to end, or up to timeoutMs.
bool dispatchUntilQuit (int timeoutMs)
{
    auto& messages = *juce::MessageManager::getInstance();
    // Time is counted in slices of 10 ms, not measured: 5000 allows at most 500 slices. A stop
    // message sent before the call ends the loop at once.
    for (int waited = 0; waited < timeoutMs && ! messages.hasStopMessageBeenSent(); waited += 10)
        messages.runDispatchLoopUntil (10);
    return messages.hasStopMessageBeenSent();
}

// A test that ends the message loop (which cannot be restarted) runs in a child process.
void expectChildPasses (const char* test, std::vector<std::string> extraArguments = {})
{
    // The filter selects a single child test, so the name passed in has to match that test's name
    // exactly; a filter that matches nothing runs nothing.
    std::vector<std::string> arguments { "standalone-test", std::string ("--gtest_filter=StandaloneChild.") + test };
    arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());
    const auto child = runTestChild (arguments);
    // The child's own assertions are not visible here, so its exit code decides and its output
    // becomes the failure message.
    EXPECT_EQ (child.exitCode, 0) << child.output;
}

class StandaloneAppTest : public ::testing::Test
{
protected:
    // The order of these members matters: the home has to be in place before the application looks
    // for its settings, and settings refers to an object held by app.
    TemporaryHome home;
    LoudnessStandaloneFilterApp app;
    juce::PropertiesFile& settings = *app.getApplicationProperties().getUserSettings();

    PluginStandaloneFilterWindow& openWindow (juce::StringArray arguments = {})
    {
        // An empty string means success. This is EXPECT because ASSERT cannot be used in a
        // function that returns a value. The window is opened but not shown; tests that need it
        // visible call showMainWindow.
        EXPECT_EQ (app.openMainWindow (juce::ArgumentList ("standalone", arguments)), juce::String());
        return *dynamic_cast<PluginStandaloneFilterWindow*> (app.getMainWindow());
    }

    // The state of an earlier session, as the holder keeps it.
    void rememberChangedState()
    {
        // A separate processor produces the state, so this works before the application has one.
        // It has to run before openWindow to have an effect on the restored value.
        LoudnessAudioProcessor changed;
        changed.getLoudness().setFloat (probe, -14.0f);
        juce::MemoryBlock state;
        changed.getStateInformation (state);
        settings.setValue ("filterState", state.toBase64Encoding());
    }
};

using StandaloneChild = StandaloneAppTest;
} // namespace

TEST_F (StandaloneAppTest, SettingsLiveBesideTheGlobalSettings)
{
    EXPECT_EQ (settings.getFile(), home.getConfigFolder().getChildFile ("Zarnit Corvalen/Zarnit Corvalen.settings"));
}

TEST_F (StandaloneAppTest, OwnOptionsButtonWithItsFourItemsInOrder)
{
    auto& window = openWindow();
    app.showMainWindow();

    auto* button = app.findOptionsButton();
    // ASSERT, because the lines below dereference the button.
    ASSERT_EQ (button, &window.getOptionsButton());
    EXPECT_TRUE (button->isVisible());
    EXPECT_TRUE ((bool) button->getProperties()["themed"]);
    // The height leaves two pixels free below the button: with a title bar of 28 it is 20 high and
    // reaches from 6 to 26.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (8, 6, 60, window.getTitleBarHeight() - 8));

    // JUCE's own button is still a child, but hidden and deaf to the mouse.
    int juceButtons = 0;
    for (auto* child : window.getChildren())
        if (auto* other = dynamic_cast<juce::TextButton*> (child); other != nullptr && other != button
                                                                    && other->getButtonText() == "Options")
        {
            ++juceButtons;
            EXPECT_FALSE (other->isVisible());
            // Both start as true, so the check fails unless the call really reports that clicks
            // are ignored.
            bool clicks = true, childClicks = true;
            other->getInterceptsMouseClicks (clicks, childClicks);
            EXPECT_FALSE (clicks);
        }
    // Without this count the loop would also pass if it found no such button.
    EXPECT_EQ (juceButtons, 1);

    juce::StringArray items;
    const auto menu = window.createOptionsMenu();
    // The menu is flattened to one string, with "-" for a separator, so a changed ID, text or
    // order shows up in a single comparison.
    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        items.add (item.getItem().isSeparator ? "-" : juce::String (item.getItem().itemID) + " " + item.getItem().text);
    EXPECT_EQ (items.joinIntoString ("|"),
               "1 Audio/MIDI Settings...|-|2 Save current state...|3 Load a saved state...|-|4 Reset to defaults...");
}

TEST_F (StandaloneAppTest, ResetToDefaultsForgetsThePositionAndTheState)
{
    auto& window = openWindow();
    processorOf (app).getLoudness().setFloat (probe, -14.0f);
    // Saving first puts "filterState" into the settings; otherwise its absence after the reset
    // would prove nothing.
    app.getPluginHolder()->savePluginState();
    settings.setValue ("windowX", 10);
    settings.setValue ("windowY", 20);

    window.handleOptionsMenuResult (PluginStandaloneFilterWindow::RESET_TO_DEFAULTS);

    for (const char* key : { "windowX", "windowY", "filterState" })
        EXPECT_FALSE (settings.containsKey (key)) << key;
    // Compared with a new processor instead of a number, so the test survives a changed default.
    EXPECT_EQ (processorOf (app).getLoudness().getFloat (probe), LoudnessAudioProcessor().getLoudness().getFloat (probe));
    // The player must be connected to the processor the window now has, or the program would fall
    // silent after a reset.
    EXPECT_EQ (app.getPluginHolder()->player.getCurrentProcessor(), app.getWindowProcessor());
}

TEST_F (StandaloneAppTest, TheRememberedStateIsRestoredAndResetByResetParams)
{
    rememberChangedState();
    openWindow();
    EXPECT_EQ (processorOf (app).getLoudness().getFloat (probe), -14.0f);

    // Only a child process can be given "--resetParams" on its own command line.
    expectChildPasses ("RememberedStateIsReset", { "--resetParams" });
}

TEST_F (StandaloneChild, RememberedStateIsReset)
{
    // In the parent's ordinary run the switch is missing, so the body would check the wrong thing.
    if (! isTestChildProcess())
        GTEST_SKIP() << "runs as a child of TheRememberedStateIsRestoredAndResetByResetParams";
    // The child process builds its own fixture, so the state has to be planted again here.
    rememberChangedState();
    openWindow();
    EXPECT_EQ (processorOf (app).getLoudness().getFloat (probe), LoudnessAudioProcessor().getLoudness().getFloat (probe));
}

TEST_F (StandaloneAppTest, AQuitClosesOpenDialogsFirst)
{
    expectChildPasses ("QuitWaitsForTheDialog");
}

TEST_F (StandaloneChild, QuitWaitsForTheDialog)
{
    if (! isTestChildProcess())
        GTEST_SKIP() << "runs as a child of AQuitClosesOpenDialogsFirst";
    auto& window = openWindow();
    app.showMainWindow();
    processorOf (app).getLoudness().setFloat (probe, -14.0f);

    juce::AlertWindow dialog ("Question", "Still open?", juce::MessageBoxIconType::QuestionIcon);
    // This call does not block; it only registers the dialog as modal, so the test can go on to
    // close the window.
    dialog.enterModalState (true);
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    window.closeButtonPressed();
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent()) << "never quits over an open dialog";
    // The quit completes only while messages are dispatched, hence the loop after the check that
    // nothing has been sent yet.
    EXPECT_TRUE (dispatchUntilQuit (5000));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (app.getApplicationReturnValue(), 0);

    juce::MemoryBlock saved;
    ASSERT_TRUE (saved.fromBase64Encoding (settings.getValue ("filterState")));
    // Loading the saved state into a fresh processor shows that the value set after opening was
    // stored on the way out.
    LoudnessAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (restored.getLoudness().getFloat (probe), -14.0f);
}

TEST_F (StandaloneAppTest, TestModeStopsTheDeviceAndHidesTheOptions)
{
    expectChildPasses ("TestModeWindow", { "--test" });

    // Without "--test" the device plays through the processor.
    openWindow();
    app.showMainWindow();
    EXPECT_EQ (app.getPluginHolder()->player.getCurrentProcessor(), app.getWindowProcessor());
    EXPECT_TRUE (app.findOptionsButton()->isVisible());
}

TEST_F (StandaloneChild, TestModeWindow)
{
    if (! isTestChildProcess())
        GTEST_SKIP() << "runs as a child of TestModeStopsTheDeviceAndHidesTheOptions";
    // The list is empty on purpose: "--test" comes from the child's own command line.
    app.startFromCommandLine (juce::ArgumentList ("standalone", juce::StringArray()));
    ASSERT_NE (app.getMainWindow(), nullptr);
    EXPECT_TRUE (app.getMainWindow()->isVisible());
    // No processor in the player means the device has nothing to play.
    EXPECT_EQ (app.getPluginHolder()->player.getCurrentProcessor(), nullptr);
    EXPECT_FALSE ((bool) app.getPluginHolder()->getMuteInputValue().getValue());
    EXPECT_FALSE (app.findOptionsButton()->isVisible());
}

TEST_F (StandaloneAppTest, ASaveFromTheCommandLineNeverShowsTheWindow)
{
    expectChildPasses ("SaveAndQuit");
}

TEST_F (StandaloneChild, SaveAndQuit)
{
    if (! isTestChildProcess())
        GTEST_SKIP() << "runs as a child of ASaveFromTheCommandLineNeverShowsTheWindow";
    const auto target = home.getHome().getChildFile ("saved.state");
    // Here the option travels in the argument list, so the child needs no extra arguments; it is a
    // child only because the save ends with the stop message.
    app.startFromCommandLine (juce::ArgumentList ("standalone", juce::StringArray ("--savePreset=" + target.getFullPathName())));
    ASSERT_NE (app.getMainWindow(), nullptr);
    EXPECT_FALSE (app.getMainWindow()->isVisible());
    // The message is already sent when startFromCommandLine returns; no dispatch loop runs in this
    // test.
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ (app.getApplicationReturnValue(), 0);
    EXPECT_TRUE (target.existsAsFile());
}
