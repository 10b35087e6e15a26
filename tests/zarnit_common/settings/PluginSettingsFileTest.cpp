#include "zarnit_common/settings/PluginSettingsFile.h"

#include "support/SettingsReadBack.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// Values that put every escape of the format to work, one that JUCE stores as a child element
// because it parses as XML, and a list such as the preset lists, full of quotes.
juce::StringPairArray awkwardPairs()
{
    juce::String list = "{\"presets\": [";
    for (int i = 0; i < 500; ++i)
        list << (i > 0 ? ", " : "") << "{\"name\": \"Mine " << i << "\", \"user\": true, \"note\": \"a < b & c > 'd'\"}";
    list << "]}";

    juce::StringPairArray pairs (false);
    pairs.set ("plain", "100%");
    pairs.set ("empty", "");
    pairs.set ("markup", "\"quoted\" 'single' & <angled>");
    pairs.set ("lines", "one\ntwo\r\nthree\tfour");
    pairs.set ("spaced", "  both ends  ");
    pairs.set ("unicode", juce::String::fromUTF8 ("Z\xc3\xbcrich \xe2\x80\x93 \xe2\x9c\x93 \xf0\x9f\x8e\xa7"));
    pairs.set ("element", "<take level=\"-23\">loud &amp; clear</take>");
    pairs.set ("Case", "upper");
    pairs.set ("case", "lower");
    pairs.set ("presets", list);
    return pairs;
}

juce::StringPairArray juceReads (const juce::File& file)
{
    return readBack (file);
}

juce::StringPairArray ourReads (const juce::File& file)
{
    juce::MemoryBlock content;
    EXPECT_TRUE (file.loadFileAsData (content));
    juce::StringPairArray pairs (false);
    EXPECT_TRUE (PluginSettingsFile::parse (static_cast<const char*> (content.getData()), content.getSize(), pairs));
    return pairs;
}
} // namespace

// JUCE's properties file is the reference in both directions: what JUCE writes reads back here
// as JUCE itself reads it, and what this class writes JUCE reads back unchanged (older builds
// share the file).
TEST (PluginSettingsFile, ReadsAndWritesWhatJucesPropertiesFileDoes)
{
    TemporaryHome home;
    const auto pairs = awkwardPairs();

    const auto byJuce = home.getHome().getChildFile ("juce.settings");
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile writer (byJuce, options);
        writer.getAllProperties() = pairs;
        ASSERT_TRUE (writer.save());
    }
    EXPECT_EQ (ourReads (byJuce), juceReads (byJuce));
    EXPECT_TRUE (byJuce.loadFileAsString().contains ("<take")) << "JUCE stored the XML value as an element";

    const auto byUs = home.getHome().getChildFile ("sub").getChildFile ("ours.settings");
    PluginSettingsFile writer (byUs);
    writer.getAllProperties() = pairs;
    ASSERT_TRUE (writer.save (64 << 20));
    EXPECT_EQ (juceReads (byUs), pairs);
    EXPECT_EQ (ourReads (byUs), pairs);
}

// A document that is no properties file reads as none and changes nothing; a file that would be
// larger than the reader takes is not written, and the one there stays.
TEST (PluginSettingsFile, DamagedDocumentsAndOversizedSavesChangeNothing)
{
    const char* documents[] = {
        "",
        "garbage",
        "<OTHER/>",
        "<PROPERTIES><VALUE name=\"a\" val=\"b\"/>",
        "<PROPERTIES><VALUE name=\"a\" val=\"b/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\" val=b/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\"><x></VALUE></PROPERTIES>",
        "<PROPERTIES><!-- open </PROPERTIES>",
    };
    for (const char* document : documents)
    {
        juce::StringPairArray pairs (false);
        pairs.set ("kept", "1");
        EXPECT_FALSE (PluginSettingsFile::parse (document, std::strlen (document), pairs)) << document;
        EXPECT_EQ (pairs.size(), 1) << document;
    }

    const char* accepted = "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- kept -->\n<PROPERTIES>text<OTHER a=\"1\"><VALUE name=\"x\" val=\"no\"/></OTHER>"
                           "<VALUE val=\"no name\"/><VALUE name=\"k\" val=\"&#65;&#x42;&unknown;&amp\"/><VALUE name=\"k2\" val='v'/></PROPERTIES>";
    juce::StringPairArray pairs (false);
    ASSERT_TRUE (PluginSettingsFile::parse (accepted, std::strlen (accepted), pairs));
    EXPECT_EQ (pairs.getAllKeys(), juce::StringArray ({ "k", "k2" }));
    EXPECT_EQ (pairs["k"], "AB&unknown;&amp");
    EXPECT_EQ (pairs["k2"], "v");

    TemporaryHome home;
    const auto file = home.getHome().getChildFile ("kept.settings");
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES/>"));
    PluginSettingsFile writer (file);
    writer.setValue ("big", juce::String::repeatedString ("x", 4096));
    EXPECT_FALSE (writer.save (4096));
    EXPECT_EQ (file.loadFileAsString(), "<PROPERTIES/>");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left";
}
