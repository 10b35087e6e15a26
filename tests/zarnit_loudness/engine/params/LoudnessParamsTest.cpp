/*
 * Pins down how a LoudnessParams view turns raw parameter slots into derived values: sample
 * counts, look-ahead, loudness windows, loudness types, migrated modes and a short-lived parameter
 * context. The table-driven tests write a row's inputs through setters or parameter indices, then
 * read the derived getters and compare them with the row's numbers. Where a row builds its own
 * view, nothing leaks in from earlier rows; a few tests carry one view through several steps on
 * purpose. The timing tests reach attack, release and block size through measureMs and
 * measureBeats, so all three must convert alike. The context tests move their own clock instead of
 * waiting.
 */
#include "zarnit_loudness/engine/params/LoudnessParams.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace
{
// The three accessors that convert a time in milliseconds or beats into samples, written the
// way the product's self-tests write them.
enum class Accessor { attack, release, blockSize };

// Used only in failure messages, to tell which of the three conversions broke when one loop runs
// them all.
const char* nameOf (Accessor a)
{
    return a == Accessor::attack ? "attack" : a == Accessor::release ? "release" : "block size";
}

// Units 1 select milliseconds. The rate is set after the time, so the getter has to reflect a
// sample rate that arrives later than the value it converts.
int measureMs (LoudnessParams& p, Accessor a, float rate, float ms)
{
    switch (a)
    {
        case Accessor::attack: p.setAttackUnits (1); p.setAttackMs (ms); p.setSampleRate (rate); return p.getAttack();
        case Accessor::release: p.setReleaseUnits (1); p.setReleaseMs (ms); p.setSampleRate (rate); return p.getRelease();
        default: p.setBlockSizeUnits (1); p.setBlockSizeMs (ms); p.setSampleRate (rate); return p.getBlocksize();
    }
}

// Works through raw parameter indices instead of the named setters, so one body serves the three
// accessors. Units 2 select beats, and a beat length is numerator / denominator.
int measureBeats (LoudnessParams& p, Accessor a, float rate, float bpm, float numerator, float denominator)
{
    // The three tables are indexed by the value of Accessor, so their entries must stay in the
    // enum's order: attack, release, block size.
    const int unitsIndex[] = { PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_INT_RELEASE_UNITS, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS };
    const int numeratorIndex[] = { PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM };
    const int denominatorIndex[] = { PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN };
    // A scoped enum does not convert to an index by itself, hence the cast; attack is 0 and block
    // size is 2.
    const auto k = (size_t) a;

    p.setInt (unitsIndex[k], 2);
    p.setSampleRate (rate);
    // The applied tempo has to reach all three getters, attack included, or the rows with
    // differing tempos would not match.
    p.setAppliedBpm (bpm);
    p.setFloat (numeratorIndex[k], numerator);
    p.setFloat (denominatorIndex[k], denominator);
    return a == Accessor::attack ? p.getAttack() : a == Accessor::release ? p.getRelease() : p.getBlocksize();
}

// A new Accessor needs an entry here as well as in the index tables of measureBeats; the loops
// below cover only what is listed.
constexpr Accessor allAccessors[] = { Accessor::attack, Accessor::release, Accessor::blockSize };

TEST (LoudnessParamsTiming, MillisecondsRoundUpToSamples)
{
    struct Row { float rate, ms; int expected; };
    // Fractions round up, never to nearest: 5 ms at 22050 Hz is 110.25 samples and must give 111,
    // while 100 ms at 44100 Hz is exactly 4410 and must not gain a sample.
    const Row rows[] = { { 44100, 5, 221 }, { 44100, 10, 441 }, { 44100, 100, 4410 },
                         { 22050, 5, 111 }, { 22050, 10, 221 }, { 22050, 100, 2205 } };

    for (const auto a : allAccessors)
        for (const auto& row : rows)
        {
            LoudnessParams p;
            EXPECT_EQ (measureMs (p, a, row.rate, row.ms), row.expected) << nameOf (a) << " " << row.rate << " Hz " << row.ms << " ms";
        }
}

TEST (LoudnessParamsTiming, BeatsFollowTheTempo)
{
    struct Row { float rate, bpm, numerator, denominator; int expected; };
    // One beat at 128 BPM lasts 60000 / 128 = 468.75 ms, which is 20671.875 samples at 44100 Hz
    // and rounds up to 20672. The 2.5 / 2.5 row cancels to one beat, so it checks a fractional
    // tempo: 60000 / 128.5 ms gives about 20591.4 samples, so 20592.
    const Row rows[] = {
        { 44100, 128, 1, 1, 20672 },     { 44100, 128, 16, 1, 330750 }, { 44100, 128, 1, 16, 1292 },
        { 44100, 128.5f, 2.5f, 2.5f, 20592 }, { 44100, 256, 1, 16, 646 }, { 22050, 128, 1, 1, 10336 },
        { 22050, 256, 1, 16, 323 },
    };

    for (const auto a : allAccessors)
        for (const auto& row : rows)
        {
            LoudnessParams p;
            EXPECT_EQ (measureBeats (p, a, row.rate, row.bpm, row.numerator, row.denominator), row.expected)
                << nameOf (a) << " " << row.rate << " Hz " << row.bpm << " BPM " << row.numerator << "/" << row.denominator;
        }
}

// Every combination of the self-tests' beats driver against its own formula, evaluated left to
// right in single precision, on one view whose parameters carry over from combination to
// combination as they do in the product's run.
TEST (LoudnessParamsTiming, BeatsMatchTheDriverFormulaForEveryCombination)
{
    for (const auto a : allAccessors)
    {
        // Declared outside the parameter loops so that a value cached from the previous
        // combination would show up as a mismatch.
        LoudnessParams p;
        for (const float rate : { 44100.0f, 22050.0f })
            for (const float bpm : { 128.0f, 128.5f, 256.0f })
                for (const float numerator : { 1.0f, 2.5f, 16.0f })
                    for (const float denominator : { 1.0f, 2.5f, 16.0f })
                    {
                        // Keep this order of operations. Regrouping can change the last bit in
                        // single precision, and when the product lies next to a whole number, the
                        // ceiling below would turn that bit into a different sample count.
                        const float x = ((60000.0f / bpm) / denominator) * numerator * (rate / 1000.0f);
                        const int expected = std::max (1, (int) std::ceil (x));
                        // ASSERT stops at the first mismatch, since later combinations on the same
                        // view would only repeat the noise.
                        ASSERT_EQ (measureBeats (p, a, rate, bpm, numerator, denominator), expected)
                            << nameOf (a) << " " << rate << " " << bpm << " " << numerator << "/" << denominator;
                    }
    }
}

TEST (LoudnessParamsTiming, UnknownTempoCountsAs128Bpm)
{
    // No tempo is set on this view at first, so the first reading exercises the fallback: 60 / 128
    // s at 48000 Hz is 22500 samples.
    LoudnessParams p;
    p.setAttackUnits (2);
    p.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, 1.0f);
    p.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, 1.0f);
    p.setSampleRate (48000.0f);

    EXPECT_EQ (p.getAttack(), 22500);
    // NaN has to be treated like a tempo that was never set; passed into the division, it would
    // make the conversion to an integer undefined.
    p.setBpm (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (p.getAttack(), 22500);
    p.setBpm (120.0f);   // the attack follows the live tempo
    EXPECT_EQ (p.getAttack(), 24000);
}

TEST (LoudnessParamsTiming, SampleCountsBelowOneAreZero)
{
    struct Row { float samples; int expected; };
    // A positive fraction still counts as a whole sample, so 0.4 gives 1 and 2.01 gives 3. Only
    // zero and negative lengths give 0.
    const Row rows[] = { { 0.4f, 1 }, { 1.0f, 1 }, { 0.0f, 0 }, { -3.0f, 0 }, { 2.01f, 3 } };

    for (const auto& row : rows)
    {
        LoudnessParams p;
        // Units 0 take the value as samples directly, so no sample rate is needed in this test.
        p.setAttackUnits (0);
        p.setAttack (row.samples);
        p.setReleaseUnits (7);   // unknown units count as samples
        p.setRelease (row.samples);
        EXPECT_EQ (p.getAttack(), row.expected) << row.samples;
        EXPECT_EQ (p.getRelease(), row.expected) << row.samples;
    }
}

//==============================================================================
TEST (LoudnessParamsLookahead, BudgetFollowsTheTimingMode)
{
    struct Row { int mode; bool lowLatency; uint32_t expected; };
    // At 48000 Hz the budgets equal 25 ms for tight, 100 ms for focus, 400 ms for present, 3000 ms
    // for deep and 300 ms for traditional. An unknown mode such as 9 falls back to the tight
    // budget, and low latency leaves no budget whatever the mode.
    const Row rows[] = { { TIMING_MODE_TIGHT, false, 1200 },   { TIMING_MODE_FOCUS, false, 4800 },
                         { TIMING_MODE_PRESENT, false, 19200 }, { TIMING_MODE_DEEP, false, 144000 },
                         { TIMING_MODE_TRADITIONAL, false, 14400 }, { 9, false, 1200 },
                         { TIMING_MODE_DEEP, true, 0 },          { TIMING_MODE_FOCUS, true, 0 } };

    for (const auto& row : rows)
    {
        LoudnessParams p;
        p.setSampleRate (48000.0f);
        p.setTimingMode (row.mode);
        p.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, row.lowLatency);
        EXPECT_EQ (p.getLookaheadBudget(), row.expected) << row.mode << " " << row.lowLatency;
    }
}

TEST (LoudnessParamsLookahead, LookaheadIsAClampedShareOfTheBudget)
{
    struct Row { float percent; int expected; float expectedMs; };
    // The percentage is limited to 0..100 before it is applied: 150 still gives the full 4800
    // samples and -5 gives none. A tiny share rounds up, as 0.01 % of 4800 is 0.48 and becomes 1
    // sample.
    const Row rows[] = { { 100, 4800, 100 }, { 150, 4800, 100 }, { 50, 2400, 50 }, { -5, 0, 0 }, { 0.01f, 1, 1000.0f / 48000.0f } };

    for (const auto& row : rows)
    {
        LoudnessParams p;
        p.setSampleRate (48000.0f);
        p.setTimingMode (TIMING_MODE_FOCUS);
        p.setLookaheadPercent (row.percent);
        EXPECT_EQ (p.getLookahead(), row.expected) << row.percent;
        // The milliseconds come from the rounded sample count, not from the percentage: the 0.01 %
        // row expects the length of one whole sample, about 0.0208 ms, where the unrounded share
        // would be 0.01 ms.
        EXPECT_FLOAT_EQ (p.getLookaheadMs(), row.expectedMs) << row.percent;
    }
}

TEST (LoudnessParamsLookahead, VirtualLookaheadOnlyWithoutARealBudget)
{
    struct Row { const char* what; bool lowLatency; int lookaheadMode; float percent; float windowMs; int expected; };
    // A window of 3000 ms at 48000 Hz is 144000 samples, or 2250 blocks of 64; half the percentage
    // gives 1125. A 1 ms window holds 48 samples, less than one block, so it counts as no blocks
    // here instead of rounding up as the time conversions do.
    const Row rows[] = {
        { "deep window, 100 %", true, 1, 100, 3000, 2250 },
        { "half the window", true, 1, 50, 3000, 1125 },
        { "a real budget exists", false, 1, 100, 3000, 0 },
        { "look-ahead mode off", true, 0, 100, 3000, 0 },
        { "negative window", true, 1, 100, -50, 0 },
        { "less than one block", true, 1, 100, 1, 0 },
    };

    for (const auto& row : rows)
    {
        LoudnessParams p;
        p.setSampleRate (48000.0f);
        p.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 64.0f);
        p.setTimingMode (TIMING_MODE_DEEP);
        // Low latency is what removes the real budget. With it off, deep mode has 144000 samples
        // of its own and the virtual count must be 0.
        p.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, row.lowLatency);
        p.setLookaheadMode (row.lookaheadMode);
        p.setLookaheadPercent (row.percent);
        EXPECT_EQ (p.getVirtualLookaheadBlocks (row.windowMs), row.expected) << row.what;
    }
}

TEST (LoudnessParamsLookahead, PercentUnitsTakeTheirShareOfTheLookahead)
{
    LoudnessParams p;
    p.setSampleRate (48000.0f);
    p.setTimingMode (TIMING_MODE_FOCUS);   // 100 ms of look-ahead
    p.setLookaheadPercent (100.0f);

    // Units 3 read the separate percentage parameters, as shares of the 4800 samples of look-ahead
    // set up above: 50 % is 2400 for the attack and 25 % is 1200 for its hold.
    p.setAttackUnits (3);
    p.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, 50.0f);
    p.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, 25.0f);
    p.setReleaseUnits (3);
    // Unlike the look-ahead percentage itself, this share is not limited to 100, so 200 % gives
    // 9600 samples, twice the look-ahead.
    p.setFloat (PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, 200.0f);
    p.setFloat (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, 10.0f);

    EXPECT_EQ (p.getAttack(), 2400);
    EXPECT_EQ (p.getAttackHold(), 1200);
    EXPECT_EQ (p.getRelease(), 9600);
    EXPECT_EQ (p.getReleaseHold(), 480);

    // The attack budget's percentage is its own value, not the block size's.
    p.setInt (PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 3);
    p.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, 25.0f);
    // Set to a different number on purpose: if the attack budget read this parameter, it would
    // return 3072 instead of 1200.
    p.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 64.0f);
    EXPECT_EQ (p.getAttackBudgetSamples(), 1200);

    // The block size in percent units uses the derived look-ahead too.
    p.setBlockSizeUnits (3);
    // The same parameter that holds a block size in samples is read as a percentage under units 3:
    // 64 % of 4800 is 3072.
    EXPECT_EQ (p.getBlocksize(), 3072);
}

TEST (LoudnessParamsTiming, HoldsAndHistoryLengths)
{
    LoudnessParams p;
    p.setSampleRate (48000.0f);

    p.setAttackUnits (2);   // beats: holds have no length
    // A nonzero hold in samples is stored first, so the 0 shows that beat units ignore it and not
    // merely that nothing was set.
    p.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_HOLD, 500.0f);
    EXPECT_EQ (p.getAttackHold(), 0);
    p.setAttackUnits (1);
    p.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS, 10.0f);
    EXPECT_EQ (p.getAttackHold(), 480);

    // Each unit gets its own stored value, so the loop below only switches the units and a mix-up
    // between the parameters would give a different length.
    p.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, 44100.0f);
    p.setHistoryLengthSecs (2.0f);
    p.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, 0.5f);
    p.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, 1.0f);
    p.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, 1.0f);
    p.setAppliedBpm (120.0f);
    p.setBpm (60.0f);   // history lengths use the applied tempo

    struct Row { int units; int expected; };
    // Units 0 are samples, 1 seconds, 2 minutes and 3 beats: 0.5 min is 30 s or 1440000 samples.
    // One beat at the applied 120 BPM is 24000; the live 60 BPM would give 48000. Unknown units
    // such as 8 count as seconds.
    const Row rows[] = { { 0, 44100 }, { 1, 96000 }, { 2, 1440000 }, { 3, 24000 }, { 8, 96000 } };
    for (const auto& row : rows)
    {
        p.setHistoryLengthUnits (row.units);
        EXPECT_EQ (p.getHistoryLengthSamples(), row.expected) << row.units;
    }
}

//==============================================================================
TEST (LoudnessParamsWindows, WindowsByTypeAndTimingMode)
{
    struct Row { int mode; int type; bool shorten; float expected; };
    // Shortening affects momentary windows only, and only in focus, tight or an unknown mode,
    // where they drop from 400 ms to 100 or 25. Traditional keeps 400 ms although its look-ahead
    // budget is just 300 ms. LOUDNESS_TYPE_ANY is first resolved to the type that the timing mode
    // selects.
    const Row rows[] = {
        { TIMING_MODE_FOCUS, LOUDNESS_TYPE_MOMENTARY, true, 100 },
        { TIMING_MODE_TIGHT, LOUDNESS_TYPE_MOMENTARY_LINKED, true, 25 },
        { 11, LOUDNESS_TYPE_MOMENTARY, true, 25 },
        { TIMING_MODE_PRESENT, LOUDNESS_TYPE_MOMENTARY, true, 400 },
        { TIMING_MODE_DEEP, LOUDNESS_TYPE_MOMENTARY, true, 400 },
        { TIMING_MODE_TRADITIONAL, LOUDNESS_TYPE_MOMENTARY, true, 400 },
        { TIMING_MODE_FOCUS, LOUDNESS_TYPE_MOMENTARY, false, 400 },
        { TIMING_MODE_FOCUS, LOUDNESS_TYPE_SHORT_TERM, true, 3000 },
        { TIMING_MODE_FOCUS, LOUDNESS_TYPE_INTEGRATED_LINKED, true, 3000 },
        { TIMING_MODE_FOCUS, LOUDNESS_TYPE_RMS_LINKED, true, 300 },
        { TIMING_MODE_FOCUS, LOUDNESS_TYPE_TRUE_PEAK, true, 64000.0f / 48000.0f },
        { TIMING_MODE_FOCUS, LOUDNESS_TYPE_ANY, true, 100 },          // current: momentary
        { TIMING_MODE_DEEP, LOUDNESS_TYPE_ANY, true, 3000 },          // current: short term
        { TIMING_MODE_TRADITIONAL, LOUDNESS_TYPE_ANY, false, 300 },   // current: RMS
    };

    for (const auto& row : rows)
    {
        LoudnessParams p;
        p.setSampleRate (48000.0f);
        // The true peak window is the length of one block, so this value decides that row: 64
        // samples at 48000 Hz are about 1.33 ms.
        p.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 64.0f);
        p.setTimingMode (row.mode);
        EXPECT_FLOAT_EQ (p.getLoudnessWindowMs (row.type, row.shorten), row.expected) << row.mode << " " << row.type << " " << row.shorten;
    }
}

TEST (LoudnessParamsWindows, FastGuardIsAQuarterOfTheShortenedWindow)
{
    struct Row { int guardMode; float guardWindowMs; int timingMode; float expected; };
    // The guard's own window only switches it on or off here: 10 ms does not appear in the
    // results. Focus gives 100 / 4 = 25 ms and deep gives 3000 / 4 = 750 ms, while guard mode 0 or
    // a zero window gives 0.
    const Row rows[] = { { 0, 10, TIMING_MODE_FOCUS, 0 }, { 1, 0, TIMING_MODE_FOCUS, 0 },
                         { 1, 10, TIMING_MODE_FOCUS, 25 }, { 2, 10, TIMING_MODE_DEEP, 750 } };

    for (const auto& row : rows)
    {
        LoudnessParams p;
        p.setGuardMode (row.guardMode);
        p.setGuardWindowMs (row.guardWindowMs);
        p.setTimingMode (row.timingMode);
        EXPECT_FLOAT_EQ (p.getLevelerFastGuardWindowMs(), row.expected) << row.guardMode << " " << row.guardWindowMs;
    }
}

TEST (LoudnessParamsTypes, LoudnessTypeFollowsTimingModeAndChannelLink)
{
    struct Row { int mode; bool linked; int expected; bool dbfs; };
    // Timing mode picks the kind of loudness and the channel link picks its linked variant. None
    // of the types reached this way is in dBFS, so the last column is false throughout.
    const Row rows[] = {
        { TIMING_MODE_TIGHT, false, LOUDNESS_TYPE_MOMENTARY, false },
        { TIMING_MODE_FOCUS, true, LOUDNESS_TYPE_MOMENTARY_LINKED, false },
        { TIMING_MODE_PRESENT, false, LOUDNESS_TYPE_MOMENTARY, false },
        { TIMING_MODE_DEEP, false, LOUDNESS_TYPE_SHORT_TERM, false },
        { TIMING_MODE_DEEP, true, LOUDNESS_TYPE_SHORT_TERM_LINKED, false },
        { TIMING_MODE_TRADITIONAL, true, LOUDNESS_TYPE_RMS_LINKED, false },
    };

    for (const auto& row : rows)
    {
        LoudnessParams p;
        p.setTimingMode (row.mode);
        p.setChannelLink (row.linked);
        EXPECT_EQ (p.getLoudnessType(), row.expected) << row.mode << " " << row.linked;
        EXPECT_EQ (p.isDbfsLoudnessType (LOUDNESS_TYPE_ANY), row.dbfs);
    }

    const LoudnessParams p;
    // Checks plain numbers instead of enum names, so renumbering the loudness types fails here
    // too.
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        EXPECT_EQ (p.isDbfsLoudnessType (type), type == 3 || type == 4 || type == 8 || type == 9) << type;
}

TEST (LoudnessParamsTypes, RangeEndsGoToTheLufsOrDbfsParameter)
{
    using Setter = void (LoudnessParams::*) (float, int);
    // Holds a pointer to a member function, so one loop can drive the four range setters, which
    // share a signature.
    struct Row { Setter setter; int type; int index; };
    // Peak and true peak types, linked or not, write the DBFS slot; momentary, integrated and RMS
    // write the LUFS slot.
    const Row rows[] = {
        { &LoudnessParams::setSourceMin, LOUDNESS_TYPE_TRUE_PEAK, PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS },
        { &LoudnessParams::setSourceMin, LOUDNESS_TYPE_MOMENTARY, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS },
        { &LoudnessParams::setSourceMax, LOUDNESS_TYPE_PEAK_LINKED, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS },
        { &LoudnessParams::setTargetMin, LOUDNESS_TYPE_INTEGRATED, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS },
        { &LoudnessParams::setTargetMax, LOUDNESS_TYPE_TRUE_PEAK_LINKED, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS },
        { &LoudnessParams::setTargetMax, LOUDNESS_TYPE_RMS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS },
    };

    for (const auto& row : rows)
    {
        LoudnessParams p;
        (p.*row.setter) (-20.0f, row.type);
        // Walks the whole block of range parameters, so a write to a wrong or an additional slot
        // is caught. This relies on the range indices being contiguous and on a new view holding 0
        // in them.
        for (int i = PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS; i <= PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS; ++i)
            EXPECT_EQ (p.getFloat (i), i == row.index ? -20.0f : 0.0f) << "type " << row.type << " index " << i;
    }
}

//==============================================================================
TEST (LoudnessParamsMaps, MigrationsOfLegacyModes)
{
    struct Row { int in; int v1ToV3; bool v1LowLatency; int v2ToV3; int lowLevel; };
    // In V1, modes 4 to 7 are 0 to 3 with low latency: 5 becomes present plus the flag. V2 has no
    // such second set, so 4 and up fall back to focus. The low-level types move up around a new
    // value 1, so 1 becomes 2, and 1 is also the result for out-of-range input.
    const Row rows[] = {
        { -1, TIMING_MODE_FOCUS, false, TIMING_MODE_FOCUS, 1 },
        { 0, TIMING_MODE_FOCUS, false, TIMING_MODE_FOCUS, 0 },
        { 1, TIMING_MODE_PRESENT, false, TIMING_MODE_PRESENT, 2 },
        { 2, TIMING_MODE_DEEP, false, TIMING_MODE_DEEP, 3 },
        { 3, TIMING_MODE_TRADITIONAL, false, TIMING_MODE_TRADITIONAL, 4 },
        { 4, TIMING_MODE_FOCUS, true, TIMING_MODE_FOCUS, 1 },
        { 5, TIMING_MODE_PRESENT, true, TIMING_MODE_FOCUS, 1 },
        { 6, TIMING_MODE_DEEP, true, TIMING_MODE_FOCUS, 1 },
        { 7, TIMING_MODE_TRADITIONAL, true, TIMING_MODE_FOCUS, 1 },
        { 8, TIMING_MODE_FOCUS, false, TIMING_MODE_FOCUS, 1 },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (LoudnessParams::migrateTimingModeV1ToV3 (row.in), row.v1ToV3) << row.in;
        // V1 packed two settings in one number, so migrating it takes both this call and the one
        // above.
        EXPECT_EQ (LoudnessParams::migrateTimingModeV1ToLowLatency (row.in), row.v1LowLatency) << row.in;
        EXPECT_EQ (LoudnessParams::migrateTimingModeV2ToV3 (row.in), row.v2ToV3) << row.in;
        EXPECT_EQ (LoudnessParams::migrateLowLevelTypeToV3 (row.in), row.lowLevel) << row.in;
    }
}

TEST (LoudnessParamsMaps, PerMeterTypeIndices)
{
    struct Row { int meterType; int offset; };
    // Meter types 0 to 5 map straight onto consecutive indices. Anything outside, here 6 and -1,
    // falls back to the momentary slot, so a bad type never addresses an unrelated parameter.
    const Row rows[] = { { 0, 0 }, { 1, 1 }, { 3, 3 }, { 5, 5 }, { 6, 0 }, { -1, 0 } };

    for (const auto& row : rows)
    {
        EXPECT_EQ (LoudnessParams::getLimiterCeilingIndex (row.meterType), PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY + row.offset);
        EXPECT_EQ (LoudnessParams::getLimiterEnableIndex (row.meterType), PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY + row.offset);
        EXPECT_EQ (LoudnessParams::getChannelLinkIndex (row.meterType), PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY + row.offset);
        EXPECT_EQ (LoudnessParams::getThresholdLinkIndex (row.meterType), PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY + row.offset);
    }

    LoudnessParams p;
    p.setChannelLinkForType (3, true);
    // Type 9 is out of range and lands in the momentary slot, which is why the check below reads
    // it back as type 0.
    p.setThresholdLinkForType (9, true);
    p.setLimiterEnabledForType (5, true);
    EXPECT_TRUE (p.getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK_TRUE_PEAK));
    EXPECT_TRUE (p.getThresholdLinkForType (0));
    EXPECT_TRUE (p.getBool (PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED));
    EXPECT_FALSE (p.getLimiterEnabledForType (4));
}

TEST (LoudnessParamsMaps, SnapshotFlagsExistForSourceTargetAndOutput)
{
    LoudnessParams p;
    // The normal measurement and the unknown type 7 have no snapshot flags, so the writes for them
    // must have no effect.
    for (const int type : { (int) MEASUREMENT_TYPE_SOURCE, (int) MEASUREMENT_TYPE_NORMAL, (int) MEASUREMENT_TYPE_TARGET, (int) MEASUREMENT_TYPE_OUTPUT, 7 })
    {
        p.setSnapshotEnabled (type, true);
        p.setSnapshotFill (type, true);
        p.setSnapshotShow (type, true);
    }

    for (int i = PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC; i <= PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT; ++i)
        EXPECT_TRUE (p.getBool (i)) << i;
    // The flag just past the block stays false, which shows that the types without flags did not
    // write beyond its end.
    EXPECT_FALSE (p.getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT + 1));
    EXPECT_FALSE (p.getSnapshotEnabled (MEASUREMENT_TYPE_NORMAL));

    p.setSnapshotFill (MEASUREMENT_TYPE_TARGET, false);
    EXPECT_FALSE (p.getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG));
    EXPECT_TRUE (p.getSnapshotFill (MEASUREMENT_TYPE_OUTPUT));
}

TEST (LoudnessParamsMaps, SmallPredicatesAndSelections)
{
    for (int i = 0; i <= PLUGIN_PARAM_FLOAT_SYNC_ALIGNMENT_MS; ++i)
    {
        // The three index ranges are spelled out by number, so inserting a float parameter in
        // front of or inside them makes this fail until the predicate and the ranges agree again.
        const bool visual = (i >= 12 && i <= 16) || (i >= 50 && i <= 71) || (i >= 90 && i <= 96);
        EXPECT_EQ (LoudnessParams::isVisualFloatParam (i), visual) << i;
    }

    for (int raster = 0; raster < 8; ++raster)
        EXPECT_EQ (LoudnessParams::isDeltaRasterType (raster), raster == 2 || raster == 4 || raster == 6) << raster;

    LoudnessParams p;
    struct Row { int mode; float expected; };
    // Mode 3 selects the second value and modes 0 and 2 the first. Mode 4 picks the smaller, which
    // looks like the first for the pair 1 and 2.
    for (const auto& row : { Row { 0, 1 }, Row { 3, 2 }, Row { 4, 1 }, Row { 2, 1 } })
    {
        p.setLookaheadMode (row.mode);
        EXPECT_EQ (p.selectByLookaheadMode (1.0f, 2.0f), row.expected) << row.mode;
    }
    // Swapping the order of size tells mode 4 apart from the modes that return the first value: of
    // 5 and 2 it must give 2.
    p.setLookaheadMode (4);
    EXPECT_EQ (p.selectByLookaheadMode (5.0f, 2.0f), 2.0f);

    // Probes both ends of the enabled range, 1 to 5, and the values just outside it.
    for (const auto& [mode, enabled] : { std::pair { 0, false }, { 1, true }, { 5, true }, { 6, false }, { -1, false } })
    {
        p.setSidechainMode (mode);
        EXPECT_EQ (p.isSidechainEnabled(), enabled) << mode;
    }
    // The setter writes what the getter reads: on engages a disabled sidechain, keeps a mode in
    // use, and off disables it.
    p.setSidechainEnabled (true);
    EXPECT_TRUE (p.isSidechainEnabled());
    EXPECT_EQ (p.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE), 1);
    // The separate on/off flag has to follow along with the mode, as the two are stored in
    // different parameters.
    EXPECT_TRUE (p.getBool (PLUGIN_PARAM_BOOL_SIDECHAIN));
    p.setSidechainMode (3);
    p.setSidechainEnabled (true);
    EXPECT_EQ (p.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE), 3);
    p.setSidechainEnabled (false);
    EXPECT_FALSE (p.isSidechainEnabled());
    EXPECT_EQ (p.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE), 0);

    // The tolerance of equal lies between 0.0009 and 0.0011, and that of equalUI is ten times as
    // wide. The probes keep off the exact limit, where float rounding could decide either way.
    EXPECT_TRUE (LoudnessParams::equal (1.0f, 1.0009f));
    EXPECT_FALSE (LoudnessParams::equal (1.0f, 1.0011f));
    // Subtracting two equal infinities gives NaN, which fails any tolerance test, so silence at
    // minus infinity needs to compare equal by another route.
    EXPECT_TRUE (LoudnessParams::equal (-INFINITY, -INFINITY));
    EXPECT_TRUE (LoudnessParams::equalUI (-23.0f, -23.009f));
    EXPECT_FALSE (LoudnessParams::equalUI (-23.0f, -23.011f));
    EXPECT_TRUE (LoudnessParams::equal (0.5, 0.5009));
}

TEST (LoudnessParamsMaps, TrueGainIsClampedAndSnapsToZero)
{
    struct Row { float gain, low, high, expected; };
    // Values very close to zero, here up to 0.009 either way, become exactly 0. With the limits
    // reversed as in 8..2, the lower limit wins: 5 is first cut to 2 and then raised to 8.
    const Row rows[] = { { 0.005f, -12, 12, 0 }, { -0.009f, -12, 12, 0 }, { 15, -12, 12, 12 },
                         { -3, -12, 12, -3 }, { 5, 8, 2, 8 }, { -20, -12, 12, -12 } };

    for (const auto& row : rows)
    {
        LoudnessParams p;
        p.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN, row.gain);
        p.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN, row.low);
        p.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX, row.high);
        EXPECT_EQ (p.getTrueGain(), row.expected) << row.gain << " in " << row.low << ".." << row.high;
    }
}

TEST (LoudnessParamsMaps, NamedAccessorsAddressTheirParameters)
{
    // Where a value is set by name and read by index, a setter wired to the wrong slot is caught
    // even if its getter shares the mistake.
    LoudnessParams p;
    p.setBypass (true);
    p.setHostBPM (true);
    p.setCompensationLearn (true);
    p.setTimingMode (3);
    p.setLowLevelType (2);
    p.setTargetLoudness (-16.0f);
    p.setCompensationGainDeltaDb (1.5f);
    p.setGuardWindowMs (12.0f);

    EXPECT_TRUE (p.getBool (PLUGIN_PARAM_BOOL_BYPASS));
    EXPECT_TRUE (p.getBool (PLUGIN_PARAM_BOOL_HOST_BPM));
    EXPECT_TRUE (p.getCompensationLearn());
    EXPECT_EQ (p.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 3);
    EXPECT_EQ (p.getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE), 2);
    EXPECT_EQ (p.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -16.0f);
    EXPECT_EQ (p.getTargetLoudness(), -16.0f);
    EXPECT_EQ (p.getCompensationGainDeltaDb(), 1.5f);
    EXPECT_EQ (p.getFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS), 12.0f);
}

//==============================================================================
// A view whose clock the test moves by hand.
struct ClockedParams : LoudnessParams
{
    std::chrono::steady_clock::time_point now() const override { return start + offset; }
    void advanceMs (int ms) { offset += std::chrono::milliseconds (ms); }

    // Begins at the real steady clock. Base construction runs before this member exists and cannot
    // reach the override, so a time taken there stays close to this one.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration offset {};
};

TEST (LoudnessParamsContext, ContextIsIgnoredAtStartUpAndExpires)
{
    ClockedParams p;

    p.setParamContext (PARAM_CONTEXT_FLOAT, 155);
    EXPECT_EQ (p.getFloatParamContextIndex(), -1) << "within the start-up grace";

    // Moves past the start-up grace. The context refused earlier was dropped, not queued, so it
    // has to be set again.
    p.advanceMs (3100);
    p.setParamContext (PARAM_CONTEXT_FLOAT, 155);
    EXPECT_EQ (p.getFloatParamContextIndex(), 155);

    p.advanceMs (2000);
    EXPECT_EQ (p.getFloatParamContextIndex(), 155);
    // Together with the 2000 ms above, 3100 ms have passed since the change, just beyond the 3000
    // ms lifetime. Reading the context in between did not extend it.
    p.advanceMs (1100);
    EXPECT_EQ (p.getFloatParamContextIndex(), -1) << "expired 3000 ms after the change";

    // Another kind replaces the float context; a clear ends it at once.
    p.setParamContext (PARAM_CONTEXT_FLOAT, 30);
    p.setParamContext (PARAM_CONTEXT_BOOL, 70);
    EXPECT_EQ (p.getFloatParamContextIndex(), -1);
    p.setParamContext (PARAM_CONTEXT_FLOAT, 31);
    EXPECT_EQ (p.getFloatParamContextIndex(), 31);
    p.setParamContext (PARAM_CONTEXT_FLOAT, -1);
    EXPECT_EQ (p.getFloatParamContextIndex(), -1);
}
} // namespace
