/*
 * Checks how a loudness correction is learned: starting, switching mode, stepping with measured
 * gains and stopping. The functions keep what they know in a LearnState passed by reference, so a
 * test can set a field, make a call and read the result. Starting comes first, because a step is
 * refused until then. Stopping ends the run and may write the learned value into the caller's
 * stored gain.
 */
#include "zarnit_loudness/engine/leveler/LoudnessCompensationLearning.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using LearnState = CorvalenFeature::GlobalCorrectionLearnState;
constexpr int average = CorvalenFeature::COMPENSATION_MODE_AVERAGE;
constexpr int integrated = CorvalenFeature::COMPENSATION_MODE_INTEGRATED;
}

TEST (LoudnessCompensationLearningTest, StartsAndModeChangesCountRestarts)
{
    LearnState state;
    state.liveGainDeltaDb = 4.0f;
    Corvalen::startCompensationLearn (state, average);
    EXPECT_EQ (state.resetCount, 1);
    state.liveGainDeltaDb = 2.5f;
    Corvalen::startCompensationLearn (state, average);
    EXPECT_EQ (state.resetCount, 2);

    state.liveGainDeltaDb = 3.0f;
    state.appliedGainDeltaDb = 3.0f;
    // The state is still learning from the second start, so this change restarts it: the count
    // goes from 2 to 3, and the live and applied values of 3 dB drop to 0.
    Corvalen::changeCompensationMode (state, integrated, true);
    EXPECT_EQ (state.resetCount, 3);
    EXPECT_TRUE (state.learnEnabled);
    EXPECT_EQ (state.compensationMode, integrated);
    EXPECT_EQ (state.liveGainDeltaDb, 0.0f);
    EXPECT_EQ (state.appliedGainDeltaDb, 0.0f);

    // Not learning: only the mode is taken.
    LearnState idle;
    idle.liveGainDeltaDb = 1.25f;
    Corvalen::changeCompensationMode (idle, integrated, false);
    EXPECT_EQ (idle.resetCount, 0);
    EXPECT_FALSE (idle.learnEnabled);
    EXPECT_EQ (idle.compensationMode, integrated);
    EXPECT_EQ (idle.liveGainDeltaDb, 1.25f);
}

// Stopping commits the live value only when it moved at least 0.01 dB from the stored one.
TEST (LoudnessCompensationLearningTest, StopCommitsOnlyARealMove)
{
    struct Case { float live; float stored; bool commit; float storedAfter; };
    // The distance from the stored value decides: 2.0 against 1.995 is 0.005 dB and is dropped,
    // 2.0 against 1.98 is 0.02 dB and is kept. Applied gain ends at the stored value either way.
    const Case cases[] = {
        { 2.0f, 1.995f, false, 1.995f },
        { 2.0f, 1.98f, true, 2.0f },
        { -3.5f, 0.0f, true, -3.5f },
        { 0.0f, 0.0f, false, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f, false, 1.0f }, // a broken live value is never stored
    };
    for (const auto& c : cases)
    {
        LearnState state;
        Corvalen::startCompensationLearn (state, average);
        state.liveGainDeltaDb = c.live;
        float stored = c.stored;
        EXPECT_EQ (Corvalen::stopCompensationLearn (state, integrated, stored), c.commit) << c.live;
        EXPECT_EQ (stored, c.storedAfter);
        EXPECT_EQ (state.appliedGainDeltaDb, c.storedAfter);
        EXPECT_FALSE (state.learnEnabled);
        EXPECT_EQ (state.compensationMode, integrated);
    }
}

TEST (LoudnessCompensationLearningTest, StepTakesMeasuredGainWhileLearning)
{
    LearnState state;
    CorvalenFeature::ProcessState process;
    EXPECT_FALSE (Corvalen::stepCompensationLearn (state, process, 3.0f)); // not learning

    Corvalen::startCompensationLearn (state, average);
    struct Step { float measured; bool taken; float correction; };
    // The rows run in order on one state. After 3.0 is taken, 3.005 differs by 0.005 dB and is
    // refused, so both process configs and the state stay at 3.0 until -1.5 arrives.
    const Step steps[] = {
        { 3.0f, true, 3.0f },
        { 3.005f, false, 3.0f },                                   // below the learn step
        { -std::numeric_limits<float>::infinity(), false, 3.0f }, // nothing measured
        { -1.5f, true, -1.5f },
    };
    for (const auto& s : steps)
    {
        EXPECT_EQ (Corvalen::stepCompensationLearn (state, process, s.measured), s.taken) << s.measured;
        EXPECT_EQ (process.globalCorrectionConfig.gainDeltaDb, s.correction);
        EXPECT_EQ (process.targetConfig.globalCorrectionGainDeltaDb, s.correction);
        EXPECT_EQ (state.liveGainDeltaDb, s.correction);
        EXPECT_EQ (state.appliedGainDeltaDb, s.correction);
    }
}
