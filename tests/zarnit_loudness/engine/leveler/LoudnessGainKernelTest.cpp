/*
 * Checks the two layers that turn a gain target into scaled samples. The lower one applies a
 * linear ramp in dB up to a limit and returns the level it ended on; the upper one first derives a
 * rate in dB per sample from the distance, the ballistics, an optional cap and a hold time. The
 * upper layer carries its last rate and the times of the last rise and fall in a
 * LoudnessKernelState from block to block, so blocks have to be fed in time order. Expected
 * samples come from a separate double precision conversion.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/LoudnessGainKernel.h"
#include "zarnit_loudness/engine/leveler/LoudnessRampProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Independent reference for an amplitude: double precision power of ten.
double referenceAmplitude (double db) { return std::pow (10.0, db / 20.0); }

// The returned level has to equal the limit exactly, with no rounding left from adding the step
// many times. With a unit step of -1/blockSize the targets lie 0, 1, 0.5, 0.25, 2 and 4 dB below
// the start, each reached on the last sample.
TEST (LoudnessRampProcessor, EndsExactlyOnTheLimitInBothDomains)
{
    for (int blockSize : { 44, 32, 16384 })
        for (bool loudnessDomain : { false, true })
        {
            const float zero = loudnessDomain ? 10.0f * (std::log (1.0f) / std::log (10.0f)) - 0.691f
                                              : std::max (20.0f * std::log10 (1.0f), -inf);
            std::vector<float> src (static_cast<size_t> (blockSize), 1.0f);
            // Filled with -infinity so that a sample the ramp failed to write would differ from
            // the source.
            std::vector<float> rmp (static_cast<size_t> (blockSize), -inf);

            // No step: the unit gain reproduces the input exactly and reports the start level.
            EXPECT_EQ (LoudnessRampProcessor::applyGainRamp (src.data(), rmp.data(), zero, zero, 0.0f, blockSize,
                                                             loudnessDomain), zero);
            EXPECT_EQ (rmp, src) << "block " << blockSize << " loudness " << loudnessDomain;

            const float unit = -1.0f / static_cast<float> (blockSize);
            for (float step : { 0.0f, unit, unit * 0.5f, unit * 0.25f, unit + unit, unit * 4.0f })
            {
                const float target = step * static_cast<float> (blockSize) + zero;
                EXPECT_EQ (LoudnessRampProcessor::applyGainRamp (src.data(), rmp.data(), zero, target, step, blockSize,
                                                                 loudnessDomain), target)
                    << "block " << blockSize << " step " << step << " loudness " << loudnessDomain;
            }
        }
}

TEST (LoudnessRampProcessor, SamplesFollowTheRampAndStopAtTheLimit)
{
    std::vector<float> in (8, 0.5f), out (8, 0.0f);
    // Rising by 1 dB per sample from -6, limited at -2: -5, -4, -3, -2, -2 ...
    EXPECT_EQ (LoudnessRampProcessor::applyGainRamp (in.data(), out.data(), -6.0f, -2.0f, 1.0f, 8, false), -2.0f);
    const double levels[] = { -5, -4, -3, -2, -2, -2, -2, -2 };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (out[i], 0.5 * referenceAmplitude (levels[i]), 1e-6) << i;

    // The loudness domain reads the level 0.691 dB higher; in place works.
    std::vector<float> buffer (4, 1.0f);
    // Four steps of -1 dB from -10 end at -14, well short of the -20 limit, so the last sample
    // shows the unclamped level plus the 0.691 dB offset.
    LoudnessRampProcessor::applyGainRamp (buffer.data(), buffer.data(), -10.0f, -20.0f, -1.0f, 4, true);
    EXPECT_NEAR (buffer[3], referenceAmplitude (-14.0 + 0.691), 1e-6);

    // -infinity is silence; an overflowing amplitude gives 0; no samples returns the start.
    EXPECT_EQ (LoudnessRampProcessor::levelToAmplitude (-inf, false), 0.0f);
    // 900 dB is an amplitude of 10^45, beyond the float maximum of about 3.4 * 10^38, so the
    // conversion would otherwise yield infinity.
    EXPECT_EQ (LoudnessRampProcessor::levelToAmplitude (900.0f, false), 0.0f);
    EXPECT_EQ (LoudnessRampProcessor::applyGainRamp (in.data(), out.data(), -3.0f, 0.0f, 1.0f, 0, false), -3.0f);

    // The double version matches the float one.
    std::vector<double> inD (8, 0.5), outD (8, 0.0);
    // Same ramp as the first call, whose result is still in out. The double samples must round to
    // exactly those floats, so both versions need the same gains.
    EXPECT_EQ (LoudnessRampProcessor::applyGainRamp (inD.data(), outD.data(), -6.0f, -2.0f, 1.0f, 8), -2.0f);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (static_cast<float> (outD[i]), out[i]) << i;
}

// A ramp through the cache gives what it gives without one, bit for bit, whether the cache holds
// that very ramp (the next channel of a linked type), another one, or nothing; ramps longer than
// the cache convert as without it. Float and double samples, both domains, limits reached inside
// the block, on its last sample and not at all, and a level whose amplitude overflows.
TEST (LoudnessRampProcessor, CachedRampsEqualConvertedRamps)
{
    struct Ramp
    {
        float start, limit, step;
        int count;
        bool loudnessDomain;
    };
    const Ramp ramps[] = {
        { -6.0f, -2.0f, 0.37f, 48, false },           // the limit after 11 samples
        { 3.0f, -12.0f, -0.01f, 48, true },           // no limit within the block
        { 0.0f, -0.47f, -0.01f, 48, false },          // the limit on the last sample
        { 890.0f, 900.0f, 0.5f, 64, false },          // amplitudes that overflow to 0
        { -1.0f, 5.0f, 1.0e-4f, LoudnessGainRampCache::capacity + 5, false },
    };
    std::vector<float> noise (LoudnessGainRampCache::capacity + 5);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin (0.37f * (float) i) * 0.8f;
    std::vector<double> noiseDouble (noise.begin(), noise.end());

    // One cache serves all ramps on purpose. On pass 0 it is empty or still holds the previous
    // ramp, which must not be mistaken for the new one; on pass 1 it has just seen this ramp. The
    // double call follows the float call with the same ramp, so gains kept by one sample type must
    // also suit the other.
    LoudnessGainRampCache cache;
    for (const auto& r : ramps)
        for (int pass = 0; pass < 2; ++pass) // converted into the cache, then taken from it
        {
            SCOPED_TRACE (testing::Message() << "start " << r.start << " step " << r.step << " pass " << pass);
            const auto n = (size_t) r.count;
            std::vector<float> expected (n), actual (n);
            const float expectedEnd = LoudnessRampProcessor::applyGainRamp (noise.data(), expected.data(), r.start, r.limit,
                                                                             r.step, r.count, r.loudnessDomain);
            EXPECT_EQ (LoudnessRampProcessor::applyGainRamp (noise.data(), actual.data(), r.start, r.limit, r.step, r.count,
                                                             r.loudnessDomain, &cache), expectedEnd);
            // Compares the bits, which also tells 0 from -0, something a float comparison would
            // accept as equal.
            EXPECT_EQ (std::memcmp (actual.data(), expected.data(), n * sizeof (float)), 0);
            // The double overload takes no loudness domain argument, so these ramps have no double
            // counterpart to compare.
            if (r.loudnessDomain)
                continue;
            std::vector<double> expectedDouble (n), actualDouble (n);
            LoudnessRampProcessor::applyGainRamp (noiseDouble.data(), expectedDouble.data(), r.start, r.limit, r.step, r.count);
            EXPECT_EQ (LoudnessRampProcessor::applyGainRamp (noiseDouble.data(), actualDouble.data(), r.start, r.limit, r.step,
                                                             r.count, &cache), expectedEnd);
            EXPECT_EQ (std::memcmp (actualDouble.data(), expectedDouble.data(), n * sizeof (double)), 0);
        }
}

// Ballistics given by times alone, in samples at 48 kHz. The other fields keep their defaults, and
// tests that need another type, rate mode or hold set it afterwards.
LoudnessBallistics natural (float attack, float release)
{
    LoudnessBallistics b;
    b.attackSamples = attack;
    b.releaseSamples = release;
    b.sampleRate = 48000.0f;
    return b;
}

TEST (LoudnessGainKernel, AttackRampsAtTheDistanceOverTheTime)
{
    LoudnessKernelState state;
    std::vector<float> in (64, 1.0f), out (64, 0.0f);
    float current = 0.0f, target = -6.0f;
    // The distance of -6 dB over 480 samples gives -0.0125 dB per sample, so 64 samples reach -0.8
    // dB. The first sample is already one step down, hence i + 1 below. Time 0.0 is the block
    // time, which is recorded as the last fall.
    const float rate = Corvalen::applyGainBallistics (state, in.data(), out.data(), 64, current, target, inf, 0.0,
                                                      natural (480.0f, 480.0f));
    EXPECT_FLOAT_EQ (rate, -0.0125f);
    EXPECT_NEAR (current, -0.8f, 1e-5f);
    EXPECT_EQ (target, -6.0f);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_NEAR (out[i], referenceAmplitude (-0.0125 * static_cast<double> (i + 1)), 1e-6) << i;
    EXPECT_EQ (state.lastRate, rate);
    EXPECT_EQ (state.lastFallingTime, 0.0);
}

TEST (LoudnessGainKernel, SettledGainIsAPlainMultiply)
{
    // Starts with a leftover rate and leftover times, so that the reset of the rate to 0 and of
    // both times to infinity shows.
    LoudnessKernelState state { 0.3f, 100.0, 50.0 };
    std::vector<float> in { 1.0f, -0.5f, 0.25f }, out (3, 0.0f);
    // A gap of 0.0005 dB counts as settled: the gain snaps to the target and the rate is exactly
    // 0, rather than the 0.000005 dB per sample that the distance over 100 samples would give.
    float current = -3.0f, target = -3.0005f;
    EXPECT_EQ (Corvalen::applyGainBallistics (state, in.data(), out.data(), 3, current, target, inf, 200.0,
                                              natural (100.0f, 100.0f)), 0.0f);
    EXPECT_EQ (current, target);
    EXPECT_EQ (state.lastRate, 0.0f);
    EXPECT_EQ (state.lastFallingTime, inf);
    EXPECT_EQ (state.lastRisingTime, inf);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (out[i], in[i] * referenceAmplitude (-3.0005), 1e-6);

    // A target of -infinity is silence.
    float silentTarget = -inf;
    // Current and target are both -infinity, and their difference would be NaN. The output must
    // still be plain zeros, not NaN samples.
    current = -inf;
    Corvalen::applyGainBallistics (state, in.data(), out.data(), 3, current, silentTarget, inf, 0.0, natural (1, 1));
    EXPECT_EQ (out, std::vector<float> (3, 0.0f));
    // From 0 dB with an attack of 0 samples the gain jumps, so even the first sample of the block
    // is silent.
    current = 0.0f;
    Corvalen::applyGainBallistics (state, in.data(), out.data(), 3, current, silentTarget, inf, 0.0, natural (0, 0));
    EXPECT_EQ (out, std::vector<float> (3, 0.0f));
    EXPECT_EQ (current, -inf);
}

TEST (LoudnessGainKernel, RateDecisions)
{
    const float peakRate = 20.0f / 48000.0f; // 0.000417 dB per sample
    struct Case
    {
        const char* what;
        int type, rateMode;
        float attack, release, current, target, lastRate, cap;
        float expectedRate;
    };
    // The uncapped natural rate is distance over time, as in 6 dB over 200 samples = 0.03. An
    // inertial release of 1 dB over 200 samples asks for 0.005 and keeps the earlier 0.02, while
    // 10 dB asks for 0.05 and wins. In rate mode 1, 6 dB over 10 samples asks for 0.6 and is cut
    // to the peak rate, but 6 dB over 100000 samples asks for 0.00006 and passes. In rate mode 2
    // that same slow release runs at the peak rate. A cap of inf means no cap.
    const Case cases[] = {
        { "natural release", 0, 0, 100, 200, -6, 0, 0, inf, 6.0f / 200.0f },
        { "attack of 0 jumps", 1, 0, 0, 200, 0, -6, 0, inf, -inf },
        { "inertial release keeps its faster speed", 2, 0, 100, 200, -1, 0, 0.02f, inf, 0.02f },
        { "inertial release takes a faster new step", 3, 0, 100, 200, -10, 0, 0.02f, inf, 0.05f },
        { "inertial attack keeps its faster fall", 2, 0, 100, 200, 0, -1, -0.05f, inf, -0.05f },
        { "unknown type does not move", 7, 0, 100, 200, -6, 0, 0, inf, 0.0f },
        { "Peak bounds a fast release", 0, 1, 100, 10, -6, 0, 0, inf, peakRate },
        { "Peak keeps a slow release", 0, 1, 100, 100000, -6, 0, 0, inf, 6.0f / 100000.0f },
        { "Peak bounds a fast attack", 0, 1, 10, 100, 0, -6, 0, inf, -peakRate },
        { "Fixed always moves at the rate", 0, 2, 100, 100000, -6, 0, 0, inf, peakRate },
        { "unknown rate mode does not move", 0, 5, 100, 100, -6, 0, 0, inf, 0.0f },
        { "upward cap", 0, 0, 100, 10, -6, 0, 0, 0.001f, 0.001f },
        { "a negative cap lowers a settled gain", 0, 0, 100, 100, -3, -3, 0, -0.002f, -0.002f },
        { "a cap above the rate changes nothing", 0, 0, 100, 200, -6, 0, 0, 1.0f, 6.0f / 200.0f },
    };
    for (const auto& c : cases)
    {
        LoudnessKernelState state;
        state.lastRate = c.lastRate;
        LoudnessBallistics b = natural (c.attack, c.release);
        b.ballisticsType = c.type;
        b.rateMode = c.rateMode;
        // The rate function may lower the target through its reference, so it works on a copy and
        // leaves the table alone.
        float target = c.target;
        EXPECT_FLOAT_EQ (Corvalen::computeBallisticsRate (state, 64, c.current, target, c.cap, 0.0, b), c.expectedRate)
            << c.what;
    }

    // The cap lowers this block's target to what the capped rate reaches.
    LoudnessKernelState state;
    float target = 0.0f;
    // Uncapped, 6 dB over 10 samples would be 0.6 dB per sample and arrive within the block. The
    // cap allows 0.064 dB in 64 samples, so the target becomes -5.936.
    Corvalen::computeBallisticsRate (state, 64, -6.0f, target, 0.001f, 0.0, natural (100, 10));
    EXPECT_FLOAT_EQ (target, -6.0f + 64.0f * 0.001f);

    // Zero rates in Fixed mode hold the gain; infinite ones jump.
    LoudnessBallistics fixed = natural (100, 100);
    fixed.rateMode = 2;
    fixed.attackRate = fixed.releaseRate = 0.0f;
    // Put back because the capped call above left it at -5.936.
    target = 0.0f;
    EXPECT_EQ (Corvalen::computeBallisticsRate (state, 64, -6.0f, target, inf, 0.0, fixed), 0.0f);
    fixed.attackRate = fixed.releaseRate = inf;
    EXPECT_EQ (Corvalen::computeBallisticsRate (state, 64, -6.0f, target, inf, 0.0, fixed), inf);
}

TEST (LoudnessGainKernel, HoldAfterAChangeOfDirection)
{
    LoudnessBallistics b = natural (100.0f, 100.0f);
    b.releaseHoldSamples = 256;
    LoudnessKernelState state;
    float target = -6.0f;
    // Falling at 0, 64, 128.
    for (double now : { 0.0, 64.0, 128.0 })
        EXPECT_LT (Corvalen::computeBallisticsRate (state, 64, 0.0f, target, inf, now, b), 0.0f);
    // Then rising: held for 256 samples after the last fall at 128.
    struct Step { double now; bool moves; };
    // Elapsed time counts from the last fall at 128: 320 gives 192 samples and is still held, 384
    // gives exactly 256 and moves. The hold therefore ends when the elapsed time equals it, not
    // one block later.
    for (const Step s : { Step { 192.0, false }, Step { 256.0, false }, Step { 320.0, false }, Step { 384.0, true } })
    {
        float up = 0.0f;
        const float rate = Corvalen::computeBallisticsRate (state, 64, -6.0f, up, inf, s.now, b);
        EXPECT_EQ (rate > 0.0f, s.moves) << "at " << s.now;
    }
    EXPECT_EQ (state.lastRisingTime, 384.0);
    EXPECT_EQ (state.lastFallingTime, 128.0);
}

TEST (LoudnessGainKernel, FloatAndDoubleSamplesAgree)
{
    std::vector<float> inF (96);
    std::vector<double> inD (96);
    // The double input takes the value already rounded to float, so both runs read identical
    // samples and a difference can come only from the processing.
    for (size_t i = 0; i < inF.size(); ++i)
        inD[i] = inF[i] = std::sin (0.1f * static_cast<float> (i));
    std::vector<float> outF (96);
    std::vector<double> outD (96);
    LoudnessKernelState stateF, stateD;
    float currentF = 0.0f, currentD = 0.0f, targetF = -12.0f, targetD = -12.0f;
    const LoudnessBallistics b = natural (240.0f, 480.0f);
    for (int block = 0; block < 3; ++block)
    {
        const size_t offset = static_cast<size_t> (block * 32);
        Corvalen::applyGainBallistics (stateF, inF.data() + offset, outF.data() + offset, 32, currentF, targetF, inf,
                                       block * 32.0, b);
        Corvalen::applyGainBallistics (stateD, inD.data() + offset, outD.data() + offset, 32, currentD, targetD, inf,
                                       block * 32.0, b);
    }
    // Exact on purpose: the gain is a float in both runs, so the sample type must not influence
    // it. The samples themselves may differ by rounding.
    EXPECT_EQ (currentF, currentD);
    for (size_t i = 0; i < outF.size(); ++i)
        EXPECT_NEAR (outD[i], outF[i], 1e-7) << i;
}
}
