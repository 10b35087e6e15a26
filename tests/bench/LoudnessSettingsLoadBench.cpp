#include "zarnit_common/params/PluginParameterState.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/presets/LoudnessPresetLimits.h"
#include "zarnit_loudness/settings/LoudnessGlobals.h"

#include "support/LockHoldingProcess.h"
#include "support/TemporaryHome.h"

#include <benchmark/benchmark.h>

#include <functional>

// Start-up cost of the global settings: what an instance does when it is created (a store on
// the settings file and its first synchronisation, which reads the file and applies every
// value, the preset lists included). Counters: the file's size, the user presets in it.
//   loadCappedFullPresets: as many presets as "Save" makes (every parameter) as the caps let
//     the list hold (its stored size binds first).
//   loadCappedSmallPresets: the most records the caps let the list hold, each a few values.
//   loadHundredFullPresets / juceReaderHundredFullPresets: one hundred full presets, the store's
//     load against JUCE's properties reader of the same file (the reference; its time grows
//     with the square of the size).
//   firstInstanceWhileLockHeld / laterInstanceWhileLockHeld: another process holds the
//     settings lock: the first instance of a process waits the lock's time-out once, every
//     later one only tries.
namespace
{
const juce::String lockName = "Zarnit-settings-bench";

juce::var makePreset (int n, bool full)
{
    auto* record = new juce::DynamicObject();
    record->setProperty ("name", "Mine " + juce::String (n));
    record->setProperty ("user", true);
    auto* floats = new juce::DynamicObject();
    auto* ints = new juce::DynamicObject();
    auto* bools = new juce::DynamicObject();
    const int floatCount = full ? PluginParameterState::floatCount : 3;
    for (int i = 0; i < floatCount; ++i)
        floats->setProperty (getFloatParameterId (i), 0.1234567 * (i + n));
    for (int i = 0; full && i < PluginParameterState::intCount; ++i)
        ints->setProperty (getIntParameterId (i), i % 3);
    for (int i = 0; full && i < PluginParameterState::boolCount; ++i)
        bools->setProperty (getBoolParameterId (i), (i + n) % 2 == 0);
    record->setProperty ("parametersFloat", juce::var (floats));
    record->setProperty ("parametersInt", juce::var (ints));
    record->setProperty ("parametersBool", juce::var (bools));
    return juce::var (record);
}

// A settings file of the factory presets and up to maxRecords user presets, as many as the caps
// allow.
int writeSettings (const juce::File& file, bool full, int maxRecords)
{
    PluginGlobals::Storage store (file, lockName);
    LoudnessGlobals globals (store);
    globals.synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    auto& library = LoudnessPresetLibrary::getInstance();
    juce::Array<juce::var> list;
    {
        const std::lock_guard<std::mutex> lock (library.mutex);
        list = *library.presets.getProperty ("presets", {}).getArray();
    }
    int added = 0;
    while (added < maxRecords)
    {
        list.add (makePreset (added++, full));
        // Measuring the list is costly: every tenth record, then back to the last that fits.
        if ((added % 10 == 0 || added == maxRecords) && LoudnessPresetLimits::checkList (list, 0).isNotEmpty())
        {
            while (LoudnessPresetLimits::checkList (list, 0).isNotEmpty())
            {
                list.removeLast();
                --added;
            }
            break;
        }
    }
    {
        const std::lock_guard<std::mutex> lock (library.mutex);
        library.setPresets (list);
    }
    globals.synchronise (PluginGlobals::SYNC_MERGE);
    return added;
}

void measureLoad (benchmark::State& state, bool full, int maxRecords)
{
    TemporaryHome home;
    const auto file = PluginGlobals::getSettingsFile (PluginGlobals::settingsDisplayName);
    const int records = writeSettings (file, full, maxRecords);
    for (auto _ : state)
    {
        PluginGlobals::Storage store (file, lockName);
        LoudnessGlobals globals (store);
        globals.synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    }
    state.counters["file_MB"] = (double) file.getSize() / (1 << 20);
    state.counters["presets"] = records;
}

void loadCappedFullPresets (benchmark::State& state)
{
    measureLoad (state, true, LoudnessPresetLimits::maxUserRecords);
}

void loadCappedSmallPresets (benchmark::State& state)
{
    measureLoad (state, false, LoudnessPresetLimits::maxUserRecords);
}

void loadHundredFullPresets (benchmark::State& state)
{
    measureLoad (state, true, 100);
}

void juceReaderHundredFullPresets (benchmark::State& state)
{
    TemporaryHome home;
    const auto file = PluginGlobals::getSettingsFile (PluginGlobals::settingsDisplayName);
    writeSettings (file, true, 100);
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    options.doNotSave = true;
    for (auto _ : state)
    {
        juce::PropertiesFile reader (file, options);
        benchmark::DoNotOptimize (reader.getAllProperties().size());
    }
    state.counters["file_MB"] = (double) file.getSize() / (1 << 20);
}

// Runs the measurement while a child process holds the settings lock.
void whileLockHeld (benchmark::State& state, const std::function<void (const juce::File&)>& measure)
{
    TemporaryHome home;
    const auto file = PluginGlobals::getSettingsFile (PluginGlobals::settingsDisplayName);
    writeSettings (file, false, 10);
    const LockHoldingProcess holder ([&] { return (new PluginSettingsLock (PluginGlobals::getLockFile (file, lockName)))->enter (0); });
    if (holder.holds())
        measure (file);
    else
        state.SkipWithError ("the child did not take the lock");
}

void firstInstanceWhileLockHeld (benchmark::State& state)
{
    whileLockHeld (state, [&] (const juce::File& file) {
        for (auto _ : state)
        {
            PluginGlobals::Storage store (file, lockName);
            LoudnessGlobals globals (store);
            globals.synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
        }
    });
}

void laterInstanceWhileLockHeld (benchmark::State& state)
{
    whileLockHeld (state, [&] (const juce::File& file) {
        PluginGlobals::Storage store (file, lockName);
        LoudnessGlobals (store).synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
        for (auto _ : state)
        {
            LoudnessGlobals globals (store);
            globals.synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
        }
    });
}
} // namespace

BENCHMARK (loadCappedFullPresets)->Unit (benchmark::kMillisecond);
BENCHMARK (loadCappedSmallPresets)->Unit (benchmark::kMillisecond);
BENCHMARK (loadHundredFullPresets)->Unit (benchmark::kMillisecond);
BENCHMARK (juceReaderHundredFullPresets)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (firstInstanceWhileLockHeld)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (laterInstanceWhileLockHeld)->Unit (benchmark::kMillisecond);
