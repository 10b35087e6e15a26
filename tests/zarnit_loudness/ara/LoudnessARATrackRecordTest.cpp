/*
 * Tests how a track's settings stay attached to its clips. A record is built from the live clips
 * of a region sequence, stored on it, written to the archive with the document and matched to a
 * track again on restore. The matching is tested first on plain score tables, and then the scores
 * themselves on real tracks of the fixture's document. A score of -1 means other clips, so the
 * tests also use it to tell whether a stored record still describes its track.
 */
#include "ARAModelFixture.h"
#include "support/SampleRate.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveContents.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARATrackMatching.h"

// Track records: the live record of a track's clips, how a stored record follows them, how the
// archive carries it and how restored records find their tracks again.

namespace
{
// The same key writes the target into a stored record and reads it back after the restore.
const juce::Identifier targetId { getFloatParameterId (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS) };

struct ARATrackRecords : ARAModelFixture
{
    LoudnessARARegionSequence* track (PluginARARegionSequenceRef ref) const
    {
        // Gives null when the controller's sequence is not of the loudness type. The tests use the
        // result without a check, so they need a ref from addTrack().
        return dynamic_cast<LoudnessARARegionSequence*> (controller().getRegionSequence (ref));
    }

    // A started record of the track's live clips with the target loudness given.
    static void storeStartedRecord (LoudnessARARegionSequence& sequence, float target)
    {
        // The clips have to be on the track before this call, since the record lists what is live
        // at this moment. The rest of the function fills in only the target state.
        auto record = sequence.buildTrackRecord();
        record.targetState.parameters = sequence.createPersistentParameterState();
        record.targetState.parameters.setProperty (targetId, target, nullptr);
        record.targetState.stage = ARA_TARGET_STAGE_STARTED;
        sequence.storeRecord (record);
    }

    ARARampSource& ramp = makeHostSource (2, 4800, rate);
};
} // namespace

TEST (ARATrackMatching, RecordsTakeTheirUniqueBestTrackOnce)
{
    // scores[record][track]: 2 x names equal + order indices equal, -1 for other clips.
    const struct
    {
        const char* label;
        std::vector<std::vector<int>> scores;
        // For each record the index of its track, or -1. In the case with a later pass, record 1
        // takes track 0 with 3, and record 0, which preferred that track, then gets track 1 with
        // 1. In the tie both records score 3 for track 0, and record 0 doesn't fall back to track
        // 1.
        std::vector<int> expected;
    } cases[] = {
        { "Drums and Bass by name and order", { { 3, -1 }, { -1, 3 } }, { 0, 1 } },
        { "reordered tracks by name", { { 2, 1 }, { 1, 2 } }, { 0, 1 } },
        { "two tracks score equally: unmatched", { { 1, 1 } }, { -1 } },
        { "a track is consumed once, by the record it scores best", { { 2, -1 }, { 3, -1 } }, { -1, 0 } },
        { "a later pass assigns what the first left", { { 2, 1 }, { 3, -1 } }, { 1, 0 } },
        { "a tie for the track leaves both records out", { { 3, 2 }, { 3, 1 } }, { -1, -1 } },
        { "no track", { { }, { } }, { -1, -1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (matchARATrackRecords (c.scores), c.expected) << c.label;
}

TEST_F (ARATrackRecords, ALiveRecordListsTheClipsAndIsEmptyWithAStretchedClip)
{
    auto* source = addSource (ramp, "source");
    const auto drumsRef = addTrack ("Drums");
    // The later clip is added first, so a record in the order of adding would begin with "b".
    addClip (source, drumsRef, { 0.0, 0.05, 1.0, 0.05 }, "clip", "b");
    addClip (source, drumsRef, { 0.0, 0.05, 0.0, 0.05 }, "clip", "a");
    const auto record = track (drumsRef)->buildTrackRecord();
    EXPECT_EQ (record.name, "Drums");
    ASSERT_EQ (record.regions.size(), 2u);
    EXPECT_EQ (record.regions[0].modificationID, "a") << "canonical order";
    // 2 for the equal name and 1 for the equal order index. The renamed copy below loses only the
    // 2.
    EXPECT_EQ (track (drumsRef)->matchScore (record), 3);
    auto renamed = record;
    renamed.name = "Bass";
    EXPECT_EQ (track (drumsRef)->matchScore (renamed), 1);

    const auto stretchedRef = addTrack ("Stretched");
    // 0.05 s of audio played over 0.1 s. Such a clip leaves the whole record empty, and the track
    // then matches no clips.
    addClip (source, stretchedRef, { 0.0, 0.05, 0.0, 0.1, PLUGIN_ARA_TRANSFORMATION_TIMESTRETCH });
    EXPECT_TRUE (track (stretchedRef)->buildTrackRecord().regions.empty());
    EXPECT_EQ (track (stretchedRef)->matchScore (record), -1);
}

TEST_F (ARATrackRecords, AStoredRecordFollowsTheClipsOnlyWhenItHoldsAResult)
{
    auto* source = addSource (ramp, "source");
    const auto startedRef = addTrack ("started"), plainRef = addTrack ("plain");
    auto* startedClip = addClip (source, startedRef, { 0.0, 0.05, 0.0, 0.05 });
    auto* plainClip = addClip (source, plainRef, { 0.0, 0.05, 0.0, 0.05 });
    storeStartedRecord (*track (startedRef), -20.0f);
    EXPECT_TRUE (track (startedRef)->hasPersistentRecord());
    EXPECT_FALSE (track (plainRef)->hasPersistentRecord());

    // Both clips get the same move from 0 to 0.5 s, so the stored record is the only difference
    // between the two tracks.
    for (auto* clip : { startedClip, plainClip })
        updateClip (clip, { 0.0, 0.05, 0.5, 0.05 }, "clip");
    // A record still holding the old position would score -1 here, as its clips would no longer be
    // those of the track.
    EXPECT_GE (track (startedRef)->matchScore (track (startedRef)->copyStoredTrackRecord()), 0) << "follows the moved clip";
    EXPECT_TRUE (track (plainRef)->copyStoredTrackRecord().regions.empty());
}

TEST_F (ARATrackRecords, AStoredTrackRecordComesBackThroughTheArchive)
{
    auto* source = addSource (ramp, "source");
    const auto drumsRef = addTrack ("Drums"), bassRef = addTrack ("Bass");
    addClip (source, drumsRef, { 0.0, 0.05, 0.0, 0.05 }, "clip", "a");
    addClip (source, bassRef, { 0.0, 0.05, 0.0, 0.05 }, "clip", "b");
    storeStartedRecord (*track (drumsRef), -20.0f);

    LoudnessARATestArchive archive;
    ASSERT_TRUE (document.store (archive));
    {
        // The stream reads the archive's bytes in place without a copy, so the archive must not
        // change while it is in use.
        juce::MemoryInputStream input (archive.bytes.data(), archive.bytes.size(), false);
        const auto contents = LoudnessARAArchiveContents::read (input);
        ASSERT_EQ (contents.tracks.size(), 1u) << "only the track with a record";
        EXPECT_EQ (contents.tracks[0].name, "Drums");
    }

    // An empty record removes the stored one. Without this step the checks after the restore would
    // pass on what was there before.
    track (drumsRef)->storeRecord ({});
    ASSERT_FALSE (track (drumsRef)->hasPersistentRecord());
    ASSERT_TRUE (document.restore (archive));
    EXPECT_TRUE (track (drumsRef)->hasPersistentRecord());
    EXPECT_FALSE (track (bassRef)->hasPersistentRecord());
    // Value and stage are both checked, because both were set by hand in storeStartedRecord() and
    // can only have come back from the archive.
    EXPECT_FLOAT_EQ ((float) track (drumsRef)->getARATargetState().parameters[targetId], -20.0f);
    EXPECT_EQ (track (drumsRef)->getARATargetStage(), ARA_TARGET_STAGE_STARTED);
}
