// The framework's alert boxes, drawn in style 1 of their manager.
#include "zarnit_common/gui/PluginLookAndFeelManager.h"

// Builds the box but does not show it; the caller owns it until it hands it on. The numbers given
// to the buttons become the modal result that showMessageBoxAsync tests.
std::unique_ptr<juce::AlertWindow> PluginLookAndFeelManager::createAlertWindow (const juce::String& title,
                                                                                const juce::String& message,
                                                                                const juce::String& confirmText,
                                                                                const juce::String& cancelText,
                                                                                juce::Component* associatedComponent)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::WarningIcon,
                                                       associatedComponent);
    // The style goes on before the buttons because addButton sizes and lays them out with the look
    // and feel in force at that moment.
    applyLookAndFeelStyle (*this, 1, window.get());
    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);
    if (cancelText.isNotEmpty())
    {
        window->addButton (confirmText, 1, returnKey);
        window->addButton (cancelText, 0, escapeKey);
    }
    else
    {
        // The only button reports 0, the same as a cancel, so the result test in
        // showMessageBoxAsync never lets this box run onConfirm.
        window->addButton (confirmText, 0, escapeKey, returnKey);
    }
    return window;
}

void PluginLookAndFeelManager::showMessageBoxAsync (const juce::String& title, const juce::String& message,
                                                    const juce::String& confirmText, const juce::String& cancelText,
                                                    juce::Component* associatedComponent,
                                                    std::function<void()> onConfirm)
{
    // Ownership is given up here: the window deletes itself once dismissed, as the last argument
    // of enterModalState asks. openAlerts only watches it.
    auto* window = createAlertWindow (title, message, confirmText, cancelText, associatedComponent).release();
    // Closed windows leave null entries behind; drop them before adding the new one.
    openAlerts.erase (std::remove_if (openAlerts.begin(), openAlerts.end(),
                                      [] (const auto& alert) { return alert == nullptr; }),
                      openAlerts.end());
    openAlerts.emplace_back (window);

    // A null SafePointer cannot tell "never given" from "deleted since", so the first case is
    // recorded while the pointer is still known.
    const bool hadComponent = associatedComponent != nullptr;
    juce::Component::SafePointer<juce::Component> associated (associatedComponent);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([hadComponent, associated, onConfirm = std::move (onConfirm)] (int result) mutable
                             {
                                 const bool stillThere = ! hadComponent || associated != nullptr;
                                 if (result != 0 && stillThere && onConfirm)
                                     onConfirm();
                                 // Frees whatever the function captured as soon as the answer is
                                 // handled. The lambda is mutable for this.
                                 onConfirm = nullptr;
                             }),
                             true);
}

void PluginLookAndFeelManager::closeOpenAlerts()
{
    // Their look and feel dies with this manager; a window deleted here reports result 0.
    for (auto& alert : openAlerts)
        delete alert.getComponent();
    // Entries of windows already dismissed were null, and deleting null does nothing. The modal
    // callbacks do not capture the manager, so one that arrives later does not touch it.
    openAlerts.clear();
}
