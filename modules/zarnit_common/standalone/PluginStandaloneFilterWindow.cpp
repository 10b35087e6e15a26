/*
 * Puts the program's own "Options" button and menu over those of JUCE's standalone window. The
 * constructor hides JUCE's button and adds its own in the same place; a click opens the menu,
 * whose result goes to handleOptionsMenuResult. Audio settings and state files are left to the
 * plugin holder, while reset and close go out through the two callbacks, which may be empty.
 */
#include "zarnit_common/standalone/PluginStandaloneFilterWindow.h"

namespace
{
// JUCE's window has an "Options" button of its own, a private child.
juce::Button* findJuceOptionsButton (juce::Component& window, const juce::Button& ours)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button != &ours && button->getButtonText() == "Options")
                return button;
    return nullptr;
}
} // namespace

PluginStandaloneFilterWindow::PluginStandaloneFilterWindow (const juce::String& title, juce::Colour background,
                                                            juce::PropertySet* settings,
                                                            const juce::AudioDeviceManager::AudioDeviceSetup& preferredSetup,
                                                            std::function<void()> onReset, std::function<void()> onClose)
    : juce::StandaloneFilterWindow (title, background, settings, false, {}, &preferredSetup),
      resetCallback (std::move (onReset)),
      closeCallback (std::move (onClose))
{
    // The base constructor has already added JUCE's button, so it can be found among the children.
    // It is hidden rather than deleted because the base class owns it.
    juceOptionsButton = findJuceOptionsButton (*this, optionsButton);
    if (juceOptionsButton != nullptr)
    {
        juceOptionsButton->setVisible (false);
        juceOptionsButton->setInterceptsMouseClicks (false, false);
    }

    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };
    // The qualified call bypasses ResizableWindow's own version, which is there to catch children
    // that belong in the content component.
    juce::Component::addAndMakeVisible (optionsButton);
    placeOptionsButtons();
}

juce::PopupMenu PluginStandaloneFilterWindow::createOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (AUDIO_SETTINGS, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (SAVE_STATE, "Save current state...");
    menu.addItem (LOAD_STATE, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (RESET_TO_DEFAULTS, "Reset to defaults...");
    return menu;
}

void PluginStandaloneFilterWindow::showOptionsMenu()
{
    createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                                       [window = SafePointer<PluginStandaloneFilterWindow> (this)] (int result) {
                                           // The menu is asynchronous, so the window may be
                                           // deleted while it is open; the safe pointer is then
                                           // null. A dismissed menu gives 0, which matches no
                                           // item.
                                           if (window != nullptr)
                                               window->handleOptionsMenuResult (result);
                                       });
}

void PluginStandaloneFilterWindow::handleOptionsMenuResult (int result)
{
    switch (result)
    {
        case AUDIO_SETTINGS: pluginHolder->showAudioSettingsDialog(); break;
        case SAVE_STATE: pluginHolder->askUserToSaveState(); break;
        case LOAD_STATE: pluginHolder->askUserToLoadState(); break;
        case RESET_TO_DEFAULTS:
            if (resetCallback)
                resetCallback();
            break;
        default: break;
    }
}

void PluginStandaloneFilterWindow::resized()
{
    // JUCE lays out its own parts first, then both buttons are placed again.
    juce::StandaloneFilterWindow::resized();
    placeOptionsButtons();
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    if (closeCallback)
        closeCallback();
}

void PluginStandaloneFilterWindow::placeOptionsButtons()
{
    // With a title bar 26 pixels high the button is 18 high and ends at 24, inside the bar.
    const juce::Rectangle<int> bounds (8, 6, 60, getTitleBarHeight() - 8);
    optionsButton.setBounds (bounds);
    if (juceOptionsButton != nullptr)
        juceOptionsButton->setBounds (bounds);
}
