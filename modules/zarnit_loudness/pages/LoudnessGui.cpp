/*
 * Lays a header strip over the control surface and runs the switching and copying of the three
 * parameter slots. The header is built in interfacesChanged once a look-and-feel manager is there,
 * so until then the button and label pointers are null and the other methods check for that. The
 * slot and copy buttons come from the control surface; the legend labels belong to this component.
 * The processor's activeSlot is the shared state: a button that turns on stores the old slot,
 * recalls the new one and then moves activeSlot.
 */
#include "zarnit_loudness/pages/LoudnessGui.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessEditorCommands.h"

namespace
{
    const juce::String copyForwardText = juce::String::fromUTF8 ("A \xe2\x80\xba B");  // A › B
    const juce::String copyBackwardText = juce::String::fromUTF8 ("A \xe2\x80\xb9 B"); // A ‹ B
    const char* const slotTexts[LoudnessGui::slotCount] = { "A", "B", "C" };

    // These are theme colour indices, used both for getEffectiveColour and to pick a label in
    // getLegendLabel; index 1 has no legend label.
    enum ThemeColour : int
    {
        sourceColour = 0,
        targetColour = 2,
        outputColour = 3
    };

    constexpr int headerStyle = 1;
}

LoudnessGui::LoudnessGui (LoudnessAudioProcessor& processorToUse)
    : LoudnessInterfaceObserver ("LoudnessGui"), processor (processorToUse), controlSurface (processorToUse)
{
    addAndMakeVisible (controlSurface);
    controlSurface.setBounds (0, 0, getWidth(), getHeight());
    // The first setSize already runs resized(); headerRow is still null then, so only the surface
    // is laid out.
    setSize (800, 420);
}

LoudnessGui::~LoudnessGui()
{
    // The surface that supplied the buttons is a member and outlives this body, so the pointers
    // are still valid here.
    for (auto* button : slotButtons)
        if (button != nullptr)
            button->removeListener (this);
}

juce::Label* LoudnessGui::getLegendLabel (int index) const
{
    switch (index)
    {
        case sourceColour: return sourceLabel.get();
        case targetColour: return targetLabel.get();
        case outputColour: return outputLabel.get();
        default: return nullptr;
    }
}

void LoudnessGui::interfacesChanged()
{
    if (getLookAndFeelManager() != nullptr)
        buildHeader();
}

// Runs again on a later interfacesChanged: the labels and the row are made anew, while the buttons
// are fetched from the surface and set up again.
void LoudnessGui::buildHeader()
{
    auto& manager = *getLookAndFeelManager();
    const auto font = manager.getFont (13.0f);

    const auto makeLabel = [&] (std::unique_ptr<juce::Label>& label, const char* name, const char* text, int colour)
    {
        label = std::make_unique<juce::Label> (name, text);
        label->setColour (juce::Label::textColourId, manager.getEffectiveColour (colour));
        if (label->getFont() != font)
            label->setFont (font);
        label->setEditable (false, false);
        label->setSize (50, 18);
    };
    makeLabel (sourceLabel, "Source label", "Source", sourceColour);
    makeLabel (targetLabel, "Target label", "Target", targetColour);
    makeLabel (outputLabel, "Output label", "Output", outputColour);

    // The old row still points to the labels replaced just above, so it must go before anything
    // walks its entries.
    headerRow = std::make_unique<HeaderRow>();

    darkModeToggle = &controlSurface.getWidgets().button (PLUGIN_PARAM_BOOL_PREFER_DARK);
    for (int slot = 0; slot < slotCount; ++slot)
        slotButtons[(size_t) slot] = controlSurface.getButton (slotTexts[slot], {});
    copyButton = controlSurface.getButton (copyForwardText, {});

    headerRow->entries.push_back (darkModeToggle);
    for (auto* button : slotButtons)
    {
        button->setRadioGroupId (1);
        button->setClickingTogglesState (true);
        button->setTooltip ({});
        button->setSize (25, 18);
        button->removeListener (this);
        button->addListener (this);
    }
    // Without a notification, marking the active slot does not reach buttonStateChanged and so
    // cannot start a store and recall.
    slotButtons[(size_t) processor.getABSlots().activeSlot]->setToggleState (true, juce::dontSendNotification);

    copyButton->setTooltip ({});
    copyButton->setSize (50, 18);
    copyButton->onClick = [this] { copySlot(); };

    // A null entry separates groups: the switch, the slots with their copy button, and the legend.
    headerRow->entries.push_back (nullptr);
    for (auto* button : slotButtons)
        headerRow->entries.push_back (button);
    headerRow->entries.push_back (copyButton);
    updateABCopyButton();

    darkModeToggle->setTooltip ("switch between light/dark mode");
    darkModeToggle->setSize (100, 18);

    headerRow->entries.push_back (nullptr);
    headerRow->entries.push_back (sourceLabel.get());
    headerRow->entries.push_back (targetLabel.get());
    headerRow->entries.push_back (outputLabel.get());

    for (auto* entry : headerRow->entries)
        if (entry != nullptr)
            addAndMakeVisible (entry);

    layoutRightAligned (*this, headerRow->entries);
    updateHeaderVisibility();
    auto& style = manager.getLookAndFeel (headerStyle);
    manager.setComponentLookAndFeel (this, style, headerStyle, style.getChangeCounter());
}

void LoudnessGui::managerAttached (LoudnessInterfaceManager& manager) { manager.attachObserver (controlSurface); }

void LoudnessGui::managerDetached (LoudnessInterfaceManager& manager) { manager.detachObserver (controlSurface); }

void LoudnessGui::resized()
{
    controlSurface.setBounds (0, 0, getWidth(), getHeight());
    updateHeaderVisibility();
    // updateHeaderVisibility only lays the row out when an entry's visibility changed, so a plain
    // resize needs its own layout.
    if (headerRow != nullptr)
        layoutRightAligned (*this, headerRow->entries);
}

void LoudnessGui::handleCommandMessage (int commandId)
{
    // A slot reset ends here and is not passed to the surface's handleCommandMessage; other
    // commands refresh the header first and then go on to it.
    if (commandId == LoudnessEditorCommands::abSlotsReset)
    {
        showActiveSlot();
        controlSurface.resetLayoutSelectors();
        return;
    }
    // Each label keeps the colour it was given, so a theme change only shows after the effective
    // colour is set again.
    if (auto* manager = getLookAndFeelManager())
        for (int colour : { sourceColour, targetColour, outputColour })
            if (auto* label = getLegendLabel (colour))
                label->setColour (juce::Label::textColourId, manager->getEffectiveColour (colour));
    updateHeaderVisibility();
    controlSurface.handleCommandMessage (commandId);
}

void LoudnessGui::showActiveSlot()
{
    const int active = processor.getABSlots().activeSlot;
    for (int slot = 0; slot < slotCount; ++slot)
        if (auto* button = slotButtons[(size_t) slot])
            button->setToggleState (slot == active, juce::dontSendNotification);
    updateABCopyButton();
}

// JUCE also calls this for hover and press changes, so the toggle states are read afresh and
// compared with activeSlot instead of taking the call itself as a switch.
void LoudnessGui::buttonStateChanged (juce::Button* button)
{
    if (std::find (slotButtons.begin(), slotButtons.end(), button) == slotButtons.end())
        return;
    int chosen = -1;
    for (int slot = 0; slot < slotCount && chosen < 0; ++slot)
        if (slotButtons[(size_t) slot] != nullptr && slotButtons[(size_t) slot]->getToggleState())
            chosen = slot;
    auto& slots = processor.getABSlots();
    // No button may be on while the radio group moves from one to the next; that moment must not
    // count as a choice.
    if (chosen < 0 || chosen == slots.activeSlot)
        return;
    // The order matters: from A to B, slot 0 takes the current parameters before slot 1 is
    // recalled over them, and only then does activeSlot become 1.
    processor.storeABSlot (slots.activeSlot);
    processor.recallABSlot (chosen);
    slots.activeSlot = chosen;
    updateABCopyButton();
}

void LoudnessGui::copySlot()
{
    auto& slots = processor.getABSlots();
    const int active = slots.activeSlot;
    if (active == 2)
        return;
    // A copies to B and B to A; C has no partner and returned above. Storing first makes the copy
    // include edits made since the slot was recalled.
    const int target = active == 0 ? 1 : 0;
    processor.storeABSlot (active);
    slots.copy (target, active);
    // The click turns the target on, and the switch then continues on the copy.
    if (auto* button = slotButtons[(size_t) target])
        button->triggerClick();
}

void LoudnessGui::updateABCopyButton()
{
    if (copyButton == nullptr)
        return;
    const int active = processor.getABSlots().activeSlot;
    if (active == 0)
        copyButton->setButtonText (copyForwardText);
    else if (active == 1)
        copyButton->setButtonText (copyBackwardText);
    // On C the button keeps its last caption and is only disabled.
    copyButton->setEnabled (active != 2);
}

void LoudnessGui::updateHeaderVisibility()
{
    const bool visible = ! controlSurface.isZoomed();
    controlSurface.setVisible (true);
    // The labels are also row entries. Since they are set here first, the changed flag below
    // depends on the toggle and the buttons alone.
    for (auto* label : { sourceLabel.get(), targetLabel.get(), outputLabel.get() })
        if (label != nullptr)
            label->setVisible (visible);
    if (headerRow == nullptr)
        return;
    bool changed = false;
    for (auto* entry : headerRow->entries)
        if (entry != nullptr && entry->isVisible() != visible)
        {
            entry->setVisible (visible);
            changed = true;
        }
    if (! changed)
        return;
    layoutRightAligned (*this, headerRow->entries);
    // The surface covers the same area, so shown entries are raised above it; false leaves the
    // keyboard focus where it is.
    if (visible)
        for (auto* entry : headerRow->entries)
            if (entry != nullptr)
                entry->toFront (false);
}
