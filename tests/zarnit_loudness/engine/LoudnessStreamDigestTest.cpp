/*
 * Regression tests that compare the loudness engine's results bit by bit with recorded hashes.
 * `runCase` sets up a fresh engine, cuts a generated programme into host blocks and has the engine
 * process them in place; `addBlock` feeds the results into a running digest after each block, and
 * `addEnd` adds what has piled up by the end. The hash depends on order, so the sequence and the
 * value types of the `add` calls belong to an expected digest as much as the engine's results do.
 * A second test hashes a whole-file analysis instead, without host blocks.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <mutex>
#include <sstream>

// Whole streams through the engine, every bit of what they leave behind folded into one digest
// per configuration: the output samples, the published values and the readings of every meter
// after each host block, the records of the last sub-block, and at the end the record rings, the
// file timeline and the guard meter's rolling values. The expected digests are those of the
// engine as it measured and levelled when they were recorded: a change of any output sample or
// reading by one bit changes its digest. They hold for this platform's build (x86-64, the
// project's floating-point switches, this C library's maths functions).
namespace
{
    using Buffer = juce::AudioBuffer<float>;

    // FNV-1a, 64 bits, over the bytes of each value.
    class Digest
    {
    public:
        // The width of the type counts: a float adds four bytes and a double eight, so a getter
        // that changes its return type changes the digest even if the value stays equal. T must be
        // trivially copyable and free of padding, whose bytes have no fixed value. Working on
        // bytes also tells -0.0 from 0.0, which a comparison with == would not.
        template <typename T>
        void add (const T& value)
        {
            unsigned char bytes[sizeof (T)];
            std::memcpy (bytes, &value, sizeof (T));
            for (unsigned char b : bytes)
                state = (state ^ b) * 0x100000001b3ull;
        }

        // Padded to 16 digits, the width of the expected strings; a state of 0xab gives fourteen
        // zeros and then "ab".
        std::string hex() const
        {
            std::ostringstream text;
            text << std::hex << std::setw (16) << std::setfill ('0') << state;
            return text.str();
        }

    private:
        uint64_t state = 0xcbf29ce484222325ull;
    };

    // Reproducible noise in [-1, 1) from a 32-bit linear congruential generator.
    class Noise
    {
    public:
        explicit Noise (uint32_t seed) : state (seed) {}
        float next()
        {
            // Unsigned arithmetic wraps modulo 2^32, which makes the sequence the same on each
            // run.
            state = state * 1664525u + 1013904223u;
            // The shift keeps the upper 24 bits, which a float holds exactly. A shifted value of
            // 12582912 gives 1.5 - 1 = 0.5; the largest, 16777215, stays just below 1.
            return (float) (state >> 8) / 8388608.0f - 1.0f;
        }

    private:
        uint32_t state;
    };

    // Quiet, loud and silent passages, a tone on the first channel only, and noise that differs
    // per channel: the leveler rides up and down, the limiter works, edges restart the windows.
    Buffer makeProgramme (int channels, double rate, uint32_t seed)
    {
        // Five seconds at the given rate, so 240000 samples at 48 kHz and 960000 at 192 kHz.
        const int length = (int) (5.0 * rate);
        Buffer b (channels, length);
        for (int c = 0; c < channels; ++c)
        {
            // A generator per channel, with seeds 977 apart: seed 1770 gives channel 1 the seed
            // 2747. A value is drawn for each sample, also during silence, so a changed level
            // leaves the noise after it as it was.
            Noise noise (seed + 977u * (uint32_t) c);
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate;
                float level = t < 1.5 ? 0.03f : t < 3.0 ? 0.6f : t < 3.5 ? 0.0f : 0.1f;
                float x = level * noise.next();
                // With noise at 0.1 and the tone at 0.3, the sum stays within 0.4 in magnitude.
                if (c == 0 && t >= 3.5)
                    x += 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
                b.setSample (c, i, x);
            }
        }
        return b;
    }

    // A timeline the engine shares under a lock must be locked by the caller; nothing is locked
    // here.
    void addTimeline (Digest& digest, const LoudnessTimeline& timeline)
    {
        digest.add (timeline.getBlockCount());
        for (const auto& entry : timeline.getEntries())
            for (float v : entry.values)
                digest.add (v);
    }

    void addMeter (Digest& digest, LoudnessMeter* meter)
    {
        // A missing meter adds no bytes at all, so a meter that appears or disappears changes the
        // digest too.
        if (meter == nullptr)
            return;
        for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
            for (int c = 0; c < meter->getChannelCountForType (t); ++c)
            {
                digest.add (meter->getMeasurement (c, t, false));
                digest.add (meter->getMeasurement (c, t, true));
            }
        digest.add (meter->getLRA());
    }

    // `out` is always float. In the double case it is the rounded copy, and `runCase` has added
    // the double samples just before.
    void addBlock (Digest& digest, Loudness& engine, const Buffer& out, int channels)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                digest.add (out.getSample (c, i));
        digest.add (engine.getGainChangeDb());
        digest.add (engine.getDisplayedLimiterCeiling());
        digest.add (engine.getGainRampRate());
        digest.add (engine.getGainSpread());
        digest.add (engine.getOutputPeakDb());
        digest.add (engine.getOutputPeakHoldDb());
        digest.add (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION));
        const auto ctx = engine.getContextHolder().lock();
        // The order of this list is part of the digest; sorting it differently changes each
        // expected string.
        for (LoudnessMeter* meter : { ctx->mainMeter.get(), ctx->detectorMeter.get(), ctx->outputMeter.get(),
                                      ctx->guardMainMeter.get(), ctx->guardDetectorMeter.get() })
            addMeter (digest, meter);
        addTimeline (digest, ctx->currentRecords);
    }

    void addEnd (Digest& digest, Loudness& engine, int channels)
    {
        const auto ctx = engine.getContextHolder().lock();
        addTimeline (digest, ctx->blockRecords);
        addTimeline (digest, ctx->guardRecords);
        // Both locks are taken in one step, which rules out a deadlock between the two, and are
        // held to the end of the function because the timeline and the rolling records are read
        // below.
        const std::scoped_lock locks (engine.timelineLock, engine.historyLock);
        addTimeline (digest, engine.timeline);
        digest.add (engine.getProcessedSampleCount());
        for (int c = 0; c < channels; ++c)
        {
            const auto& rolling = engine.history.getRollingRecord (c).latest;
            digest.add (rolling.appliedGain);
            digest.add (rolling.baseGain);
            digest.add (rolling.guardedGain);
            digest.add (rolling.percentile);
        }
    }

    struct StreamCase
    {
        const char* name;
        double rate;
        int channels;
        int hostBlock;
        bool useDouble;
        // Either callback may be null and is then skipped. Settings that `prepare` should already
        // find belong here, state changes that need a prepared engine in `start`.
        std::function<void (Loudness&)> setUp; // before prepare
        std::function<void (Loudness&)> start; // after prepare
        const char* expected;
    };

    std::string runCase (const StreamCase& c)
    {
        // Declared before the engine, so it is there when the engine is constructed and goes away
        // only after the engine is destroyed.
        TemporaryHome home;
        Loudness engine;
        if (c.setUp)
            c.setUp (engine);
        engine.prepare (c.rate, c.hostBlock, c.channels, c.channels);
        // Six channels alone do not name a layout, so the 5.1 set is given explicitly, before
        // `start` and the first block.
        if (c.channels == 6)
            engine.setChannelSet (juce::AudioChannelSet::create5point1());
        if (c.start)
            c.start (engine);

        const Buffer input = makeProgramme (c.channels, c.rate, 1770u);
        // The sidechain cases key on a second programme.
        const Buffer key = makeProgramme (c.channels, c.rate, 4242u);
        // Read after `setUp` and `prepare`, and once for the whole stream, so `setUp` is the place
        // to switch the sidechain on.
        const bool sidechain = engine.isSidechainEnabled();
        Digest digest;
        Buffer block (c.channels, c.hostBlock), keyBlock (c.channels, c.hostBlock);
        juce::AudioBuffer<double> blockDouble (c.channels, c.hostBlock), keyDouble (c.channels, c.hostBlock);
        // Only whole host blocks are processed. At 48 kHz with 512 samples that makes 468 blocks,
        // and the last 384 of the 240000 samples are left out; with blocks of 37 it is 6486 blocks
        // and 18 samples.
        for (int pos = 0; pos + c.hostBlock <= input.getNumSamples(); pos += c.hostBlock)
        {
            // Refilled each time, because the engine writes its output over `block`.
            for (int ch = 0; ch < c.channels; ++ch)
            {
                block.copyFrom (ch, 0, input, ch, pos, c.hostBlock);
                keyBlock.copyFrom (ch, 0, key, ch, pos, c.hostBlock);
            }
            if (c.useDouble)
            {
                // Widening float to double is exact, so the engine gets the same input values as
                // in the float case.
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < c.hostBlock; ++i)
                    {
                        blockDouble.setSample (ch, i, block.getSample (ch, i));
                        keyDouble.setSample (ch, i, keyBlock.getSample (ch, i));
                    }
                // `blockDouble` is input and output at once, and also the key when the sidechain
                // is off. `pos` moves on by one host block per call, so the stream positions have
                // no gaps.
                engine.process (engine.getContextHolder(), true, c.channels, c.channels, blockDouble,
                                sidechain ? keyDouble : blockDouble, blockDouble, pos, false);
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < c.hostBlock; ++i)
                        block.setSample (ch, i, (float) blockDouble.getSample (ch, i));
                // The full doubles go in as well, since the rounding to float above would hide a
                // change in their lower bits.
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < c.hostBlock; ++i)
                        digest.add (blockDouble.getSample (ch, i));
            }
            else
            {
                engine.process (engine.getContextHolder(), true, c.channels, c.channels, block,
                                sidechain ? keyBlock : block, block, pos, false);
            }
            addBlock (digest, engine, block, c.channels);
        }
        addEnd (digest, engine, c.channels);
        return digest.hex();
    }

    void setTiming (Loudness& engine, int mode) { engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, mode); }

    // Passed as `start`, so both states are set on an engine that is already prepared.
    void analyse (Loudness& engine)
    {
        engine.setPlaybackState (PluginPlaybackState::PLAYBACK_PLAYING_OFFLINE);
        engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZING);
    }
}

TEST (LoudnessStreamDigestTest, StreamsLeaveTheRecordedBits)
{
    // Each expected string belongs to its whole row: a different rate, block size, channel count
    // or setting gives another stream and needs its own digest. The two default rows differ only
    // in the sample type and still have different digests, as the double row adds its samples
    // twice, as double and as float.
    const StreamCase cases[] = {
        { "defaults", 48000.0, 2, 512, false, nullptr, nullptr, "451ece9d39f44177" },
        { "defaults, double samples", 48000.0, 2, 512, true, nullptr, nullptr, "2dc2c294db686d85" },
        { "per channel, short-term, sample-peak limiter", 44100.0, 2, 512, false,
          [] (Loudness& e) {
              e.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
              setTiming (e, TIMING_MODE_DEEP);
              e.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 2);
          },
          nullptr, "f5ea90d4b061b598" },
        { "RMS on a sidechain", 48000.0, 2, 512, false,
          [] (Loudness& e) {
              setTiming (e, TIMING_MODE_TRADITIONAL);
              e.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 1);
          },
          nullptr, "aedc233d5283389c" },
        { "analysing every type", 48000.0, 2, 512, false, nullptr, analyse, "8dbfa587f6b20365" },
        { "analysing every type per channel at 96 kHz", 96000.0, 2, 1024, false,
          [] (Loudness& e) { e.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false); }, analyse, "aec998a467046bb7" },
        { "192 kHz", 192000.0, 2, 2048, false, nullptr, nullptr, "f472a801b6c6a386" },
        { "5.1 focus", 48000.0, 6, 480, false, [] (Loudness& e) { setTiming (e, TIMING_MODE_FOCUS); }, nullptr, "d0e4a101047c7d66" },
        { "mono, tight", 32000.0, 1, 256, false, [] (Loudness& e) { setTiming (e, TIMING_MODE_TIGHT); }, nullptr, "4494cab1401979b8" },
        { "A-weighting, guards, adaptive tolerance, odd host blocks", 48000.0, 2, 37, false,
          [] (Loudness& e) {
              e.setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 3);
              e.setGuardMode (3);
              e.setToleranceMode (2);
          },
          nullptr, "f6db2ec1ab88477b" },
    };
    // Each case builds its own engine, so no state passes from one to the next. EXPECT lets the
    // remaining cases run after a mismatch, and the failure message shows the digest that was
    // found.
    for (const auto& c : cases)
        EXPECT_EQ (runCase (c), c.expected) << c.name;
}

// A file analysis measures every type of every channel on its workers: its timeline and the
// histograms it filled.
TEST (LoudnessStreamDigestTest, FileAnalysisLeavesTheRecordedBits)
{
    TemporaryHome home;
    Loudness engine;
    // As in the stream cases, the settings are made before `prepare`.
    engine.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
    engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, true);
    engine.setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, true);
    engine.prepare (48000.0, 512, 2, 2);
    // An analysis that reports failure ends the test here, before its leftovers are hashed.
    ASSERT_TRUE (engine.analyzeFile (makeProgramme (2, 48000.0, 99u), nullptr, 3));

    Digest digest;
    // One lock for the timeline and one for the histograms, both held until the last value is
    // added.
    const std::scoped_lock locks (engine.timelineLock, engine.historyLock);
    addTimeline (digest, engine.timeline);
    // The totals are added in the order of `loudnessTypeOrder`, then by channel and measurement,
    // so reordering that array changes the digest even when each total stays the same. The channel
    // count is asked for per type.
    for (int t : Loudness::loudnessTypeOrder)
        for (int c = 0; c < engine.timeline.getChannelCount (t); ++c)
            for (int m = 0; m < MEASUREMENT_TYPE_COUNT; ++m)
                digest.add (engine.history.getLoudnessHistograms().getHistogramTotal (c, t, m));
    EXPECT_EQ (digest.hex(), "4b4d0faa7555b2fd");
}
