/*
 * Turns the preset library into browser items and passes picks, steps and switch changes on to the
 * control surface and its engine. An item's key is its selector id as text; the pick callback
 * turns it back into a number and calls selectPresetItem. Stepping moves the browser's own
 * selection and opens the item, while the reset button writes the selector directly. One table
 * ties each toggle to a settings member and serves reading, storing and layout alike. The settings
 * mutex is held just while the toggles are filled.
 */
#include "zarnit_loudness/pages/presets/LoudnessPresetBrowser.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginIconGlyphs.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/pages/manager/LoudnessPresetListEdits.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include <limits>

namespace
{
    // These two are plain sort values, not limits: a preset's own categoryOrder may lie below or
    // above them and is passed on unchanged.
    constexpr int userOrder = -1000;
    constexpr int unorderedOrder = 100000;
    constexpr int accessoryButtonWidth = 28, accessoryGap = 4;

    // Pointers to members let one static table serve each browser, which resolves them against
    // itself with this->*.
    struct IconButtonSpec
    {
        juce::TextButton LoudnessPresetBrowser::*button;
        const char* iconTag;
        const char* tooltip;
    };
    // The order here is also the order from left to right in resized, and presetTexts reserves
    // header width for three buttons. A further entry needs more room there.
    const IconButtonSpec iconButtons[] = {
        { &LoudnessPresetBrowser::previousButton, "<expand_less>", "Load previous preset" },
        { &LoudnessPresetBrowser::nextButton, "<expand_more>", "Load next preset" },
        { &LoudnessPresetBrowser::fullResetButton, "<reset>", "Load Full Reset" },
    };

    // The global switch behind each settings position of the browser's toggles.
    struct SwitchSpec
    {
        // The key by which findSwitch looks up an entry, not an index into the table.
        int position;
        juce::ToggleButton LoudnessPresetBrowser::*toggle;
        // One member pointer is used for reading and for writing, so a toggle can't show one
        // setting and store another.
        bool LoudnessSettingsValues::*setting;
        const char* tooltip;
    };
    const SwitchSpec switches[] = {
        { 5, &LoudnessPresetBrowser::resetToggle, &LoudnessSettingsValues::resetOnPresetLoad,
          "Reset parameters before loading ordinary presets, saved with user scope" },
        { 6, &LoudnessPresetBrowser::visualsToggle, &LoudnessSettingsValues::loadPresetVisuals,
          "Load associated theme and visualization settings when loading a preset, saved with user scope" },
        { 7, &LoudnessPresetBrowser::rangesToggle, &LoudnessSettingsValues::loadPresetRanges,
          "Load associated target loudness and tolerance when loading a preset, saved with user scope. Factory Purpose "
          "presets always load their required ranges" },
    };

    // Null for an unknown position, which storeToggleSetting ignores. The result points into a
    // static table, so it stays valid for later use.
    const SwitchSpec* findSwitch (int position)
    {
        for (const auto& spec : switches)
            if (spec.position == position)
                return &spec;
        return nullptr;
    }

    // Limits before the cast, as converting an out-of-range double to int is undefined. A NaN
    // would slip through the limits, so callers must rule it out first.
    int clampToInt (double value)
    {
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
    }

    // The leading decimal integer of a text (after white space and a sign), limited to int; 0
    // when no digit follows.
    int leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer();
        while (p.isWhitespace())
            ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        // Summed as a double with a ceiling, so a long run of digits can't overflow. " -12abc"
        // goes through 1 and 12, stops at the letter and gives -12; "99999999999" is limited to
        // 2147483647.
        double value = 0.0;
        for (; p.isDigit(); ++p)
            value = std::min (value * 10.0 + (double) (*p - '0'), 1.0e12);
        return clampToInt (negative ? -value : value);
    }

    juce::String selectorKey (int id) { return id > 0 ? juce::String (id) : juce::String(); }
}

PluginCatalogBrowser::Texts LoudnessPresetBrowser::presetTexts()
{
    Texts texts;
    texts.title = "Presets";
    texts.searchHint = "Search presets";
    texts.openText = "Load Preset";
    texts.emptyText = "No matching presets";
    texts.openOnSingleClick = true;
    texts.wrapSelection = true;
    texts.dimBackground = false;
    texts.trackHover = true;
    // Three buttons of 28 and two gaps of 4 give 92 pixels.
    texts.headerAccessoryWidth = 3 * accessoryButtonWidth + 2 * accessoryGap;
    texts.bottomAccessoryHeight = 26;
    return texts;
}

LoudnessPresetBrowser::LoudnessPresetBrowser (LoudnessGuiStandard& surfaceToUse) : surface (surfaceToUse)
{
    for (const auto& spec : iconButtons)
    {
        auto& button = this->*spec.button;
        button.setButtonText (iconGlyphTable (spec.iconTag));
        button.getProperties().set ("themed", true);
        button.getProperties().set ("symbolic", true);
        button.setTooltip (spec.tooltip);
        addAndMakeVisible (button);
    }
    for (const auto& spec : switches)
    {
        auto& toggle = this->*spec.toggle;
        toggle.setTooltip (spec.tooltip);
        addAndMakeVisible (toggle);
        // The toggle is a member of this browser and owns this handler, so the captured reference
        // can't outlive it.
        toggle.onClick = [this, &toggle, position = spec.position] { storeToggleSetting (position, toggle); };
    }
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        // The block keeps the lock short. The toggles are set without notification, so reading the
        // settings doesn't come back as a click that stores them.
        const std::scoped_lock lock (settings.mutex);
        for (const auto& spec : switches)
            (this->*spec.toggle).setToggleState (settings.values.*spec.setting, juce::dontSendNotification);
    }
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    fullResetButton.onClick = [this] { loadFullReset(); };
}

LoudnessPresetBrowser::~LoudnessPresetBrowser() = default;

void LoudnessPresetBrowser::showBrowser()
{
    {
        // Read anew at each showing, because the settings may have changed since the constructor
        // ran.
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        for (const auto& spec : switches)
            (this->*spec.toggle).setToggleState (settings.values.*spec.setting, juce::dontSendNotification);
    }
    rangesToggle.setVisible (true);

    const int selectedId = surface.presetCombo != nullptr ? surface.presetCombo->getSelectedId() : 0;
    // The callbacks can outlive the surface. The SafePointer then turns null and they do nothing.
    juce::Component::SafePointer<LoudnessGuiStandard> owner (&surface);
    showCatalog (
        presetTexts(), buildPresetItems(), selectorKey (selectedId),
        [owner] (const juce::String& key)
        {
            // A key that isn't a number reads as 0 and is ignored, since selector ids start at 1.
            if (const int id = key.getIntValue(); owner != nullptr && id > 0)
                owner->selectPresetItem (id);
        },
        nullptr, nullptr,
        [owner]
        {
            if (owner == nullptr)
                return;
            // Focus goes back to the preset button because the surface's arrow keys step presets
            // only when the key press comes from that button. The surface itself takes it when the
            // button isn't showing.
            if (auto* button = owner->getPresetButton(); button != nullptr && button->isShowing())
                button->grabKeyboardFocus();
            else if (owner->isShowing())
                owner->grabKeyboardFocus();
        });
}

std::vector<PluginCatalogBrowser::Item> LoudnessPresetBrowser::buildPresetItems() const
{
    const int selectedId = surface.presetCombo != nullptr ? surface.presetCombo->getSelectedId() : 0;
    return buildPresetItems (LoudnessPresetListEdits::copyLibraryList (0), selectedId);
}

std::vector<PluginCatalogBrowser::Item> LoudnessPresetBrowser::buildPresetItems (const juce::Array<juce::var>& presets,
                                                                                 int selectedId)
{
    std::vector<Item> items;
    items.reserve ((size_t) presets.size());
    for (int position = 0; position < presets.size(); ++position)
    {
        const auto& preset = presets.getReference (position);
        const auto name = LoudnessPresetRecord::getName (preset);
        // The selector holds only named presets; an item for any other could load a different one.
        if (name.isEmpty())
            continue;
        Item item;
        // The list position decides the key even when unnamed entries were skipped: position 2
        // gets "3", the id fillSelector gave the same entry.
        item.id = juce::String (position + 1);
        item.name = name;
        item.category = getPresetCategory (preset);
        // User presets share one group, whatever category they name; that category stays in the
        // item's own field.
        item.group = isUserPreset (preset) ? juce::String ("User") : item.category;
        item.tags = getPresetTags (preset);
        item.description = getPresetDescription (preset);
        item.order = getPresetCategoryOrder (preset);
        item.current = position + 1 == selectedId;
        items.push_back (std::move (item));
    }
    return items;
}

bool LoudnessPresetBrowser::isUserPreset (const juce::var& preset)
{
    // A missing or unreadable flag counts as not a user preset.
    return LoudnessPresetRecord::readBool (preset.getProperty ("user", {})).value_or (false);
}

juce::String LoudnessPresetBrowser::getPresetCategory (const juce::var& preset)
{
    // A category of nothing but spaces counts as missing and falls through to the defaults.
    if (const auto category = preset.getProperty ("category", {}).toString().trim(); category.isNotEmpty())
        return category;
    return isUserPreset (preset) ? "User" : "Uncategorized";
}

// User presets get the fixed order before their own field is looked at. Otherwise a number is cut
// to int (2.7 gives 2), and a text gives its leading integer, so "12 Film" gives 12 and "Film"
// gives 0. A missing, empty or non-finite order gives unorderedOrder.
int LoudnessPresetBrowser::getPresetCategoryOrder (const juce::var& preset)
{
    if (isUserPreset (preset))
        return userOrder;
    const auto order = preset.getProperty ("categoryOrder", {});
    if (order.isInt() || order.isInt64() || order.isDouble())
    {
        const double value = order;
        return std::isfinite (value) ? clampToInt (value) : unorderedOrder;
    }
    if (order.isString() && order.toString().isNotEmpty())
        return leadingInteger (order.toString());
    return unorderedOrder;
}

// Blank tags and exact repeats are dropped after trimming, with case significant: "Film", " Film
// ", "" and "film" give "Film, film". A field that isn't an array gives an empty text.
juce::String LoudnessPresetBrowser::getPresetTags (const juce::var& preset)
{
    juce::StringArray tags;
    if (const auto* list = preset.getProperty ("tags", {}).getArray())
        for (const auto& tag : *list)
            if (const auto text = tag.toString().trim(); text.isNotEmpty() && ! tags.contains (text))
                tags.add (text);
    return tags.joinIntoString (", ");
}

juce::String LoudnessPresetBrowser::getPresetDescription (const juce::var& preset)
{
    return preset.getProperty ("description", {}).toString().trim();
}

void LoudnessPresetBrowser::syncSelection()
{
    setCurrentItem (selectorKey (surface.presetCombo != nullptr ? surface.presetCombo->getSelectedId() : 0));
}

void LoudnessPresetBrowser::step (int delta)
{
    moveSelection (delta);
    openSelectedItem (false);
    // The selector has the last word: the mark is set from what it holds after the attempt, not
    // from where the step landed.
    syncSelection();
}

void LoudnessPresetBrowser::loadFullReset()
{
    // "Full Reset" leads the factory list, which leads the library.
    if (auto& combo = surface.presetCombo; combo != nullptr && combo->getNumItems() > 0)
    {
        // Goes by place, not by name or id 1, since the first named entry may have a higher id. A
        // change to the library's order changes what this button loads.
        combo->setSelectedId (combo->getItemId (0), juce::dontSendNotification);
        surface.presetSelectionPending = true;
        surface.refreshFromEngine();
        surface.updatePresetButton();
    }
    close();
}

void LoudnessPresetBrowser::storeToggleSetting (int position, const juce::ToggleButton& toggle)
{
    const auto* spec = findSwitch (position);
    auto* engine = surface.getEngine();
    if (spec == nullptr || engine == nullptr)
        return;
    const bool state = toggle.getToggleState();
    // The change captures the table entry and the state by value, so it doesn't depend on the
    // toggle.
    engine->changeSettings ([spec, state] (LoudnessSettingsValues& values) { values.*spec->setting = state; });
}

void LoudnessPresetBrowser::resized()
{
    // The base class lays itself out first; the accessory areas are asked for afterwards.
    PluginCatalogBrowser::resized();

    auto header = getHeaderAccessoryBounds();
    for (const auto& spec : iconButtons)
    {
        // Widths shrink to what is left. A header 40 wide gives the first button 28, then a gap of
        // 4, the second button 8 and the third 0.
        const int width = std::min (accessoryButtonWidth, header.getWidth());
        (this->*spec.button).setBounds (header.removeFromLeft (width));
        header.removeFromLeft (std::min (accessoryGap, header.getWidth()));
    }

    auto footer = getBottomAccessoryBounds();
    footer.removeFromLeft (std::min (accessoryGap, footer.getWidth()));
    for (const auto& spec : switches)
    {
        auto& toggle = this->*spec.toggle;
        toggle.setBounds (footer.removeFromLeft (std::min (getButtonTextWidth (toggle), footer.getWidth())));
        footer.removeFromLeft (std::min (accessoryGap, footer.getWidth()));
    }
}
