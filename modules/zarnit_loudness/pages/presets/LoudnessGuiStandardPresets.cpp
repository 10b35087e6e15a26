// The control surface's preset, theme and range selectors, preset stepping and the preset browser.
//
// Selector ids are list positions + 1; entries without a name are left out, so ids need not be
// consecutive. Everything here therefore goes by id (never by an item's position in a selector),
// and a chosen id loads the library entry at that position.
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/manager/LoudnessEnginePresetSelectors.h"
#include "zarnit_loudness/pages/manager/LoudnessPresetListEdits.h"
#include "zarnit_loudness/pages/presets/LoudnessPresetBrowser.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#if ZARNIT_ARA_BUILD
#include "zarnit_loudness/ara/LoudnessARATargetControls.h"
#endif

#include <cmath>

namespace
{
    // The order must match the engine's list numbers: reloadGlobalPresetsComboboxes uses the same
    // k for the title, the selector and the engine's list.
    constexpr const char* rangeListTitles[LoudnessGuiStandard::rangeListCount] = {
        "Source range presets", "Target range presets", "Visual range presets", "Reference SPL presets", "Target SPL presets",
    };

    // Fills a selector with the named entries of a list, each under the id of its position.
    void fillSelector (juce::ComboBox& box, const juce::Array<juce::var>& entries)
    {
        // Clearing also drops the selection, so the callers set it again from the engine's match.
        // Both calls are silent, as refilling is not a choice by the user.
        box.clear (juce::dontSendNotification);
        // Of three entries with the second unnamed, the box gets ids 1 and 3. Ids start at 1
        // because a ComboBox uses 0 for "nothing selected".
        for (int position = 0; position < entries.size(); ++position)
            if (const auto name = LoudnessPresetRecord::getName (entries.getReference (position)); name.isNotEmpty())
                box.addItem (name, position + 1);
    }

    // An id the box doesn't hold gives index -1, and so an empty text.
    juce::String textOfId (const juce::ComboBox& box, int id) { return box.getItemText (box.indexOfItemId (id)); }

    // The library entry of the selector's chosen id: the entry at that position while it still
    // carries the name the selector shows, else (the list changed since the fill) the first entry
    // of that name. Void when there is neither.
    juce::var selectedEntry (const juce::ComboBox& box, int kind)
    {
        const int id = box.getSelectedId();
        const auto name = textOfId (box, id);
        const auto entries = LoudnessPresetListEdits::copyLibraryList (kind);
        // Id 4 tests entries[3]. With nothing selected the id is 0, so id - 1 is -1 and the range
        // test fails before the list is read.
        if (juce::isPositiveAndBelow (id - 1, entries.size()) && LoudnessPresetRecord::getName (entries[id - 1]) == name)
            return entries[id - 1];
        const int position = LoudnessPresetListEdits::findByName (entries, name, 0);
        return position >= 0 ? entries[position] : juce::var();
    }
}

// Null until guiReady is set, so callers must test the result before using it.
juce::TextButton* LoudnessGuiStandard::getPresetButton() { return guiReady ? getButton ("Presets ...", "browser") : nullptr; }

void LoudnessGuiStandard::updatePresetList()
{
    auto* engine = getEngine();
    if (presetCombo == nullptr || engine == nullptr)
        return;
    fillSelector (*presetCombo, LoudnessPresetListEdits::copyLibraryList (0));
    // The refill left the selection at 0, so a match of 0 needs no call and leaves the selector
    // empty.
    if (const int match = engine->findMatchingPreset(); match != presetCombo->getSelectedId())
        presetCombo->setSelectedId (match, juce::dontSendNotification);
    updatePresetButton();
    if (presetBrowser != nullptr)
    {
        // Comes after the selection is settled, because the items and the key both use selector
        // ids. An empty key stands for no selection.
        const int selected = presetCombo->getSelectedId();
        presetBrowser->setItems (presetBrowser->buildPresetItems(), selected > 0 ? juce::String (selected) : juce::String());
    }
}

void LoudnessGuiStandard::updateThemeList()
{
    auto* engine = getEngine();
    if (colourSchemeCombo == nullptr || engine == nullptr)
        return;
    fillSelector (*colourSchemeCombo, LoudnessPresetListEdits::copyLibraryList (1));
    if (const int match = engine->findMatchingTheme(); match != colourSchemeCombo->getSelectedId())
        colourSchemeCombo->setSelectedId (match, juce::dontSendNotification);
}

void LoudnessGuiStandard::reloadGlobalPresetsComboboxes()
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;
    for (int k = 0; k < rangeListCount; ++k)
    {
        auto& box = rangeCombos[(size_t) k];
        if (box == nullptr)
            continue;
        box->clear (juce::dontSendNotification);
        const int count = engine->getListSize (k);
        for (int index = 0; index < count; ++index)
            if (const auto name = LoudnessPresetRecord::getName (engine->getListEntry (k, index)); name.isNotEmpty())
            {
                box->addItem (name, index + 1);
                // Set inside the loop, so a list without named entries gives its selector no new
                // tooltip.
                box->setTooltip (rangeListTitles[k]);
            }
        if (const int match = engine->findRangePresetIndex (k); match != box->getSelectedId())
            box->setSelectedId (match, juce::dontSendNotification);
        // The handler marks list k as pending and starts a refresh; it doesn't load the entry
        // itself. Assigning it again on a reload replaces the earlier handler.
        box->onChange = [this, k]
        {
            rangeSelectionPending[(size_t) k] = true;
            refreshFromEngine();
        };
    }
}

// Works in two steps. A call with request true sets the pending flag and starts a refresh. A call
// with false loads the pending choice or, when none is pending, makes the selector follow the
// engine's current match.
void LoudnessGuiStandard::updatePresets (bool request)
{
    auto* engine = getEngine();
    if (presetCombo == nullptr || engine == nullptr)
        return;
    if (request)
    {
        presetSelectionPending = true;
        refreshFromEngine();
        return;
    }
    if (presetSelectionPending)
    {
        // Cleared before loading, so neither a call that re-enters during the load nor a declined
        // load leaves the choice pending.
        presetSelectionPending = false;
        const int id = presetCombo->getSelectedId();
        if (id != 0)
        {
            const auto preset = selectedEntry (*presetCombo, 0);
#if ZARNIT_ARA_BUILD
            // A refusal ends the call here: nothing is loaded, lastPresetId keeps its value and
            // the host isn't notified.
            if (! confirmPresetBeforeLoad (id, preset))
                return;
            // A reset the preset causes must also reset the attached target.
            const auto load = [engine, &preset] { loadPresetWithThemeHint (*engine, preset); };
            // The load lambda holds the preset by reference, so it has to run before this block
            // ends.
            if (auto* controls = getARAControls())
                controls->runTrackingARAReset (load);
            else
                load();
#else
            loadPresetWithThemeHint (*engine, preset);
#endif
            // Remembered for the comparison in later passes. After loading id 5, a pass that finds
            // match 5 returns at once, while one that finds 0 empties the selector and turns the
            // button to "Custom Settings".
            lastPresetId = id;
            processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
            engine->notifyStateChanged();
        }
        updatePresetButton();
        return;
    }
    // The match is compared with the last one rather than with the selector, so the selector,
    // button and browser are touched only when the engine's match changes.
    const int match = engine->findMatchingPreset();
    if (match == lastPresetId)
        return;
    lastPresetId = match;
    presetCombo->setSelectedId (match, juce::dontSendNotification);
    updatePresetButton();
}

void LoudnessGuiStandard::applyThemeByName (const juce::String& name)
{
    if (auto* engine = getEngine())
        engine->applyThemeParameters (engine->findThemeByName (name));
}

// Follows the same two steps as updatePresets, but without a confirmation or a host notification.
void LoudnessGuiStandard::updateThemes (bool request)
{
    auto* engine = getEngine();
    if (colourSchemeCombo == nullptr || engine == nullptr)
        return;
    if (request)
    {
        themeSelectionPending = true;
        refreshFromEngine();
        return;
    }
    if (themeSelectionPending)
    {
        themeSelectionPending = false;
        engine->applyThemeParameters (selectedEntry (*colourSchemeCombo, 1));
        lastThemeId = colourSchemeCombo->getSelectedId();
        engine->notifyStateChanged();
        return;
    }
    const int match = engine->findMatchingTheme();
    // An open popup keeps its selection. As lastThemeId isn't updated either, the changed match is
    // picked up by a later call, once the popup has closed.
    if (match == lastThemeId || colourSchemeCombo->isPopupActive())
        return;
    lastThemeId = match;
    colourSchemeCombo->setSelectedId (match, juce::dontSendNotification);
}

void LoudnessGuiStandard::updatePresetButton()
{
    auto* button = getPresetButton();
    if (button == nullptr || presetCombo == nullptr)
        return;
    if (const int id = presetCombo->getSelectedId(); id == 0)
    {
        button->setButtonText ("Custom Settings");
        button->setTooltip ("Open preset browser");
    }
    else
    {
        const auto name = textOfId (*presetCombo, id);
        button->setButtonText (name);
        button->setTooltip ("Open preset browser: " + name);
    }
    // A hidden browser is skipped because showBrowser passes the current selection when it opens.
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        presetBrowser->syncSelection();
}

void LoudnessGuiStandard::layoutPresetBrowser()
{
    auto* button = getPresetButton();
    if (presetBrowser == nullptr || button == nullptr)
        return;
    const int width = getWidth(), height = getHeight();
    const auto anchor = button->getBounds();
    // The panel is at most 620 by 390 and leaves 8 pixels at either side of a smaller surface.
    const int panelWidth = std::min (width - 16, 620), panelHeight = std::min (height - 16, 390);
    int x = anchor.getX();
    // Moves the panel left when it would cross the right margin. In a surface 800 wide with the
    // button at x 300, 300 + 620 exceeds 792, so x becomes 172.
    if (x + panelWidth > width - 8)
        x = width - panelWidth - 8;
    int y = anchor.getBottom() + 4;
    // Goes above the button when there is no room below. With height 600 and a button from 400 to
    // 424, 428 + 390 exceeds 592, so y becomes 6, which the limit below raises to 8.
    if (y + panelHeight > height - 8)
        y = anchor.getY() - panelHeight - 4;
    // The browser covers the whole surface; the visible panel is a rectangle inside it.
    presetBrowser->setBounds (getLocalBounds());
    const juce::Rectangle<int> panel (std::max (x, 8), std::max (y, 8), panelWidth, panelHeight);
    if (panel != presetBrowser->getPanelBounds())
    {
        presetBrowser->setPanelOverrideBounds (panel);
        presetBrowser->repaint();
    }
    presetBrowser->toFront (false);
}

void LoudnessGuiStandard::selectPresetItem (int id)
{
    if (presetCombo == nullptr || presetCombo->indexOfItemId (id) < 0)
        return;
    presetCombo->setSelectedId (id, juce::dontSendNotification);
    // The selector was set silently, so the pending flag is raised by hand and the load takes the
    // same route as a pick in the selector.
    presetSelectionPending = true;
    refreshFromEngine();
    updatePresetButton();
}

void LoudnessGuiStandard::stepPresetSelection (int delta)
{
    if (presetCombo == nullptr)
        return;
    const int count = presetCombo->getNumItems();
    if (count <= 0)
        return;
    // Before the first item when stepping down from nothing, after the last when stepping up.
    int current = presetCombo->getSelectedItemIndex();
    if (current < 0)
        current = delta < 0 ? count : -1;
    // The remainder can be negative in C++, so the count is added before the second one. With 5
    // items, stepping by -1 from index 0 gives 4; with nothing selected, -1 also gives 4 and +1
    // gives 0.
    const int next = ((current + delta) % count + count) % count;
    // Turns the index back into an id, as ids can have gaps: with ids 1, 3 and 4, index 1 means id
    // 3.
    selectPresetItem (presetCombo->getItemId (next));
}

bool LoudnessGuiStandard::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // The null test comes first because getPresetButton can be null too, and two nulls would
    // compare as equal.
    if (origin == nullptr || origin != getPresetButton())
        return false;
    const auto plain = [&key] (int code)
    {
        const auto mods = key.getModifiers();
        return key.getKeyCode() == code && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    };
    if (plain (juce::KeyPress::upKey))
        stepPresetSelection (-1);
    else if (plain (juce::KeyPress::downKey))
        stepPresetSelection (1);
    else
        return false;
    return true;
}

void LoudnessGuiStandard::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The surface hears the whole editor's mouse; only its own wheel events go on to its parent.
    if (event.eventComponent == this)
    {
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }
    if (event.eventComponent == nullptr || event.eventComponent != getPresetButton())
        return;
    // The axis with the larger movement decides, the vertical one on a tie. Just the sign counts,
    // so one event moves one preset: deltaY 0.1 with deltaX -0.3 loads the next one.
    const float delta = std::abs (wheel.deltaY) >= std::abs (wheel.deltaX) ? wheel.deltaY : wheel.deltaX;
    if (delta > 0.0f)
        stepPresetSelection (-1);
    else if (delta < 0.0f)
        stepPresetSelection (1);
}

// Takes a list position, not an id. Kind 0 means presets, other values mean themes. Returns false
// when the selector doesn't exist or holds no item for that position, as for an unnamed entry;
// true means the load was requested, not that it succeeded.
bool LoudnessGuiStandard::loadListEntry (int kind, int listIndex)
{
    auto& box = kind == 0 ? presetCombo : colourSchemeCombo;
    if (box == nullptr || box->indexOfItemId (listIndex + 1) < 0)
        return false;
    if (kind == 0)
    {
        selectPresetItem (listIndex + 1);
        return true;
    }
    box->setSelectedId (listIndex + 1, juce::dontSendNotification);
    updateThemes (true);
    return true;
}

void LoudnessGuiStandard::reloadSelected (int kind)
{
    if (kind == 0)
        updatePresets (true);
    else
        updateThemes (true);
}

void LoudnessGuiStandard::refillSelector (int kind)
{
    if (kind == 0)
        updatePresetList();
    else
        updateThemeList();
}
