/*
 * Gives the ARA tests their steps for starting, freezing, stopping and adjusting targets. The test
 * thread waits for a target to be ready, then makes the processor call on the message thread and
 * blocks until it returns. The start and commit helpers check the outcome themselves, while the
 * task helper hands it back to the caller.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

void LoudnessARATest::commitARATarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    bool committed = false;
    // Capturing the local by reference works because this call does not return before the lambda
    // has run.
    runOnMessageThreadAndWait ([&] { committed = processor.commitARATargetNow (target); });
    LOUDNESS_ARA_TEST_EXPECT (committed, "committed");
}

void LoudnessARATest::commitARATargetWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    // The wait stays on the test's thread, leaving the message thread free for the work that makes
    // the target ready.
    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return target->isReadyToLoad(); }),
                              "waitForARACondition([&] { return target->isReadyToLoad(); })");
    commitARATarget (processor, target);
}

void LoudnessARATest::startARATargetWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return target->isReadyToLoad(); }),
                              "waitForARACondition([&] { return target->isReadyToLoad(); })");
    bool started = false;
    runOnMessageThreadAndWait ([&] { started = processor.startARATargetNow (target); });
    LOUDNESS_ARA_TEST_EXPECT (started, "started");
}

void LoudnessARATest::stopARATargets (LoudnessAudioProcessor& processor, std::initializer_list<LoudnessARATarget*> targets)
{
    // One call resets the whole list, so no other message runs between two targets.
    runOnMessageThreadAndWait ([&]
    {
        for (auto* target : targets)
            processor.resetARATarget (target);
    });
}

bool LoudnessARATest::beginARATargetTaskWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target, ARATargetTask task)
{
    // An audition runs on what is loaded; every other task waits for the target (and begins
    // after a time-out all the same: the caller judges the result).
    if (task != ARA_TARGET_TASK_OPTIMIZE)
        waitForARACondition ([target] { return target->isReadyToLoad(); });
    bool began = false;
    // True means that the task has begun, not that it has ended; callers follow with
    // waitForARATargetTask when they need its result.
    runOnMessageThreadAndWait ([&] { began = processor.beginARATargetTask (target, task); });
    return began;
}

void LoudnessARATest::adjustARATargetLevel (Loudness* engine, float deltaDb)
{
    // Relative to the current value: with -23 set and 3 given, -20 is passed on. The notification
    // follows, so listeners find the new value.
    engine->setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, engine->getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS) + deltaDb);
    runOnMessageThreadAndWait ([engine] { engine->notifyParametersChanged(); });
}
