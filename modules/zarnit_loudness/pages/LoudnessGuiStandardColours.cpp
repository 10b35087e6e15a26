// The theme colour pickers of the Theme page: a colour selector in a call-out box that writes
// the colour parameters as the user picks.

#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"

namespace
{
    // Selector names and the red float of their colour; green and blue follow it.
    struct ColourTarget
    {
        const char* name;
        int redIndex;
    };
    // The selector's name is the key into this table, so a caller of showColourPicker must pass
    // one of these names; with any other, picked colours are not written.
    constexpr ColourTarget colourTargets[] = {
        { "source", PLUGIN_PARAM_FLOAT_SOURCE_R },
        { "normal", PLUGIN_PARAM_FLOAT_NORMAL_R },
        { "target", PLUGIN_PARAM_FLOAT_TARGET_R },
        { "output", PLUGIN_PARAM_FLOAT_OUTPUT_R },
    };
}

// An index outside the styles, or a missing engine or manager, opens nothing. In light mode the
// picker opens at once; in dark mode it opens only from the callback of the message box.
void LoudnessGuiStandard::showColourPicker (juce::Component& anchor, int colourIndex, const juce::String& name)
{
    auto* engine = getEngine();
    auto* manager = getLookAndFeelManager();
    if (engine == nullptr || manager == nullptr || colourIndex < 0 || colourIndex >= PluginLookAndFeelManager::styleCount)
        return;
    if (! engine->getBool (PLUGIN_PARAM_BOOL_PREFER_DARK))
        return openColourPicker (anchor, colourIndex, name);

    // A custom theme starts from light colours: the dark ones the user sees become the theme.
    juce::Component::SafePointer<juce::Component> target (&anchor);
    manager->showMessageBoxAsync ("Dark mode warning",
                                  "Dark mode must be disabled in order to create custom themes. Press OK to disable dark mode "
                                  "(while retaining the current dark colors), or press Cancel to keep dark mode enabled.",
                                  "OK", "Cancel", this,
                                  [this, target, colourIndex, name]
                                  {
                                      // The box is answered later, so the engine and the manager
                                      // are fetched again instead of being captured.
                                      auto* store = getEngine();
                                      auto* themes = getLookAndFeelManager();
                                      if (store == nullptr || themes == nullptr)
                                          return;
                                      // The colours are read while dark mode is still on, stored
                                      // as the theme, and only then is the flag cleared. In the
                                      // other order the dark colours on screen could no longer be
                                      // picked up.
                                      std::array<uint32_t, 4> colours {};
                                      for (int i = 0; i < (int) colours.size(); ++i)
                                          colours[(size_t) i] = themes->getEffectiveColour (i).getARGB();
                                      PluginParams::setColours (*store, colours);
                                      store->setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, false);
                                      themes->setThemeColours (*store);
                                      // If the anchor is gone, the theme has still been converted,
                                      // but there is nothing to attach a picker to.
                                      if (target != nullptr)
                                          openColourPicker (*target, colourIndex, name);
                                  });
}

void LoudnessGuiStandard::openColourPicker (juce::Component& anchor, int colourIndex, const juce::String& name)
{
    // At most one selector is open at a time.
    closeColourPicker();
    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                                                            | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace);
    selector->setName (name);
    // Set without a notification and before the listener is added, so that opening the picker does
    // not write the colour back as if the user had chosen it.
    if (auto* manager = getLookAndFeelManager())
        selector->setCurrentColour (manager->getThemeColour (colourIndex), juce::dontSendNotification);
    selector->addChangeListener (this);
    selector->setSize (300, 400);
    // Taken before the move below, which hands the selector to the call-out box and leaves the
    // unique_ptr empty.
    openColourSelector = selector.get();
    // Without a parent component the box expects screen coordinates, hence getScreenBounds.
    juce::CallOutBox::launchAsynchronously (std::move (selector), anchor.getScreenBounds(), nullptr);
}

// The call-out box outlives nothing of ours: it goes with the surface.
void LoudnessGuiStandard::closeColourPicker()
{
    // Null once the box has deleted its selector, for example after the user clicked elsewhere.
    auto* selector = openColourSelector.getComponent();
    if (selector == nullptr)
        return;
    // The box is dismissed asynchronously, so the selector lives a little longer. Removing the
    // listener and clearing the pointer first keeps it from writing colours or counting as open in
    // that time.
    selector->removeChangeListener (this);
    openColourSelector = nullptr;
    if (auto* box = selector->findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void LoudnessGuiStandard::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    auto* engine = getEngine();
    if (selector == nullptr || engine == nullptr)
        return;
    const auto colour = selector->getCurrentColour();
    for (const auto& target : colourTargets)
        if (selector->getName() == target.name)
        {
            // Components are stored as 0 to 255 in three consecutive floats: full red with half
            // green writes 255, 128 and 0. The alpha value is not stored.
            engine->setFloat (target.redIndex, colour.getRed());
            engine->setFloat (target.redIndex + 1, colour.getGreen());
            engine->setFloat (target.redIndex + 2, colour.getBlue());
        }
}
