/*
 * Checks the leveler's gain arithmetic on plain numbers, without an engine or audio. The tests
 * follow the calculation in layers: the tolerance step turns a loudness and a target band into a
 * gain, the curve adds sidechain blending and the global correction, and the low-level stage then
 * alters the gain for quiet input. The last test turns the curve's result into a target and a jump
 * and applies it to channel states. Most tables list hand-worked results, with each row naming its
 * mode by number.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"
#include "zarnit_loudness/engine/leveler/CorvalenLevelerTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float uiTolerance = 0.01f;
const LevelerLearnedRange nothingLearned {};

// The mode selects the tolerance step: 0 is the dead zone, 1 LRA Scaling and 2 Adaptive. The band
// reaches from target - tolerance to target + tolerance.
LevelerTargetBand targetBand (int mode, float target, float tolerance) { return { mode, target, tolerance }; }

// The engine's curve evaluation: the target loudness for the leveler input.
float compress (const LevelerTargetConfig& config, float detector, float main,
                const LevelerLearnedRange& learned = nothingLearned)
{
    float input = 0.0f;
    // The call also writes the loudness that the gain applies to into input: the main signal, or
    // the detector in sidechain mode 3. It stands in its own statement because in a single sum
    // input could be read before it is written. The current gain is fixed at 0, so the result
    // depends on the levels alone.
    const float gain = Corvalen::computeTargetGainDeltaDb (learned, detector, main, 0.0f, config, &input);
    return input + gain;
}

TEST (CorvalenToleranceStep, DeadZoneKeepsGainInsideAndStopsAtTheNearerEdge)
{
    struct Case { float loudness, currentGain, expected; const char* what; };
    // The band is -17.5..-14.5, and the current gain decides whether the output already lies in
    // it: -16.5 + 1.5 = -15 does, so 1.5 is kept. Otherwise the new gain is measured from the
    // input to the nearer edge, as in -17.5 - (-20) = 2.5.
    const Case cases[] = {
        { -16.5f, 1.5f, 1.5f, "output -15 inside -17.5..-14.5 keeps the current gain" },
        { -20.0f, 0.0f, 2.5f, "below the band: up to the lower edge" },
        { -10.0f, 0.0f, -4.5f, "above the band: down to the upper edge" },
        { -20.0f, inf, 2.5f, "a non-finite current gain counts as 0" },
        { -75.0f, 0.0f, 0.0f, "below the scale: no gain" },
        { -inf, 0.0f, 0.0f, "silence: no gain" },
        { std::nanf (""), 0.0f, 0.0f, "NaN: no gain" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Corvalen::getTargetGainDeltaDb (nothingLearned, c.loudness, c.currentGain, targetBand (0, -16.0f, 1.5f)),
                     c.expected, 1e-5f) << c.what;

    // A band reaching from below the scale to above 0 dB never asks for gain.
    for (float x : { -60.0f, -20.0f, -1.0f })
        EXPECT_EQ (Corvalen::getTargetGainDeltaDb (nothingLearned, x, 0.0f, targetBand (0, -30.0f, 41.0f)), 0.0f);
}

TEST (CorvalenToleranceStep, LraScalingMapsTheLearnedWindowOntoTheBand)
{
    struct Case { float centre, width, loudness, expectedOutput; };
    // The learned window is centre +- width / 2, and its position is carried over linearly. With
    // -24..-16 onto -20..-8 the slope is 12 / 8 = 1.5, so -21, which is 3 dB up the window, gives
    // -20 + 3 * 1.5 = -15.5. Levels outside the window stop at the band's edges. Width 0 has no
    // slope and needs its own rule, while a negative width counts as nothing learned.
    const Case cases[] = {
        // learned window -24..-16 onto the band -20..-8
        { -20.0f, 8.0f, -24.0f, -20.0f }, { -20.0f, 8.0f, -20.0f, -14.0f }, { -20.0f, 8.0f, -18.0f, -11.0f },
        { -20.0f, 8.0f, -16.0f, -8.0f }, { -20.0f, 8.0f, -21.0f, -15.5f }, { -20.0f, 8.0f, -26.0f, -20.0f },
        // learned window -26..-14
        { -20.0f, 12.0f, -21.0f, -15.0f }, { -20.0f, 12.0f, -26.0f, -20.0f }, { -20.0f, 12.0f, -17.0f, -11.0f },
        { -20.0f, 12.0f, -13.0f, -8.0f },
        // zero width: the three regions below, at and above the centre
        { -20.0f, 0.0f, -25.0f, -20.0f }, { -20.0f, 0.0f, -20.0f, -14.0f }, { -20.0f, 0.0f, -19.0f, -8.0f },
        // nothing usable learned: clamp into the band
        { -inf, -inf, -30.0f, -20.0f }, { -20.0f, -1.0f, -12.0f, -12.0f },
    };
    for (const auto& c : cases)
    {
        const LevelerLearnedRange learned { c.centre, c.width };
        // The gain is turned back into an output level for the check, since the table lists where
        // the loudness should end up.
        const float gain = Corvalen::getTargetGainDeltaDb (learned, c.loudness, 0.0f, targetBand (1, -14.0f, 6.0f));
        EXPECT_NEAR (c.loudness + gain, c.expectedOutput, uiTolerance)
            << "centre " << c.centre << " width " << c.width << " loudness " << c.loudness;
    }
}

TEST (CorvalenToleranceStep, AdaptivePullsTowardsTheTarget)
{
    const auto adaptive = [] (float loudness, float width)
    { return Corvalen::getTargetGainDeltaDb ({ -20.0f, width }, loudness, 0.0f, targetBand (2, -14.0f, 6.0f)); };

    // 5 dB under the target with a steady programme: smoothstep(5/6) * 0.45 of the distance.
    const float stable = adaptive (-19.0f, 0.0f);
    // The distance is 5 dB of a 6 dB tolerance. smoothstep(5/6) = 25/27, and 25/27 * 0.45 * 5 =
    // 25/12, about 2.08 dB.
    EXPECT_NEAR (stable, 25.0f / 12.0f, 1e-5f);
    // A dynamic programme is pulled less, but still towards the target.
    const float dynamic = adaptive (-19.0f, 12.0f);
    EXPECT_GT (dynamic, 0.0f);
    EXPECT_LT (dynamic, stable);
    // Just outside the band the output lands inside it, below the target.
    const float nearEdge = -21.0f + adaptive (-21.0f, 0.0f);
    EXPECT_GT (nearEdge, -20.0f);
    EXPECT_LT (nearEdge, -14.0f);
    // Far outside (a tolerance away from the edge) the target itself is reached.
    EXPECT_NEAR (-26.0f + adaptive (-26.0f, 0.0f), -14.0f, uiTolerance);
    // At the target itself the distance is 0, so the programme's width has no influence.
    EXPECT_NEAR (adaptive (-14.0f, 12.0f), 0.0f, uiTolerance);
    // Zero tolerance goes straight to the target; without a learned width k = 0.5.
    EXPECT_NEAR (Corvalen::getTargetGainDeltaDb (nothingLearned, -19.0f, 0.0f, targetBand (2, -14.0f, 0.0f)), 5.0f, 1e-5f);
    // Without a learned width the pull lies between the steady and the dynamic case.
    EXPECT_GT (Corvalen::getTargetGainDeltaDb (nothingLearned, -19.0f, 0.0f, targetBand (2, -14.0f, 6.0f)), dynamic);
    EXPECT_LT (Corvalen::getTargetGainDeltaDb (nothingLearned, -19.0f, 0.0f, targetBand (2, -14.0f, 6.0f)), stable);
}

TEST (CorvalenCurve, DeadZoneCurveAndSidechainModes)
{
    LevelerTargetConfig config;
    config.primary = targetBand (0, -14.0f, 6.0f);
    config.secondary = targetBand (0, -24.0f, 0.0f);
    config.sidechainThreshold = -60.0f;
    config.sidechainKnee = 1.0f;

    struct Case { int mode; float threshold, knee, detector, main, expected; const char* what; };
    // The primary band is -20..-8. The knee lies wholly below the threshold: with threshold -30
    // and knee 10 it runs from -40 to -30, so a key of -35 is half-way. The main level of -30
    // would get 10 dB at full gain and gets 5, which gives -25. In Direct mode the expected value
    // is counted from the key, not from the main level.
    const Case cases[] = {
        { 0, -60, 1, -14, -14, -14, "at the target" },
        { 0, -60, 1, -10, -10, -10, "inside the tolerance" },
        { 0, -60, 1, -30, -30, -20, "quiet: raised to the lower edge" },
        { 0, -60, 1, -4, -4, -8, "loud: lowered to the upper edge" },
        { 0, -60, 1, -30, -10, -10, "without sidechain the key is ignored" },
        { 3, -60, 1, -30, -10, -20, "Direct levels the key" },
        { 1, -30, 1, -20, -30, -20, "Engage: key above the threshold" },
        { 1, -30, 1, -40, -30, -30, "Engage: key below" },
        { 2, -30, 1, -20, -30, -30, "Disengage: key above" },
        { 2, -30, 1, -40, -30, -20, "Disengage: key below" },
        { 1, -30, 10, -35, -30, -25, "Engage: half-way down the knee, half the gain" },
        { 2, -30, 10, -35, -30, -25, "Disengage: the same middle" },
        { 3, -30, 10, -30, -10, -20, "Direct ignores the knee" },
    };
    for (const auto& c : cases)
    {
        config.sidechainMode = c.mode;
        config.sidechainThreshold = c.threshold;
        config.sidechainKnee = c.knee;
        EXPECT_NEAR (compress (config, c.detector, c.main), c.expected, uiTolerance) << c.what;
    }

    // Target switching with tolerance 0 between -14 and -24.
    config.primary = targetBand (0, -14.0f, 0.0f);
    struct SwitchCase { int mode; float knee, detector, expected; };
    // Mode 4 uses the primary target -14 when the key is above the threshold and the secondary -24
    // below it; mode 5 does the reverse. In the middle of the knee the gains 16 and 6 for the main
    // level -30 mix to 11, hence -19. A silent key counts as below. The threshold is not in this
    // table: it is still the -30 from the last row of the table above, so changing that row
    // changes these results.
    const SwitchCase switches[] = {
        { 4, 0, -20, -14 }, { 4, 0, -40, -24 }, { 5, 0, -20, -24 }, { 5, 0, -40, -14 },
        { 4, 10, -35, -19 }, { 5, 10, -35, -19 }, { 4, 10, -inf, -24 }, { 5, 10, -inf, -14 },
    };
    for (const auto& c : switches)
    {
        config.sidechainMode = c.mode;
        config.sidechainKnee = c.knee;
        EXPECT_NEAR (compress (config, c.detector, -30.0f), c.expected, uiTolerance)
            << "mode " << c.mode << " key " << c.detector;
    }
}

TEST (CorvalenCurve, GlobalCorrectionAndSilentInput)
{
    LevelerTargetConfig config;
    config.primary = targetBand (1, -14.0f, 6.0f);
    const LevelerLearnedRange learned { -20.0f, 8.0f };
    EXPECT_NEAR (Corvalen::computeTargetGainDeltaDb (learned, -20.0f, -20.0f, 0.0f, config), 6.0f, uiTolerance);
    config.globalCorrectionGainDeltaDb = 1.5f;
    // The correction is added to the curve's gain, 6 + 1.5. The output therefore rises by the same
    // amount, from -14 to -12.5.
    EXPECT_NEAR (Corvalen::computeTargetGainDeltaDb (learned, -20.0f, -20.0f, 0.0f, config), 7.5f, uiTolerance);
    EXPECT_NEAR (compress (config, -20.0f, -20.0f, learned), -12.5f, uiTolerance);

    // No input: no gain, not even the correction; the input is still reported.
    float input = 0.0f;
    // The detector still has a level here, so it is the silent main signal that stops the gain.
    // Because the input is reported as -inf, a caller adding the two gets silence.
    EXPECT_EQ (Corvalen::computeTargetGainDeltaDb (learned, -20.0f, -inf, 0.0f, config, &input), 0.0f);
    EXPECT_EQ (input, -inf);
}

TEST (CorvalenSidechain, BlendAmountAndLevelerInput)
{
    LevelerTargetConfig config;
    config.sidechainThreshold = -30.0f;
    config.sidechainKnee = 10.0f;
    struct Case { int mode; float key, expected; };
    // Inside the knee the blend follows smoothstep: -32.5 is 3/4 of the way up from -40, and 0.75
    // * 0.75 * (3 - 1.5) = 0.84375. Modes 2 and 5 return the complement. Modes 0, 3 and 7 do not
    // blend and give 1, even for a silent key in mode 7.
    const Case cases[] = {
        { 1, -40, 0 }, { 1, -35, 0.5f }, { 1, -20, 1 }, { 1, -inf, 0 }, { 1, std::nanf (""), 0 },
        { 4, -40, 0 }, { 4, -32.5f, 0.84375f }, { 4, -inf, 0 },
        { 2, -40, 1 }, { 2, -35, 0.5f }, { 2, -20, 0 }, { 2, -inf, 1 },
        { 5, -40, 1 }, { 5, -inf, 1 },
        { 0, -40, 1 }, { 3, -40, 1 }, { 3, -20, 1 }, { 7, -inf, 1 },
    };
    for (const auto& c : cases)
    {
        config.sidechainMode = c.mode;
        EXPECT_NEAR (Corvalen::getSidechainBlendAmount (config, c.key), c.expected, 1e-6f)
            << "mode " << c.mode << " key " << c.key;
    }

    // A negative knee counts as 0: a step at the threshold.
    config.sidechainMode = 1;
    config.sidechainKnee = -5.0f;
    // The threshold itself belongs to the upper side, so the step is already complete at exactly
    // -30.
    EXPECT_EQ (Corvalen::getSidechainBlendAmount (config, -30.0f), 1.0f);
    EXPECT_EQ (Corvalen::getSidechainBlendAmount (config, -30.001f), 0.0f);

    for (int mode = 0; mode <= 5; ++mode)
    {
        config.sidechainMode = mode;
        EXPECT_EQ (Corvalen::getLevelerInputLoudness (config, -20.0f, -30.0f), mode == 3 ? -20.0f : -30.0f);
        // Mode 3 takes the key as its input but does not blend by it, so it does not count as
        // active.
        EXPECT_EQ (Corvalen::isSidechainModeActive (mode), mode == 1 || mode == 2 || mode == 4 || mode == 5);
    }
}

TEST (CorvalenLowLevel, BlendAmountPerType)
{
    struct Case { int type; float loudness; bool silentCounts; float expected; };
    // The blend grows downwards here, from 0 at the threshold -30 to 1 at -40. Type 1 has no knee
    // and switches to 1 just below the threshold; -30 itself still gives 0. For -inf the flag
    // decides between 1 and 0, except for types 0 and 9, which stay at 0.
    const Case cases[] = {
        { 1, -20, false, 0 }, { 1, -35, false, 1 }, { 1, -45, false, 1 }, { 1, -30, false, 0 },
        { 1, -inf, true, 1 }, { 1, -inf, false, 0 },
        { 2, -20, false, 0 }, { 2, -35, false, 0.5f }, { 2, -45, false, 1 }, { 2, -inf, true, 1 },
        { 3, -35, false, 0.5f }, { 3, -37.5f, false, 0.84375f }, { 4, -45, false, 1 }, { 4, -inf, false, 0 },
        { 0, -45, true, 0 }, { 0, -inf, true, 0 }, { 9, -45, true, 0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Corvalen::getLowLevelBlendAmount ({ c.type, -30.0f, 10.0f }, c.loudness, c.silentCounts),
                     c.expected, 1e-6f)
            << "type " << c.type << " loudness " << c.loudness;
}

TEST (CorvalenLowLevel, GainPerType)
{
    struct Case { int type; float gain, loudness, current, expected; const char* what; };
    // In the knee the result is a mix of the incoming gain and the type's own gain. For Gate at
    // -35 the own gain is -70 - (-35) = -35, and half of 10 plus half of -35 is -12.5. Type 4
    // needs a secondary band, which the short form does not receive, so the gain passes through.
    const Case cases[] = {
        { 1, 10, -35, -6, -6, "Hold takes the current gain below the threshold" },
        { 1, 10, -20, -6, 10, "Hold passes the gain above it" },
        { 2, 10, -35, 0, 5, "Bypass in the knee: half" },
        { 2, 10, -45, 0, 0, "Bypass below the knee: 0 dB" },
        { 3, 10, -45, 0, -25, "Gate below the knee: down to -70" },
        { 3, 10, -35, 0, -12.5f, "Gate in the knee: mix of 10 and -35" },
        { 4, 10, -45, 0, 10, "Target in the short form: unchanged" },
        { 0, 10, -45, 0, 10, "Disabled: unchanged" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Corvalen::applyLowLevelTargetGainDeltaDb (c.gain, c.loudness, c.current, { c.type, -30.0f, 10.0f }),
                     c.expected, 1e-5f) << c.what;
    EXPECT_NEAR (Corvalen::applyLowLevelTargetGainDeltaDb (10.0f, -35.0f, { 2, -30.0f, 10.0f }), 5.0f, 1e-5f);
    // Below -70 the gate must not raise the level up to its floor, so the gain is 0 instead of 10.
    EXPECT_EQ (Corvalen::getGateGainDeltaDb (-80.0f), 0.0f);
    EXPECT_EQ (Corvalen::getGateGainDeltaDb (-inf), 0.0f);

    // Target mode mixes towards the secondary target -24 (tolerance 0).
    const LevelerTargetBand secondary = targetBand (0, -24.0f, 0.0f);
    const LowLevelConfig target { 4, -30.0f, 10.0f };
    bool active = true;
    // The secondary gain at -35 is -24 + 35 = 11, and half-way down the knee 21 and 11 mix to 16.
    // At -45 below, the secondary gain of 21 replaces the 31 completely.
    EXPECT_NEAR (Corvalen::applyLowLevelTargetGainDeltaDb (nothingLearned, 21.0f, -35.0f, 0.0f, secondary, target,
                                                          false, &active), 16.0f, 1e-5f);
    EXPECT_TRUE (active);
    EXPECT_NEAR (Corvalen::applyLowLevelTargetGainDeltaDb (nothingLearned, 31.0f, -45.0f, 0.0f, secondary, target,
                                                          false, &active), 21.0f, 1e-5f);
    EXPECT_NEAR (Corvalen::applyLowLevelTargetGainDeltaDb (nothingLearned, 7.0f, -20.0f, 0.0f, secondary, target,
                                                          true, &active), 7.0f, 1e-5f);
    // The flag was true from the call before, so this shows that it is also written when the stage
    // does nothing.
    EXPECT_FALSE (active);
    // The full form treats the other types like the short forms, and silence by the flag.
    EXPECT_NEAR (Corvalen::applyLowLevelTargetGainDeltaDb (nothingLearned, 10.0f, -inf, -6.0f, secondary,
                                                          { 1, -30.0f, 10.0f }, true, &active), -6.0f, 1e-5f);
    EXPECT_TRUE (active);
}

// Has just the two fields that applyLevelerJump works on. If that function came to need another
// one, this test would no longer compile.
struct JumpChannel
{
    bool pendingJump = false;
    float gainDeltaDb = 0.0f;
};

TEST (CorvalenLevelerTarget, TargetAndJumpAfterReset)
{
    LevelerTargetConfig config;
    config.primary = targetBand (0, -14.0f, 0.0f);

    const auto step = Corvalen::computeLevelerTarget (nothingLearned, config, -20.0f, -20.0f, 0.0f, false);
    EXPECT_TRUE (step.valid);
    EXPECT_FLOAT_EQ (step.targetLoudness, -14.0f);
    EXPECT_FLOAT_EQ (step.jumpDeltaDb, 6.0f);
    // The same input with the last argument true yields no jump.
    EXPECT_EQ (Corvalen::computeLevelerTarget (nothingLearned, config, -20.0f, -20.0f, 0.0f, true).jumpDeltaDb, 0.0f);

    // First block after a reset without a valid target: gain 0 and a pending jump on every
    // channel of a linked type; the first valid target later jumps in at once.
    std::vector<JumpChannel> channels (3, JumpChannel { false, 4.0f });
    const auto silent = Corvalen::computeLevelerTarget (nothingLearned, config, -inf, -inf, 0.0f, false);
    EXPECT_FALSE (silent.valid);
    // The channels start at 4 dB, so the zeros checked below must have been written by this call.
    // The second flag marks the first block after a reset.
    Corvalen::applyLevelerJump (channels.data(), 3, 0, true, silent, { false, true, false });
    for (const auto& c : channels)
    {
        EXPECT_TRUE (c.pendingJump);
        EXPECT_EQ (c.gainDeltaDb, 0.0f);
    }
    // No flag is set, so the jump comes solely from the pending state left by the silent block.
    Corvalen::applyLevelerJump (channels.data(), 3, 0, true, step, {});
    for (const auto& c : channels)
    {
        EXPECT_FALSE (c.pendingJump);
        EXPECT_FLOAT_EQ (c.gainDeltaDb, 6.0f);
    }

    // Per-channel types touch only their channel; a discontinuity jumps only when asked to.
    std::vector<JumpChannel> perChannel (2, JumpChannel { false, 1.0f });
    Corvalen::applyLevelerJump (perChannel.data(), 2, 1, false, step, { false, false, true });
    EXPECT_EQ (perChannel[1].gainDeltaDb, 1.0f);
    Corvalen::applyLevelerJump (perChannel.data(), 2, 1, false, step, { true, false, true });
    // The channel started at 1 dB and ends at 6, not 7: the jump replaces the gain instead of
    // adding to it.
    EXPECT_FLOAT_EQ (perChannel[1].gainDeltaDb, 6.0f);
    EXPECT_EQ (perChannel[0].gainDeltaDb, 1.0f);
}
}
