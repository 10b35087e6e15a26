#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>

// The holder of the audio device, its settings and the processor. JUCE's window builds its
// holder itself, of JUCE's own type, so this is that type.
using PluginStandalonePluginHolder = juce::StandalonePluginHolder;

// The standalone program's main window: JUCE's window with an "Options" button and menu of its
// own in place of JUCE's, a reset that goes through the application, and a close button that
// asks the application to quit (which waits for open dialogs) instead of quitting at once.
// Message thread only.
class PluginStandaloneFilterWindow : public juce::StandaloneFilterWindow
{
public:
    // The items of the options menu, by result id.
    enum OptionsMenuItem
    {
        AUDIO_SETTINGS = 1,
        SAVE_STATE = 2,
        LOAD_STATE = 3,
        RESET_TO_DEFAULTS = 4
    };

    // JUCE's window on the settings (not owned), using the preferred device set-up until the
    // user picks one; onReset runs for "Reset to defaults...", onClose for the close button.
    PluginStandaloneFilterWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings,
                                  const juce::AudioDeviceManager::AudioDeviceSetup& preferredSetup,
                                  std::function<void()> onReset, std::function<void()> onClose);

    juce::TextButton& getOptionsButton() noexcept { return optionsButton; }

    // The menu the "Options" button shows: its four items with separators.
    juce::PopupMenu createOptionsMenu();
    // Shows the menu at the button; the chosen item runs when the menu closes.
    void showOptionsMenu();
    void handleOptionsMenuResult (int result);

    void resized() override;
    void closeButtonPressed() override;

private:
    void placeOptionsButtons();

    std::function<void()> resetCallback, closeCallback;
    juce::TextButton optionsButton { "Options" };
    juce::Component::SafePointer<juce::Button> juceOptionsButton;
};
