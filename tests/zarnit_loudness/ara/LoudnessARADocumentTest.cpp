/*
 * Drives the ARA document model through the host interface and checks what the product's objects
 * make of it. Host calls create, update and destroy sources, tracks and clips, mostly inside edit
 * cycles. The tests then look at the document's target lists, the notices its listeners got, the
 * clips' names, and whether loaded audio or analysis survived the change. The audio file state
 * serves as a probe: it is set to ready by hand, and an invalidation shows as empty. The last test
 * feeds a clip's load throttling with times of its own.
 */
#include "ARAModelFixture.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <thread>

namespace
{
// Records what the document tells its listeners, in order.
struct RecordingListener : LoudnessARADocumentListener
{
    std::vector<std::string> events;
    // Kept for comparing addresses only: the targets are gone by the time a test looks at this
    // list.
    std::vector<LoudnessARATarget*> destroyedTargets;

    void didChangeARATargets() override { events.push_back ("targets"); }
    void willDestroyARATarget (LoudnessARATarget* target) override
    {
        events.push_back ("target destroyed");
        destroyedTargets.push_back (target);
    }
    void willDestroyARADocument() override { events.push_back ("document destroyed"); }
};

// The lock lets its writing thread read as well, so only a different thread can tell whether a
// writer holds it. The try does not block, a successful entry is released at once, and the join
// makes the result safe to read here.
bool canReadFromAnotherThread (juce::ReadWriteLock& lock)
{
    bool entered = false;
    std::thread reader ([&] {
        entered = lock.tryEnterRead();
        if (entered)
            lock.exitRead();
    });
    reader.join();
    return entered;
}

struct ARADocumentModel : ARAModelFixture
{
    ARARampSource& ramp = makeHostSource (2, 1000, 48000.0);
};
} // namespace

TEST_F (ARADocumentModel, TheFactoryMakesTheProductControllerAndDocument)
{
    ASSERT_NE (document.documentControllerRef, nullptr);
    ASSERT_NE (LoudnessARADocumentController::of (controller()), nullptr);
    EXPECT_NE (loudnessController().getLoudnessDocument(), nullptr);
}

TEST_F (ARADocumentModel, EditCyclesHoldTheEditLockForWriting)
{
    auto& lock = loudnessController().editLock;
    EXPECT_TRUE (canReadFromAnotherThread (lock));
    bool readableDuringEdit = true;
    // Both probes run inside the edit: the other thread has to be refused while this one, which
    // holds the lock for writing, gets in.
    document.edit ([&] {
        readableDuringEdit = canReadFromAnotherThread (lock);
        // The writing thread may enter again.
        EXPECT_TRUE (lock.tryEnterRead());
        lock.exitRead();
    });
    EXPECT_FALSE (readableDuringEdit);
    EXPECT_TRUE (canReadFromAnotherThread (lock));
}

TEST_F (ARADocumentModel, SourcesAreTargetsInCreationOrderAndModificationsAreNone)
{
    auto& second = makeHostSource (1, 500, 48000.0);
    auto* first = addSource (ramp, "first");
    auto* other = addSource (second, "second");
    const auto trackRef = addTrack ("track");
    auto* clip = addClip (first, trackRef, { 0.0, 0.01, 0.0, 0.01 });

    const auto& sources = loudnessDocument().getTargets (ARA_TARGET_MODE_AUDIO_SOURCE);
    ASSERT_EQ (sources.size(), 2u);
    EXPECT_EQ (sources[0], first);
    EXPECT_EQ (sources[1], other);
    // The track and the clip that lies on it; the clip's modification is no target.
    EXPECT_EQ (loudnessDocument().getTargets (ARA_TARGET_MODE_REGION_SEQUENCE),
               std::vector<LoudnessARATarget*> { dynamic_cast<LoudnessARATarget*> (controller().getRegionSequence (trackRef)) });
    EXPECT_EQ (loudnessDocument().getTargets (ARA_TARGET_MODE_PLAYBACK_REGION), std::vector<LoudnessARATarget*> { clip });
    // The count is no mode of its own; asking for it gives an empty list.
    EXPECT_TRUE (loudnessDocument().getTargets (ARA_TARGET_MODE_COUNT).empty());
    EXPECT_EQ (first->getName(), "first");
}

TEST_F (ARADocumentModel, ListenersHearEachRefreshOnceAndEveryDestruction)
{
    RecordingListener listener, twice;
    loudnessDocument().addARADocumentListener (&listener);
    loudnessDocument().addARADocumentListener (&twice);
    // Adding the same listener again makes a second entry, so one refresh reaches it twice.
    loudnessDocument().addARADocumentListener (&twice);

    loudnessDocument().refreshARATargets();
    EXPECT_EQ (listener.events, std::vector<std::string> { "targets" });
    EXPECT_EQ (twice.events, (std::vector<std::string> { "targets", "targets" }));

    // One removal takes out every entry.
    loudnessDocument().removeARADocumentListener (&twice);
    auto* source = addSource (ramp, "source");
    const auto trackRef = addTrack ("track");
    // The cast needs a live object, so the track's pointer is taken now; after the destruction
    // only its address is compared.
    auto* track = dynamic_cast<LoudnessARATarget*> (controller().getRegionSequence (trackRef));
    auto* clip = addClip (source, trackRef, { 0.0, 0.01, 0.0, 0.01 });
    // Still the two notices from before its removal, although a source, a track and a clip have
    // been added since.
    EXPECT_EQ (twice.events.size(), 2u);

    // Drops the notices that the additions caused, so that what follows comes from the
    // destructions.
    listener.events.clear();
    document.edit ([&] { api().destroyPlaybackRegion (document.documentControllerRef, PluginARADocumentController::toRef (clip)); });
    // The test document's own lists still hold the refs of what was just destroyed, so they are
    // emptied after each step. The order runs from the clip over its modification to the source,
    // because each depends on the next.
    document.playbackRegionRefs.clear();
    document.edit ([&] {
        for (auto ref : document.audioModificationRefs)
            api().destroyAudioModification (document.documentControllerRef, ref);
        api().destroyAudioSource (document.documentControllerRef, PluginARADocumentController::toRef (source));
    });
    document.audioModificationRefs.clear();
    document.audioSourceRefs.clear();
    document.edit ([&] { api().destroyRegionSequence (document.documentControllerRef, trackRef); });
    document.regionSequenceRefs.clear();

    // Destroyed sources and tracks are reported like destroyed clips, before the lists drop them.
    EXPECT_EQ (listener.destroyedTargets, (std::vector<LoudnessARATarget*> { clip, source, track }));
    ASSERT_FALSE (listener.events.empty());
    EXPECT_EQ (listener.events.back(), "targets");
    EXPECT_TRUE (loudnessDocument().getTargets (ARA_TARGET_MODE_AUDIO_SOURCE).empty());
    EXPECT_TRUE (loudnessDocument().getTargets (ARA_TARGET_MODE_REGION_SEQUENCE).empty());
    // The listener is a local variable and the fixture's document outlives it, so it has to be
    // taken out before the test returns.
    loudnessDocument().removeARADocumentListener (&listener);
}

// Uses no fixture, because the document has to end inside the test. The listener is declared
// outside the inner scope and so is still alive when the document's destructor calls it.
TEST (ARADocumentLifetime, DestroyingTheDocumentTellsItsListenersFirst)
{
    TemporaryHome home;
    RecordingListener listener;
    {
        LoudnessARATestDocument document { "document" };
        auto* controller = LoudnessARADocumentController::of (*PluginARADocumentController::fromRef (document.documentControllerRef));
        controller->getLoudnessDocument()->addARADocumentListener (&listener);
    }
    // The comparison is exact: closing an empty document sends this one notice and no refresh of
    // the targets.
    EXPECT_EQ (listener.events, std::vector<std::string> { "document destroyed" });
}

TEST_F (ARADocumentModel, ClipNamesFallBackToModificationThenSourceThenUnknown)
{
    auto& unnamed = makeHostSource (1, 1000, 48000.0);
    struct Case
    {
        const char* clipName;
        const char* modificationName;
        bool namedSource;
        const char* expected;
    };
    // A null name and an empty one are both passed over. In the third row the clip has null and
    // the modification an empty text, so the source's name is used; in the last the source is
    // unnamed too.
    const Case cases[] = {
        { "clip", "modification", true, "clip" },
        { "", "modification", true, "modification" },
        { nullptr, "", true, "source" },
        { nullptr, nullptr, false, "Unknown" },
    };
    auto* named = addSource (ramp, "source");
    auto* anonymous = addSource (unnamed, "");
    const auto track = addTrack ("track");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        const ARAModelFixture::ClipTimes times { 0.0, 0.01, 0.0, 0.01 };
        auto* clip = addClip (c.namedSource ? named : anonymous, track, times, "first", c.modificationName);
        // The clip starts out as "first" and gets the row's name through an update, so a name that
        // is taken away has to fall back as well.
        updateClip (clip, times, c.clipName);
        EXPECT_EQ (clip->getName(), c.expected);
    }
    EXPECT_EQ (anonymous->getName(), "Unknown");
}

TEST_F (ARADocumentModel, OnlyRangeAndTransformationChangesInvalidateAClip)
{
    auto* source = addSource (ramp, "source");
    const ARAModelFixture::ClipTimes times { 0.0, 0.01, 0.0, 0.01 };
    auto* clip = addClip (source, addTrack ("track"), times);
    updateClip (clip, times, "clip");

    struct Case
    {
        const char* label;
        ARAModelFixture::ClipTimes times;
        bool recoloured;
        bool invalidates;
    };
    // The rows build on each other, as one clip goes through them all. The stretch and the fade
    // repeat the trim's times, 0.005 s played over 0.01 s, so only their transformation flags
    // differ from the row before; in another order the times would change too. The trim also moves
    // the clip back from 1.0 to 0.0, which the row above shows to be harmless.
    const Case cases[] = {
        { "a new colour", times, true, false },
        { "a move on the track", { 0.0, 0.01, 1.0, 0.01 }, false, false },
        { "a trim of the modification range", { 0.0, 0.005, 0.0, 0.01 }, false, true },
        { "a time stretch", { 0.0, 0.005, 0.0, 0.01, PLUGIN_ARA_TRANSFORMATION_TIMESTRETCH }, false, true },
        { "a fade at the head", { 0.0, 0.005, 0.0, 0.01, PLUGIN_ARA_TRANSFORMATION_CONTENT_BASED_FADE_AT_HEAD }, false, true },
    };
    const PluginARAColour red { 1.0f, 0.0f, 0.0f };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Audio as a load leaves it; an invalidation lets it go.
        clip->getAudioFile().setState (AUDIO_FILE_STATE_READY);
        updateClip (clip, c.times, "clip", c.recoloured ? &red : nullptr);
        EXPECT_EQ (clip->getAudioFile().getState() == AUDIO_FILE_STATE_EMPTY, c.invalidates);
    }
}

TEST_F (ARADocumentModel, OnlyAChangedFormatReloadsASource)
{
    auto* source = addSource (ramp, "source");
    // Starts from the host's current properties and changes just the name and the length, with the
    // same persistent ID, so the source stays the same object.
    const auto update = [&] (const char* name, int64_t sampleCount) {
        auto properties = ramp.host.getProperties (name, "source");
        properties.sampleCount = sampleCount;
        document.edit ([&] { api().updateAudioSourceProperties (document.documentControllerRef, PluginARADocumentController::toRef (source), &properties); });
    };
    source->getAudioFile().setState (AUDIO_FILE_STATE_READY);
    update ("renamed", ramp.host.sampleCount);
    EXPECT_EQ (source->getName(), "renamed");
    EXPECT_EQ (source->getAudioFile().getState(), AUDIO_FILE_STATE_READY);
    // The name stays as it is, so the shorter length, 990 samples instead of 1000, is the only
    // reason for the audio to go.
    update ("renamed", ramp.host.sampleCount - 10);
    EXPECT_EQ (source->getAudioFile().getState(), AUDIO_FILE_STATE_EMPTY);
}

TEST_F (ARADocumentModel, OnlyTheFirstContentNoticeAfterARestoreKeepsTheArchivedAnalysis)
{
    auto* source = addSource (ramp, "source");
    {
        // The result mutex is held while the record is stored and released at the end of this
        // block, before the first notice is sent.
        const std::scoped_lock lock (source->getResultMutex());
        source->storeAnalysisRecord (juce::MemoryBlock ("analysis", 8), true);
    }
    const auto notify = [&] { api().updateAudioSourceContent (document.documentControllerRef, PluginARADocumentController::toRef (source), 0); };
    notify();
    EXPECT_TRUE (source->hasAnalysisRecord());
    // The same notice again, with nothing else in between: the first one used up the exception, so
    // this one discards the record.
    notify();
    EXPECT_FALSE (source->hasAnalysisRecord());
}

TEST_F (ARADocumentModel, ClipsReportTheModeThatPlaysLevelled)
{
    auto* source = addSource (ramp, "source");
    auto* clip = addClip (source, addTrack ("track"), { 0.0, 0.01, 0.0, 0.01 });
    // The count stands for no mode here: neither the clip nor its source has a stage yet.
    EXPECT_EQ (clip->getPlayingARATargetMode(), ARA_TARGET_MODE_COUNT);
    source->markStageRequested();
    EXPECT_EQ (clip->getPlayingARATargetMode(), ARA_TARGET_MODE_AUDIO_SOURCE);
    // The source's request still stands, so the clip's own commit takes precedence over it.
    clip->commitCurrentParameters();
    EXPECT_EQ (clip->getPlayingARATargetMode(), ARA_TARGET_MODE_PLAYBACK_REGION);
}

TEST_F (ARADocumentModel, ThrottledLoadsWaitAfterADropAndAfterAFailure)
{
    // Static, so that the lambda below can read it without capturing anything.
    static uint32_t clock = 0;
    auto* clip = addClip (addSource (ramp, "source"), addTrack ("track"), { 0.0, 0.01, 0.0, 0.01 });
    clip->setMillisecondClock ([] { return clock; });

    // The counter is about to wrap: differences are taken unsigned.
    constexpr uint32_t dropped = 0xffffff00u;
    // The drop takes no time as an argument, so the clock has to be set before it; the failure
    // gets the same time directly.
    clock = dropped;
    clip->dropLoadedAudio();
    clip->recordLoadFailure (dropped, 7);
    struct Case
    {
        uint32_t after;
        int32_t generation;
        bool accepted;
    };
    // The start lies 256 ms before the wrap, so 400 ms later the counter stands at 144, and the
    // unsigned difference is still 400. Generation 8 never failed and waits only for the drop
    // window; generation 7 did and also waits for the longer one. Both windows end exactly at
    // their limit: 500 and 5000 are accepted.
    const Case cases[] = {
        { 400, 8, false },   // within 500 ms of the drop
        { 500, 8, true },    // a new result after the drop window
        { 3000, 7, false },  // the failed result within 5000 ms
        { 5000, 7, true },   // the failed result again after the failure window
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.after << " ms, generation " << c.generation);
        EXPECT_EQ (clip->acceptsThrottledLoad (dropped + c.after, c.generation), c.accepted);
    }
}
