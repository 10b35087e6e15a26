/*
 * Checks the preset file format from both sides: write and toText turn records into text, read and
 * parse turn text back into records. The round trip uses the factory list plus one made-up record
 * with awkward numbers and characters. The failure tests pass in an array that already holds a
 * marker entry, because a failed read or parse must leave the caller's records as they were. Files
 * live in a temporary home, where special files, folders and size limits can be tried out.
 */
#include "support/TemporaryHome.h"

#include "zarnit_loudness/presets/LoudnessPresetFile.h"
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The array belongs to the temporary result of the parse; it is copied into the return value
// before that temporary ends. The "presets" key must hold an array, since getArray() gives null
// for anything else.
juce::Array<juce::var> factoryPresets()
{
    return *juce::JSON::parse (LoudnessPresetLibrary().factoryPresetsJson)["presets"].getArray();
}

juce::var savedRecord()
{
    // As the manager's Save makes it: "name", "user", then the three maps.
    auto* ints = new juce::DynamicObject();
    ints->setProperty ("timingModeV3", 3);
    auto* floats = new juce::DynamicObject();
    floats->setProperty ("targetLoudnessV2", -23.0);
    floats->setProperty ("lookaheadPercent", 1.0 / 3.0);
    floats->setProperty ("sourceMinLUFS", 12345678.125);
    floats->setProperty ("targetTolerance", 0.000012);
    auto* bools = new juce::DynamicObject();
    bools->setProperty ("channelLink", true);
    auto* record = new juce::DynamicObject();
    // fromUTF8 is needed because the name has characters beyond ASCII; the quotes and the line
    // break also have to be escaped in the file.
    record->setProperty ("name", juce::String::fromUTF8 ("Pr\xc3\xa9sence \xe2\x80\x93 \"quoted\"\n"));
    record->setProperty ("user", true);
    record->setProperty ("parametersInt", juce::var (ints));
    record->setProperty ("parametersFloat", juce::var (floats));
    record->setProperty ("parametersBool", juce::var (bools));
    return juce::var (record);
}

// Finds the longest run of digits directly after a dot, anywhere in the text. For "1.25, 0.5" the
// first dot starts a run of 2, the comma ends it, the second dot starts again at 0 and reaches 1,
// so the result is 2.
int maxDecimals (const juce::String& text)
{
    int longest = 0, run = 0;
    bool afterDot = false;
    for (auto c : text)
    {
        if (afterDot && juce::CharacterFunctions::isDigit (c))
            longest = std::max (longest, ++run);
        else
            afterDot = false;
        // Comes after the digit test, because the dot itself is no digit and has just cleared the
        // flag.
        if (c == '.')
            afterDot = true, run = 0;
    }
    return longest;
}
} // namespace

TEST (LoudnessPresetFileTest, WrittenFileReadsBackToTheSameRecords)
{
    TemporaryHome home;
    const auto file = home.getHome().getChildFile ("export.preset");
    // Starts from an existing file, so the write has to replace content and not merely create a
    // file.
    ASSERT_TRUE (file.replaceWithText ("old content that is replaced"));

    auto records = factoryPresets();
    records.add (savedRecord());
    ASSERT_TRUE (LoudnessPresetFile::write (file, records).wasOk());

    const auto text = file.loadFileAsString();
    EXPECT_GT (juce::StringArray::fromLines (text).size(), records.size()) << "multi-line layout";
    EXPECT_LE (maxDecimals (text), 15);

    juce::Array<juce::var> reread;
    ASSERT_TRUE (LoudnessPresetFile::read (file, reread).wasOk());
    ASSERT_EQ (reread.size(), records.size());
    // Writing the records that were read gives the same text, so repeated saves do not drift.
    EXPECT_EQ (LoudnessPresetFile::toText (reread), text);

    // Factory records come back unchanged; the saved one keeps its key order and its values
    // to 15 decimals.
    for (int i = 0; i < records.size() - 1; ++i)
        EXPECT_EQ (juce::JSON::toString (reread[i]), juce::JSON::toString (records[i])) << i;
    // The saved record was added last, behind the factory ones.
    const auto& saved = reread.getLast();
    EXPECT_EQ (saved["name"].toString(), savedRecord()["name"].toString());
    auto* object = saved.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const juce::StringArray order { "name", "user", "parametersInt", "parametersFloat", "parametersBool" };
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (object->getProperties().getName (i).toString(), order[i]);
    // Fifteen threes lie about 6 representable steps below 1/3, and the macro accepts 4, so an
    // unrounded value would fail here.
    EXPECT_DOUBLE_EQ (static_cast<double> (saved["parametersFloat"]["lookaheadPercent"]), 0.333333333333333);
    EXPECT_DOUBLE_EQ (static_cast<double> (saved["parametersFloat"]["sourceMinLUFS"]), 12345678.125);
    EXPECT_DOUBLE_EQ (static_cast<double> (saved["parametersFloat"]["targetTolerance"]), 0.000012);
    EXPECT_EQ (static_cast<int> (saved["parametersInt"]["timingModeV3"]), 3);
    EXPECT_TRUE (static_cast<bool> (saved["user"]));
}

TEST (LoudnessPresetFileTest, MalformedTextIsRejectedAndChangesNothing)
{
    // Each message is a part of the expected error text. Several cases are complete values of the
    // wrong kind: an object, a string, a number, or an array without a single object. The last is
    // about range: a signed 64-bit integer holds every 18-digit number but not every longer one.
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        { "", "top level is null" },
        { "[{\"name\": \"cut\"", "not valid JSON" },
        { "presets", "not valid JSON" },
        { "{\"presets\": [{\"name\": \"a\"}]}", "top level is an object, not an array" },
        { "\"[]\"", "not valid JSON" },
        { "42", "not valid JSON" },
        { "[1, \"two\", [3], true]", "none of its 4 entries is an object" },
        { "[{\"name\": \"a\", \"parametersInt\": {\"x\": 99999999999999999999999999999}}]", "more than 18 digits" },
    };
    for (const auto& c : cases)
    {
        // The marker shows that a failed parse neither clears nor extends the array.
        juce::Array<juce::var> records { juce::var ("kept") };
        const auto result = LoudnessPresetFile::parse (c.text, records);
        EXPECT_TRUE (result.failed()) << c.text;
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << c.text << ": " << result.getErrorMessage();
        ASSERT_EQ (records.size(), 1) << c.text;
        EXPECT_EQ (records[0].toString(), "kept");
    }
}

TEST (LoudnessPresetFileTest, DeeplyNestedTextIsRefusedBeforeItIsParsed)
{
    // 200000 levels would cost a recursive parser one call per level and could exhaust the stack,
    // so the depth has to be refused before parsing. The brackets balance, which leaves depth as
    // the only objection.
    const auto nested = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    juce::Array<juce::var> records;
    const auto result = LoudnessPresetFile::parse (nested, records);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("deeper")) << result.getErrorMessage();
}

TEST (LoudnessPresetFileTest, EntriesThatAreNoRecordsAreLeftOut)
{
    juce::Array<juce::var> records;
    // Two of the four entries are objects, which is enough for success; the number and the empty
    // array are dropped and the rest keep their order.
    ASSERT_TRUE (LoudnessPresetFile::parse (R"([5, {"name": "a", "parametersFloat": "no map"}, [], {"name": "b"}])", records).wasOk());
    ASSERT_EQ (records.size(), 2);
    EXPECT_EQ (records[0]["name"].toString(), "a");
    EXPECT_EQ (records[0]["parametersFloat"].toString(), "no map") << "records are kept as they are";
    EXPECT_EQ (records[1]["name"].toString(), "b");

    // An empty array succeeds, unlike a filled one without objects, and it replaces the two
    // records left from the parse above.
    ASSERT_TRUE (LoudnessPresetFile::parse ("[]", records).wasOk());
    EXPECT_TRUE (records.isEmpty());
}

TEST (LoudnessPresetFileTest, FilesThatCannotBeReadOrWrittenFailCleanly)
{
    TemporaryHome home;
    // Shared by all the failing reads below; its size is checked once after the last of them.
    juce::Array<juce::var> records { juce::var ("kept") };
    EXPECT_TRUE (LoudnessPresetFile::read (home.getHome().getChildFile ("missing.theme"), records).failed());
    EXPECT_TRUE (LoudnessPresetFile::read (home.getHome(), records).failed()) << "a folder";
    // A FIFO would hold a plain read until someone writes to it; a link to /dev/zero reports no
    // size and never ends. Both fail at once, with the reason.
    const auto fifo = home.getHome().getChildFile ("fifo.preset");
    const auto zero = home.getHome().getChildFile ("zero.preset");
    // The calls are asserted because without these special files the loop would only test missing
    // ones.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    for (const auto& file : { fifo, zero })
    {
        const auto read = LoudnessPresetFile::read (file, records);
        EXPECT_TRUE (read.getErrorMessage().contains ("not a regular file")) << read.getErrorMessage();
    }
    const auto large = home.getHome().getChildFile ("large.preset");
    ASSERT_TRUE (LoudnessPresetFile::write (large, factoryPresets()).wasOk());
    // The third argument is the size limit in bytes; one byte less than the file's size is the
    // tightest limit that must refuse it.
    EXPECT_TRUE (LoudnessPresetFile::read (large, records, large.getSize() - 1).getErrorMessage().contains ("larger than"));
    EXPECT_EQ (records.size(), 1);

    // A regular file stands where the parent folder would be, so nothing can be created below it,
    // and its content must survive the attempt.
    const auto blocked = home.getHome().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_TRUE (LoudnessPresetFile::write (blocked.getChildFile ("out.preset"), factoryPresets()).failed());
    EXPECT_EQ (blocked.loadFileAsString(), "x");

    // The target name is taken by a folder, which the failed write must leave in place.
    const auto folder = home.getHome().getChildFile ("named.preset");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (LoudnessPresetFile::write (folder, factoryPresets()).failed()) << "an empty folder is no file to replace";
    EXPECT_TRUE (folder.isDirectory());
}
