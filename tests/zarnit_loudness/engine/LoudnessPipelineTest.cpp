/*
 * Runs the loudness engine on synthetic signals, block by block as a host would, and checks the
 * audio that comes out and the values it publishes. Parameters are set first, then the engine is
 * prepared and in some tests reconfigured by force, and after that blocks go through process. The
 * state of a stream lives in a context holder, either the engine's own or one a test creates, and
 * a flag on each call decides whether the block updates the published readings. Output lags input
 * by the reported latency, so comparisons with the input shift by it. Each engine is created while
 * a TemporaryHome exists and is destroyed before it.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace
{
    using Buffer = juce::AudioBuffer<float>;

    // Unit 0 goes with a size given in samples. The size travels as a float, which holds whole
    // numbers exactly far beyond the 65 to 2048 used here. The tests call this before they prepare
    // the engine.
    void setBlockSize (Loudness& engine, int samples)
    {
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) samples);
    }

    // Stricter than comparing values: 0.0 and -0.0 count as different, while two NaNs with the
    // same bits count as equal. One differing bit in one channel is enough for false.
    bool bitEqual (const Buffer& a, const Buffer& b)
    {
        // Has to come first, since the comparison below reads as many samples from b as a has.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Feeds `input` in host blocks of `hostBlock` samples through `holder`, in place, and
    // returns the output. The detector input is `detector` when given, else the main input.
    Buffer runStream (Loudness& engine, Loudness::ContextHolder& holder, bool publish, const Buffer& input,
                      int hostBlock, int64_t offset = 0, const Buffer* detector = nullptr)
    {
        const int channels = input.getNumChannels();
        Buffer output (channels, input.getNumSamples());
        Buffer block (channels, hostBlock), key (channels, hostBlock);
        for (int pos = 0; pos < input.getNumSamples(); pos += hostBlock)
        {
            // The last block may be short: 132300 samples in blocks of 1024 leave 204 for the end.
            const int count = std::min (hostBlock, input.getNumSamples() - pos);
            // No sample count is passed to process, so the buffers themselves must have the length
            // of the block. The last argument keeps the allocated memory when the size shrinks.
            block.setSize (channels, count, false, false, true);
            key.setSize (channels, count, false, false, true);
            for (int c = 0; c < channels; ++c)
            {
                // Copied afresh for each block because process overwrites it with the output. A
                // detector buffer needs at least the channels and samples of the input.
                block.copyFrom (c, 0, input, c, pos, count);
                if (detector != nullptr)
                    key.copyFrom (c, 0, *detector, c, pos, count);
            }
            // The block is main input and output at once, and also the detector input when no
            // separate one is given.
            engine.process (holder, publish, channels, channels, block, detector != nullptr ? key : block, block,
                            offset + pos, false);
            for (int c = 0; c < channels; ++c)
                output.copyFrom (c, pos, block, c, 0, count);
        }
        return output;
    }

    // The second channel has half the level of the first. A negative switchAt keeps one amplitude
    // throughout; otherwise the amplitude jumps at that sample while the phase runs on, so only
    // the level changes.
    Buffer makeSine (int channels, int length, double rate, double frequency, float amplitude, int switchAt = -1,
                     float secondAmplitude = 0.0f)
    {
        Buffer b (channels, length);
        for (int i = 0; i < length; ++i)
        {
            const float a = switchAt >= 0 && i >= switchAt ? secondAmplitude : amplitude;
            const float s = (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate) * a;
            for (int c = 0; c < channels; ++c)
                b.setSample (c, i, c == 0 ? s : s * 0.5f);
        }
        return b;
    }
}

// An impulse leaves the engine exactly at the latency it reports, whatever the engine block,
// the host block and the timing mode.
TEST (LoudnessPipelineTest, ImpulseArrivesAtTheReportedLatency)
{
    TemporaryHome home;
    Loudness engine;
    // This and the settings below keep the gain at exactly one, since the impulse is later found
    // by an exact comparison with 0.5.
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 0.0f);
    engine.setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
    engine.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
    engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 0);
    engine.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -40.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 40.0f); // the leveler leaves the level alone
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, 100.0f);

    for (const bool lowLatency : { false, true })
        for (int mode = 0; mode <= 4; ++mode)
        {
            engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, mode);
            engine.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, lowLatency);
            // Most of these sizes do not divide evenly, so block borders drift against each other:
            // 65 samples are nine host blocks of 7 and 2 samples over. Together with the modes
            // this makes 90 cases.
            for (const int engineBlock : { 65, 66, 71 })
                for (const int hostBlock : { 1, 2, 7 })
                {
                    SCOPED_TRACE (testing::Message() << "mode " << mode << " low latency " << lowLatency << " engine block "
                                                     << engineBlock << " host block " << hostBlock);
                    setBlockSize (engine, engineBlock);
                    engine.prepare (44100.0, hostBlock, 1, 1);
                    // One engine serves all the cases. The forced reconfiguration starts the
                    // stream afresh, so nothing left over from the case before can be taken for
                    // the impulse.
                    engine.reconfigure (1, 1, 44100.0, true);
                    const int latency = engine.getProcessingLatencySamples();
                    // Twice the expected distance, so an impulse that comes somewhat late is
                    // reported at its wrong position and not just as missing.
                    const int total = (hostBlock + latency + engineBlock) * 2;
                    Buffer block (1, hostBlock);
                    int detected = -1;
                    for (int pos = 0; pos < total && detected < 0; pos += hostBlock)
                    {
                        // The block still holds the last output, which would otherwise be fed back
                        // in.
                        block.clear();
                        if (pos == 0)
                            block.setSample (0, 0, 0.5f);
                        engine.process (engine.getContextHolder(), true, 1, 1, block, block, block, pos, false);
                        // Stops at the first match. An impulse whose level changed at all is never
                        // matched and leaves -1, so this checks the gain as well as the delay.
                        for (int j = 0; j < hostBlock && detected < 0; ++j)
                            if (block.getSample (0, j) == 0.5f)
                                detected = pos + j;
                    }
                    EXPECT_EQ (detected, latency);
                }
        }
}

TEST (LoudnessPipelineTest, PassThroughCopiesTheInputAndMovesNothing)
{
    TemporaryHome home;
    Loudness engine;
    engine.prepare (48000.0, 256, 2, 3);
    // Read after the preparation, so the comparison at the end covers the passed-through block
    // alone.
    const uint64_t counter = engine.getProcessedSampleCount();
    engine.passThrough = true;
    Buffer in = makeSine (2, 256, 48000.0, 440.0, 0.3f);
    Buffer out (3, 256);
    out.clear();
    // The third output channel has no input. Filling it with ones shows that process clears it, as
    // silence there could otherwise be left from before.
    for (int i = 0; i < 256; ++i)
        out.setSample (2, i, 1.0f);
    engine.process (engine.getContextHolder(), true, 2, 3, in, in, out, 0, false);
    engine.passThrough = false;
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (in.getReadPointer (c), out.getReadPointer (c), 256 * sizeof (float)), 0);
    EXPECT_EQ (out.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_EQ (engine.getProcessedSampleCount(), counter);
}

// Streams in contexts of their own are reproduced bit for bit; only publishing streams move the
// engine's published values and counter; a shared context mixes two streams up.
TEST (LoudnessPipelineTest, StreamContextsAreIndependentAndReproducible)
{
    TemporaryHome home;
    Loudness engine;
    const double rate = 44100.0;
    const int type = engine.getLoudnessType();
    engine.setSourceMin (-40.0f, type);
    engine.setSourceMax (-10.0f, type);
    engine.setTargetMin (-30.0f, type);
    engine.setTargetMax (-20.0f, type);
    engine.setAttack (2205.0f);
    engine.setRelease (8820.0f);
    engine.setToleranceMode (2);
    engine.setGuardMode (3);
    setBlockSize (engine, 441);
    engine.prepare (rate, 441, 2, 2);
    engine.reconfigure (2, 2, rate, true);

    // Three seconds in 300 blocks. The first stream drops from 0.5 to 0.05 at block 120, the
    // second rises from 0.02 to 0.3 at block 190, so the two ask for opposite gain moves at
    // different times.
    const int length = 300 * 441;
    // One hundred seconds at this rate, which keeps the positions of the two streams well apart.
    const int64_t secondOffset = 4410000;
    const Buffer first = makeSine (2, length, rate, 1000.0, 0.5f, 120 * 441, 0.05f);
    const Buffer second = makeSine (2, length, rate, 220.0, 0.02f, 190 * 441, 0.3f);

    const Buffer firstAlone = runStream (engine, engine.getContextHolder(), true, first, 441);
    // Without a real gain change the bit comparisons that follow would hold even if the contexts
    // did nothing.
    EXPECT_FALSE (bitEqual (firstAlone, first));
    // These four readings are the baseline: the streams that do not publish must leave them
    // exactly as they are.
    const float peak = engine.getPeakLatestDb();
    const float gain = engine.getLatestGainDeltaDb();
    const uint64_t counter = engine.getProcessedSampleCount();
    const float reduction = engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION);

    Loudness::ContextHolder firstContext, secondContext;
    // A new context reproduces what the engine's own context gave, so the result depends neither
    // on which holder is used nor on publishing.
    EXPECT_TRUE (bitEqual (runStream (engine, firstContext, false, first, 441), firstAlone));
    const Buffer secondAlone = runStream (engine, secondContext, false, second, 441, secondOffset);
    EXPECT_FALSE (bitEqual (secondAlone, second));
    EXPECT_FALSE (bitEqual (secondAlone, firstAlone));

    // Interleaved block by block: two contexts stay apart, one shared context does not.
    Loudness::ContextHolder a, b, shared;
    Buffer aOut (2, length), bOut (2, length), sharedFirst (2, length), sharedSecond (2, length);
    Buffer block (2, 441);
    // Runs block k of one stream through a holder. All streams use the same scratch block, which
    // works because the output is copied out before the next call.
    const auto step = [&] (Loudness::ContextHolder& holder, const Buffer& in, Buffer& out, int k, int64_t offset)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, in, c, k * 441, 441);
        engine.process (holder, false, 2, 2, block, block, block, offset + k * 441, false);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, k * 441, block, c, 0, 441);
    };
    for (int k = 0; k < 300; ++k)
    {
        step (a, first, aOut, k, 0);
        step (b, second, bOut, k, secondOffset);
        // This holder gets both signals in turn, with the position jumping between k * 441 and
        // 4410000 + k * 441. It shows that the agreement of the separate contexts is not a matter
        // of course.
        step (shared, first, sharedFirst, k, 0);
        step (shared, second, sharedSecond, k, secondOffset);
    }
    EXPECT_TRUE (bitEqual (aOut, firstAlone));
    EXPECT_TRUE (bitEqual (bOut, secondAlone));
    EXPECT_FALSE (bitEqual (sharedFirst, firstAlone));
    EXPECT_FALSE (bitEqual (sharedSecond, secondAlone));

    // Nothing since the first stream published anything.
    EXPECT_EQ (engine.getPeakLatestDb(), peak);
    EXPECT_EQ (engine.getLatestGainDeltaDb(), gain);
    EXPECT_EQ (engine.getProcessedSampleCount(), counter);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), reduction);

    // Publishing follows the flag and not the holder: this context is not the engine's own, yet
    // its run moves the gain reading and the counter.
    Loudness::ContextHolder metered;
    EXPECT_TRUE (bitEqual (runStream (engine, metered, true, second, 441, secondOffset), secondAlone));
    EXPECT_NE (engine.getLatestGainDeltaDb(), gain);
    EXPECT_GT (engine.getProcessedSampleCount(), counter);

    // After a forced reconfiguration, and after a restart of a context, streams start afresh.
    engine.reconfigure (2, 2, rate, true);
    // The engine's own context has already played this stream once, so equality shows that nothing
    // of that run remains.
    EXPECT_TRUE (bitEqual (runStream (engine, engine.getContextHolder(), true, first, 441), firstAlone));
    // Context b was not touched directly, but the forced reconfiguration makes it start over as
    // well.
    EXPECT_TRUE (bitEqual (runStream (engine, b, false, second, 441, secondOffset), secondAlone));
    // Restarts this one context without reconfiguring the engine.
    engine.channelFeedStart (b);
    EXPECT_TRUE (bitEqual (runStream (engine, b, false, second, 441, secondOffset), secondAlone));

    // With the gain taken from a detector input the engine is linear in its main input. The
    // stages that also watch the main input are off for this: the limiter (its peaks), the
    // adaptive tolerance (learns its loudness) and the low-level handling (its loudness).
    engine.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 3);
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0);
    engine.setToleranceMode (0);
    engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 0);
    Buffer difference (2, length), constant (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            // Since first is second plus difference, the outputs of the two parts must add up to
            // the output of the whole when the gain is the same for all of them.
            difference.setSample (c, i, first.getSample (c, i) - second.getSample (c, i));
            // A constant input of 1.0 comes out as the gain curve itself.
            constant.setSample (c, i, 1.0f);
        }
    // The detector is the first stream in every run, whatever the main input, so each run gets the
    // same gain curve. The fresh context gives each the same starting state.
    const auto sidechained = [&] (const Buffer& in)
    {
        Loudness::ContextHolder own;
        return runStream (engine, own, false, in, 441, 0, &first);
    };
    const Buffer whole = sidechained (first);
    const Buffer part = sidechained (second);
    const Buffer rest = sidechained (difference);
    const Buffer curve = sidechained (constant);
    EXPECT_FALSE (bitEqual (whole, first));
    const int latency = engine.getProcessingLatencySamples();
    float sumError = 0.0f, gainError = 0.0f;
    // Starts at the latency because the second check looks back by that much and would otherwise
    // index below zero.
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < length; ++i)
        {
            sumError = std::max (sumError, std::abs (part.getSample (c, i) + rest.getSample (c, i) - whole.getSample (c, i)));
            // The gain curve belongs to output time, so it multiplies the input from latency
            // samples earlier.
            gainError = std::max (gainError, std::abs (curve.getSample (c, i) * second.getSample (c, i - latency)
                                                       - part.getSample (c, i)));
        }
    // A small tolerance and not bit equality, as the sums and products here round differently from
    // the engine's own.
    EXPECT_LE (sumError, 1.0e-5f);
    EXPECT_LE (gainError, 1.0e-5f);
}

// Output type Bypass passes the input through from the first audible sample; Normal changes it.
TEST (LoudnessPipelineTest, StartupBypassPassesTheInputThrough)
{
    struct Case
    {
        bool bypass;
        bool delayedSignal;
    };
    for (const Case c : { Case { true, false }, Case { true, true }, Case { false, false }, Case { false, true } })
    {
        SCOPED_TRACE (testing::Message() << "bypass " << c.bypass << " delayed " << c.delayedSignal);
        TemporaryHome home;
        Loudness engine;
        const double rate = 44100.0;
        // The delayed cases start with a full second of silence, so the signal begins long after
        // the engine has started.
        const int signalStart = c.delayedSignal ? (int) rate : 0;
        engine.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, (float) (0.5 * rate));
        engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, (float) (0.5 * rate));
        engine.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
        engine.setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, c.bypass ? 1 : 0);
        engine.prepare (rate, 512, 2, 2);
        engine.setChannelSet (juce::AudioChannelSet::stereo());
        const int latency = engine.getProcessingLatencySamples();
        // The input as a function of the sample number: a sine of 48 samples per period with a
        // peak of about 0.5. Negative numbers give silence, which is what the output should hold
        // before the latency has passed.
        const auto sample = [&] (int j)
        {
            if (j < signalStart)
                return 0.0f;
            return (float) std::sin (2.0 * juce::MathConstants<double>::pi * (j % 48) / 48.0) * std::pow (10.0f, -0.3f);
        };
        // The latency is added so that three full seconds of input are also seen at the output.
        const int total = (int) (3 * rate) + latency;
        Buffer block (2, 512);
        float error = 0.0f;
        for (int d = 0; d < total; d += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 512; ++k)
                    block.setSample (ch, k, sample (d + k));
            engine.process (engine.getContextHolder(), true, 2, 2, block, block, block, d, false);
            // Output sample d + k is held against input sample d + k - latency, so a wrong delay
            // counts as an error just like a wrong gain.
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 512; ++k)
                    error = std::max (error, std::abs (block.getSample (ch, k) - sample (d - latency + k)));
        }
        // The error is the largest over the whole run: Bypass must hold at every sample, while
        // Normal needs just one sample that clearly differs.
        if (c.bypass)
            EXPECT_LE (error, 1.0e-6f);
        else
            EXPECT_GT (error, 1.0e-3f);
    }
}

// The file timeline an analysis records agrees exactly at every common block end whether the
// engine works in blocks of B or of 2B samples.
TEST (LoudnessPipelineTest, AnalysisTimelinesAgreeAcrossBlockSizes)
{
    const double rate = 44100.0;
    // A fixed seed, and the noise is made once, so both analyses read identical samples.
    juce::Random random (1234);
    Buffer noise (2, (int) rate * 3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);

    // Each run has its own engine. The timeline is returned as a copy, made while the lock is
    // still held and before the engine goes.
    const auto analyse = [&] (int blockSize)
    {
        TemporaryHome home;
        Loudness engine;
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, 0.0f);
        engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 2);
        engine.setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 1);
        engine.setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
        engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
        engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false);
        setBlockSize (engine, blockSize);
        // The host block stays at 1024 in both runs, so the engine block is the one thing that
        // differs.
        engine.prepare (rate, 1024, 2, 2);
        engine.setPlaybackState (PluginPlaybackState::PLAYBACK_PLAYING_OFFLINE);
        // Set before any audio runs, so that the whole signal falls within the analysis.
        engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZING);
        runStream (engine, engine.getContextHolder(), true, noise, 1024);
        const std::scoped_lock lock (engine.timelineLock);
        return engine.timeline;
    };
    const LoudnessTimeline small = analyse (1024);
    const LoudnessTimeline large = analyse (2048);
    // Stops the test early if hardly anything was recorded, since the loops below would then
    // compare little or nothing.
    ASSERT_GT (large.getBlockCount(), 10);
    int compared = 0;
    for (int t : Loudness::loudnessTypeOrder)
    {
        if (t == 3 || t == 4 || t == 8 || t == 9)
            continue;
        // Large block i ends where small block 2i + 1 ends: for i = 3 that is sample 4 * 2048 =
        // 8192 and 8 * 1024 = 8192. The second condition stops when the small timeline has no such
        // partner.
        for (int i = 0; i < large.getBlockCount() && 2 * i + 1 < small.getBlockCount(); ++i)
            for (int c = 0; c < large.getChannelCount (t); ++c)
            {
                const auto& l = large.getEntries()[(size_t) large.getMeasurementIndex (i, t, c)];
                const auto& s = small.getEntries()[(size_t) small.getMeasurementIndex (2 * i + 1, t, c)];
                for (int m = 0; m < 4; ++m)
                {
                    // Copied into plain floats to compare their bits, which also lets two
                    // identical values that are not finite count as equal.
                    const float lv = l[m], sv = s[m];
                    EXPECT_EQ (std::memcmp (&lv, &sv, sizeof (float)), 0)
                            << "type " << t << " block " << i << " channel " << c << " measurement " << m;
                }
                ++compared;
            }
    }
    // Skipped types and empty loops add nothing here, so a run that compared nothing fails.
    EXPECT_GT (compared, 0);
}

// The double instance levels like the float one and, like it, publishes nothing when asked not to.
TEST (LoudnessPipelineTest, DoubleSamplesFollowTheFloatPath)
{
    TemporaryHome home;
    const double rate = 48000.0;
    const Buffer input = makeSine (2, 48000 * 3, rate, 440.0, 0.05f, 48000, 0.5f);
    // Plays the input through a new engine in one of the two sample types and hands the final
    // counter back through the last argument. The loop has no short last block, so the input
    // length must be a multiple of 480; here it is 300 blocks.
    const auto run = [&] (bool useDouble, bool publish, uint64_t& counter)
    {
        Loudness engine;
        engine.prepare (rate, 480, 2, 2);
        Buffer out (2, input.getNumSamples());
        juce::AudioBuffer<double> block (2, 480);
        Buffer blockFloat (2, 480);
        for (int pos = 0; pos < input.getNumSamples(); pos += 480)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 480; ++i)
                {
                    // Both blocks are filled, but only the one for the chosen type is processed
                    // and read back.
                    block.setSample (c, i, input.getSample (c, pos + i));
                    blockFloat.setSample (c, i, input.getSample (c, pos + i));
                }
            // The buffer type picks the overload of process.
            if (useDouble)
                engine.process (engine.getContextHolder(), publish, 2, 2, block, block, block, pos, false);
            else
                engine.process (engine.getContextHolder(), publish, 2, 2, blockFloat, blockFloat, blockFloat, pos, false);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 480; ++i)
                    out.setSample (c, pos + i, useDouble ? (float) block.getSample (c, i) : blockFloat.getSample (c, i));
        }
        counter = engine.getProcessedSampleCount();
        return out;
    };
    uint64_t floatCounter = 0, doubleCounter = 0, silentCounter = 0;
    const Buffer viaFloat = run (false, true, floatCounter);
    const Buffer viaDouble = run (true, true, doubleCounter);
    // The audio is dropped, as this run is only about the counter staying at zero.
    run (true, false, silentCounter);
    EXPECT_EQ (doubleCounter, floatCounter);
    EXPECT_EQ (silentCounter, 0u);
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (viaFloat.getSample (c, i) - viaDouble.getSample (c, i)));
    // The two paths round at different precision, so they are held to a small difference and not
    // to equal bits.
    EXPECT_LE (largest, 1.0e-4f);
    // Two silent outputs would agree as well, so the level is checked too.
    EXPECT_GT (viaDouble.getMagnitude (0, 0, viaDouble.getNumSamples()), 0.1f);
}

// However the host splits the stream, shorter or longer than the sub-block, the output is the
// same bit for bit: the look-ahead is measured against what the detector still holds.
TEST (LoudnessPipelineTest, HostBlockSplitDoesNotChangeTheOutput)
{
    const double rate = 48000.0;
    const Buffer input = makeSine (2, 48000 * 4, rate, 300.0, 0.02f, 48000 * 2, 0.4f);
    // The engine block stays at 512 and only the host block varies. A new engine for each run
    // keeps the runs from sharing any state.
    const auto run = [&] (int hostBlock)
    {
        TemporaryHome home;
        Loudness engine;
        setBlockSize (engine, 512);
        engine.prepare (rate, hostBlock, 2, 2);
        return runStream (engine, engine.getContextHolder(), true, input, hostBlock);
    };
    const Buffer reference = run (512);
    // Makes sure the gain was at work, as an untouched signal would match for any split.
    EXPECT_FALSE (bitEqual (reference, input));
    // One sample at a time, a size that does not divide 512, and one that holds eight engine
    // blocks. With 4096 the stream also ends in a short block of 3584.
    for (const int hostBlock : { 1, 100, 4096 })
    {
        SCOPED_TRACE (testing::Message() << "host block " << hostBlock);
        EXPECT_TRUE (bitEqual (run (hostBlock), reference));
    }
}

// Buffers of unequal length are processed over the length they share, never past an end.
TEST (LoudnessPipelineTest, UnequalBufferLengthsStayInBounds)
{
    TemporaryHome home;
    Loudness engine;
    engine.prepare (48000.0, 512, 2, 2);
    Buffer in = makeSine (2, 512, 48000.0, 440.0, 0.3f);
    // Against an input of 512 samples these leave a shared length of 10 in the first call below
    // and of 100 in the second.
    Buffer shortOut (2, 100), shortKey (2, 10);
    for (int k = 0; k < 50; ++k)
    {
        engine.process (engine.getContextHolder(), true, 2, 2, in, shortKey, shortOut, -1, false);
        // This call covers the whole of the short output, including samples 10 to 99 that the
        // first call's shared length does not reach.
        engine.process (engine.getContextHolder(), true, 2, 2, in, in, shortOut, -1, false);
    }
    EXPECT_LE (shortOut.getMagnitude (0, 0, 100), 1.0f);
}

// Range learning writes the learned source range through the parameters from inside a block.
TEST (LoudnessPipelineTest, RangeLearningMovesTheSourceRange)
{
    TemporaryHome home;
    Loudness engine;
    engine.setBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE, true);
    engine.setBool (PLUGIN_PARAM_BOOL_LEARN_TARGET, true);
    engine.prepare (48000.0, 512, 2, 2);
    const int type = engine.getLoudnessType();
    // The source range has one pair of parameters for each scale, so the pair that matches the
    // current loudness type has to be watched.
    const bool dbfs = engine.isDbfsLoudnessType (type);
    const int minIndex = dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS;
    const int maxIndex = dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS;
    const float before[2] = { engine.getFloat (minIndex), engine.getFloat (maxIndex) };
    // The level rises fourfold after three seconds, about 12 dB, which gives the learning two
    // distinct levels.
    const Buffer input = makeSine (2, 48000 * 6, 48000.0, 500.0, 0.05f, 48000 * 3, 0.2f);
    runStream (engine, engine.getContextHolder(), true, input, 512);
    // A move at either end is enough, since which end moves depends on where the range stood
    // before.
    EXPECT_TRUE (engine.getFloat (minIndex) != before[0] || engine.getFloat (maxIndex) != before[1]);
}

// Hosts prepare again on every start of playback: with the format unchanged the stream goes
// on as if nothing happened, readings and output alike.
TEST (LoudnessPipelineTest, ASameFormatPrepareContinuesTheStream)
{
    TemporaryHome home;
    const double rate = 48000.0;
    // A whole number of host blocks, so both engines get the same block borders and the second
    // preparation falls exactly between two blocks.
    const int half = 200 * 512;
    // The level drops 1000 samples after the second preparation, so the response to it rests on
    // what the engine heard before that preparation.
    const Buffer signal = makeSine (2, 2 * half, rate, 997.0, 0.3f, half + 1000, 0.02f);
    Buffer firstHalf (2, half), secondHalf (2, half);
    for (int c = 0; c < 2; ++c)
    {
        firstHalf.copyFrom (c, 0, signal, c, 0, half);
        secondHalf.copyFrom (c, 0, signal, c, half, half);
    }

    Loudness whole, interrupted;
    for (auto* engine : { &whole, &interrupted })
        engine->prepare (rate, 512, 2, 2);
    const Buffer wholeOutput = runStream (whole, whole.getContextHolder(), true, signal, 512);
    Buffer interruptedOutput (2, 2 * half);
    const Buffer before = runStream (interrupted, interrupted.getContextHolder(), true, firstHalf, 512);
    interrupted.prepare (rate, 512, 2, 2);
    // The offset carries the position on from the first half, as in the uninterrupted run.
    const Buffer after = runStream (interrupted, interrupted.getContextHolder(), true, secondHalf, 512, half);
    for (int c = 0; c < 2; ++c)
    {
        interruptedOutput.copyFrom (c, 0, before, c, 0, half);
        interruptedOutput.copyFrom (c, half, after, c, 0, half);
    }

    // Any state lost at the second preparation, such as samples still waiting in the delay, would
    // change bits here.
    EXPECT_TRUE (bitEqual (wholeOutput, interruptedOutput));
    for (const int type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_INTEGRATED })
        EXPECT_EQ (interrupted.getOutputMeter()->getMeasurement (0, type, true),
                   whole.getOutputMeter()->getMeasurement (0, type, true)) << type;
}

// One bad sample in the programme: not a number, infinite or absurdly loud. The output stays
// finite (the non-finite sample leaves as silence) and once the sample is long gone the leveler
// rides as it does on the clean programme.
TEST (LoudnessPipelineTest, OneBadSampleNeitherPoisonsNorFreezesTheLeveler)
{
    TemporaryHome home;
    const double rate = 48000.0;
    // The bad sample sits inside a host block, 333 samples into it, and four seconds before the
    // level step. A leveler that froze on it would miss that step and end on a different gain.
    const int length = 48000 * 14, badAt = 48000 * 2 + 77;
    const Buffer clean = makeSine (2, length, rate, 440.0, 0.05f, 48000 * 6, 0.2f);
    // Gives the output together with the gain at the end of the run, each time from a new engine.
    const auto ride = [&] (const Buffer& input) {
        Loudness engine;
        engine.prepare (rate, 512, 2, 2);
        const Buffer output = runStream (engine, engine.getContextHolder(), true, input, 512);
        return std::make_pair (output, engine.getLatestGainDeltaDb());
    };
    const auto [cleanOutput, cleanGain] = ride (clean);
    // The comparisons below need a finite reference.
    ASSERT_TRUE (std::isfinite (cleanGain));

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0e9f })
    {
        SCOPED_TRACE (bad);
        Buffer input (clean);
        input.setSample (0, badAt, bad);
        const auto [output, gain] = ride (input);
        // An assertion and not an expectation, so one poisoned run stops at its first sample
        // instead of reporting up to 1.3 million.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << "channel " << c << " sample " << i;
        EXPECT_NEAR (gain, cleanGain, 0.05) << "the gain rides on as without the sample";
        // Looks at the last second alone, eleven seconds after the bad sample.
        EXPECT_NEAR (output.getMagnitude (0, length - 48000, 48000), cleanOutput.getMagnitude (0, length - 48000, 48000), 0.002);
    }
}

// The values the editor's status lines read: the buffering of the live stream after each block
// and the vibe check's phase, whose sign tells whether the gain is being driven down or up.
TEST (LoudnessPipelineTest, PublishedBufferCountsAndVibeCheckPhaseFollowTheBlocks)
{
    TemporaryHome home;
    Loudness engine;
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, 3);
    engine.prepare (48000.0, 512, 1, 1);
    // Read without the lock, which works here because no other thread is processing.
    const int delay = engine.getContextHolder().getUnlocked().delaySamples;
    // Three blocks bring 1536 samples, so with more than 2048 needed the buffer is still filling
    // throughout the loop below.
    ASSERT_GT (delay, 4 * 512) << "a look-ahead that takes several host blocks to fill";
    Buffer block = makeSine (1, 512, 48000.0, 440.0, 0.3f);
    for (int b = 0; b < 3; ++b)
    {
        // The block is not refilled between rounds: it is the sample counts that matter here, not
        // the audio.
        engine.process (engine.getContextHolder(), true, 1, 1, block, block, block, b * 512, false);
        const auto counts = engine.getBufferCounts();
        EXPECT_EQ (counts.delaySamples, delay);
        EXPECT_EQ (counts.hostSamples, 512);
        EXPECT_EQ (counts.waitingSamples, (b + 1) * 512) << "the main buffer fills while the look-ahead builds up";
    }
    // A length other than 512, so that a wrongly published count would be noticed.
    Buffer quiet (1, 64);
    quiet.clear();
    engine.process (engine.getContextHolder(), false, 1, 1, quiet, quiet, quiet, 3 * 512, false);
    EXPECT_EQ (engine.getBufferCounts().hostSamples, 512) << "a block that publishes nothing leaves them";

    // Vibe check without look-ahead, on instant ballistics: the gain swings between -6 and +6 dB.
    engine.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, true);
    engine.setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 0.0f);
    // Forced, so that the new timing and ballistics apply to a stream that starts afresh.
    engine.reconfigure (1, 1, 48000.0, true);
    EXPECT_EQ (engine.getVibeCheckPhase(), 0.0f) << "no vibe check yet";
    engine.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, true);
    int falling = 0, rising = 0;
    float gain = engine.getGainChangeDb();
    for (int b = 0; b < 400; ++b)
    {
        // Made anew each time because the last call left its output in the block.
        block = makeSine (1, 512, 48000.0, 440.0, 0.3f);
        // Three full blocks and the short one came before, so the position goes on from block 4.
        engine.process (engine.getContextHolder(), true, 1, 1, block, block, block, (b + 4) * 512, false);
        const float next = engine.getGainChangeDb(), phase = engine.getVibeCheckPhase();
        // The starting gain may not be finite, and where the gain hardly moves it has no direction
        // to compare, so such blocks are passed over.
        if (std::isfinite (gain) && std::abs (next - gain) > 0.01f)
        {
            SCOPED_TRACE (testing::Message() << "block " << b << " gain " << gain << " -> " << next << " phase " << phase);
            // A negative phase must go with a falling gain, and a phase of zero or more with a
            // rising one.
            EXPECT_EQ (phase < 0.0f, next < gain);
            ++(phase < 0.0f ? falling : rising);
        }
        gain = next;
    }
    // Both directions must have occurred, or the check in the loop would have tested one sign
    // only, or none.
    EXPECT_GT (falling, 0) << "an attack phase";
    EXPECT_GT (rising, 0) << "a release phase";

    engine.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, false);
    // The phase is read after one more block has run with the check switched off.
    engine.process (engine.getContextHolder(), true, 1, 1, block, block, block, 404 * 512, false);
    EXPECT_EQ (engine.getVibeCheckPhase(), 0.0f);
}

// The block and guard records are sized at preparation for the look-ahead horizon, so the first
// block, on the audio thread, finds them in place instead of replacing them; the file timeline
// holds nothing until a file analysis sizes it. A short and a long look-ahead.
TEST (LoudnessPipelineTest, PreparationSizesTheRecordsTheFirstBlockUses)
{
    TemporaryHome home;
    for (const float budgetMs : { 50.0f, 500.0f })
    {
        Loudness engine;
        engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, budgetMs);
        engine.prepare (48000.0, 512, 2, 2);
        // At least one block, so the records have room even when the look-ahead comes to zero
        // blocks.
        const int horizon = std::max (engine.getLookaheadBlockCount(), 1);
        // The reference and the pointers taken from it stay in use while audio runs, which holds
        // as long as the context itself stays in place.
        LoudnessContext& ctx = engine.getContextHolder().getUnlocked();
        const LoudnessTimeline* records[] = { &ctx.blockRecords, &ctx.guardRecords };
        const LoudnessTimelineEntry* storage[2] {};
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (records[i]->getBlockCount(), horizon) << budgetMs;
            EXPECT_EQ (records[i]->getEntries().capacity(), records[i]->getEntries().size()) << "no reserve beyond the horizon";
            // The address is kept because a replaced record could have the same size and would go
            // unnoticed by the count alone.
            storage[i] = records[i]->getEntries().data();
        }
        EXPECT_EQ (engine.timeline.getEntries().capacity(), 0u);

        // Eight host blocks, sent through the same context whose records were noted above.
        runStream (engine, engine.getContextHolder(), true, makeSine (2, 4096, 48000.0, 1000.0, 0.5f), 512);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (records[i]->getBlockCount(), horizon) << budgetMs;
            EXPECT_EQ (records[i]->getEntries().data(), storage[i]) << "the first blocks keep the prepared records";
        }
    }
}
