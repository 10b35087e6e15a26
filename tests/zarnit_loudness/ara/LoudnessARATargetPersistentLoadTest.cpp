/*
 * Checks that a target restored from its archived state can load its audio again on the task
 * thread and return to the stage it had. A record is taken from a committed target, restored into
 * a fresh one and completed by runTrackLoadJob; the frozen render is then compared with that of a
 * reference loaded and committed directly. Uncommitted stages and a cancel in mid-read cover the
 * paths that give no committed result.
 */
#include "ARATargetTestSupport.h"
#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

// A target's audio loaded again in the background and brought back to its archived stage.

namespace
{
// Acts as its own committed source over the whole file, so the frozen render can be read without
// any other target. The const_cast is needed because a const method has to hand out a non-const
// pointer to itself.
struct PlayedTarget : TestTarget
{
    bool getCommittedSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const override
    {
        source = const_cast<PlayedTarget*> (this);
        range = { 0, getAudioFile().lengthInSamples };
        return true;
    }
    float target() const { return getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS); }
    bool isReady() const override { return ready.load(); }
};

struct PersistentLoad : ARATargetFixture
{
    static constexpr int length = 48000;

    // The archived record of a target committed with the default parameters, whose target
    // loudness was then raised by change dB.
    static ARATargetState committedRecord (float change)
    {
        PlayedTarget committed;
        committed.commitCurrentParameters();
        // Changed after the commit, so the record carries committed parameters that differ from
        // the current ones unless change is 0.
        committed.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, committed.target() + change);
        return committed.getARATargetState();
    }

    // Runs the track load job of the target on its task thread and waits for it.
    bool reload (PlayedTarget& target, BufferReader& reader, ARATargetStage stage)
    {
        // The task writes ok by reference, so stopTaskThread has to join before this function
        // returns. The checks use EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        std::atomic<bool> ok { false };
        std::unique_lock<std::mutex> lock;
        target.tryLockRender (lock);
        EXPECT_TRUE (lock.owns_lock());
        target.startTaskThread (lock, &processor, {}, [&] { return ok = target.runTrackLoadJob (&processor, reader, stage); });
        lock.unlock();
        EXPECT_TRUE (waitUntil ([&] { return ! target.isEditorTaskThreadRunning(); }));
        target.stopTaskThread();
        return ok;
    }

    // The frozen render of the whole file.
    static std::vector<float> frozen (LoudnessARATarget& target)
    {
        std::vector<float> samples ((size_t) length);
        // Reads one channel, although the programme has two.
        float* destinations[] = { samples.data() };
        EXPECT_TRUE (target.readCommittedRender (destinations, 1, 0, length));
        return samples;
    }

    BufferReader reader { makeProgramme (2, length), rate };
};
} // namespace

TEST_F (PersistentLoad, ACommittedTargetPlaysItsCommittedResultWhateverItsCurrentParameters)
{
    // The reference: the default parameters' frozen result, loaded and committed directly.
    PlayedTarget reference;
    PluginProgressSink quiet { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    reference.getAudioFile().setProgressSink (&quiet);
    // Runs directly on the test's thread, with rendering on, so the reference does not depend on
    // the reload path under test.
    ASSERT_TRUE (reference.getAudioFile().loadARA (reference.getPlaybackState (&processor, nullptr), &reader, { 0, length },
                                                   true));
    reference.commitCurrentParameters();
    const auto committedResult = frozen (reference);

    const float defaultTarget = reference.target();
    struct Case
    {
        const char* label;
        float change;
        bool current; // commit-current after the reload
    };
    // With a change of 6 the restored engine holds the default plus 6 dB, so the commit is no
    // longer current, yet the frozen samples must still be those of the default parameters.
    for (const auto& c : { Case { "equal parameters", 0.0f, true }, Case { "changed parameters", 6.0f, false } })
    {
        SCOPED_TRACE (c.label);
        PlayedTarget restored;
        restored.restoreARATargetState (committedRecord (c.change));
        ASSERT_EQ (restored.getARATargetStage(), ARA_TARGET_STAGE_STARTED);
        ASSERT_EQ (restored.target(), defaultTarget + c.change);
        ASSERT_TRUE (reload (restored, reader, ARA_TARGET_STAGE_STARTED));
        EXPECT_TRUE (restored.isReady());
        EXPECT_EQ (restored.isCommitCurrent(), c.current);
        EXPECT_EQ (restored.getARATargetStage(), ARA_TARGET_STAGE_STARTED);
        EXPECT_EQ (restored.target(), defaultTarget + c.change) << "the own engine keeps the current parameters";
        // Compares sample by sample for exact equality, with no tolerance.
        EXPECT_EQ (frozen (restored), committedResult);
        EXPECT_EQ (restored.failures.load(), 0);
    }
}

TEST_F (PersistentLoad, AnUncommittedTargetIsOnlyAnalysedAndACancelFailsTheLoad)
{
    for (const auto stage : { ARA_TARGET_STAGE_NONE, ARA_TARGET_STAGE_REQUESTED })
    {
        PlayedTarget target;
        if (stage == ARA_TARGET_STAGE_REQUESTED)
            target.markStageRequested();
        ASSERT_TRUE (reload (target, reader, stage));
        EXPECT_EQ (target.getAudioFile().getState(), AUDIO_FILE_STATE_READY);
        // The audio is ready after the analysis alone; a render is made only for a committed
        // stage.
        EXPECT_FALSE (target.getAudioFile().hasRenderedBuffer());
        EXPECT_EQ (target.getARATargetStage(), stage);
    }

    // The task is cancelled while it reads: not ok, not ready, and not counted as a failure.
    PlayedTarget target;
    target.restoreARATargetState (committedRecord (0.0f));
    std::thread canceller;
    std::atomic<bool> cancelled { false };
    // Fires once, at the first read starting beyond sample 24000, so the load is well under way.
    // The stop needs a thread of its own because it joins the task thread, which is the one
    // reading here. The exchange also keeps a second read from assigning to a std::thread that is
    // still joinable.
    reader.onRead = [&] (juce::int64 start, int) {
        if (start > length / 2 && ! cancelled.exchange (true))
            canceller = std::thread ([&target] { target.stopTaskThread(); });
    };
    std::unique_lock<std::mutex> lock;
    target.tryLockRender (lock);
    // Starts as true, so the false expected below must come from the job.
    std::atomic<bool> ok { true };
    target.startTaskThread (lock, &processor, {}, [&] { return ok = target.runTrackLoadJob (&processor, reader, ARA_TARGET_STAGE_STARTED); });
    lock.unlock();
    // The flag is set before canceller is assigned. Waiting for the task to end as well ensures
    // that onRead has returned and that there is a thread to join.
    ASSERT_TRUE (waitUntil ([&] { return cancelled && ! target.isEditorTaskThreadRunning(); }));
    canceller.join();
    EXPECT_FALSE (ok);
    EXPECT_FALSE (target.isReady());
    EXPECT_EQ (target.failures.load(), 0);
    EXPECT_EQ (target.getARATargetStage(), ARA_TARGET_STAGE_STARTED) << "the stage stays";
}
