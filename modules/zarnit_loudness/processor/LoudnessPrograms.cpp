#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include <mutex>

namespace
{
    // The library's preset list as it is now; other threads may replace it at any time, so the
    // programs only ever work on a copy taken under the library mutex.
    juce::Array<juce::var> copyPresetList()
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        if (const auto* list = library.presets.getProperty ("presets", juce::var()).getArray())
            return *list;
        return {};
    }

    bool loadsPresetVisuals()
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::lock_guard<std::mutex> lock (settings.mutex);
        return settings.values.loadPresetVisuals;
    }
}

int LoudnessAudioProcessor::getNumPrograms()
{
    return engine.getNumPresets();
}

int LoudnessAudioProcessor::getCurrentProgram()
{
    return engine.LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::matchedIndex;
}

void LoudnessAudioProcessor::setCurrentProgram (int index)
{
    const ScopedHostCall hostCall (*this);
    const auto list = copyPresetList();
    if (! juce::isPositiveAndBelow (index, list.size()))
        return;

    // The same load as the control pages' preset selector.
    const auto& record = list.getReference (index);
    engine.resetBeforePresetLoad (record);
    if (loadsPresetVisuals())
        engine.applyThemeParameters (engine.findThemeByName (LoudnessPresetRecord::getThemeNameHint (record)));
    engine.applyPresetParameters (record, true);
    engine.findMatchingPreset();
    engine.notifyStateChanged();
}

const juce::String LoudnessAudioProcessor::getProgramName (int index)
{
    const auto list = copyPresetList();
    if (! juce::isPositiveAndBelow (index, list.size()))
        return {};
    return LoudnessPresetRecord::getName (list.getReference (index));
}

void LoudnessAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    auto& library = LoudnessPresetLibrary::getInstance();
    const std::lock_guard<std::mutex> lock (library.mutex);
    const auto* list = library.presets.getProperty ("presets", juce::var()).getArray();
    if (list == nullptr || ! juce::isPositiveAndBelow (index, list->size()))
        return;
    auto* entry = list->getReference (index).getDynamicObject();
    if (entry == nullptr)
        return;

    // Readers on other threads may hold the old list and entry: both are replaced, never changed.
    auto renamed = entry->clone();
    renamed->setProperty ("name", newName);
    juce::Array<juce::var> entries (*list);
    entries.set (index, juce::var (renamed.get()));
    library.setPresets (entries);
}
