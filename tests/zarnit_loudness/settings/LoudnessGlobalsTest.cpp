/*
 * Exercises the settings, range lists and presets through a real settings file in a temporary
 * home. A test either changes values in memory and reads the file back, or writes the file as
 * another process would and synchronises to take it in. Each test has its own store and
 * LoudnessGlobals, but the results land in process-wide objects that still hold what an earlier
 * test left, so a test synchronises before it looks at them. The preset library is read and edited
 * under its mutex, in short scopes that end before the next synchronise.
 */
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/settings/LoudnessGlobals.h"

#include "support/SettingsReadBack.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
int presetCount()
{
    // Takes the library's mutex, which is not recursive, so it must not be called by code that
    // already holds it. The result -1 tells a missing list from an empty one.
    auto& library = LoudnessPresetLibrary::getInstance();
    const std::lock_guard<std::mutex> lock(library.mutex);
    const auto* list = library.presets.getProperty("presets", juce::var()).getArray();
    return list != nullptr ? list->size() : -1;
}

// Each test gets its own home and settings store; the process-wide settings record and preset
// library are shared, as they are between the engines of one process.
class LoudnessGlobalsTest : public ::testing::Test
{
protected:
    // The order of these members matters. The home must exist before the settings path is worked
    // out, and the globals refer to the store, so they are made after it and destroyed before it.
    TemporaryHome home;
    juce::File settingsFile = PluginGlobals::getSettingsFile(PluginGlobals::settingsDisplayName);
    std::unique_ptr<PluginGlobals::Storage> store = makeStore();
    std::unique_ptr<LoudnessGlobals> globals = std::make_unique<LoudnessGlobals>(*store);

    std::unique_ptr<PluginGlobals::Storage> makeStore() const
    {
        // The process id and the counter make each name unique, so neither test processes running
        // side by side nor two stores in one test share one.
        static int counter = 0;
        return std::make_unique<PluginGlobals::Storage>(
            settingsFile, "Zarnit-settings-test-" + juce::String(getpid()) + "-" + juce::String(++counter));
    }

    // Stands in for another process having written the file.
    void writeSettingsFile(const juce::StringPairArray& pairs) const
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // With a negative delay nothing is saved on its own; the file is written once, by the
        // explicit save.
        options.millisecondsBeforeSaving = -1;
        // Opening the file loads what it already holds, so keys not in the pairs keep their stored
        // values. A caller that needs only its own keys deletes the file first.
        juce::PropertiesFile writer(settingsFile, options);
        for (int i = 0; i < pairs.size(); ++i)
            writer.setValue(pairs.getAllKeys()[i], pairs.getAllValues()[i]);
        // On failure this leaves only the helper; the calling test goes on.
        ASSERT_TRUE(writer.save());
    }
};
} // namespace

TEST_F(LoudnessGlobalsTest, FirstStartWritesEveryKeyWithItsDefaultInOrder)
{
    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    globals->setExportPattern("%filename%-optimized"); // unchanged: nothing pending
    globals->changeSettings([](LoudnessSettingsValues& values) { values.renderBPP = 16; });

    const struct
    {
        const char* key;
        juce::String value;
    } expected[] = {
        { "scaleFactor", "100%" },
        { "renderBPP", "16" },
        { "velocitySensitiveKnobs", "0" },
        { "resetOnPresetLoad", "1" },
        { "loadPresetVisuals", "1" },
        { "loadPresetRanges", "0" },
        { "scaleFactorAxis", "100%" },
        { "meterFilename", "" },
        { "panelFilename", "" },
        { "sliderFilename", "" },
        { "backgroundFilename", "" },
        { "meterExternal", "0" },
        { "panelExternal", "0" },
        { "sliderExternal", "0" },
        { "backgroundExternal", "0" },
        { "exportDirectory", juce::File::getSpecialLocation(juce::File::userMusicDirectory).getFullPathName() },
        { "exportPattern", "%filename%-optimized" },
    };
    const auto onDisk = readBack(settingsFile);
    const auto keys = onDisk.getAllKeys();
    // Compared by position, so a key that moves fails as well as one with a wrong value.
    for (int i = 0; i < (int) std::size(expected); ++i)
    {
        EXPECT_EQ(keys[i], expected[i].key);
        EXPECT_EQ(onDisk[expected[i].key], expected[i].value) << expected[i].key;
    }
    // The four extra keys are those in the loop below, whose place is not fixed: 17 listed and 4
    // more make 21. The exact count also catches a key nobody listed.
    EXPECT_EQ(keys.size(), (int) std::size(expected) + 4);
    for (const char* key : { "defaultPreset", "presets", "themes", "paramsMigration" })
        EXPECT_TRUE(keys.contains(key)) << key;
    EXPECT_FALSE(keys.contains("shaders"));
    EXPECT_FALSE(keys.contains("target")) << "range lists are read only";
    EXPECT_TRUE(settingsFile.isAChildOf(home.getConfigFolder()));

    // Looks at the raw XML too, so that the tag and attribute names on disk are pinned apart from
    // the read-back helper.
    const auto xml = juce::parseXML(settingsFile);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PROPERTIES");
    EXPECT_EQ(xml->getChildByAttribute("name", "renderBPP")->getStringAttribute("val"), "16");
}

TEST_F(LoudnessGlobalsTest, ResetOnPresetLoadDefaultsOnOnlyAtAFirstStart)
{
    // An existing file that lacks the key gives false, whichever other key it holds; only a
    // missing file gives true. The null key in the first row is never used, since no file is
    // written for it.
    const struct
    {
        const char* what;
        bool fileExists;
        const char* storedKey;
        bool expected;
    } cases[] = {
        { "no settings file", false, nullptr, true },
        { "file with loadPresetVisuals", true, "loadPresetVisuals", false },
        { "file with loadPresetRanges", true, "loadPresetRanges", false },
        { "file without either", true, "renderBPP", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Otherwise the writer would load the previous case's keys and save them along with the
        // new one.
        settingsFile.deleteFile();
        if (c.fileExists)
        {
            juce::StringPairArray pairs;
            pairs.set(c.storedKey, "1");
            writeSettingsFile(pairs);
        }
        // A new store and globals for each case stand for a new start. The settings record is
        // shared, so the second case must turn the first one's true back to false.
        auto freshStore = makeStore();
        LoudnessGlobals fresh(*freshStore);
        fresh.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
        EXPECT_EQ(LoudnessGlobalSettings::getInstance().get().resetOnPresetLoad, c.expected);
    }
}

TEST_F(LoudnessGlobalsTest, StoredValuesAreAppliedAndUnknownKeysKept)
{
    juce::StringPairArray pairs;
    pairs.set("renderBPP", "32");
    pairs.set("loadPresetRanges", "1");
    pairs.set("exportPattern", "%filename%-x");
    pairs.set("scaleFactor", "125%");
    pairs.set("someOtherBuildsKey", "kept");
    writeSettingsFile(pairs);

    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    const auto values = LoudnessGlobalSettings::getInstance().get();
    EXPECT_EQ(values.renderBPP, 32);
    EXPECT_TRUE(values.loadPresetRanges);
    // This key is not in the file, so its default applies although the file exists.
    EXPECT_TRUE(values.loadPresetVisuals);
    EXPECT_EQ(values.exportPattern, "%filename%-x");

    // Changing two values must leave the rest of the file alone, including a key this build has no
    // use for.
    globals->changeSettings([](LoudnessSettingsValues& v) { v.meterFilename = "/textures/meter.png"; v.meterExternal = true; });
    const auto onDisk = readBack(settingsFile);
    EXPECT_EQ(onDisk["someOtherBuildsKey"], "kept");
    EXPECT_EQ(onDisk["scaleFactor"], "125%");
    EXPECT_EQ(onDisk["meterFilename"], "/textures/meter.png");
    EXPECT_EQ(onDisk["meterExternal"], "1");
    EXPECT_EQ(onDisk["renderBPP"], "32");
}

TEST_F(LoudnessGlobalsTest, StoredValuesOutsideTheirTypeFallBackToTheDefault)
{
    // Of these texts only 16 and 32 are taken as a bit depth, with spaces around them ignored;
    // overflow, words, 12 and -8 give 8. For the flag only "0" gives false. The other texts end at
    // true, which is also the default, so those rows cannot tell a value that was read from one
    // that was replaced.
    const struct
    {
        const char* bpp;
        const char* visuals;
        int expectedBpp;
        bool expectedVisuals;
    } cases[] = {
        { "16", "0", 16, false },
        { "99999999999999999999", "NaN", 8, true },
        { "NaN", "yes", 8, true },
        { "12", "", 8, true },
        { "-8", "2", 8, true },
        { " 32 ", "TRUE", 32, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bpp);
        juce::StringPairArray pairs;
        pairs.set("renderBPP", c.bpp);
        pairs.set("loadPresetVisuals", c.visuals);
        writeSettingsFile(pairs);
        // The same globals take in every row, so a bad value must give the default and not the
        // last good one: the second row expects 8 right after the first has set 16.
        globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
        const auto values = LoudnessGlobalSettings::getInstance().get();
        EXPECT_EQ(values.renderBPP, c.expectedBpp);
        EXPECT_EQ(values.loadPresetVisuals, c.expectedVisuals);
    }
}

TEST_F(LoudnessGlobalsTest, UpdateAddressesAreReadButNeverWritten)
{
    const LoudnessSettingsValues defaults;
    EXPECT_TRUE(defaults.updateFeedAddress.startsWith("https://update.invalid/"));
    EXPECT_TRUE(defaults.makerHomePage.startsWith("https://"));

    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    // Changes an unrelated value to force a write, which is when a default address could slip into
    // the file.
    globals->changeSettings([](LoudnessSettingsValues& v) { v.renderBPP = 16; });
    EXPECT_EQ(LoudnessGlobalSettings::getInstance().get().updateFeedAddress, defaults.updateFeedAddress);
    EXPECT_FALSE(readBack(settingsFile).containsKey("updateFeedAddress")) << "a default is never frozen into the file";

    juce::StringPairArray pairs;
    pairs.set("updateFeedAddress", "https://mirror.example/update/latest.json");
    pairs.set("makerHomePage", "https://mirror.example/");
    writeSettingsFile(pairs);
    // New objects read the file as a later start would.
    auto freshStore = makeStore();
    LoudnessGlobals fresh(*freshStore);
    fresh.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    // 32 differs from the 16 already stored, so this is a real change and the file is written
    // again; the stored address has to come through it.
    fresh.changeSettings([](LoudnessSettingsValues& v) { v.renderBPP = 32; });

    const auto values = LoudnessGlobalSettings::getInstance().get();
    EXPECT_EQ(values.updateFeedAddress, "https://mirror.example/update/latest.json");
    EXPECT_EQ(values.makerHomePage, "https://mirror.example/");
    EXPECT_EQ(readBack(settingsFile)["updateFeedAddress"], "https://mirror.example/update/latest.json");
}

TEST_F(LoudnessGlobalsTest, EmbeddedRangePresetListsAreOffered)
{
    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);

    // The position is part of what is checked, as entries are fetched by index; inserting one
    // shifts all those after it.
    const struct
    {
        const char* name;
        double targetLUFS, maxDBTP, rangeLUFS; // rangeLUFS 0: the entry has none
    } targets[] = {
        { "Spotify Loud (-11, -2)", -11.0, -2.0, 0.0 },
        { "Spotify/SoundCloud/Tidal/YouTube (-14, -1)", -14.0, -1.0, 1.0 },
        { "Amazon Music (-14, -2)", -14.0, -2.0, 1.0 },
        { "Deezer (-15, -1)", -15.0, -1.0, 1.0 },
        { "Apple/Social/Podcast (-16, -1)", -16.0, -1.0, 1.0 },
        { "Podcast (Mono) (-19, -1)", -19.0, -1.0, 1.0 },
        { "ACX Chapter (-20.5, -3)", -20.5, -3.0, 2.5 },
        { "EBU R128, Broadcast (-23, -1)", -23.0, -1.0, 0.5 },
        { "ATSC A/85, US TV (-24, -2)", -24.0, -2.0, 2.0 },
        { "Netflix (-27, -2)", -27.0, -2.0, 2.0 },
    };
    for (int i = 0; i < (int) std::size(targets); ++i)
    {
        const auto entry = globals->getListEntry(LoudnessGlobals::RANGE_PRESET_TARGET, i);
        SCOPED_TRACE(targets[i].name);
        EXPECT_EQ(entry["name"].toString(), targets[i].name);
        // These numbers are whole or end in a half, which a double holds exactly, so no tolerance
        // is needed.
        EXPECT_EQ(static_cast<double>(entry["targetLUFS"]), targets[i].targetLUFS);
        EXPECT_EQ(static_cast<double>(entry["maxDBTP"]), targets[i].maxDBTP);
        // An entry without a range must lack the property altogether; a stored 0 would fail.
        EXPECT_EQ(entry.hasProperty("rangeLUFS"), targets[i].rangeLUFS != 0.0);
        if (targets[i].rangeLUFS != 0.0)
        {
            EXPECT_EQ(static_cast<double>(entry["rangeLUFS"]), targets[i].rangeLUFS);
        }
    }
    // Index 6 is the ACX entry, which carries a limiter target of its own beside the loudness
    // target.
    EXPECT_EQ(globals->getListEntry(LoudnessGlobals::RANGE_PRESET_TARGET, 6)["limiterTargetLUFS"], juce::var(-18.0));

    const char* const visuals[] = { "Auto Range (Global)", "Auto Range (Per Panel)", "Standard Reference (>= -60)",
                                    "Full Range (>= -70)", "Custom Range ..." };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(globals->getListEntry(LoudnessGlobals::RANGE_PRESET_VISUAL, i)["name"].toString(), visuals[i]);
    EXPECT_TRUE(static_cast<bool>(globals->getListEntry(LoudnessGlobals::RANGE_PRESET_VISUAL, 0)["autoGlobal"]));
    EXPECT_TRUE(static_cast<bool>(globals->getListEntry(LoudnessGlobals::RANGE_PRESET_VISUAL, 4)["manual"]));

    // Covers both ends of each range: 10 is one past the ten targets and 5 one past the five
    // visual entries, and the kinds run from -1 to the count itself. The kinds asked for at index
    // 0 have no embedded list. Each gives a void value, not an error.
    const struct
    {
        int kind, index;
    } none[] = {
        { LoudnessGlobals::RANGE_PRESET_TARGET, 10 }, { LoudnessGlobals::RANGE_PRESET_TARGET, -1 },
        { LoudnessGlobals::RANGE_PRESET_VISUAL, 5 },  { LoudnessGlobals::RANGE_PRESET_SOURCE, 0 },
        { LoudnessGlobals::RANGE_PRESET_REFERENCE_SPL, 0 }, { LoudnessGlobals::RANGE_PRESET_TARGET_SPL, 0 },
        { LoudnessGlobals::RANGE_PRESET_KIND_COUNT, 0 }, { -1, 0 },
    };
    for (const auto& c : none)
        EXPECT_TRUE(globals->getListEntry(c.kind, c.index).isVoid()) << c.kind << " " << c.index;
}

TEST_F(LoudnessGlobalsTest, StoredRangePresetListsReplaceTheEmbeddedOnes)
{
    juce::StringPairArray pairs;
    pairs.set("spl", R"({"spl": [{"name": "Cinema", "spl": 79}]})");
    // Valid JSON, but an object where the array belongs, so it counts as no list.
    pairs.set("source", R"({"source": {"name": "not a list"}})");
    writeSettingsFile(pairs);
    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);

    // One stored list serves both kinds.
    for (int kind : { LoudnessGlobals::RANGE_PRESET_REFERENCE_SPL, LoudnessGlobals::RANGE_PRESET_TARGET_SPL })
        EXPECT_EQ(static_cast<int>(globals->getListEntry(kind, 0)["spl"]), 79) << kind;
    EXPECT_TRUE(globals->getListEntry(LoudnessGlobals::RANGE_PRESET_SOURCE, 0).isVoid());

    // A list that stops parsing keeps the one read before.
    pairs.set("spl", "{broken");
    writeSettingsFile(pairs);
    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY);
    EXPECT_EQ(static_cast<int>(globals->getListEntry(LoudnessGlobals::RANGE_PRESET_REFERENCE_SPL, 0)["spl"]), 79);
    EXPECT_EQ(readBack(settingsFile)["spl"], "{broken") << "read-only keys are never rewritten";
}

TEST_F(LoudnessGlobalsTest, UserPresetsAndThemesMergeThroughTheFile)
{
    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    // The factory presets alone. The library outlives each test, so this count relies on user
    // presets having been reset by whoever added them.
    EXPECT_EQ(presetCount(), 32);

    // Another process saved a preset of its own, plus a stale copy of a factory one.
    juce::StringPairArray pairs;
    pairs.set("presets", R"({"presets": [{"name": "Full Reset", "user": true}, {"name": "Theirs", "user": true}]})");
    // The themes are given as a bare array, while the presets above sit inside an object; both
    // forms are taken in.
    pairs.set("themes", R"([{"name": "Night", "user": true}])");
    writeSettingsFile(pairs);

    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY);
    // 32 factory presets and one new one. The entry named like a factory preset adds nothing.
    EXPECT_EQ(presetCount(), 33);
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock(library.mutex);
        EXPECT_EQ(library.presets["presets"][0]["name"].toString(), "Full Reset");
        // The missing flag shows that the factory entry was kept and not replaced by the file's
        // copy.
        EXPECT_FALSE(library.presets["presets"][0].hasProperty("user"));
        EXPECT_EQ(library.presets["presets"][32]["name"].toString(), "Theirs");
        // 25 factory themes and the one from the file, which comes last, at index 25.
        EXPECT_EQ(library.themes["themes"].size(), 26);
        EXPECT_EQ(library.themes["themes"][25]["name"].toString(), "Night");

        // This process adds one more; the other process's entry must survive the write.
        juce::Array<juce::var> edited(*library.presets["presets"].getArray());
        auto* mine = new juce::DynamicObject();
        mine->setProperty("name", "Mine");
        mine->setProperty("user", true);
        edited.add(juce::var(mine));
        // Called with the mutex held, so it must not lock it itself.
        LoudnessGlobals::setPresets(edited);
    }
    // The first call brings the edit into the file, the second reads the file back, and neither
    // may add an entry twice: 32 factory presets, Theirs and Mine make 34.
    globals->synchronise(PluginGlobals::SYNC_MERGE);
    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY);
    EXPECT_EQ(presetCount(), 34);

    juce::var stored;
    ASSERT_TRUE(juce::JSON::parse(readBack(settingsFile)["presets"], stored).wasOk());
    ASSERT_EQ(stored["presets"].size(), 34);
    EXPECT_EQ(stored["presets"][32]["name"].toString(), "Theirs");
    EXPECT_EQ(stored["presets"][33]["name"].toString(), "Mine");

    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock(library.mutex);
        // Also called under the lock. The merge that follows must not bring back the two user
        // presets still in the file, and the shared library is left with the 32 presets other
        // tests count on.
        LoudnessGlobals::resetPresetsToFactory();
    }
    globals->synchronise(PluginGlobals::SYNC_MERGE);
    EXPECT_EQ(presetCount(), 32);
}

TEST_F(LoudnessGlobalsTest, DefaultPresetIsStoredAndClearedWithoutDeadlock)
{
    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);

    auto* preset = new juce::DynamicObject();
    preset->setProperty("name", "default");
    // Writes the file by itself: the value is read back with no synchronise in between. The mutex
    // is not held by the caller here.
    globals->setDefaultPreset(juce::var(preset));

    juce::var stored;
    // The preset is stored as JSON text inside the property, so it has to be parsed again.
    ASSERT_TRUE(juce::JSON::parse(readBack(settingsFile)["defaultPreset"], stored).wasOk());
    EXPECT_EQ(stored["name"].toString(), "default");

    globals->clearDefaultPreset();
    EXPECT_EQ(readBack(settingsFile)["defaultPreset"], "");
}

TEST_F(LoudnessGlobalsTest, FirstGenerationNumbersResolveAfterTheSettingsAreRead)
{
    globals->synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);

    // The same number means different things in different lists: 9 is a limiter setting in the
    // second and a preset setting in the third. A number that does not resolve returns false and
    // leaves the text as it was.
    const struct
    {
        bool (*resolve)(juce::String&);
        const char* text;
        bool resolved;
        const char* result;
    } cases[] = {
        { &LoudnessGlobals::resolveSecondListIndex, "9", true, "limiterLookaheadMs" },
        { &LoudnessGlobals::resolveSecondListIndex, "103", false, "103" },
        { &LoudnessGlobals::resolveSecondListIndex, "-1", false, "-1" },
        { &LoudnessGlobals::resolveFirstListIndex, "7", true, "lookaheadMode" },
        { &LoudnessGlobals::resolveThirdListIndex, "9", true, "loadPresetRanges" },
        { &LoudnessGlobals::resolveThirdListIndex, "36", false, "36" },
    };
    for (const auto& c : cases)
    {
        juce::String text(c.text);
        // The call rewrites the text in place, so the check of the text has to come after it.
        EXPECT_EQ(c.resolve(text), c.resolved) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}
