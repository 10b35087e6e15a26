/*
 * Saves a processor's state to a file, loads it into a second processor, and checks the refusals
 * in both directions. The fixture keeps the files in a folder under a temporary home. The round
 * trip compares the file with the state block byte for byte and then the parameters by value. The
 * refusal tests compare exact error texts, then check that the caller's block or whatever stood at
 * the path is unchanged.
 */
#include "zarnit_common/standalone/PluginStateFile.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A processor whose state is an empty block.
class StatelessProcessor : public PluginAudioProcessor
{
public:
    void getStateInformation (juce::MemoryBlock& destination) override { destination.reset(); }
};

// Walks the float, int and bool parameters by index and compares floats without a tolerance, so a
// value rounded on its way through the file counts as different.
bool sameParameters (const PluginParams& a, const PluginParams& b)
{
    for (int i = 0; i < PluginParameterState::floatCount; ++i)
        if (a.getFloat (i) != b.getFloat (i))
            return false;
    for (int i = 0; i < PluginParameterState::intCount; ++i)
        if (a.getInt (i) != b.getInt (i))
            return false;
    for (int i = 0; i < PluginParameterState::boolCount; ++i)
        if (a.getBool (i) != b.getBool (i))
            return false;
    return true;
}

class StateFileTest : public ::testing::Test
{
protected:
    TemporaryHome home;
    // Initialised from home, so it has to stay declared after it: members are constructed in order
    // of declaration.
    juce::File folder = home.getHome().getChildFile ("states");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
};
} // namespace

TEST_F (StateFileTest, SavedStateLoadsBackIntoANewProcessor)
{
    LoudnessAudioProcessor source;
    auto& engine = source.getLoudness();
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -16.0f);
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 2);
    // Flipping the current value is a change whatever the default is, while the two fixed values
    // above could happen to equal theirs.
    engine.setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, ! engine.getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK));

    const auto file = folder.getChildFile ("a.state");
    ASSERT_TRUE (PluginStateFile::saveProcessorState (source, file).wasOk());

    juce::MemoryBlock expected;
    source.getStateInformation (expected);
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, expected) << "the file is the state block and nothing else";

    LoudnessAudioProcessor target;
    // Guards the comparison after the load: if a new processor already matched the source, a load
    // that did nothing would pass.
    ASSERT_FALSE (sameParameters (target.getLoudness(), engine));
    ASSERT_TRUE (PluginStateFile::loadProcessorState (target, file).wasOk());
    EXPECT_TRUE (sameParameters (target.getLoudness(), engine));
}

TEST_F (StateFileTest, ReadRefusesWhatIsNoStateFile)
{
    const auto empty = folder.getChildFile ("empty");
    ASSERT_TRUE (empty.create());
    const auto pipe = folder.getChildFile ("pipe");
    // No process writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of giving an error.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // Sparse, so the size costs no disk space.
    const auto huge = folder.getChildFile ("huge");
    ASSERT_TRUE (huge.create());
    // One byte over, the smallest size that has to be refused as too large.
    ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), PluginStateFile::maxStateFileBytes + 1), 0);

    // A default File has an empty path, so its message ends after the colon and space. A folder
    // counts as not existing, because the read asks for a file.
    const struct
    {
        juce::File file;
        juce::String message;
    } cases[] = {
        { juce::File(), "State file does not exist: " },
        { folder.getChildFile ("missing"), "State file does not exist: " + folder.getChildFile ("missing").getFullPathName() },
        { folder, "State file does not exist: " + folder.getFullPathName() },
        { empty, "State file is empty: " + empty.getFullPathName() },
        { pipe, "Failed to read state file: " + pipe.getFullPathName() },
        { huge, "State file is too large: " + huge.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        // Nine is the length of the word without its terminator. Known content shows that a
        // refused read neither empties nor partly fills the block.
        juce::MemoryBlock block ("untouched", 9);
        const auto result = PluginStateFile::readStateFile (c.file, block);
        EXPECT_EQ (result.getErrorMessage(), c.message);
        EXPECT_EQ (block, juce::MemoryBlock ("untouched", 9)) << c.message;
    }
}

TEST_F (StateFileTest, SaveRefusesAndKeepsWhatIsThere)
{
    LoudnessAudioProcessor processor;
    StatelessProcessor stateless;
    const auto missingFolder = folder.getChildFile ("nowhere");
    const auto emptyFolder = folder.getChildFile ("a folder");
    ASSERT_TRUE (emptyFolder.createDirectory());
    const auto existing = folder.getChildFile ("kept.state");
    ASSERT_TRUE (existing.replaceWithText ("earlier"));
    const auto pipe = folder.getChildFile ("pipe.state");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    const struct
    {
        // A reference, because an AudioProcessor cannot be copied; both processors therefore have
        // to outlive the table.
        juce::AudioProcessor& processor;
        juce::File file;
        juce::String message;
    } cases[] = {
        { processor, missingFolder.getChildFile ("x.state"), "State file directory does not exist: " + missingFolder.getFullPathName() },
        { processor, emptyFolder, "Failed to write state file: " + emptyFolder.getFullPathName() },
        { processor, pipe, "Failed to write state file: " + pipe.getFullPathName() }, // a device or pipe is never replaced
        { stateless, existing, "Refusing to write an empty state file: " + existing.getFullPathName() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginStateFile::saveProcessorState (c.processor, c.file).getErrorMessage(), c.message);

    EXPECT_TRUE (emptyFolder.isDirectory());
    struct stat info {};
    // lstat looks at the path itself and follows no link, so this shows the pipe was not swapped
    // for a regular file.
    EXPECT_TRUE (::lstat (pipe.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode));
    // The save must not create a missing parent folder on its own.
    EXPECT_FALSE (missingFolder.exists());
    EXPECT_EQ (existing.loadFileAsString(), "earlier");
}
