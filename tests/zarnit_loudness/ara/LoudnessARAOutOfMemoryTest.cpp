#include "ARAClipPlaybackFixture.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

// Each model kind's task thread running out of memory: the audio it loaded goes, and the kind
// can run its next task (the handler waits on none of the kind's own locks).

TEST_F (ARAClipPlayback, EveryKindsTaskThreadSurvivesRunningOutOfMemory)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = addSource (ramp, "source");
    setAccess (source, true);
    const auto trackRef = addTrack ("track");
    auto* clip = addClip (source, trackRef, { 0.0, 2400 / rate, 0.0, 2400 / rate });
    const struct
    {
        const char* kind;
        LoudnessARATarget* target;
    } kinds[] = { { "source", source },
                  { "clip", clip },
                  { "modification", clip->getLoudnessAudioModification() },
                  { "track", dynamic_cast<LoudnessARARegionSequence*> (controller().getRegionSequence (trackRef)) } };
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.kind);
        auto* target = k.target;
        ASSERT_NE (target, nullptr);
        target->addPlaybackOwner (&processor, rate, nullptr);
        ASSERT_TRUE (waitUntil ([target] { return ! target->isEditorTaskThreadRunning(); }));

        const auto runTask = [&] (std::function<bool()> task) {
            std::unique_lock<std::mutex> lock;
            target->tryLockRender (lock);
            ASSERT_TRUE (lock.owns_lock());
            target->startTaskThread (lock, &processor, {}, std::move (task));
            lock.unlock();
            ASSERT_TRUE (waitUntil ([target] { return ! target->isEditorTaskThreadRunning(); }));
            // Joined: a finished task may still hold the task mutex for a moment, and the next
            // task's lock is only tried.
            target->stopTaskThread();
        };
        runTask ([this, target, source]() -> bool {
            ARACommittedSourceReader reader (*source, {});
            auto& state = target->getPlaybackState (&processor, nullptr);
            target->getAudioFile().adoptReaderFormat (state, reader);
            EXPECT_TRUE (target->getAudioFile().openARASource (reader, nullptr));
            throw std::bad_alloc();
        });
        EXPECT_EQ (target->getAudioFile().getState(), AUDIO_FILE_STATE_EMPTY);
        std::atomic<bool> ran { false };
        runTask ([&ran] { return ran = true; });
        EXPECT_TRUE (ran.load());
    }
}
