#pragma once

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/pages/manager/LoudnessPresetListEdits.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include "zarnit_loudness/pages/PagesFixture.h"

// The control pages over the factory preset list, with helpers that edit the library as a
// settings file could have it and read back what the selectors and the engine hold.
struct PresetSelectorsFixture : PagesFixture
{
    static juce::Array<juce::var> presets() { return LoudnessPresetListEdits::copyLibraryList (0); }

    static juce::String presetName (int id) { return LoudnessPresetRecord::getName (presets()[id - 1]); }

    // A copy of the preset at from without its name, inserted at position at: the selectors
    // leave it out while the ids of the entries behind it stay their positions.
    void insertNamelessPreset (int at, int from)
    {
        auto list = presets();
        auto nameless = list[from].clone();
        nameless.getDynamicObject()->removeProperty ("name");
        list.insert (at, nameless);
        LoudnessPresetListEdits::replaceLibraryList (0, list);
        surface().updatePresetList();
    }

    juce::ComboBox& presetSelector() { return *surface().presetCombo; }
    juce::TextButton& presetButton() { return *surface().getPresetButton(); }
    int matchingPreset() { return engine().findMatchingPreset(); }

    // Every factory preset but "Full Reset" sets the limiter to true peak: another mode matches none.
    void leaveEveryPreset()
    {
        engine().setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 2);
        surface().refreshFromEngine();
    }

    // Gives the test window the input focus, as a click of the user would: open menus stay open.
    void focusWindow()
    {
        if (auto* peer = editor->getPeer())
            peer->grabFocus();
        runLoop (100);
    }

    static void setLoadPresetVisuals (bool on)
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        settings.values.loadPresetVisuals = on;
    }
};
