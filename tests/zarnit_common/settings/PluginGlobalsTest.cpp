/*
 * Checks how settings held in memory are merged with a settings file that several processes share.
 * An owner object synchronises through a store, which ties it to one file and one lock; two stores
 * on the same pair act like two running instances, and some tests use a real second process. Most
 * tests load first, then change a member and synchronise again, because a change is judged against
 * what was loaded before. The fixture gives each test a temporary home and a lock name of its own,
 * so the user's real settings stay out of it.
 */
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_common/settings/PluginGlobals.h"
#include "zarnit_common/settings/PluginUiScale.h"

#include "support/LockHoldingProcess.h"
#include "support/SettingsReadBack.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// An owner with two keys, enough to show which process's value survives a merge.
class TwoKeyGlobals : public PluginGlobals
{
public:
    using PluginGlobals::PluginGlobals;

    // The initial value equals the fallback in readProperties, so a key missing from the file and
    // a key not yet loaded look the same.
    juce::String first { "default" };
    juce::String second { "default" };

protected:
    // Both members are overwritten, and a key missing from the file falls back to "default". The
    // tests of damaged files rely on this: a value of "stale" set before loading must disappear.
    void readProperties(const juce::PropertySet& properties) override
    {
        first = properties.getValue("first", "default");
        second = properties.getValue("second", "default");
    }

    // Both keys are handed over each time, changed or not. Finding out which of them really
    // changed is left to the synchronisation, and that is what the merge tests examine.
    void writeProperties(juce::PropertySet& properties) override
    {
        properties.setValue("first", first);
        properties.setValue("second", second);
    }
};

// The process id separates test processes running side by side, and the counter separates tests
// within one process. Each call gives a new name, so stores that are to share a lock must use one
// stored result.
juce::String uniqueLockName()
{
    static int counter = 0;
    return "Zarnit-settings-test-" + juce::String(getpid()) + "-" + juce::String(++counter);
}

class PluginGlobalsTest : public ::testing::Test
{
protected:
    // Members are initialised in the order of their declaration. The home has to come first,
    // because the settings path on the next line is worked out from the folders it sets up.
    TemporaryHome home;
    juce::File settingsFile = PluginGlobals::getSettingsFile(PluginGlobals::settingsDisplayName);
    juce::String lockName = uniqueLockName();

    // Each call builds an independent store on the same file and lock, so two of them behave like
    // two instances of the program.
    std::unique_ptr<PluginGlobals::Storage> makeStore() const
    {
        return std::make_unique<PluginGlobals::Storage>(settingsFile, lockName);
    }

    // Pushes the file's modification time into the past so that any later write shows.
    juce::Time ageFile() const
    {
        // juce::Time counts months from 0, so this is 1 January 2001. The time is read back from
        // the file because the file system may store it with less precision.
        const auto past = juce::Time(2001, 0, 1, 0, 0);
        settingsFile.setLastModificationTime(past);
        return settingsFile.getLastModificationTime();
    }
};
} // namespace

TEST_F(PluginGlobalsTest, SettingsFileAndLockFollowTheDisplayName)
{
    EXPECT_EQ(settingsFile, home.getConfigFolder().getChildFile("Zarnit Corvalen/Zarnit Corvalen.global.settings"));
    // Spaces become hyphens in the lock's name, while the folder and the settings file keep them.
    EXPECT_EQ(PluginGlobals::getLockName("Zarnit Corvalen"), "Zarnit-settings-Zarnit-Corvalen");
    EXPECT_EQ(PluginGlobals::getLockFile(settingsFile, PluginGlobals::getLockName("Zarnit Corvalen")),
              home.getConfigFolder().getChildFile("Zarnit Corvalen/Zarnit-settings-Zarnit-Corvalen.lock"));
}

// The lock is a file of the user's own beside the settings file, which no other user can open,
// and an instance does not care who holds the machine-wide lock file that older builds used.
TEST_F(PluginGlobalsTest, TheLockIsTheUsersAndTheOldMachineWideOneStopsNothing)
{
    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE(settingsFile.replaceWithText("<PROPERTIES><VALUE name=\"first\" val=\"stored\"/></PROPERTIES>"));
    // The same name serves for the machine-wide lock and the user's own one, so confusing the two
    // would show up below as a value that is not loaded or not saved.
    const auto productLock = PluginGlobals::getLockName(PluginGlobals::settingsDisplayName);

    // The lock object is not deleted, because its destructor would release the lock that the other
    // process is meant to hold.
    const LockHoldingProcess machineWide([&] { return (new juce::InterProcessLock(productLock))->enter(10000); });
    ASSERT_TRUE(machineWide.holds()) << "no other process let go of the machine-wide lock";

    PluginGlobals::Storage store(settingsFile, productLock);
    TwoKeyGlobals owner(store);
    owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    EXPECT_EQ(owner.first, "stored");
    owner.first = "written";
    owner.synchronise(PluginGlobals::SYNC_MERGE);
    EXPECT_EQ(readBack(settingsFile)["first"], "written");

    struct stat about {};
    ASSERT_EQ(stat(PluginGlobals::getLockFile(settingsFile, productLock).getFullPathName().toRawUTF8(), &about), 0);
    // The mask drops the file type and keeps the permission bits; 0600 lets the owner alone read
    // and write.
    EXPECT_EQ(about.st_mode & 0777, 0600u);
}

TEST_F(PluginGlobalsTest, TwoStoresOnOneFileMergeTheKeysEachChanged)
{
    auto storeA = makeStore();
    auto storeB = makeStore();
    TwoKeyGlobals a(*storeA), b(*storeB);
    // Both owners load before either one writes, so each starts from the same empty state and
    // later holds an outdated copy of the other's key.
    a.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    b.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    EXPECT_FALSE(settingsFile.exists()) << "loading alone must not create the file";

    b.first = "from B";
    b.synchronise(PluginGlobals::SYNC_MERGE);
    a.second = "from A";
    a.synchronise(PluginGlobals::SYNC_MERGE);

    // A's copy of "first" is stale but untouched by A, so B's value stands.
    const auto onDisk = readBack(settingsFile);
    EXPECT_EQ(onDisk["first"], "from B");
    EXPECT_EQ(onDisk["second"], "from A");
    // TwoKeyGlobals does not write this key; it is added to the file by the shared settings code.
    EXPECT_EQ(onDisk["scaleFactor"], PluginUiScale::getScaleText());

    EXPECT_EQ(a.first, "default") << "mode 0 applies the file only on the first synchronisation";
    // This mode also copies the merged file back into the members, so each owner picks up the key
    // that the other changed.
    a.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY);
    b.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY);
    EXPECT_EQ(a.first, "from B");
    EXPECT_EQ(b.second, "from A");
}

TEST_F(PluginGlobalsTest, UnchangedValuesLeaveTheFileUntouched)
{
    auto store = makeStore();
    TwoKeyGlobals owner(*store);
    owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    owner.first = "changed";
    owner.synchronise(PluginGlobals::SYNC_MERGE);
    const auto content = settingsFile.loadFileAsString();
    // A rewrite with the same content could not be seen from the text, and one made within the
    // clock's resolution could not be seen from the time. Ageing the file makes either one
    // visible.
    const auto aged = ageFile();

    owner.saveIfChanged();
    owner.synchronise(PluginGlobals::SYNC_MERGE);
    owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY);
    EXPECT_EQ(settingsFile.getLastModificationTime(), aged);
    EXPECT_EQ(settingsFile.loadFileAsString(), content);

    // The counterpart to the checks above: with a real difference, saveIfChanged has to write.
    owner.second = "changed too";
    owner.saveIfChanged();
    EXPECT_EQ(readBack(settingsFile)["second"], "changed too");
}

TEST_F(PluginGlobalsTest, FileIsAnXmlPropertiesFile)
{
    auto store = makeStore();
    TwoKeyGlobals owner(*store);
    owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    // These characters have to be escaped in XML, so the value shows whether it survives writing
    // and parsing unchanged.
    owner.first = "a & <b>";
    owner.synchronise(PluginGlobals::SYNC_MERGE);

    const auto xml = juce::parseXML(settingsFile);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PROPERTIES");
    juce::StringPairArray values;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "VALUE");
        values.set(child->getStringAttribute("name"), child->getStringAttribute("val"));
    }
    // The count rules out extra entries: there are the two keys of the owner and "scaleFactor".
    EXPECT_EQ(values.size(), 3);
    EXPECT_EQ(values["first"], "a & <b>");
    EXPECT_EQ(values["second"], "default");
    EXPECT_TRUE(values.containsKey("scaleFactor"));
}

TEST_F(PluginGlobalsTest, DamagedFileIsRepairedAndKeptAside)
{
    // An earlier damaged copy must survive a second repair as well.
    settingsFile.getParentDirectory().createDirectory();
    const auto earlierCopy = settingsFile.getSiblingFile(settingsFile.getFileName() + ".unreadable");
    ASSERT_TRUE(earlierCopy.replaceWithText("older damage"));
    ASSERT_TRUE(settingsFile.replaceWithText("not settings"));

    auto store = makeStore();
    TwoKeyGlobals owner(*store);
    // Set before the first load, so the check below shows that an unreadable file counts as having
    // no keys and does not leave old members standing.
    owner.first = "stale";
    owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    EXPECT_EQ(owner.first, "default");
    EXPECT_EQ(settingsFile.loadFileAsString(), "not settings") << "nothing is written before a change";

    owner.first = "changed";
    owner.synchronise(PluginGlobals::SYNC_MERGE);

    const auto onDisk = readBack(settingsFile);
    EXPECT_EQ(onDisk["first"], "changed");
    EXPECT_EQ(onDisk["second"], "default");
    EXPECT_TRUE(onDisk.containsKey("scaleFactor"));

    juce::StringArray kept;
    // The trailing wildcard also finds a second copy under a longer name, since the plain
    // ".unreadable" name is already taken.
    for (const auto& file : settingsFile.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.unreadable*"))
        kept.add(file.loadFileAsString());
    // A folder listing has no fixed order. Sorted, "not settings" comes before "older damage".
    kept.sort(false);
    EXPECT_EQ(kept, juce::StringArray({ "not settings", "older damage" }));
}

// A file nested far deeper than any settings file would overflow the XML reader's stack: it is
// refused before it is parsed and kept aside, at start and when another process leaves one.
TEST_F(PluginGlobalsTest, DeeplyNestedFileIsRefusedAndKeptAside)
{
    // None of the 100000 elements is closed, so each one lies a level deeper than the one before.
    const auto nested = "<?xml version=\"1.0\"?><PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 100000);
    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE(settingsFile.replaceWithText(nested));

    auto store = makeStore();
    TwoKeyGlobals owner(*store);
    owner.first = "stale";
    owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    EXPECT_EQ(owner.first, "default");
    const auto kept = settingsFile.getSiblingFile(settingsFile.getFileName() + ".unreadable");
    // The copy exists after loading alone, before any change is saved, and holds the complete
    // text.
    EXPECT_EQ(kept.loadFileAsString(), nested);

    owner.first = "changed";
    owner.synchronise(PluginGlobals::SYNC_MERGE);
    EXPECT_EQ(readBack(settingsFile)["first"], "changed");

    // The store is already running here, so this covers a bad file that turns up later, after a
    // good one had been written.
    ASSERT_TRUE(settingsFile.replaceWithText(nested));
    EXPECT_EQ(store->rereadFile(), PluginGlobals::READ_NOT_SETTINGS);
}

TEST_F(PluginGlobalsTest, StaleTemporariesOfAKilledSaveAreRemovedAtStart)
{
    settingsFile.getParentDirectory().createDirectory();
    const auto folder = settingsFile.getParentDirectory();
    // Removal depends on name and age together. "stale" has a matching name and an old date,
    // "fresh" has the name but a current date, and "other" has the date but belongs to a different
    // settings file.
    const auto stale = folder.getChildFile(settingsFile.getFileNameWithoutExtension() + "_temp1a2b3c4d" + settingsFile.getFileExtension());
    const auto fresh = folder.getChildFile(settingsFile.getFileNameWithoutExtension() + "_temp55aa55aa" + settingsFile.getFileExtension());
    const auto other = folder.getChildFile("Unrelated_temp00000000.settings");
    for (const auto& file : { stale, fresh, other })
        ASSERT_TRUE(file.replaceWithText("<PROPERTIES/>"));
    for (const auto& file : { stale, other })
        file.setLastModificationTime(juce::Time(2001, 0, 1, 0, 0));

    // Building the store is enough to clean up; no synchronisation is needed.
    auto store = makeStore();
    EXPECT_FALSE(stale.exists());
    EXPECT_TRUE(fresh.exists()) << "a save in progress elsewhere";
    EXPECT_TRUE(other.exists()) << "not ours";
}

// A folder or a FIFO where the file should be: nothing waits on it, nothing replaces it, and the
// values stay in memory.
TEST_F(PluginGlobalsTest, PathThatIsNoFileIsLeftAloneAndValuesStayInMemory)
{
    settingsFile.getParentDirectory().createDirectory();
    const struct
    {
        const char* what;
        std::function<bool()> make;
        std::function<bool()> stillThere;
    } cases[] = {
        { "folder", [&] { return settingsFile.createDirectory().wasOk(); }, [&] { return settingsFile.isDirectory(); } },
        { "FIFO", [&] { return mkfifo(settingsFile.getFullPathName().toRawUTF8(), 0600) == 0; },
          [&] {
              struct stat about {};
              return stat(settingsFile.getFullPathName().toRawUTF8(), &about) == 0 && S_ISFIFO(about.st_mode);
          } },
    };
    for (const auto& c : cases)
    {
        // The path must be empty before each case, or the folder left by the first one would make
        // mkfifo fail.
        settingsFile.deleteRecursively();
        ASSERT_TRUE(c.make()) << c.what;
        auto store = makeStore();
        TwoKeyGlobals owner(*store);
        owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
        // This result is distinct from a missing file and from a file with unreadable content,
        // both of which the store may replace by a new one.
        EXPECT_EQ(store->rereadFile(), PluginGlobals::READ_UNAVAILABLE) << c.what;

        owner.first = "in memory";
        owner.synchronise(PluginGlobals::SYNC_MERGE);
        owner.saveIfChanged();
        EXPECT_TRUE(c.stillThere()) << c.what;
        // A synchronisation that can neither read nor write must not reset the members to their
        // defaults.
        EXPECT_EQ(owner.first, "in memory") << c.what;
    }
}

TEST_F(PluginGlobalsTest, RereadReportsWhatIsAtThePath)
{
    auto store = makeStore();
    // No folder exists yet at this point either, and that counts as a missing file, not as a
    // failure.
    EXPECT_EQ(store->rereadFile(), PluginGlobals::READ_NO_FILE);
    settingsFile.getParentDirectory().createDirectory();
    settingsFile.replaceWithText("<PROPERTIES><VALUE name=\"k\" val=\"v\"/></PROPERTIES>");
    EXPECT_EQ(store->rereadFile(), PluginGlobals::READ_OK);
    settingsFile.replaceWithText("garbage");
    EXPECT_EQ(store->rereadFile(), PluginGlobals::READ_NOT_SETTINGS);
}

TEST_F(PluginGlobalsTest, NothingReachesTheDiskInUnitTestMode)
{
    // The mode has to be forced before the store is created, because createProcessStorage chooses
    // between memory and file by it.
    overrideUnitTestModeForTesting(true);
    auto store = PluginGlobals::createProcessStorage();
    TwoKeyGlobals owner(*store);
    owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    owner.first = "changed";
    owner.synchronise(PluginGlobals::SYNC_MERGE);
    owner.saveIfChanged();
    owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY);
    overrideUnitTestModeForTesting(std::nullopt);

    EXPECT_EQ(owner.first, "changed") << "the in-memory store keeps what was synchronised";
    EXPECT_TRUE(home.getHome().findChildFiles(juce::File::findFiles, true).isEmpty());
    // An empty File marks a store that lives in memory only.
    EXPECT_EQ(store->getSettingsFile(), juce::File());

    // Forcing false, and not just dropping the override, makes this check independent of how the
    // test program was started.
    overrideUnitTestModeForTesting(false);
    EXPECT_EQ(PluginGlobals::createProcessStorage()->getSettingsFile(), settingsFile);
    overrideUnitTestModeForTesting(std::nullopt);
}

TEST_F(PluginGlobalsTest, ConcurrentWriterInAnotherProcessLosesNoKeys)
{
    // Many short rounds make it likely that the two processes meet between reading and writing,
    // where a missing lock would lose a key.
    constexpr int rounds = 100;
    auto store = makeStore();
    TwoKeyGlobals parent(*store);
    parent.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child builds a store of its own instead of using the copy inherited through fork, so
        // it has its own view of the file, as a separate instance would.
        PluginGlobals::Storage childStore(settingsFile, lockName);
        TwoKeyGlobals writer(childStore);
        writer.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
        for (int i = 0; i < rounds; ++i)
        {
            writer.second = "child " + juce::String(i);
            writer.synchronise(PluginGlobals::SYNC_MERGE);
        }
        // _exit ends the child here without running destructors or exit handlers. Otherwise it
        // would carry on with the remaining tests and could delete the temporary home that the
        // parent still uses.
        _exit(0);
    }

    for (int i = 0; i < rounds; ++i)
    {
        parent.first = "parent " + juce::String(i);
        parent.synchronise(PluginGlobals::SYNC_MERGE);
    }

    int status = 0;
    // The file may only be judged once the child has finished; its exit status also reveals a
    // crash.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto onDisk = readBack(settingsFile);
    // With 100 rounds the last values are "parent 99" and "child 99". An older number or "default"
    // would mean that one process had overwritten the other's key with its outdated copy.
    EXPECT_EQ(onDisk["first"], "parent " + juce::String(rounds - 1));
    EXPECT_EQ(onDisk["second"], "child " + juce::String(rounds - 1));
}

TEST_F(PluginGlobalsTest, ChangesWaitWhileAnotherProcessHoldsTheLock)
{
    auto store = makeStore();
    TwoKeyGlobals owner(*store);
    owner.synchronise(PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    owner.first = "written";
    owner.synchronise(PluginGlobals::SYNC_MERGE);

    // A time limit of 0 is enough, since nobody else holds the lock at this moment. As the lock
    // object is not deleted, the lock stays held until the process lets go.
    LockHoldingProcess holder([&] { return (new PluginSettingsLock(PluginGlobals::getLockFile(settingsFile, lockName)))->enter(0); });
    ASSERT_TRUE(holder.holds());

    owner.first = "pending";
    owner.synchronise(PluginGlobals::SYNC_MERGE);
    // The synchronisation returns without having written, and the owner keeps "pending" as an
    // unsaved change.
    EXPECT_EQ(readBack(settingsFile)["first"], "written") << "nothing is written without the lock";

    holder.release();

    // The member is not assigned again: the difference from the last saved state must have
    // outlived the failed attempt.
    owner.synchronise(PluginGlobals::SYNC_MERGE);
    EXPECT_EQ(readBack(settingsFile)["first"], "pending") << "the pending change goes out next time";
}
