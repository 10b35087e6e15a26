/*
 * Loads one entry of the preset or theme library into the processor's engine. The entry is taken
 * from a copy of the list, checked and applied by kind; then the engine announces the new state.
 * Presets go through loadPresetWithThemeHint(), where a theme may be applied before the preset.
 */
#include "zarnit_loudness/pages/manager/LoudnessEnginePresetSelectors.h"

#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/manager/LoudnessPresetListEdits.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

void loadPresetWithThemeHint (Loudness& engine, const juce::var& preset)
{
    engine.resetBeforePresetLoad (preset);
    if (LoudnessGlobalSettings::getInstance().get().loadPresetVisuals)
        engine.applyThemeParameters (engine.findThemeByName (LoudnessPresetRecord::getThemeNameHint (preset)));
    // Last, so that a value held by both the theme and the preset ends up as the preset's.
    engine.applyPresetParameters (preset, true);
}

LoudnessEnginePresetSelectors::LoudnessEnginePresetSelectors (LoudnessAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

bool LoudnessEnginePresetSelectors::loadListEntry (int kind, int listIndex)
{
    // A copy, so that the library's mutex is free again while the engine loads.
    const auto entries = LoudnessPresetListEdits::copyLibraryList (kind);
    // A selector holds the entries with a name, each under the id of its list position.
    if (listIndex < 0 || listIndex >= entries.size() || LoudnessPresetRecord::getName (entries[listIndex]).isEmpty())
        return false;

    auto& engine = processor.getLoudness();
    const auto& entry = entries.getReference (listIndex);
    if (kind == 0)
    {
        loadPresetWithThemeHint (engine, entry);
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    }
    else
    {
        engine.applyThemeParameters (entry);
    }
    engine.notifyStateChanged();
    return true;
}
