/*
 * Checks how a target keeps its parameters, its stage and its commit together, without rendering
 * audio or running a renderer. Parameters are set on the target's loudness engine and announced
 * with notifyParametersChanged; the tests then read the result back through the stage, the commit
 * queries and the state record. Reports of a changed record are queued, so they are counted only
 * once the test delivers the update. Loaded audio is faked by setting the file's state and sample
 * buffer directly. The last test compares parameter trees on their own, with no target involved.
 */
#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// A free-standing target that counts the state changes it reports.
struct CountingTarget : LoudnessARATarget
{
    // Both counters are raised by the overrides below, which do nothing else, so a test sees
    // exactly how often the base class called each hook.
    int reportedChanges = 0;
    int unloadedChanges = 0;
    void propagateStateChange() override { ++reportedChanges; }
    void handleUnloadedParameterChange() override { ++unloadedChanges; }

    // Delivers the queued asynchronous update now (tests run on the message thread).
    void deliver() { handleUpdateNowIfNeeded(); }

    // Audio as a load would leave it: a loaded file and, for a commit, a frozen render.
    void pretendLoaded (bool withRender)
    {
        // The ready state alone stands for a load without a render; the buffer adds the frozen
        // render. Its 64 samples are never filled, so a test may rely on the buffer being there
        // but not on what it holds.
        getAudioFile().setState (AUDIO_FILE_STATE_READY);
        if (withRender)
            getAudioFile().setSampleBuffer (juce::AudioBuffer<float> (2, 64));
    }

    float target() const { return getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS); }
    void setTarget (float value) { getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, value); }
};

// The property under which a state tree stores the target loudness, so tests can read or change
// that value in a tree without going through an engine.
const juce::Identifier targetId { getFloatParameterId (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS) };

struct ARATarget : ::testing::Test
{
    // Declared before the target so that it is constructed first and destroyed last: the target
    // lives entirely within the temporary home.
    TemporaryHome home;
    CountingTarget target;
};
} // namespace

TEST_F (ARATarget, StartsUnstartedWithoutACommit)
{
    EXPECT_EQ (target.getARATargetStage(), ARA_TARGET_STAGE_NONE);
    EXPECT_FALSE (target.hasCommittedARAState());
    // Pending does not require an earlier commit: a target that has none counts as pending too.
    EXPECT_TRUE (target.isCommitPending());
    EXPECT_FALSE (target.isCommitCurrent());
    EXPECT_EQ (target.getARATargetSampleRate(), 0.0);
    EXPECT_TRUE (target.getLoudness().isARATarget());
    EXPECT_FALSE (target.getARATargetState().committedParameters.isValid());
}

TEST_F (ARATarget, StageChangesFollowTheirRules)
{
    target.markStageRequested();
    EXPECT_EQ (target.getARATargetStage(), ARA_TARGET_STAGE_REQUESTED);
    target.commitCurrentParameters();
    // Requesting again after a commit must not take the stage back from STARTED to REQUESTED.
    target.markStageRequested();
    EXPECT_EQ (target.getARATargetStage(), ARA_TARGET_STAGE_STARTED);

    // STARTED without a tree commits the current parameters, unchanged.
    target.pretendLoaded (true);
    target.setARATargetState (ARA_TARGET_STAGE_STARTED, {});
    EXPECT_TRUE (target.isCommitCurrent());
    EXPECT_TRUE (target.shouldPlayFrozenRender());
    // Any other stage keeps no committed parameters and counts as changed.
    target.setARATargetState (ARA_TARGET_STAGE_REQUESTED, target.getARATargetState().parameters);
    // A default-made ValueTree is invalid, so this checks that there is still a tree to store
    // although the commit is gone.
    EXPECT_FALSE (target.createPersistentParameterState() == juce::ValueTree());
    EXPECT_TRUE (target.isCommitPending());
    EXPECT_FALSE (target.getARATargetState().committedParameters.isValid());
    target.resetCommittedStage();
    EXPECT_EQ (target.getARATargetStage(), ARA_TARGET_STAGE_REQUESTED);
}

TEST_F (ARATarget, ACommitIsStoredAsParametersUntilTheyChange)
{
    target.pretendLoaded (true);
    const float committed = target.target();
    target.commitCurrentParameters();
    auto state = target.getARATargetState();
    EXPECT_EQ (state.stage, ARA_TARGET_STAGE_STARTED);
    // While the commit equals the current parameters the record holds them once, and an invalid
    // committed tree together with STARTED means "same as parameters".
    EXPECT_FALSE (state.committedParameters.isValid());
    EXPECT_FLOAT_EQ ((float) state.parameters[targetId], committed);
    EXPECT_TRUE (target.isCommitCurrent());

    // A change on the message thread makes the commit pending and the record carry both.
    target.setTarget (committed - 3.0f);
    target.getLoudness().notifyParametersChanged();
    EXPECT_TRUE (target.isCommitPending());
    EXPECT_TRUE (target.isCommittedStateStale());
    state = target.getARATargetState();
    ASSERT_TRUE (state.committedParameters.isValid());
    EXPECT_FLOAT_EQ ((float) state.committedParameters[targetId], committed);
    EXPECT_FLOAT_EQ ((float) state.parameters[targetId], committed - 3.0f);
    // With a stale commit the persistent tree holds the committed value, not the one just set 3
    // lower.
    EXPECT_FLOAT_EQ ((float) target.createPersistentParameterState()[targetId], committed);

    // Only a change of a parameter that matters: a colour alone leaves the input as it was.
    CountingTarget other;
    other.pretendLoaded (true);
    other.commitCurrentParameters();
    other.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 12.0f);
    other.getLoudness().notifyParametersChanged();
    EXPECT_TRUE (other.isCommitCurrent());
}

TEST_F (ARATarget, WithoutLoadedAudioAParameterChangeGoesToTheModel)
{
    // pretendLoaded is left out on purpose: there is a commit but no audio to render again, so the
    // change must reach handleUnloadedParameterChange, once.
    target.commitCurrentParameters();
    target.setTarget (target.target() - 1.0f);
    target.getLoudness().notifyParametersChanged();
    EXPECT_EQ (target.unloadedChanges, 1);
}

TEST_F (ARATarget, StateChangesAreReportedOnlyWhenTheRecordChanged)
{
    // Never started: nothing to report.
    target.setTarget (target.target() - 2.0f);
    target.getLoudness().notifyParametersChanged();
    target.deliver();
    EXPECT_EQ (target.reportedChanges, 0);

    target.markStageRequested();
    target.deliver();
    EXPECT_EQ (target.reportedChanges, 1);
    target.markStageRequested();
    target.deliver();
    EXPECT_EQ (target.reportedChanges, 1) << "the same record is not reported twice";

    // A restore does not report the state it restored.
    CountingTarget restored;
    // An archive with STARTED and no committed tree, the short form a current commit is stored in.
    // Restoring it must still count as committed.
    ARATargetState archived { target.getARATargetState().parameters, {}, ARA_TARGET_STAGE_STARTED };
    archived.parameters.setProperty (targetId, -30.0f, nullptr);
    restored.restoreARATargetState (archived);
    restored.deliver();
    EXPECT_EQ (restored.reportedChanges, 0);
    EXPECT_FLOAT_EQ (restored.target(), -30.0f);
    EXPECT_TRUE (restored.hasCommittedARAState());
    // Only the restore itself stays silent: moving from the restored -30 to -31 is a real change
    // of the record and is reported once.
    restored.setTarget (-31.0f);
    restored.getLoudness().notifyParametersChanged();
    restored.deliver();
    EXPECT_EQ (restored.reportedChanges, 1);
}

TEST_F (ARATarget, ARestoredCommitOfTheSameParametersStaysCurrent)
{
    target.pretendLoaded (true);
    const auto current = target.getARATargetState().parameters;
    // Both trees are given here although they are equal; reading the record back drops the second
    // one again.
    target.restoreARATargetState ({ current, current, ARA_TARGET_STAGE_STARTED });
    target.deliver();
    EXPECT_TRUE (target.isCommitCurrent());
    EXPECT_FALSE (target.getARATargetState().committedParameters.isValid());
}

TEST_F (ARATarget, InfiniteValuesNeverReachTheCommittedTree)
{
    target.pretendLoaded (true);
    auto parameters = target.getARATargetState().parameters;
    // ValueTree copies share their data, so without createCopy the negative infinity set below
    // would overwrite the positive one in the committed tree as well.
    auto committed = parameters.createCopy();
    committed.setProperty (targetId, std::numeric_limits<double>::infinity(), nullptr);
    parameters.setProperty (targetId, -std::numeric_limits<double>::infinity(), nullptr);
    const float before = target.target();
    target.restoreARATargetState ({ parameters, committed, ARA_TARGET_STAGE_STARTED });
    target.deliver();

    // The engine kept its value, and the committed tree holds that value: the commit is current,
    // not stale for ever (which would render it again at every reload).
    EXPECT_FLOAT_EQ (target.target(), before);
    EXPECT_FLOAT_EQ ((float) target.createPersistentParameterState()[targetId], before);
    EXPECT_FALSE (target.isCommittedStateStale());
    EXPECT_TRUE (target.isCommitCurrent());
    // The same rule on the direct path: a commit handed an infinite value stores a finite one and
    // is still current.
    target.setARATargetState (ARA_TARGET_STAGE_STARTED, committed);
    EXPECT_TRUE (std::isfinite ((double) target.createPersistentParameterState()[targetId]));
    EXPECT_TRUE (target.isCommitCurrent());
}

TEST (ARATargetParameterStates, TransientParametersDoNotCount)
{
    juce::ValueTree base ("LoudnessParameterState");
    base.setProperty (targetId, -23.0, nullptr);
    base.setProperty (getFloatParameterId (PLUGIN_PARAM_FLOAT_SOURCE_R), 61.0, nullptr);
    base.setProperty (getIntParameterId (PLUGIN_PARAM_INT_RASTER_TYPE), 1, nullptr);
    // Works on a copy so that base stays the same for every case; each tree differs from it in one
    // property, either replaced or added.
    const auto with = [&] (const char* id, const juce::var& value) {
        auto copy = base.createCopy();
        copy.setProperty (id, value, nullptr);
        return copy;
    };
    struct Case
    {
        const char* label;
        juce::ValueTree a, b;
        bool equal;
    };
    // The display properties may differ or be missing on one side and the trees still count as
    // equal. A target loudness of -23 against -16 does not, nor does a limiter ceiling that only
    // one tree has. An invalid tree equals only another invalid one.
    const Case cases[] = {
        { "the same tree", base, base.createCopy(), true },
        { "the source colour", base, with (getFloatParameterId (PLUGIN_PARAM_FLOAT_SOURCE_R), 200.0), true },
        { "a display colour", base, with (getFloatParameterId (PLUGIN_PARAM_FLOAT_SOURCE_G), 1.0), true },
        { "a history length", base, with (getFloatParameterId (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS), 90.0), true },
        { "the raster type", base, with (getIntParameterId (PLUGIN_PARAM_INT_RASTER_TYPE), 3), true },
        { "dark mode", base, with (getBoolParameterId (PLUGIN_PARAM_BOOL_PREFER_DARK), true), true },
        { "the target loudness", base, with (targetId.toString().toRawUTF8(), -16.0), false },
        { "an extra parameter", base, with (getFloatParameterId (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), -1.0), false },
        { "two invalid trees", {}, {}, true },
        { "one invalid tree", base, {}, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (LoudnessARATarget::parameterStatesEqual (c.a, c.b), c.equal) << c.label;
        // Swapping the sides catches a comparison that walks the properties of the first tree
        // only, which would miss the extra parameter when it is in the second.
        EXPECT_EQ (LoudnessARATarget::parameterStatesEqual (c.b, c.a), c.equal) << c.label << " (swapped)";
    }
}
