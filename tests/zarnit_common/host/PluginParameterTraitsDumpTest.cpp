/*
 * Dumps the parameters of a real PluginAudioProcessor to a JSON file and checks the file as bytes,
 * as parsed data and through an outside parser. The fixture moves the process into a temporary
 * folder, so that empty and relative paths land there, and dumpAndParse writes a file and reads it
 * back. The first test fixes the format: key order, counts per kind, and the extra keys of a
 * supported entry. The other two cover the target path, from folders that must be created to
 * places where no file can be written.
 */
#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/host/PluginParameterTraitsDump.h"

#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
class TraitsDumpTest : public ::testing::Test
{
protected:
    // TemporaryFile only picks a unique name, so the folder has to be created before it can become
    // the working directory. That directory belongs to the whole process, which is why the old one
    // is remembered for TearDown.
    void SetUp() override
    {
        ASSERT_TRUE (folder.getFile().createDirectory());
        previousDirectory = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE (folder.getFile().setAsCurrentWorkingDirectory());
    }

    // Leaves the folder before deleting it, so the process does not stay in a directory that is
    // gone. The delete is recursive because the tests leave files and subfolders behind.
    void TearDown() override
    {
        previousDirectory.setAsCurrentWorkingDirectory();
        folder.getFile().deleteRecursively();
    }

    juce::File dir() const { return folder.getFile(); }

    // Dumps the generic processor and parses the file back.
    juce::var dumpAndParse (const juce::String& path, const juce::File& expectedFile, juce::MemoryBlock& bytes)
    {
        // EXPECT is used here because gtest's ASSERT macros need a function returning void. The
        // work therefore goes on after a failure, and callers assert isObject on the result, since
        // text that cannot be parsed comes back as a void var.
        EXPECT_TRUE (parameterTraitsDump (processor, processor.getParameterStore(), path));
        EXPECT_TRUE (expectedFile.loadFileAsData (bytes)) << expectedFile.getFullPathName();
        return juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()));
    }

    // DynamicObject keeps its properties in insertion order, so comparing this list with a
    // StringArray checks the order of the keys as well as their presence. A var that is not an
    // object gives an empty list.
    static juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                keys.add (p.name.toString());
        return keys;
    }

    juce::TemporaryFile folder;
    juce::File previousDirectory;
    PluginAudioProcessor processor;
};
} // namespace

TEST_F (TraitsDumpTest, PluginBuildDumpHasEveryKindInOrderOnOneLine)
{
    // A slot that holds no number at all (the store's setters refuse one, so write the slot
    // itself) must survive as text.
    int unpublished = -1;
    for (int i = 0; i < PluginParameterState::floatCount && unpublished < 0; ++i)
        if (! processor.hasFloatParameter (i))
            unpublished = i;
    ASSERT_GE (unpublished, 0);
    // JSON has no number for infinity, so this value shows how the dump writes a slot that cannot
    // be a JSON number.
    processor.getParameterStore().floatValues[unpublished].store (-std::numeric_limits<float>::infinity());
    ASSERT_TRUE (std::isinf (processor.getParameterStore().getFloat (unpublished)));

    juce::MemoryBlock bytes;
    const auto root = dumpAndParse ({}, dir().getChildFile ("ZarnitCorvalen-param-traits.json"), bytes);
    ASSERT_TRUE (root.isObject());

    // One line: no byte-order mark, no line break before the final CR LF.
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();
    ASSERT_GT (size, 2u);
    EXPECT_EQ (data[0], '{');
    EXPECT_EQ (data[size - 2], '\r');
    EXPECT_EQ (data[size - 1], '\n');
    // Stops before the last two bytes, the CR LF checked above: with 10 bytes it looks at 0 to 7.
    for (size_t i = 0; i + 2 < size; ++i)
        ASSERT_TRUE (data[i] != '\n' && data[i] != '\r') << "line break at " << i;

    // A strict parser agrees (the framework's own is lenient).
    if (juce::File ("/usr/bin/python3").existsAsFile())
    {
        // A file that json.load rejects or a failed assert ends Python with a non-zero status,
        // which std::system passes on. list(d)[0] can test for the first key because Python dicts
        // keep the order of the file.
        const auto script = "import json,sys\n"
                            "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                            "assert list(d)[0] == 'version' and d['floatParams'][73]['parameterMin'] == -24.0\n";
        const auto scriptFile = dir().getChildFile ("check.py");
        ASSERT_TRUE (scriptFile.replaceWithText (script));
        // The single quotes keep a path with spaces together as one shell argument.
        const auto command = "/usr/bin/python3 '" + scriptFile.getFullPathName() + "' '"
                             + dir().getChildFile ("ZarnitCorvalen-param-traits.json").getFullPathName() + "'";
        EXPECT_EQ (std::system (command.toRawUTF8()), 0);
    }

    EXPECT_EQ (keysOf (root), juce::StringArray ({ "version", "pluginName", "pluginShortName", "generatedAtUtc", "floatEnumCount",
                                                   "floatSupportedCount", "floatParams", "intEnumCount", "intSupportedCount",
                                                   "intParams", "boolEnumCount", "boolSupportedCount", "boolParams" }));
    EXPECT_EQ ((int) root["version"], 1);
    EXPECT_EQ (root["pluginName"].toString(), "Zarnit Corvalen");
    EXPECT_EQ (root["pluginShortName"].toString(), "ZarnitCorvalen");
    // Two minutes leave room for a slow run, yet a local time written as UTC would be off by far
    // more in most zones.
    const auto generated = juce::Time::fromISO8601 (root["generatedAtUtc"].toString());
    EXPECT_LT (std::abs ((juce::Time::getCurrentTime() - generated).inSeconds()), 120.0) << root["generatedAtUtc"].toString();

    struct Kind
    {
        const char* name;
        int enumCount;
        int published; // by the plug-in builds
    };
    // Each kind lists every slot of its enumeration, and only the published ones are flagged as
    // supported: 207 float entries, 108 of them supported. The flags are counted again below, so
    // the summary number and the entries cannot drift apart.
    for (const auto& kind : { Kind { "float", 207, 108 }, Kind { "int", 75, 38 }, Kind { "bool", 87, 38 } })
    {
        const juce::String k (kind.name);
        EXPECT_EQ ((int) root[juce::Identifier (k + "EnumCount")], kind.enumCount) << kind.name;
        EXPECT_EQ ((int) root[juce::Identifier (k + "SupportedCount")], kind.published) << kind.name;
        const auto entries = root[juce::Identifier (k + "Params")];
        ASSERT_EQ (entries.size(), kind.enumCount) << kind.name;
        int supported = 0;
        for (int i = 0; i < entries.size(); ++i)
        {
            // An entry's place in the array is its slot number, which is what lets the checks
            // below address slot 73 as floats[73].
            EXPECT_EQ ((int) entries[i]["index"], i);
            supported += (bool) entries[i]["supported"] ? 1 : 0;
        }
        EXPECT_EQ (supported, kind.published) << kind.name;
    }

    const auto floats = root["floatParams"];
    const auto ints = root["intParams"];
    EXPECT_EQ (keysOf (floats[unpublished]), juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue" }));
    EXPECT_EQ (floats[unpublished]["cachedValue"].toString(), "-inf");
    // toString would turn a number into text too, so the type is checked separately.
    EXPECT_TRUE (floats[unpublished]["cachedValue"].isString());

    EXPECT_TRUE ((bool) floats[0]["latency"]);
    EXPECT_TRUE ((bool) floats[0]["latencyDeferred"]);
    // The two flags are independent: int 41 affects latency without being deferred, float 0 has
    // both.
    EXPECT_TRUE ((bool) ints[41]["latency"]);
    EXPECT_FALSE ((bool) ints[41]["latencyDeferred"]);

    struct FloatCase
    {
        int index;
        int category;
        const char* categoryName;
        bool meter;
    };
    // JUCE keeps the category group in the upper 16 bits: 131074 is 2 * 65536 + 2, in the meter
    // group, while 65536 and 65537 are entries 0 and 1 of group 1. Only the first row is therefore
    // a meter.
    for (const auto& c : { FloatCase { 101, 131074, "compressorLimiterGainReductionMeter", true }, FloatCase { 73, 65536, "inputGain", false },
                           FloatCase { 75, 65537, "outputGain", false }, FloatCase { 18, 0, "genericParameter", false } })
    {
        const auto entry = floats[c.index];
        EXPECT_EQ (entry["id"].toString(), processor.getFloatParameter (c.index).paramID) << c.index;
        EXPECT_EQ ((int) entry["parameterCategory"], c.category) << c.index;
        EXPECT_EQ (entry["parameterCategoryName"].toString(), c.categoryName) << c.index;
        EXPECT_EQ ((bool) entry["parameterMeterCategory"], c.meter) << c.index;
    }

    // Supported float 73 (-24 .. 24, interval 0.01, symmetric): the range and the full key list.
    const auto gain = floats[73];
    EXPECT_EQ (keysOf (gain), juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue", "id", "name",
                                                   "label", "description", "defaultValue", "currentValue", "parameterMin",
                                                   "parameterMax", "parameterInterval", "parameterSkew", "parameterSymmetricSkew",
                                                   "parameterAutomatable", "parameterMeta", "parameterCategory",
                                                   "parameterCategoryName", "parameterMeterCategory" }));
    EXPECT_DOUBLE_EQ ((double) gain["parameterMin"], -24.0);
    EXPECT_DOUBLE_EQ ((double) gain["parameterMax"], 24.0);
    // The interval is a float widened to double, about 0.00999999978, so it misses 0.01 by some
    // 2e-10 and needs a tolerance. The limits and the skew are exact in both types.
    EXPECT_NEAR ((double) gain["parameterInterval"], 0.01, 1e-9);
    EXPECT_DOUBLE_EQ ((double) gain["parameterSkew"], 0.5);
    EXPECT_TRUE ((bool) gain["parameterSymmetricSkew"]);

    // Int and bool entries carry their own key lists.
    int publishedInt = -1, publishedBool = -1;
    for (int i = 0; i < 75 && publishedInt < 0; ++i)
        publishedInt = processor.hasIntParameter (i) ? i : -1;
    for (int i = 0; i < 87 && publishedBool < 0; ++i)
        publishedBool = processor.hasBoolParameter (i) ? i : -1;
    // Compared with a float entry, an int entry has no label, interval, skew or category; a bool
    // entry has a label but no range.
    EXPECT_EQ (keysOf (ints[publishedInt]), juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue", "id",
                                                                 "name", "description", "defaultValue", "currentValue", "parameterMin",
                                                                 "parameterMax", "parameterAutomatable", "parameterMeta" }));
    EXPECT_EQ (keysOf (root["boolParams"][publishedBool]),
               juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue", "id", "name", "label", "description",
                                    "defaultValue", "currentValue", "parameterAutomatable", "parameterMeta" }));
}

TEST_F (TraitsDumpTest, RelativePathCreatesItsFolderAndReplacesAnOldFile)
{
    // Neither out nor deeper exists yet, so the dump has to create both levels below the working
    // directory.
    const auto target = dir().getChildFile ("out/deeper/traits.json");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (dumpAndParse ("out/deeper/traits.json", target, bytes).isObject());

    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_TRUE (dumpAndParse (target.getFullPathName(), target, bytes).isObject());
    // Appending to the old file would have left its text at the start.
    EXPECT_FALSE (target.loadFileAsString().startsWith ("old"));
}

TEST_F (TraitsDumpTest, WriteFailuresReturnFalseAndLeaveFilesAlone)
{
    const auto blocker = dir().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("keep"));
    const auto existingFolder = dir().getChildFile ("folder");
    ASSERT_TRUE (existingFolder.createDirectory());

    struct Case
    {
        const char* what;
        juce::String path;
    };
    // The first two paths run through a plain file, which cannot hold children, directly and two
    // levels further down. The third names an existing folder, which cannot be opened as a file.
    const Case cases[] = {
        { "parent is a file", "blocker/traits.json" },
        { "parent below a file", "blocker/a/b/traits.json" },
        { "target is a folder", "folder" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (parameterTraitsDump (processor, processor.getParameterStore(), c.path)) << c.what;

    // A failed dump must not clear the way for itself by deleting or replacing what stands there.
    EXPECT_EQ (blocker.loadFileAsString(), "keep");
    EXPECT_TRUE (existingFolder.isDirectory());
}
