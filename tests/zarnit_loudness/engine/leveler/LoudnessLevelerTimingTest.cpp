#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/LoudnessGainReduction.h"
#include "zarnit_loudness/engine/leveler/LoudnessLevelerTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

TEST (LoudnessLevelerTiming, AutomaticTimesFollowTheWindow)
{
    struct Case { float window, attack, release; };
    const Case cases[] = {
        { 400.0f, 48.0f, 300.0f }, { 3000.0f, 100.0f, 1800.0f }, { 25.0f, 15.0f, 120.0f },
        { 100.0f, 15.0f, 120.0f }, { 300.0f, 36.0f, 225.0f }, { 0.0f, 20.0f, 200.0f }, { -5.0f, 20.0f, 200.0f },
    };
    for (const auto& c : cases)
    {
        float attack = 0.0f, release = 0.0f;
        Corvalen::getAutoTiming (c.window, attack, release);
        EXPECT_FLOAT_EQ (attack, c.attack) << c.window;
        EXPECT_FLOAT_EQ (release, c.release) << c.window;
    }
}

// The leveler calls the gate twice per block: the release side for the falling time, then the
// attack side (advancing the hold) for the rising time.
struct GateRun
{
    LoudnessGateState gate { true, inf };
    LoudnessGateSide releaseSide, attackSide;
    static constexpr double rate = 48000.0;
    static constexpr int block = 480; // 10 ms

    std::pair<float, float> step (float loudness, float fallTime, float riseTime)
    {
        const float fall = Corvalen::applyGateTiming (gate, releaseSide, rate, loudness, -50.0f, fallTime, false, block);
        const float rise = Corvalen::applyGateTiming (gate, attackSide, rate, loudness, -50.0f, riseTime, true, block);
        return { fall, rise };
    }
};

TEST (LoudnessLevelerTiming, GateMsSwitchesAfterTheHold)
{
    GateRun run;
    run.releaseSide = { 1, 20.0f, 100.0f };  // ramp 960 samples, hold 4800
    run.attackSide = { 1, 5.0f, 100.0f };    // ramp 240 samples
    // Closing: the leveler's falling time for 100 ms (ten blocks), then the gate's ramp.
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ (run.step (-60.0f, 1000.0f, 2000.0f).first, 1000.0f) << b;
    EXPECT_FALSE (run.gate.open);
    EXPECT_EQ (run.step (-60.0f, 1000.0f, 2000.0f).first, 960.0f);
    // Opening: the gate's ramp during the hold, then the leveler's rising time.
    EXPECT_EQ (run.step (-40.0f, 1000.0f, 2000.0f).second, 240.0f);
    EXPECT_TRUE (run.gate.open);
    for (int b = 0; b < 10; ++b)
        run.step (-40.0f, 1000.0f, 2000.0f);
    EXPECT_EQ (run.step (-40.0f, 1000.0f, 2000.0f).second, 2000.0f);
    // Silence closes the gate.
    run.step (-inf, 1000.0f, 2000.0f);
    EXPECT_FALSE (run.gate.open);
}

TEST (LoudnessLevelerTiming, GateSoftBlendsAndSyncKeeps)
{
    GateRun run;
    run.releaseSide = { 2, 20.0f, 100.0f };
    run.attackSide = { 0, 5.0f, 100.0f };
    EXPECT_EQ (run.step (-60.0f, 1000.0f, 2000.0f), std::make_pair (1000.0f, 2000.0f)); // t = 0
    for (int b = 1; b < 5; ++b)
        run.step (-60.0f, 1000.0f, 2000.0f);
    // Half-way through the hold: half the ramp, half the leveler's time; sync keeps its time.
    EXPECT_EQ (run.step (-60.0f, 1000.0f, 2000.0f), std::make_pair (0.5f * 960.0f + 0.5f * 1000.0f, 2000.0f));
    // An infinite leveler time blends without NaN once the hold has run.
    for (int b = 0; b < 6; ++b)
        run.step (-60.0f, inf, inf);
    EXPECT_EQ (run.step (-60.0f, inf, inf).first, 960.0f);

    // Without a hold the switch is immediate; a re-open keeps the elapsed part of the hold.
    LoudnessGateState gate { true, inf };
    EXPECT_EQ (Corvalen::applyGateTiming (gate, { 1, 20.0f, 0.0f }, 48000.0, -60.0f, -50.0f, 7.0f, true, 480), 960.0f);
    LoudnessGateState partial { false, 1200.0f };
    Corvalen::applyGateTiming (partial, { 1, 20.0f, 100.0f }, 48000.0, -40.0f, -50.0f, 7.0f, false, 480);
    EXPECT_EQ (partial.holdCounter, 4800.0f - 1200.0f);
}

TEST (LoudnessGainReduction, ReadingPerChannel)
{
    LoudnessGainReductionMeter meter;
    meter.referenceGainDb = 4.0f;
    // Inactive limiter: always 0, and the channel list grows.
    EXPECT_EQ (Corvalen::updateGainReduction (meter, 2, 1.0f, 1.0f, -3.0f), 0.0f);
    EXPECT_EQ (meter.values.size(), 3u);

    meter.limiterActive = true;
    struct Step { float target, applied, offset, expected; const char* what; };
    const Step steps[] = {
        { 4.0f, 1.0f, -3.0f, 3.0f, "the offset asks for 3 dB" },
        { 2.0f, 0.0f, 0.0f, 4.0f, "the applied gain lies 4 dB below the reference" },
        { 4.0f, 2.5f, 0.0f, 1.5f, "resting: falls as the applied gain recovers" },
        { 4.0f, 1.0f, 0.0f, 1.5f, "resting: never rises" },
        { 4.0f, inf, 0.0f, 0.0f, "resting with no applied gain: 0" },
        { 4.0f, 1.0f, 0.0f, 0.0f, "resting from 0 stays 0" },
    };
    for (const auto& s : steps)
        EXPECT_FLOAT_EQ (Corvalen::updateGainReduction (meter, 0, s.target, s.applied, s.offset), s.expected) << s.what;
    EXPECT_EQ (meter.values[0], 0.0f);

    meter.runningMaximumDb = 5.0f;
    meter.reset();
    EXPECT_EQ (meter.channel, -1);
    EXPECT_FALSE (meter.limiterActive);
    EXPECT_EQ (meter.runningMaximumDb, 0.0f);
    EXPECT_EQ (meter.values.size(), 3u);
}
}
