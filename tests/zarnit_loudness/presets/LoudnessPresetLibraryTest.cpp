/*
 * Checks the built-in presets and themes against written-out tables, then how stored settings text
 * is merged with them, edited and written back. Small helpers turn JSON text into copied lists or
 * names, so most comparisons are between plain values in list order. The tests work on local
 * library objects instead of the shared instance, so an edit in one cannot reach another. A
 * default-constructed library is enough for the factory texts, while the migration lists, shaders
 * and current lists are read after loadFromSettings.
 */
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"

#include <gtest/gtest.h>

namespace
{
// A parse error is recorded with the text and the caller goes on with what was parsed. The fatal
// assertions cannot be used here because they need a function that returns void.
juce::var parse(const juce::String& text)
{
    juce::var result;
    EXPECT_TRUE(juce::JSON::parse(text, result).wasOk()) << text;
    return result;
}

// Returns a copy, so the caller may edit it without touching the document. A missing key or a
// value that is no array gives an empty list, which the size checks then report.
juce::Array<juce::var> listOf(const juce::var& document, const char* key)
{
    const auto* list = document.getProperty(key, juce::var()).getArray();
    return list != nullptr ? *list : juce::Array<juce::var>();
}

// Anything but an array gives an empty result, so a missing tag list shows up as a failed
// comparison and not as a null access.
juce::StringArray stringsOf(const juce::var& array)
{
    juce::StringArray texts;
    if (const auto* items = array.getArray())
        for (const auto& item : *items)
            texts.add(item.toString());
    return texts;
}

// An entry without a name still adds an empty string, which keeps positions and counts in step
// with the list.
juce::StringArray namesOf(const juce::Array<juce::var>& entries)
{
    juce::StringArray names;
    for (const auto& entry : entries)
        names.add(entry.getProperty("name", juce::var()).toString());
    return names;
}

// Empty text leaves the key unset, so that case stands for settings that never held a list. The
// factory text is passed as the fallback and is also what the stored list is merged with.
juce::var presetsFromSettings(const juce::String& storedText)
{
    juce::PropertySet settings;
    if (storedText.isNotEmpty())
        settings.setValue("presets", storedText);
    return LoudnessPresetLibrary::readJsonSetting(settings, "presets", LoudnessPresetLibrary().factoryPresetsJson);
}

// Looks up a value two levels down. A missing map or key gives a void var, which converts to 0,
// 0.0 or false.
juce::var property(const juce::var& object, const char* map, const char* key)
{
    return object.getProperty(map, juce::var()).getProperty(key, juce::var());
}
} // namespace

TEST(LoudnessPresetLibraryTest, FactoryLevelingPresetsFollowTheirStyles)
{
    // Rows stand in factory order, since the loop pairs them with presets by position. An HD row
    // repeats the timing mode of the row before it and differs in contour and theme.
    const struct
    {
        const char* style;
        int timingMode, contour;
        const char* theme;
    } styles[] = {
        { "Tight", 0, 0, "Zarnit Blue" },          { "Tight HD", 0, 1, "Zarnit Indigo" },
        { "Focus", 1, 0, "Zarnit Default" },       { "Focus HD", 1, 1, "Zarnit Turquoise" },
        { "Present", 2, 0, "Zarnit Orange" },      { "Present HD", 2, 1, "Zarnit Aquamarine" },
        { "Deep", 3, 0, "Zarnit Red" },            { "Deep HD", 3, 1, "Zarnit Vermilion" },
        { "Traditional", 4, 0, "Zarnit Cyan" },
    };
    const auto presets = listOf(parse(LoudnessPresetLibrary().factoryPresetsJson), "presets");
    // One reset entry, two times nine leveling presets and 13 purpose presets make 32. The check
    // is fatal because fixed positions are read below.
    ASSERT_EQ(presets.size(), 32);

    const auto& reset = presets[0];
    EXPECT_EQ(reset["name"].toString(), "Full Reset");
    EXPECT_EQ(reset["category"].toString(), "Utility");
    EXPECT_EQ(static_cast<int>(reset["categoryOrder"]), 0);
    EXPECT_EQ(stringsOf(reset["tags"]), juce::StringArray({ "reset", "default" }));
    EXPECT_FALSE(reset.hasProperty("themeNameHint"));
    // The three maps must exist as objects even though they hold nothing, as the pointer is used
    // directly.
    for (const char* map : { "parametersInt", "parametersFloat", "parametersBool" })
        EXPECT_EQ(reset[map].getDynamicObject()->getProperties().size(), 0) << map;

    // The nine styles come twice, first all look-ahead presets and then all low-latency ones.
    for (int modeIndex = 0; modeIndex < 2; ++modeIndex)
    {
        const juce::String mode = modeIndex == 0 ? "look-ahead" : "low-latency";
        for (int i = 0; i < 9; ++i)
        {
            const auto& style = styles[i];
            // Position 0 is the reset entry. Deep in low-latency mode has i = 6 and modeIndex = 1,
            // which gives 1 + 9 + 6 = 16.
            const auto& preset = presets[1 + modeIndex * 9 + i];
            SCOPED_TRACE(preset["name"].toString().toStdString());
            EXPECT_EQ(preset["name"].toString(), "Leveling - " + juce::String(style.style) + " (" + mode + ")");
            EXPECT_EQ(preset["description"].toString(),
                      "Load a leveling starting point using " + juce::String(style.style) + " behavior in " + mode + " mode.");
            EXPECT_EQ(preset["category"].toString(), "Leveling");
            EXPECT_EQ(static_cast<int>(preset["categoryOrder"]), 400);
            // Array comparison respects order, so the mode tag has to come before the style tag.
            EXPECT_EQ(stringsOf(preset["tags"]), juce::StringArray(mode, juce::String(style.style)));
            EXPECT_EQ(preset["themeNameHint"].toString(), style.theme);
            EXPECT_EQ(static_cast<int>(property(preset, "parametersInt", "timingModeV3")), style.timingMode);
            EXPECT_EQ(static_cast<int>(property(preset, "parametersInt", "IIRContourTypeV2")), style.contour);
            // Leveling presets carry the older look-ahead key and must not carry the V2 one. The
            // purpose presets below do the reverse, and the two keys set different parameters.
            EXPECT_EQ(static_cast<int>(property(preset, "parametersInt", "lookaheadMode")), 1);
            EXPECT_FALSE(preset["parametersInt"].hasProperty("lookaheadModeV2"));
            EXPECT_EQ(static_cast<int>(property(preset, "parametersInt", "rasterType")), 3);
            EXPECT_EQ(static_cast<double>(property(preset, "parametersFloat", "targetTolerance")), 1.5);
            EXPECT_EQ(static_cast<double>(property(preset, "parametersFloat", "lookaheadPercent")), 50.0);
            // Apart from the texts and tags, this flag is what separates the two blocks of nine
            // among the values checked here.
            EXPECT_EQ(static_cast<bool>(property(preset, "parametersBool", "timingLowLatency")), modeIndex == 1);
            // Without forced ranges the tolerance of 1.5 above reaches the engine only when the
            // user's switch for ranges is on.
            EXPECT_FALSE(preset["options"].hasProperty("forceLoadPresetRanges"));
        }
    }
    // Version 2 means that keys are parameter ids. Under version 1 a key such as 9 would be looked
    // up as a position in the migration lists.
    for (const auto& preset : presets)
        EXPECT_EQ(static_cast<int>(preset["options"]["version"]), 2) << preset["name"].toString();
}

TEST(LoudnessPresetLibraryTest, FactoryPurposePresetsCarryTheirTargets)
{
    // Rows follow the factory order from position 19 on. The ceiling column also serves as the
    // expected limiter threshold, and secondTag need not agree with the first word of the name, as
    // the Creator row shows.
    const struct
    {
        const char* name;
        int compensationMode, timingMode;
        double target, tolerance, ceiling;
        const char* theme;
        const char* secondTag;
    } purposes[] = {
        { "Narration - ACX Chapter", 0, 4, -20.5, 2.5, -3.0, "Zarnit Default", "narration" },
        { "Mastering - Spotify Reference (Stereo)", 1, 3, -14.0, 1.0, -1.0, "Zarnit Green", "mastering" },
        { "Mastering - SoundCloud Reference (Stereo)", 1, 3, -14.0, 1.0, -1.0, "Zarnit Blue", "mastering" },
        { "Mastering - Tidal Reference (Stereo)", 1, 3, -14.0, 1.0, -1.0, "Zarnit Azure", "mastering" },
        { "Mastering - YouTube Reference (Stereo)", 1, 3, -14.0, 1.0, -1.0, "Zarnit Red", "mastering" },
        { "Mastering - Amazon Music Reference (Stereo)", 1, 3, -14.0, 1.0, -2.0, "Zarnit Orange", "mastering" },
        { "Mastering - Deezer Reference (Stereo)", 1, 3, -15.0, 1.0, -1.0, "Zarnit Purple", "mastering" },
        { "Mastering - Apple Music Reference (Stereo)", 1, 3, -16.0, 1.0, -1.0, "Zarnit Magenta", "mastering" },
        { "Creator - Social Media Short Form (Stereo)", 1, 3, -16.0, 1.0, -1.0, "Zarnit Rose", "mastering" },
        { "Narration - Podcast Episode (Stereo)", 1, 3, -16.0, 1.0, -1.0, "Zarnit Cyan", "narration" },
        { "Narration - Podcast Episode (Mono)", 1, 3, -19.0, 1.0, -1.0, "Zarnit Turquoise", "narration" },
        { "Broadcast - EBU R 128 Programme", 1, 3, -23.0, 0.5, -1.0, "Zarnit Red", "broadcast" },
        { "Broadcast - ATSC A/85 Short Form", 1, 3, -24.0, 2.0, -2.0, "Zarnit Amber", "broadcast" },
    };
    const auto presets = listOf(parse(LoudnessPresetLibrary().factoryPresetsJson), "presets");
    ASSERT_EQ(presets.size(), 32);

    for (int i = 0; i < 13; ++i)
    {
        const auto& expected = purposes[i];
        // The first 19 entries are the reset and the 18 leveling presets, so i = 12 reaches 31,
        // the last one.
        const auto& preset = presets[19 + i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(preset["name"].toString(), expected.name);
        EXPECT_EQ(preset["category"].toString(), "Purpose");
        EXPECT_EQ(static_cast<int>(preset["categoryOrder"]), 100);
        EXPECT_EQ(preset["themeNameHint"].toString(), expected.theme);
        // Target, tolerance, ceiling and threshold count as ranges, so a purpose preset has to
        // force them to arrive while the user's switch is off.
        EXPECT_TRUE(static_cast<bool>(preset["options"]["forceLoadPresetRanges"]));
        const auto tags = stringsOf(preset["tags"]);
        // Only the first, second and last tags are fixed, so tags between them can change without
        // touching this test.
        EXPECT_EQ(tags[0], "purpose");
        EXPECT_EQ(tags[1], expected.secondTag);
        EXPECT_EQ(tags[tags.size() - 1], "learn");
        EXPECT_TRUE(preset["description"].toString().isNotEmpty());
        EXPECT_EQ(static_cast<int>(property(preset, "parametersInt", "compensationMode")), expected.compensationMode);
        EXPECT_EQ(static_cast<int>(property(preset, "parametersInt", "timingModeV3")), expected.timingMode);
        EXPECT_EQ(static_cast<int>(property(preset, "parametersInt", "lookaheadModeV2")), 1);
        EXPECT_FALSE(preset["parametersInt"].hasProperty("lookaheadMode"));
        EXPECT_EQ(static_cast<double>(property(preset, "parametersFloat", "targetLoudnessV2")), expected.target);
        EXPECT_EQ(static_cast<double>(property(preset, "parametersFloat", "targetTolerance")), expected.tolerance);
        EXPECT_EQ(static_cast<double>(property(preset, "parametersFloat", "limiterCeiling")), expected.ceiling);
        // Threshold and ceiling are kept equal, for example both at -3 for the ACX chapter preset.
        EXPECT_EQ(static_cast<double>(property(preset, "parametersFloat", "limiterThreshold")), expected.ceiling);
        EXPECT_EQ(static_cast<double>(property(preset, "parametersFloat", "limiterLookaheadMs")), 3.0);
        // The tag says learn, but loading the preset must not start learning by itself.
        EXPECT_FALSE(static_cast<bool>(property(preset, "parametersBool", "compensationLearn")));
    }
    // Descriptions are only required to be present in the loop. The first and last purpose presets
    // have theirs compared word for word.
    EXPECT_EQ(presets[19]["description"].toString(),
              "Prepare narration toward the ACX RMS window with True Peak limiting, then learn and lock chapter-wide RMS compensation.");
    EXPECT_EQ(presets[31]["description"].toString(),
              "Move a complete short-form programme with Short-term dynamics toward the ATSC A/85 short-form full-program "
              "reference after learning and locking complete-program Integrated compensation, while containing true peaks.");
    // With an empty default name, applying the default while no default record is stored leaves an
    // empty match hint.
    EXPECT_TRUE(LoudnessPresetLibrary().factoryDefaultPresetName.isEmpty());
}

TEST(LoudnessPresetLibraryTest, FactoryThemesCarryTheirColours)
{
    // The nine numbers of a row are red, green and blue for each of the three groups, in the same
    // order as the key list below. In the Vermilion row the second number, 77, is therefore
    // sourceG.
    const struct
    {
        const char* name;
        int colours[9]; // source, target, output
    } themes[] = {
        { "Zarnit Default", { 61, 104, 130, 114, 137, 151, 74, 79, 84 } },
        { "Zarnit Red", { 130, 61, 61, 151, 114, 114, 84, 74, 74 } },
        { "Zarnit Vermilion", { 130, 77, 61, 151, 123, 114, 84, 76, 74 } },
        { "Zarnit Orange", { 130, 94, 61, 151, 132, 114, 84, 79, 74 } },
        { "Zarnit Amber", { 130, 113, 61, 151, 142, 114, 84, 81, 74 } },
        { "Zarnit Yellow", { 130, 130, 61, 151, 151, 114, 84, 84, 74 } },
        { "Zarnit Lime", { 113, 130, 61, 142, 151, 114, 80, 84, 74 } },
        { "Zarnit Chartreuse", { 94, 130, 61, 132, 151, 114, 78, 84, 74 } },
        { "Zarnit Harlequin", { 77, 130, 61, 123, 151, 114, 75, 84, 74 } },
        { "Zarnit Green", { 61, 130, 61, 114, 151, 115, 74, 84, 74 } },
        { "Zarnit Erin", { 61, 130, 78, 114, 151, 124, 74, 84, 76 } },
        { "Zarnit Spring", { 61, 130, 94, 114, 151, 133, 74, 84, 79 } },
        { "Zarnit Aquamarine", { 61, 130, 113, 114, 151, 142, 74, 84, 81 } },
        { "Zarnit Cyan", { 61, 130, 130, 114, 151, 151, 74, 84, 84 } },
        { "Zarnit Turquoise", { 61, 112, 130, 114, 142, 151, 74, 81, 84 } },
        { "Zarnit Azure", { 61, 94, 130, 114, 132, 151, 74, 79, 84 } },
        { "Zarnit Cerulean", { 61, 77, 130, 114, 124, 151, 74, 76, 84 } },
        { "Zarnit Blue", { 61, 61, 130, 114, 114, 151, 74, 74, 84 } },
        { "Zarnit Indigo", { 77, 61, 130, 123, 114, 151, 76, 74, 84 } },
        { "Zarnit Violet", { 94, 61, 130, 132, 114, 151, 79, 74, 84 } },
        { "Zarnit Purple", { 112, 61, 130, 142, 114, 151, 81, 74, 84 } },
        { "Zarnit Magenta", { 130, 61, 130, 151, 114, 151, 84, 74, 84 } },
        { "Zarnit Raspberry", { 130, 61, 113, 151, 114, 142, 84, 74, 80 } },
        { "Zarnit Rose", { 130, 61, 94, 151, 114, 132, 84, 74, 78 } },
        { "Zarnit Crimson", { 130, 61, 77, 151, 114, 123, 84, 74, 75 } },
    };
    const char* const keys[] = { "sourceR", "sourceG", "sourceB", "targetR", "targetG", "targetB", "outputR", "outputG", "outputB" };

    const auto list = listOf(parse(LoudnessPresetLibrary().factoryThemesJson), "themes");
    // The size check is fatal because the loop reads the list by position.
    ASSERT_EQ(list.size(), 25);
    for (int i = 0; i < 25; ++i)
    {
        const auto& theme = list[i];
        SCOPED_TRACE(themes[i].name);
        EXPECT_EQ(theme["name"].toString(), themes[i].name);
        EXPECT_EQ(static_cast<int>(theme["options"]["version"]), 2);
        // Nine colours from the table and three normal components make 12, so a theme with one
        // more float key fails here.
        EXPECT_EQ(theme["parametersFloat"].getDynamicObject()->getProperties().size(), 12);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(property(theme, "parametersFloat", keys[k]), juce::var(themes[i].colours[k])) << keys[k];
        // The normal colour is the same grey in all 25 themes, so it has no column in the table.
        for (const char* normal : { "normalR", "normalG", "normalB" })
            EXPECT_EQ(property(theme, "parametersFloat", normal), juce::var(241)) << normal;
    }
}

TEST(LoudnessPresetLibraryTest, MigrationListsResolveFirstGenerationNumbers)
{
    LoudnessPresetLibrary library;
    // Empty settings are enough here, as the migration lists come with the library and not from
    // stored text.
    library.loadFromSettings(juce::PropertySet());
    // The sizes fix the highest old number of each kind: 24 for int, 102 for float and 35 for
    // bool. A removed or inserted entry would shift the meaning of old preset files.
    ASSERT_EQ(library.intMigrationIds.size(), 25);
    ASSERT_EQ(library.floatMigrationIds.size(), 103);
    ASSERT_EQ(library.boolMigrationIds.size(), 36);
    // Five ids stand in the float list twice, so 86 and 91 lead to the same parameter. The repeats
    // have to stay, because dropping them would renumber everything behind.
    for (int i = 86; i <= 90; ++i)
        EXPECT_EQ(library.floatMigrationIds[i], library.floatMigrationIds[i + 5]) << i;

    // The ids are held by reference, so the library must outlive the table and must not reload
    // during the loop. A reserved slot still resolves here to its placeholder id, while the lookup
    // by key in the preset tests turns that id down with -1.
    const struct
    {
        const juce::StringArray& ids;
        const char* text;
        bool resolved;
        const char* result;
    } cases[] = {
        { library.floatMigrationIds, "9", true, "limiterLookaheadMs" },
        { library.floatMigrationIds, "0", true, "blockSize" },
        { library.floatMigrationIds, "102", true, "momentaryWindowMs" },
        { library.floatMigrationIds, "103", false, "103" },
        { library.floatMigrationIds, "-1", false, "-1" },
        { library.floatMigrationIds, "99999999999999999999", false, "99999999999999999999" },
        { library.floatMigrationIds, "targetLoudness", false, "targetLoudness" },
        { library.floatMigrationIds, "", false, "" },
        { library.intMigrationIds, "2", true, "PLUGIN_PARAM_INT_RESERVED_01" },
        { library.intMigrationIds, "24", true, "distributionRangeType" },
        { library.intMigrationIds, "25", false, "25" },
        { library.boolMigrationIds, "35", true, "showParamContext" },
        { library.boolMigrationIds, "6", true, "loadPresetVisuals" },
    };
    for (const auto& c : cases)
    {
        // The text is both input and output: a valid position is replaced by the id found there,
        // and all other text stays exactly as it was. The 20-digit number must fail and not wrap
        // round to a valid position.
        juce::String text(c.text);
        EXPECT_EQ(LoudnessPresetLibrary::resolveListIndex(c.ids, text), c.resolved) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(LoudnessPresetLibraryTest, StoredListsKeepOnlyUserEntriesBehindTheFactoryOnes)
{
    const auto factoryNames = namesOf(listOf(parse(LoudnessPresetLibrary().factoryPresetsJson), "presets"));
    // The limiter mode is carried along so that a later check can tell a complete entry from one
    // reduced to its name.
    const juce::String mine = R"({"name": "Mine", "user": true, "parametersInt": {"limiterMode": 2}})";

    // An entry survives only if it is marked as the user's and its name is not a factory name.
    // Text that cannot be used as a list gives the plain factory list. The row with the Deep
    // preset needs its own raw string delimiter, because the bracket and quote that end the name
    // would otherwise close the literal.
    const struct
    {
        const char* what;
        juce::String stored;
        juce::StringArray extraNames;
    } cases[] = {
        { "nothing stored", {}, {} },
        { "user entry named like a factory one is dropped",
          R"({"presets": [{"name": "Full Reset", "user": true}, )" + mine + "]}", { "Mine" } },
        { "entry without user is dropped", R"({"presets": [{"name": "Other"}, )" + mine + "]}", { "Mine" } },
        { "user false is dropped", R"({"presets": [{"name": "Other", "user": false}]})", {} },
        { "bare array is the list", "[" + mine + "]", { "Mine" } },
        { "stored copy of a factory entry is dropped", R"j({"presets": [{"name": "Leveling - Deep (look-ahead)", "user": true}]})j", {} },
        { "unparsable text gives the factory list", "{\"presets\": [", {} },
        { "list that is no array gives the factory list", R"({"presets": {"name": "Mine", "user": true}})", {} },
        { "nesting deeper than any list gives the factory list",
          "{\"presets\": [" + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + "]}", {} },
        { "a number past what the reader takes gives the factory list",
          R"({"presets": [{"name": "Big", "user": true, "parametersFloat": {"targetLoudnessV2": 1e99999999999}}]})", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto merged = presetsFromSettings(c.stored);
        // Names are compared as one ordered list, so this also proves that user entries come after
        // the 32 factory ones and that none of those is lost.
        auto expected = factoryNames;
        expected.addArray(c.extraNames);
        EXPECT_EQ(namesOf(listOf(merged, "presets")), expected);
    }

    // The bare array form is used again here, and the user's entry is the last one.
    const auto withMine = listOf(presetsFromSettings("[" + mine + "]"), "presets");
    EXPECT_EQ(static_cast<int>(property(withMine.getLast(), "parametersInt", "limiterMode")), 2)
        << "a user entry comes back whole";
}

TEST(LoudnessPresetLibraryTest, EmbeddedCataloguesWinOverStoredOnes)
{
    juce::PropertySet settings;
    // All three texts are valid JSON, so a stored value that does not show up was passed over by
    // precedence and not by a parse error.
    settings.setValue("shaders", R"({"shaders": {"vertexShader": "stored"}})");
    settings.setValue("paramsMigration", R"({"paramsMigration": {"parametersFloat": ["x"]}})");
    settings.setValue("defaultPreset", R"({"name": "default", "parametersFloat": {"targetLoudnessV2": -18}})");

    LoudnessPresetLibrary library;
    library.loadFromSettings(settings);
    EXPECT_EQ(library.floatMigrationIds.size(), 103);
    EXPECT_TRUE(library.shaders["shaders"].hasProperty("rasterShaders"));
    // The embedded shader text has to win even though the stored document has the same shape.
    EXPECT_NE(library.shaders["shaders"]["vertexShader"].toString(), "stored");
    // The default preset is the exception among these settings: it is taken from what the user
    // stored.
    EXPECT_EQ(library.defaultPreset["name"].toString(), "default");
    EXPECT_EQ(static_cast<int>(library.defaultPreset["parametersFloat"]["targetLoudnessV2"]), -18);

    // Loading again into the same object must clear the earlier default. Keeping the -18 record
    // after unreadable text would apply something the settings no longer contain.
    settings.setValue("defaultPreset", "{broken");
    library.loadFromSettings(settings);
    EXPECT_TRUE(library.defaultPreset.isVoid());
}

TEST(LoudnessPresetLibraryTest, ListEditsLeaveEarlierCopiesAloneAndFactoryResetRestores)
{
    LoudnessPresetLibrary library;
    library.loadFromSettings(juce::PropertySet());
    // Copying a juce::var shares the object behind it. The copy stays stable only if setPresets
    // puts a new document in place and does not edit the old one.
    const auto before = library.presets;

    // The array itself is copied, so adding to it does not reach the library until setPresets is
    // called.
    juce::Array<juce::var> edited(listOf(library.presets, "presets"));
    edited.add(parse(R"({"name": "Mine", "user": true})"));
    library.setPresets(edited);
    EXPECT_EQ(listOf(library.presets, "presets").size(), 33);
    EXPECT_EQ(listOf(before, "presets").size(), 32) << "a reader's copy must not change under it";

    library.restoreFactoryPresets();
    EXPECT_EQ(namesOf(listOf(library.presets, "presets")), namesOf(listOf(before, "presets")));

    // An empty list is a legal state and is kept as it is. Only the explicit restore brings the 25
    // themes back.
    library.setThemes(juce::Array<juce::var>());
    EXPECT_EQ(listOf(library.themes, "themes").size(), 0);
    library.restoreFactoryThemes();
    EXPECT_EQ(listOf(library.themes, "themes").size(), 25);

    juce::PropertySet written;
    // A void default is written as an empty string under its key. The fallback text in the next
    // check would appear if the key were left out.
    library.defaultPreset = juce::var();
    library.writeToSettings(written);
    EXPECT_EQ(written.getValue("defaultPreset", "missing"), "");
    // The shaders are not written back, since the embedded ones win on loading anyway. The
    // comparison also fixes the order of the keys.
    EXPECT_EQ(written.getAllProperties().getAllKeys(),
              juce::StringArray({ "defaultPreset", "presets", "themes", "paramsMigration" }));
    EXPECT_EQ(namesOf(listOf(parse(written.getValue("presets")), "presets")), namesOf(listOf(before, "presets")));
}
