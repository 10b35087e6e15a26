/*
 * Stores a small document, edits or damages the archive, restores it and looks at which live
 * objects took their values back. The fixture gives both sources and both modifications a probed
 * target loudness, and storeProbed writes them out. The read and write helpers convert between
 * bytes and entries, so a test can alter single fields. setAllTargets overwrites the live values
 * before a restore, so a value still at -30 afterwards means that no entry was applied. Track
 * records take a further step: they wait in the controller until the edit cycle ends.
 */
#include "ARAModelFixture.h"
#include "support/SampleRate.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveContents.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"

// The document archive through the host interface: what a store writes of the product's objects
// and what a restore hands back to the live objects, entry by entry.

namespace
{
const juce::Identifier targetId { getFloatParameterId (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS) };
constexpr int archivedSourceLength = 4800;

struct ARADocumentArchive : ARAModelFixture
{
    // The members' initialisers run before this body, so the host's ramps exist when the sources
    // are made from them. Each source gets one clip over its whole length, so modification entry 0
    // belongs to source "a" and entry 1 to source "b".
    ARADocumentArchive()
    {
        sourceA = addSource (rampA, "a");
        sourceB = addSource (rampB, "b");
        clipA = addClip (sourceA, addTrack ("Drums"), { 0.0, archivedSourceLength / rate, 0.0, archivedSourceLength / rate }, "clip", "mod a");
        clipB = addClip (sourceB, addTrack ("Bass"), { 0.0, archivedSourceLength / rate, 0.0, archivedSourceLength / rate }, "clip", "mod b");
    }

    // Changes one property of the target's parameter tree and applies the whole tree, so the other
    // parameters keep their values.
    static void setTarget (LoudnessARATarget& target, float value)
    {
        auto parameters = target.getARATargetState().parameters;
        parameters.setProperty (targetId, value, nullptr);
        target.applyParameterState (parameters);
    }

    static float getTarget (const LoudnessARATarget& target) { return (float) target.getARATargetState().parameters[targetId]; }

    LoudnessARAAudioModification* modificationA() const { return clipA->getLoudnessAudioModification(); }
    LoudnessARAAudioModification* modificationB() const { return clipB->getLoudnessAudioModification(); }

    // Probed values on both sources and both modifications, stored.
    LoudnessARATestArchive storeProbed()
    {
        setTarget (*sourceA, -20.0f);
        setTarget (*sourceB, -21.0f);
        setTarget (*modificationA(), -22.0f);
        setTarget (*modificationB(), -23.0f);
        LoudnessARATestArchive archive;
        EXPECT_TRUE (document.store (archive));
        return archive;
    }

    void setAllTargets (float value)
    {
        // The list's type is spelled out because sources and modifications are different classes
        // that meet only in this base.
        for (LoudnessARATarget* target : std::initializer_list<LoudnessARATarget*> { sourceA, sourceB, modificationA(), modificationB() })
            setTarget (*target, value);
    }

    static LoudnessARAArchiveContents read (const LoudnessARATestArchive& archive)
    {
        // The stream reads the bytes in place, without a copy of its own, so the archive has to
        // live until the read is done.
        juce::MemoryInputStream input (archive.bytes.data(), archive.bytes.size(), false);
        return LoudnessARAArchiveContents::read (input);
    }

    static LoudnessARATestArchive write (const LoudnessARAArchiveContents& contents)
    {
        juce::MemoryOutputStream output;
        EXPECT_TRUE (contents.write (output));
        LoudnessARATestArchive archive;
        archive.bytes.assign ((const uint8_t*) output.getData(), (const uint8_t*) output.getData() + output.getDataSize());
        return archive;
    }

    ARARampSource& rampA = makeHostSource (2, archivedSourceLength, rate);

    ARARampSource& rampB = makeHostSource (1, archivedSourceLength, rate);
    LoudnessARAAudioSource *sourceA = nullptr, *sourceB = nullptr;
    LoudnessARAPlaybackRegion *clipA = nullptr, *clipB = nullptr;
};
} // namespace

TEST_F (ARADocumentArchive, AStoreWritesEverySourceAndModificationAndARestoreGivesTheirParametersBack)
{
    const auto archive = storeProbed();
    const auto contents = read (archive);
    ASSERT_EQ (contents.verdict, LoudnessARAArchiveContents::Verdict::apply) << contents.failure;
    ASSERT_EQ (contents.audioSources.size(), 2u);
    ASSERT_EQ (contents.audioModifications.size(), 2u);
    const int channels[] = { 2, 1 };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& entry = contents.audioSources[i];
        EXPECT_EQ (entry.persistentID, i == 0 ? "a" : "b");
        EXPECT_EQ (entry.sampleRate, rate);
        EXPECT_EQ (entry.sampleCount, archivedSourceLength);
        EXPECT_EQ (entry.channelCount, channels[i]);
        EXPECT_EQ (entry.targetState.stage, ARA_TARGET_STAGE_NONE);
        EXPECT_FLOAT_EQ ((float) entry.targetState.parameters[targetId], i == 0 ? -20.0f : -21.0f);
        const auto& modification = contents.audioModifications[i];
        EXPECT_EQ (modification.persistentID, i == 0 ? "mod a" : "mod b");
        EXPECT_EQ (modification.sourceRangeStart, 0);
        EXPECT_EQ (modification.sourceRangeEnd, archivedSourceLength);
    }

    // -30 is none of the stored values (-20 to -23), so whatever the restore leaves alone can be
    // told from what it sets.
    setAllTargets (-30.0f);
    auto restoring = archive;
    EXPECT_TRUE (document.restore (restoring));
    EXPECT_FLOAT_EQ (getTarget (*sourceA), -20.0f);
    EXPECT_FLOAT_EQ (getTarget (*sourceB), -21.0f);
    // A modification's entry without a result carries its source's persistent parameters.
    EXPECT_FLOAT_EQ ((float) modificationA()->createPersistentParameterState()[targetId], -20.0f);
    // The modification was set to -22 before the store, but without a result of its own that value
    // does not come back: -20 is its source's.
    EXPECT_FALSE (modificationA()->hasPersistentResult());
}

TEST_F (ARADocumentArchive, MismatchedAndUnknownEntriesAreDroppedOneByOne)
{
    auto contents = read (storeProbed());
    // The entry now says 4801 samples while the live source has 4800, so it no longer describes
    // the same audio.
    contents.audioSources[1].sampleCount += 1;
    contents.audioModifications[0].sourceRangeEnd = archivedSourceLength + 1;
    // Both modifications are marked as started, so an accepted entry shows as a persistent result.
    // The second one is intact and proves that the first is refused for its range alone.
    contents.audioModifications[0].targetState.stage = ARA_TARGET_STAGE_STARTED;
    contents.audioModifications[1].targetState.stage = ARA_TARGET_STAGE_STARTED;
    ARAAudioSourceArchiveEntry unknown;
    unknown.persistentID = "gone";
    unknown.sampleRate = rate;
    unknown.sampleCount = archivedSourceLength;
    unknown.channelCount = 2;
    // A ValueTree is a reference to shared data; the copy gives the new entry parameters of its
    // own.
    unknown.targetState = { contents.audioSources[0].targetState.parameters.createCopy(), {}, ARA_TARGET_STAGE_NONE };
    // The unknown entry goes first, so the restore has to get past it to reach the valid one for
    // "a".
    contents.audioSources.insert (contents.audioSources.begin(), std::move (unknown));
    auto archive = write (contents);

    setAllTargets (-30.0f);
    EXPECT_TRUE (document.restore (archive));
    EXPECT_FLOAT_EQ (getTarget (*sourceA), -20.0f);
    EXPECT_FLOAT_EQ (getTarget (*sourceB), -30.0f) << "a different sample count";
    EXPECT_FALSE (modificationA()->hasPersistentResult()) << "a range past the source's end";
    // Source "b" lost its entry to the sample count, yet its modification's entry still applies:
    // each entry is judged by itself.
    EXPECT_TRUE (modificationB()->hasPersistentResult());
    EXPECT_EQ (modificationB()->getARATargetStage(), ARA_TARGET_STAGE_STARTED);
}

TEST_F (ARADocumentArchive, OnlyANewerVersionFailsAndNoDamagedArchiveChangesAnything)
{
    const auto stored = storeProbed();
    const auto patchedVersion = [&stored] (uint8_t version) {
        auto archive = stored;
        // The version is patched in the raw bytes, at offset 4; the rest of the archive stays
        // valid.
        archive.bytes[4] = version;
        return archive;
    };
    auto truncated = stored;
    truncated.bytes.resize (truncated.bytes.size() - 3);
    auto newer = patchedVersion (2), older = patchedVersion (0);
    // The rows hold references, so the three archives have to be named variables. An answer of
    // true does not mean that anything was restored: the older and the shortened archive are
    // accepted and change nothing.
    const struct
    {
        const char* label;
        LoudnessARATestArchive& archive;
        bool answer;
    } cases[] = { { "version 2", newer, false }, { "version 0", older, true }, { "cut short", truncated, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        setAllTargets (-30.0f);
        EXPECT_EQ (document.restore (c.archive), c.answer);
        EXPECT_FLOAT_EQ (getTarget (*sourceA), -30.0f);
        EXPECT_FLOAT_EQ (getTarget (*sourceB), -30.0f);
        EXPECT_FALSE (modificationA()->hasPersistentResult());
    }
    // The three missing bytes belong to the last entry, modification 1 counted from zero. The
    // source entries before it are complete, but the loop above shows that they are not applied
    // either.
    juce::MemoryInputStream input (truncated.bytes.data(), truncated.bytes.size(), false);
    EXPECT_TRUE (LoudnessARAArchiveContents::read (input).failure.startsWith ("audio modification entry 1 at byte"));
}

TEST_F (ARADocumentArchive, RestoredTrackRecordsWaitForTheEndOfTheEditCycleWhenEveryClipResolves)
{
    auto contents = read (storeProbed());
    // The two records differ only in the modification that their region names, which also serves
    // as the track's name. Just "mod a" exists in the document, so one record is kept and the
    // other dropped.
    for (const auto* modificationID : { "mod a", "unknown" })
    {
        ARAArchiveEntry track;
        track.name = modificationID;
        track.regions.push_back ({ modificationID, 0.0, 0.1, 0.0, 0.1, 0 });
        track.targetState = { contents.audioSources[0].targetState.parameters.createCopy(), {}, ARA_TARGET_STAGE_STARTED };
        contents.tracks.push_back (std::move (track));
    }
    auto archive = write (contents);

    // The edit cycle is opened and closed by hand here, so that the pending records can be looked
    // at between the restore and its end.
    api().beginEditing (document.documentControllerRef);
    EXPECT_TRUE (api().restoreObjectsFromArchive (document.documentControllerRef, archive.getReaderRef(), nullptr));
    ASSERT_EQ (loudnessController().getPendingTrackRecords().size(), 1u);
    EXPECT_EQ (loudnessController().getPendingTrackRecords()[0].name, "mod a");
    api().endEditing (document.documentControllerRef);
    EXPECT_TRUE (loudnessController().getPendingTrackRecords().empty()) << "consumed by the end of the edit cycle";
}
