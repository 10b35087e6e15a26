/*
 * Checks how settings objects share a file, inside a new temporary folder. Two objects on one file
 * must merge their changes, an unchanged object must leave the text as it is, a path that cannot
 * be read must not cost the value in memory, and a file with foreign text must be replaced by
 * settings. What reached the disk is read back through a separate PropertiesFile, not through the
 * objects under test.
 */
#include "zarnit_common/PluginTests/PluginTest.h"

#include "zarnit_common/settings/PluginGlobals.h"

#include <memory>

namespace
{
// A settings user with two values of its own, on a store the case builds.
class PluginTestGlobals final : public PluginGlobals
{
public:
    explicit PluginTestGlobals (Storage& storageToUse) : PluginGlobals (storageToUse) {}

    juce::String first = "default";
    juce::String second = "default";

protected:
    void readProperties (const juce::PropertySet& properties) override
    {
        first = properties.getValue ("first", "default");
        second = properties.getValue ("second", "default");
    }

    void writeProperties (juce::PropertySet& properties) override
    {
        properties.setValue ("first", first);
        properties.setValue ("second", second);
    }
};

// The key's value as the file holds it, "absent" when it is missing or the file unreadable.
// Never writes the file.
juce::String readValue (const juce::File& file, const juce::String& key)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay starts no save timer, and doNotSave stops the write the destructor would
    // otherwise try.
    options.millisecondsBeforeSaving = -1;
    options.doNotSave = true;
    const juce::PropertiesFile properties (file, options);
    return properties.getValue (key, "absent");
}

juce::String randomLockName()
{
    // A new 64-bit number per call, so that runs at the same time do not share a lock.
    return "Zarnit-test-globals-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}
}

void runGlobalsStorageTest()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zarnit-common-globals", {});
    PLUGIN_TEST_EXPECT (folder.createDirectory().wasOk(), "folder.createDirectory()");
    const auto file = folder.getChildFile ("test.global.settings");
    const auto lockName = randomLockName();

    {
        // The stores are declared before the objects that get references to them, so they are
        // destroyed after them.
        PluginGlobals::Storage a (file, lockName), b (file, lockName);
        PluginTestGlobals stale (a), writer (b);
        // Both synchronise before either changes a value, so stale still holds "default" for
        // second when the writer saves "saved".
        stale.synchronise (2);
        writer.synchronise (2);

        writer.second = "saved";
        writer.synchronise (0);

        // Only the key stale changed goes to the file: its old "second" does not undo the writer's.
        stale.first = "changed";
        stale.saveIfChanged();
        PLUGIN_TEST_EXPECT (readValue (file, "first") == "changed", "readValue(file, \"first\") == \"changed\"");
        PLUGIN_TEST_EXPECT (readValue (file, "second") == "saved", "readValue(file, \"second\") == \"saved\"");

        // stale has not changed second itself, so the writer's value has to replace its old one.
        stale.synchronise (1);
        PLUGIN_TEST_EXPECT (stale.second == "saved", "stale.second == \"saved\"");
    }

    const auto before = file.loadFileAsString();
    {
        PluginGlobals::Storage c (file, lockName);
        PluginTestGlobals unchanged (c);
        unchanged.synchronise (2);
        // No value has changed since the read, so this must not alter the file's text.
        unchanged.saveIfChanged();
        PLUGIN_TEST_EXPECT (file.loadFileAsString() == before, "file.loadFileAsString() == before");
    }

    const auto unreadable = folder.getChildFile ("unreadable.global.settings");
    // A folder at the file's path can be neither read nor written as settings.
    PLUGIN_TEST_EXPECT (unreadable.createDirectory().wasOk(), "unreadable.createDirectory()");
    {
        PluginGlobals::Storage d (unreadable, lockName);
        PluginTestGlobals blocked (d);
        blocked.synchronise (2);
        blocked.first = "kept";
        blocked.synchronise (0);
        blocked.saveIfChanged();
        PLUGIN_TEST_EXPECT (unreadable.isDirectory(), "unreadable.isDirectory()");
        PLUGIN_TEST_EXPECT (blocked.first == "kept", "blocked.first == \"kept\"");
    }

    const auto corrupt = folder.getChildFile ("corrupt.global.settings");
    PLUGIN_TEST_EXPECT (corrupt.replaceWithText ("not settings"), "corrupt.replaceWithText(\"not settings\")");
    {
        PluginGlobals::Storage e (corrupt, lockName);
        PluginTestGlobals healed (e);
        healed.synchronise (2);
        healed.first = "healed";
        healed.synchronise (0);
        PLUGIN_TEST_EXPECT (readValue (corrupt, "first") == "healed", "readValue(corrupt, \"first\") == \"healed\"");
        // "default" and not "absent": the key itself has to be in the file, though only first was
        // changed.
        PLUGIN_TEST_EXPECT (readValue (corrupt, "second") == "default", "readValue(corrupt, \"second\") == \"default\"");
    }

    // The scopes above have ended, so no Storage is alive when the files are deleted.
    folder.deleteRecursively();
}
