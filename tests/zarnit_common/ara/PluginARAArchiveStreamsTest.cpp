/*
 * Stores and restores ARA documents through a recording plug-in factory and checks what passes
 * between the host's archive and the plug-in's streams. Each test sets a store or restore callback
 * in the shared RecordingARABehaviour, then lets the document call it. The callbacks write, read
 * or query the selection they are given, and the tests compare the archive's bytes, write counts
 * and chosen objects. The fixture resets that shared state before and after each test.
 */
#include "RecordingARAFactory.h"

#include "support/JuceMessageThread.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace
{
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

struct ARAArchive : ::testing::Test
{
    ARAArchive()
    {
        RecordingARABehaviour::reset();
        // The members already exist when this body runs. A restore is refused unless the archive
        // carries the ID of the document's own factory.
        archive.archiveID = document.factory.documentArchiveID;
    }
    // The callbacks may hold references to locals of the test that set them, so they must not live
    // on into the next test.
    ~ARAArchive() override { RecordingARABehaviour::reset(); }

    LoudnessARATestDocument document { "Archive", getRecordingARAFactory() };
    LoudnessARATestArchive archive;
};

// A tag, then a block whose 8-byte size is written as zeros first and patched once the block's
// content is known, then a tag after the block.
bool writeSizedBlock (juce::OutputStream& stream)
{
    // JUCE writes integers low byte first, so this value appears in the archive as "TARA" and the
    // closing one as "END!".
    stream.writeInt (0x41524154);
    const auto sizePosition = stream.getPosition();
    stream.writeInt64 (0);
    stream.write ("payload", 7);
    const auto end = stream.getPosition();
    stream.setPosition (sizePosition);
    // The size field starts at 4 and the payload ends at 19. Taking off the field's own 8 bytes
    // leaves 19 - 4 - 8 = 7.
    stream.writeInt64 (end - sizePosition - 8);
    // Without going back to the end, the closing tag would land at 12, right after the patched
    // size, and overwrite the payload.
    stream.setPosition (end);
    stream.writeInt (0x21444e45);
    return true;
}
} // namespace

TEST_F (ARAArchive, SizedBlockPatchesLandAtTheirPositions)
{
    RecordingARABehaviour::get().store = [] (juce::OutputStream& stream, const auto&) { return writeSizedBlock (stream); };
    ASSERT_TRUE (document.store (archive));

    const uint8_t expected[] = { 'T', 'A', 'R', 'A', 7, 0, 0, 0, 0, 0, 0, 0, 'p', 'a', 'y', 'l', 'o', 'a', 'd', 'E', 'N', 'D', '!' };
    EXPECT_THAT (archive.bytes, ElementsAreArray (expected));
    // Each stream write was one host write: tag, placeholder, payload, patch, tag.
    EXPECT_EQ (archive.writeCount, 5);
    // The closing tag starts at 19, which shows that the position moved forward again after the
    // patch at 4.
    EXPECT_EQ (archive.lastWritePosition, 19);

    // The restore reads the same bytes back through a seekable stream.
    std::vector<uint8_t> reread;
    RecordingARABehaviour::get().restore = [&] (juce::InputStream& stream, const auto&)
    {
        EXPECT_EQ (stream.getTotalLength(), 23);
        EXPECT_TRUE (stream.setPosition (4));
        EXPECT_EQ (stream.readInt64(), 7);
        // The archive is 23 bytes long, so a position of 24 lies past its end and must be refused.
        EXPECT_FALSE (stream.setPosition (24));
        EXPECT_TRUE (stream.setPosition (0));
        reread.resize (30);
        // Asks for more than there is: the read has to stop at 23 and report that count, and a
        // further read gives 0.
        EXPECT_EQ (stream.read (reread.data(), 30), 23);
        reread.resize (23);
        EXPECT_TRUE (stream.isExhausted());
        EXPECT_EQ (stream.read (reread.data(), 1), 0);
        return true;
    };
    EXPECT_TRUE (document.restore (archive));
    EXPECT_EQ (reread, archive.bytes);
}

TEST_F (ARAArchive, RestoreRefusesForeignArchivesAndRestoresOutsideAnEdit)
{
    // Discards the events logged so far, so that the check below sees only the two refused
    // restores.
    ARAEventLog::get().take();
    // The copy differs in its ID alone, so nothing else can be the reason for the refusal.
    auto foreign = archive;
    foreign.archiveID = getLoudnessARAFactory().documentArchiveID;
    EXPECT_FALSE (document.restore (foreign));
    // Calls the interface directly and not through document.restore, so no edit is open around it.
    EXPECT_FALSE (document.interfaceStruct->restoreObjectsFromArchive (document.documentControllerRef, archive.getReaderRef(),
                                                                       nullptr));
    EXPECT_THAT (ARAEventLog::get().take(), Not (Contains ("restore")));

    EXPECT_TRUE (document.restore (archive));
    EXPECT_THAT (ARAEventLog::get().take(), Contains ("restore"));
}

TEST_F (ARAArchive, StoreFailsWhenAWriteIsRefused)
{
    // A write without data, and one whose end would pass the largest position.
    RecordingARABehaviour::get().store = [] (juce::OutputStream& stream, const auto&) { return ! stream.write (nullptr, 4); };
    // The callback returns true when its write is refused, so it reports success itself. The store
    // must fail all the same, because of the refused write.
    EXPECT_FALSE (document.store (archive));
    RecordingARABehaviour::get().store = [] (juce::OutputStream& stream, const auto&)
    {
        // Four bytes from two below the maximum would end two past it, so the sum must not be
        // allowed to overflow.
        stream.setPosition (std::numeric_limits<juce::int64>::max() - 2);
        return ! stream.write ("abcd", 4);
    };
    EXPECT_FALSE (document.store (archive));
    // Had a write been accepted, the callback would have returned false and the store would have
    // failed too. The count of zero tells the two apart: nothing reached the host.
    EXPECT_EQ (archive.writeCount, 0);
}

TEST_F (ARAArchive, FiltersChooseWhatAStoreWritesAndWhereARestoreGoes)
{
    ARATestAudioSourceHost host;
    host.sampleRate = 48000.0;
    host.sampleCount = 4800;
    host.channelCount = 1;
    const auto properties = host.getProperties ("Source", "source-id");
    // The objects are created within one edit. The source's 4800 samples at 48000 per second last
    // 0.1 s, the same figure the region is given.
    document.edit ([&] {
        document.createAudioSource ("Song", "Track", host, properties);
        document.createPlaybackRegion ("Take", 0.1);
    });
    // Turns the host's references into the plug-in's own objects, whose addresses the callbacks
    // can compare with what a selection offers.
    auto& controller = *PluginARADocumentController::fromRef (document.documentControllerRef);
    auto* source = controller.getAudioSource (document.audioSourceRef);
    auto* modification = controller.getAudioModification (document.audioModificationRef);

    std::vector<std::pair<bool, bool>> stored;
    RecordingARABehaviour::get().store = [&] (juce::OutputStream&, const PluginARAStoreObjectsSelection& selection)
    {
        stored.emplace_back (selection.shouldStoreAudioSource (source), selection.shouldStoreAudioModification (modification));
        return true;
    };
    // Lists no audio source and one modification. A filter that is present allows only what it
    // lists, so the second store must leave the source out.
    const PluginARAStoreObjectsFilter onlyTheModification { sizeof (PluginARAStoreObjectsFilter), 0, nullptr, 1,
                                                            &document.audioModificationRef };
    ASSERT_TRUE (document.store (archive));
    ASSERT_TRUE (document.store (archive, &onlyTheModification));
    EXPECT_EQ (stored, (std::vector<std::pair<bool, bool>> { { true, true }, { false, true } }));

    // The archived "old-take" goes to the live "Take"; an ID the filter leaves out goes nowhere.
    std::vector<PluginARAAudioModification*> targets;
    RecordingARABehaviour::get().restore = [&] (juce::InputStream&, const PluginARARestoreObjectsSelection& selection)
    {
        targets = { selection.getAudioModificationToRestore ("old-take"), selection.getAudioModificationToRestore ("Take") };
        // True only if the source is not to be restored. Both filters below list no source, so
        // those restores succeed; without a filter the source is found, and the false returned
        // here makes the restore fail as expected.
        return selection.getAudioSourceToRestore ("source-id") == nullptr;
    };
    const char* archived[] = { "old-take" };
    const char* current[] = { "Take" };
    // The two lists are matched by index: archived "old-take" pairs with current "Take". The
    // lookup goes by the archived ID, so asking for "Take" gives null here.
    const PluginARARestoreObjectsFilter renamed { sizeof (PluginARARestoreObjectsFilter), 0, nullptr, nullptr, 1, archived, current };
    EXPECT_TRUE (document.restore (archive, &renamed));
    EXPECT_EQ (targets, (std::vector<PluginARAAudioModification*> { modification, nullptr }));
    // Without current IDs the listed objects keep their archived IDs.
    const char* kept[] = { "Take" };
    const PluginARARestoreObjectsFilter sameIDs { sizeof (PluginARARestoreObjectsFilter), 0, nullptr, nullptr, 1, kept, nullptr };
    EXPECT_TRUE (document.restore (archive, &sameIDs));
    EXPECT_EQ (targets, (std::vector<PluginARAAudioModification*> { nullptr, modification }));
    // Without a filter every archived ID goes to the live object of the same ID.
    EXPECT_FALSE (document.restore (archive));
    EXPECT_EQ (targets, (std::vector<PluginARAAudioModification*> { nullptr, modification }));
}
