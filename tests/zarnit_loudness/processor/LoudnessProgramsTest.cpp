/*
 * Checks how the processor offers the preset list to a host as numbered programs, and how a stored
 * default preset reaches new instances. Selecting a program loads the preset at that index into
 * the engine, but the current program is found by matching parameter values, so it can differ from
 * the number selected. The preset library and the global settings are shared by the whole process.
 * The fixture therefore resets both before it builds its processor and again after destroying it,
 * and direct access to them is made under their own mutexes.
 */
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace
{
using EnginePresets = LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>;
using EngineThemes = LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>;

constexpr int factoryPresetCount = 32;
// Program numbers are positions in the factory list, counted from 0, so they must follow if its
// order changes.
constexpr int ebuProgram = 30;
constexpr int spotifyProgram = 20;

// The process-wide lists and switches as a fresh process has them, before and after each test.
void resetLibrary()
{
    auto& library = LoudnessPresetLibrary::getInstance();
    {
        // The inner scope releases the library's mutex before the settings' mutex is taken, so the
        // two are never held together here.
        const std::lock_guard<std::mutex> lock (library.mutex);
        library.loadFromSettings (juce::PropertySet());
    }
    auto& settings = LoudnessGlobalSettings::getInstance();
    const std::lock_guard<std::mutex> lock (settings.mutex);
    settings.values.resetOnPresetLoad = true;
    settings.values.loadPresetVisuals = true;
    settings.values.loadPresetRanges = false;
}

// Returns a copy of the array made under the lock. The entries are reference-counted objects, so
// the copy still shares them with the library until an entry there is replaced.
juce::Array<juce::var> presetList()
{
    auto& library = LoudnessPresetLibrary::getInstance();
    const std::lock_guard<std::mutex> lock (library.mutex);
    return *library.presets.getProperty ("presets", juce::var()).getArray();
}

class ProgramsTest : public ::testing::Test
{
protected:
    // The processor is held by pointer because a plain member would be built before this body
    // runs, and so before the library is reset. Its constructor applies the stored default preset,
    // so the order matters.
    ProgramsTest()
    {
        resetLibrary();
        processor = std::make_unique<LoudnessAudioProcessor>();
    }
    ~ProgramsTest() override
    {
        // Destroys the processor by hand first; left to the member's own destructor, it would
        // outlive the reset.
        processor.reset();
        resetLibrary();
    }

    Loudness& engine() { return processor->getLoudness(); }
    float target() { return engine().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS); }
    float tolerance() { return engine().getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE); }

    TemporaryHome home;
    std::unique_ptr<LoudnessAudioProcessor> processor;
};
} // namespace

TEST_F (ProgramsTest, ProgramsAreThePresetListInOrder)
{
    ASSERT_EQ (processor->getNumPrograms(), factoryPresetCount);
    const auto list = presetList();
    for (int i = 0; i < factoryPresetCount; ++i)
        EXPECT_EQ (processor->getProgramName (i), list[i]["name"].toString()) << i;
    EXPECT_EQ (processor->getProgramName (0), "Full Reset");
    EXPECT_EQ (processor->getProgramName (ebuProgram), "Broadcast - EBU R 128 Programme");
    // These are the two nearest misses: one before the first entry and one after the last, as 32
    // entries end at index 31.
    for (int outside : { -1, factoryPresetCount })
        EXPECT_TRUE (processor->getProgramName (outside).isEmpty()) << outside;

    // A user preset joins the list behind the factory ones.
    auto entries = presetList();
    entries.add (juce::JSON::parse (R"({"name": "Mine", "user": true, "parametersFloat": {"targetTolerance": 4.0}})"));
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        // Replaces the entire list, which is why the new entry was added to a copy of the existing
        // ones. It lands at index 32.
        library.setPresets (entries);
    }
    EXPECT_EQ (processor->getNumPrograms(), factoryPresetCount + 1);
    EXPECT_EQ (processor->getProgramName (factoryPresetCount), "Mine");
}

TEST_F (ProgramsTest, SelectingAProgramLoadsThePresetWithItsThemeAndMatchesIt)
{
    processor->setCurrentProgram (ebuProgram);
    EXPECT_FLOAT_EQ (target(), -23.0f);
    EXPECT_FLOAT_EQ (tolerance(), 0.5f);
    // The number comes from comparing parameters and not from remembering the call above, so this
    // also shows that the loaded values match their own preset.
    EXPECT_EQ (processor->getCurrentProgram(), ebuProgram);
    EXPECT_EQ (engine().EnginePresets::presetMatchHint, "Broadcast - EBU R 128 Programme");

    // Its theme hint "Zarnit Red" comes along while the visuals switch is on.
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), 130.0f);
    EXPECT_EQ (engine().EngineThemes::presetMatchHint, "Zarnit Red");

    processor->setCurrentProgram (spotifyProgram);
    EXPECT_FLOAT_EQ (target(), -14.0f);
    EXPECT_FLOAT_EQ (tolerance(), 1.0f);
    EXPECT_EQ (processor->getCurrentProgram(), spotifyProgram);

    // Program 0 is "Full Reset": the defaults again, which are those of the one factory
    // preset "Leveling - Present (look-ahead)".
    processor->setCurrentProgram (0);
    EXPECT_FLOAT_EQ (target(), -16.0f);
    EXPECT_FLOAT_EQ (tolerance(), 1.5f);
    EXPECT_EQ (processor->getCurrentProgram(), 5);
}

TEST_F (ProgramsTest, ThemeStaysWhenVisualsAreNotLoaded)
{
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::lock_guard<std::mutex> lock (settings.mutex);
        settings.values.loadPresetVisuals = false;
    }
    const float sourceRed = engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R);
    // Were the red value 130 to begin with, the last check would pass even if the theme had been
    // loaded.
    ASSERT_NE (sourceRed, 130.0f);
    processor->setCurrentProgram (ebuProgram);
    EXPECT_FLOAT_EQ (target(), -23.0f);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), sourceRed);
}

TEST_F (ProgramsTest, IndicesOutsideTheListChangeNothing)
{
    processor->setCurrentProgram (ebuProgram);
    // The two upper values are 32 and 37. The EBU preset is loaded first so that a stray load or a
    // silent fallback to program 0 would change the target.
    for (int outside : { -1, factoryPresetCount, factoryPresetCount + 5 })
    {
        processor->setCurrentProgram (outside);
        processor->changeProgramName (outside, "Nowhere");
        EXPECT_FLOAT_EQ (target(), -23.0f) << outside;
        EXPECT_EQ (processor->getCurrentProgram(), ebuProgram) << outside;
    }
    EXPECT_EQ (processor->getNumPrograms(), factoryPresetCount);
}

TEST_F (ProgramsTest, ParametersMatchingNoPresetGiveProgramZero)
{
    // Every factory preset names the automatic response mode.
    processor->setCurrentProgram (ebuProgram);
    // Changing one parameter is enough to break the match. The result 0 is then the fallback and
    // not "Full Reset", whose values are reported as program 5.
    engine().setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
    EXPECT_EQ (engine().findMatchingPreset(), 0);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
}

TEST_F (ProgramsTest, RenamingChangesTheNameInMemoryAndLeavesEarlierCopiesAlone)
{
    const auto before = presetList();
    processor->changeProgramName (ebuProgram, "House broadcast");

    EXPECT_EQ (processor->getProgramName (ebuProgram), "House broadcast");
    // The earlier copy shares its entries with the library, so renaming must put a new object in
    // the list. Editing the entry in place would change the name here too.
    EXPECT_EQ (before[ebuProgram]["name"].toString(), "Broadcast - EBU R 128 Programme");
    EXPECT_TRUE (engine().findPresetByName ("House broadcast").isObject());

    // The renamed entry loads as before.
    processor->setCurrentProgram (ebuProgram);
    EXPECT_FLOAT_EQ (target(), -23.0f);
    // Matching goes by parameters, so the entry is still found at its old index under the new
    // name.
    EXPECT_EQ (processor->getCurrentProgram(), ebuProgram);
}

TEST_F (ProgramsTest, ConstructionAppliesTheStoredDefaultPreset)
{
    // With no default preset stored, the fixture's processor starts at the plain default of -16.
    // That is the baseline for the two instances below.
    EXPECT_FLOAT_EQ (target(), -16.0f);

    // Stored through the settings, as the preset manager does; the next instance starts with it.
    engine().setDefaultPreset (engine().findPresetByName ("Broadcast - EBU R 128 Programme"));
    auto second = std::make_unique<LoudnessAudioProcessor>();
    EXPECT_FLOAT_EQ (second->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -23.0f);
    EXPECT_FLOAT_EQ (second->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), 0.5f);
    EXPECT_EQ (second->getLoudness().EnginePresets::presetMatchHint, "Broadcast - EBU R 128 Programme");
    EXPECT_EQ (second->getCurrentProgram(), 0); // no matching has run yet
    second.reset();

    // Clearing affects only instances built afterwards, so a third one is needed to see the plain
    // default return.
    engine().clearDefaultPreset();
    const auto third = std::make_unique<LoudnessAudioProcessor>();
    EXPECT_FLOAT_EQ (third->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -16.0f);
}
