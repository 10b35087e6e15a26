#pragma once

#include "zarnit_common/gui/PluginCatalogBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class LoudnessGuiStandard;

// The searchable preset pop-up of the control surface: the library's presets by category, buttons
// that load the previous, next or "Full Reset" preset at once, and the three switches that decide
// what a preset load touches (stored as global settings, so every instance and build sees them).
// It lists exactly the presets the surface's preset selector holds, each under the selector's id
// of that preset, and loads a pick through the selector.
//
// Message thread only.
class LoudnessPresetBrowser : public PluginCatalogBrowser
{
public:
    // Texts and sizes of the preset browser's showing.
    static Texts presetTexts();

    explicit LoudnessPresetBrowser (LoudnessGuiStandard& surface);
    ~LoudnessPresetBrowser() override;

    // Shows the browser with a new catalogue and the switches read from the global settings.
    void showBrowser();
    // The catalogue of the library's presets as the surface's selector holds them now.
    std::vector<Item> buildPresetItems() const;
    // One item per preset with a name, in list order, keyed by its selector id (position + 1);
    // the item of selectedId is the current one.
    static std::vector<Item> buildPresetItems (const juce::Array<juce::var>& presets, int selectedId);
    // Marks and selects the item of the selector's current preset (nothing for none).
    void syncSelection();
    // Stores a switch's state as the global setting of its position (5, 6 or 7) and writes the
    // settings file.
    void storeToggleSetting (int position, const juce::ToggleButton& toggle);

    // Field rules of a preset entry.
    static bool isUserPreset (const juce::var& preset);
    static juce::String getPresetCategory (const juce::var& preset);
    static int getPresetCategoryOrder (const juce::var& preset);
    static juce::String getPresetTags (const juce::var& preset);
    static juce::String getPresetDescription (const juce::var& preset);

    void resized() override;

    juce::TextButton previousButton, nextButton, fullResetButton;
    juce::ToggleButton resetToggle { "Reset on preset load" }, visualsToggle { "Load preset visuals" },
        rangesToggle { "Load preset ranges" };

private:
    void loadFullReset();
    void step (int delta);

    LoudnessGuiStandard& surface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetBrowser)
};
