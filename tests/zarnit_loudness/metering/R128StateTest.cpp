// R128State on signals whose readings follow from theory, and the edge cases of its contract.

#include "R128StatePtr.h"
#include "support/R128TestSignals.h"
#include "zarnit_loudness/metering/R128State.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using Kind = TestSignalKind;

// Several of these modes overlap. R128_MODE_I and R128_MODE_TRUE_PEAK each create a state on their
// own further down, so both carry bit 0, which creation demands. Switching one mode off must
// therefore clear only the bits it adds to R128_MODE_M, as the gating tests do.
constexpr int allWindows = R128_MODE_M | R128_MODE_S | R128_MODE_I | R128_MODE_LRA;
// What a loudness query answers when no energy is in the window or no block passed the gate.
// Compare it with EXPECT_EQ: two equal infinities compare equal, but their difference is NaN, so
// EXPECT_NEAR cannot confirm them.
constexpr double minusInfinityLufs = -std::numeric_limits<double>::infinity();

// Creation answers refused parameters with null, so tests check the pointer before using it. Block
// length 0 gives a state that sums its windows from the stored audio, while a positive length
// gives one that keeps running window sums; many tests run both, since they reach the same
// readings by different paths.
R128Ptr makeState (unsigned channels, unsigned sampleRate, int mode, int blockLength = 0)
{
    return R128Ptr (R128State::create (channels, sampleRate, mode, blockLength, 0));
}

// Sends the signal in calls of chunk frames, the last one shortened to what is left: 10000 frames
// with the default go out as 4096, 4096 and 1808. Samples are interleaved, so the offset is frames
// times channels, and the state must have the signal's channel count. A failed ASSERT leaves only
// this helper; the calling test goes on with the failure recorded. A chunk of 0 would never end.
void feed (R128State& state, const TestSignal& signal, size_t chunk = 4096, double scale = 1.0)
{
    for (size_t position = 0; position < signal.frames(); position += chunk)
    {
        const size_t frames = std::min (chunk, signal.frames() - position);
        ASSERT_EQ (state.addFramesFloat (signal.samples.data() + position * signal.channels, frames, scale), R128_SUCCESS);
    }
}

// Five doubles and nothing else, so there is no padding and two Readings can be compared with
// memcmp, as the last test does. A member of another type or size could add padding bytes and
// break that.
struct Readings
{
    double momentary = 0.0, shortTerm = 0.0, gated = 0.0, range = 0.0, truePeak = 0.0;
};

// Takes each reading at its standard window length, which -1 asks for. The state needs all the
// modes of allWindows at the time of the call, or the expectations fail. They are EXPECT and not
// ASSERT because a fatal assertion cannot be used in a function that returns a value.
Readings read (R128State& state)
{
    Readings r;
    EXPECT_EQ (state.loudnessWindow (&r.momentary, -1), R128_SUCCESS);
    EXPECT_EQ (state.shortTermLoudnessWindow (&r.shortTerm, -1), R128_SUCCESS);
    EXPECT_EQ (state.gatedLoudness (&r.gated), R128_SUCCESS);
    EXPECT_EQ (state.loudnessRange (&r.range), R128_SUCCESS);
    // Compared with the whole mask, not merely tested for a common bit: R128_MODE_TRUE_PEAK shares
    // bit 0 with the plain momentary mode, for which maxTruePeak answers with an error. Without
    // the mode truePeak stays 0.0, so comparing two Readings still works.
    if ((state.mode & R128_MODE_TRUE_PEAK) == R128_MODE_TRUE_PEAK)
    {
        EXPECT_EQ (state.maxTruePeak (&r.truePeak), R128_SUCCESS);
    }
    return r;
}

// Each limit is tried on both sides: 64 channels against 65, 16 Hz against 15, 2822400 Hz against
// one more. The last two rows vary only the mode, and both are refused because bit 0 is not set.
TEST (R128State, CreationLimits)
{
    struct Case
    {
        unsigned channels, sampleRate;
        int mode;
        bool created;
    };
    const Case cases[] = {
        { 0, 48000, R128_MODE_M, false },
        { 65, 48000, R128_MODE_M, false },
        { 64, 48000, R128_MODE_M, true },
        { 1, 15, R128_MODE_M, false },
        { 1, 16, allWindows, true },
        { 1, 2822401, R128_MODE_M, false },
        { 1, 2822400, R128_MODE_S, true },
        { 2, 48000, R128_MODE_HISTOGRAM, false }, // lacks bit 0
        { 2, 48000, 0x02, false },
    };

    for (const auto& c : cases)
    {
        auto state = makeState (c.channels, c.sampleRate, c.mode);
        EXPECT_EQ (state != nullptr, c.created) << c.channels << " channels, " << c.sampleRate << " Hz, mode " << c.mode;
    }

    // The top rate keeps 3 s: a 3 s window fits, one frame more does not.
    auto top = makeState (1, 2822400, R128_MODE_S);
    ASSERT_TRUE (top);
    double value = 0.0;
    // Windows are given in frames, here 3 × 2822400 = 8467200. Nothing has been fed yet and the
    // query still succeeds: the limit is how much audio the state can keep, not how much it has
    // received.
    EXPECT_EQ (top->loudnessWindow (&value, 3 * 2822400), R128_SUCCESS);
    EXPECT_EQ (top->loudnessWindow (&value, 3 * 2822400 + 1), R128_ERROR_INVALID_MODE);
}

// Uses a raw pointer instead of R128Ptr because destroy takes the address of the pointer and sets
// it to null. The second destroy then sees a null pointer and must do nothing. The tag given to
// create is only expected to come back unchanged.
TEST (R128State, DestroyClearsThePointer)
{
    R128State* state = R128State::create (2, 48000, R128_MODE_M, 0, 7);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->tag, 7);
    R128State::destroy (&state);
    EXPECT_EQ (state, nullptr);
    R128State::destroy (&state);
}

// Sines whose loudness follows from the K-weighting's gain (about +0.69 dB at 1 kHz, which the
// -0.691 offset cancels) and the channel weights.
TEST (R128State, SineLoudnessFromTheory)
{
    struct Case
    {
        const char* what;
        unsigned channels;
        // -2 is this table's own marker and not a channel type: it keeps the default map and makes
        // the test silence the right channel. Neither negative value may reach setChannel, hence
        // the >= 0 check below.
        int channelType; // for every channel; -1 keeps the default map
        double peakDb;
        double expectedLufs;
    };
    // A sine's mean power lies 3.01 dB below its peak. Two equal channels add 3.01 dB, so -23 dBFS
    // reads -23; a single channel at 0 dBFS reads -3.01. Dual mono counts its one channel twice
    // and gets back to 0. At -10 dBFS one channel reads -13.01, and a weight of 1.41 raises that
    // by 1.49 dB to about -11.52.
    const Case cases[] = {
        { "stereo -23 dBFS reads -23 LUFS", 2, -1, -23.0, -23.0 },
        { "full scale on one stereo channel reads -3 LUFS", 2, -2, 0.0, -3.01 },
        { "dual mono full scale reads 0 LUFS", 1, R128ChannelType::EBUR128_DUAL_MONO, 0.0, 0.0 },
        { "mono as left reads 3 dB below dual mono", 1, -1, 0.0, -3.01 },
        { "surround type weighs 1.41", 1, R128ChannelType::Mp110, -10.0, -13.01 + 10.0 * std::log10 (1.41) },
        { "rear type weighs 1.0", 1, R128ChannelType::Mp135, -10.0, -13.01 },
    };

    for (const unsigned rate : { 44100u, 48000u, 96000u })
        for (const int blockLength : { 0, 1024 })
            for (const auto& c : cases)
            {
                SCOPED_TRACE (testing::Message() << c.what << " at " << rate << " Hz, block length " << blockLength);
                auto state = makeState (c.channels, rate, allWindows | R128_MODE_HISTOGRAM, blockLength);
                ASSERT_TRUE (state);

                // Five seconds of steady tone fill the 3 s window completely, so the momentary,
                // short-term and gated readings must all show the same number. The 0.1 tolerance
                // leaves room for the histogram's bins of 0.1 LU.
                auto signal = renderTestSignal (c.channels, rate, { { 5.0, Kind::sine, c.peakDb, 1000.0 } });

                if (c.channelType == -2)
                {
                    // Samples are interleaved, so the odd indices are the right channel.
                    for (size_t i = 1; i < signal.samples.size(); i += 2)
                        signal.samples[i] = 0.0f; // right channel silent
                }
                else if (c.channelType >= 0)
                {
                    ASSERT_EQ (state->setChannel (0, c.channelType), R128_SUCCESS);
                }

                feed (*state, signal);
                const auto r = read (*state);
                EXPECT_NEAR (r.momentary, c.expectedLufs, 0.1);
                EXPECT_NEAR (r.shortTerm, c.expectedLufs, 0.1);
                EXPECT_NEAR (r.gated, c.expectedLufs, 0.1);
            }
}

// The range test signals of EBU Tech 3342 (1 kHz sine segments of 20 s, both channels equal).
TEST (R128State, RangeOfTech3342Signals)
{
    struct Case
    {
        std::vector<double> levels;
        double expectedRange;
    };
    // The range spans the levels that survive a relative gate 20 LU below the mean. In the last
    // row the mean power is near -26.7, so the gate sits near -46.7 and drops the two -50
    // segments; -35 to -20 remains, which is 15. For -40 and -20 the mean is about -23 and the
    // gate about -43, so both levels count and the range is 20.
    const Case cases[] = {
        { { -20, -30 }, 10 },
        { { -20, -15 }, 5 },
        { { -40, -20 }, 20 },
        { { -50, -35, -20, -35, -50 }, 15 },
    };

    for (const bool histogram : { true, false })
        for (const auto& c : cases)
        {
            std::vector<TestSignalSegment> segments;
            for (double level : c.levels)
                segments.push_back ({ 20.0, Kind::sine, level, 1000.0 });

            // The block length equals feed's default chunk, so each call but the last hands over
            // exactly one block. Both ways of storing block loudness, with and without the
            // histogram, must land within 1 LU of the expected range.
            auto state = makeState (2, 48000, allWindows | (histogram ? R128_MODE_HISTOGRAM : 0), 4096);
            ASSERT_TRUE (state);
            feed (*state, renderTestSignal (2, 48000, segments));

            double range = 0.0;
            ASSERT_EQ (state->loudnessRange (&range), R128_SUCCESS);
            EXPECT_NEAR (range, c.expectedRange, 1.0) << c.levels.size() << " segments from " << c.levels[0] << " dB, histogram " << histogram;
        }
}

TEST (R128State, GatingBlocksEvery100msFrom400ms)
{
    // 4410 frames are 100 ms at 44100 Hz, so the first 400 ms block is complete at frame 17640.
    // The test stops one frame short at 17639, expects no block, then adds the single missing
    // frame and expects one.
    const unsigned rate = 44100, step = 4410;
    auto state = makeState (2, rate, R128_MODE_I);
    ASSERT_TRUE (state);
    // The tone must be loud enough to pass the absolute gate: gatedBlockCount stays 0 for silence,
    // so it counts blocks that passed and not the time elapsed.
    const auto tone = renderTestSignal (2, rate, { { 2.0, Kind::sine, -20.0, 1000.0 } });
    const float* samples = tone.samples.data();

    ASSERT_EQ (state->addFramesFloat (samples, 4 * step - 1, 1.0), R128_SUCCESS);
    EXPECT_EQ (state->gatedBlockCount(), 0u);
    ASSERT_EQ (state->addFramesFloat (samples + (4 * step - 1) * 2, 1, 1.0), R128_SUCCESS);
    EXPECT_EQ (state->gatedBlockCount(), 1u);

    for (unsigned block = 2; block <= 6; ++block)
    {
        // Block n ends at frame (3 + n) × step, so its newest 100 ms start at (2 + n) × step:
        // block 2 takes frames 17640 to 22049. The factor 2 after step turns frames into
        // interleaved stereo samples. Block 6 ends at frame 39690, well inside the 88200 frames of
        // tone.
        ASSERT_EQ (state->addFramesFloat (samples + (size_t) (2 + block) * step * 2, step, 1.0), R128_SUCCESS);
        EXPECT_EQ (state->gatedBlockCount(), block);
    }
}

// Exact comparisons are right here: zeros pass through filter, sums and interpolator as zeros, so
// even running sums have no rounding to leave behind. With no block past the gate the loudness is
// minus infinity, while the range falls back to 0.
TEST (R128State, SilenceNeverPassesTheGate)
{
    for (const int store : { 0, (int) R128_MODE_HISTOGRAM })
        for (const int blockLength : { 0, 512 })
        {
            auto state = makeState (2, 48000, allWindows | R128_MODE_TRUE_PEAK | store, blockLength);
            ASSERT_TRUE (state);
            feed (*state, renderTestSignal (2, 48000, { { 5.0, Kind::silence } }), 512);

            const auto r = read (*state);
            EXPECT_EQ (r.gated, minusInfinityLufs);
            EXPECT_EQ (r.range, 0.0);
            EXPECT_EQ (r.momentary, minusInfinityLufs);
            EXPECT_EQ (r.truePeak, 0.0);
            EXPECT_EQ (state->gatedBlockCount(), 0u);
        }
}

// The noise at -10 dB is far above the gate, so a single channel still being counted would make
// the readings finite. That is why all three channels are marked unused, and why the result must
// be exactly minus infinity and not just low.
TEST (R128State, UnusedChannelsContributeNothing)
{
    auto state = makeState (3, 48000, allWindows, 512);
    ASSERT_TRUE (state);
    for (unsigned ch = 0; ch < 3; ++ch)
        ASSERT_EQ (state->setChannel (ch, R128ChannelType::unused), R128_SUCCESS);

    feed (*state, renderTestSignal (3, 48000, { { 4.0, Kind::noise, -10.0 } }));
    const auto r = read (*state);
    EXPECT_EQ (r.momentary, minusInfinityLufs);
    EXPECT_EQ (r.shortTerm, minusInfinityLufs);
    EXPECT_EQ (r.gated, minusInfinityLufs);
}

TEST (R128State, SetChannelChecksIndexAndDualMono)
{
    auto stereo = makeState (2, 48000, R128_MODE_M);
    auto mono = makeState (1, 48000, R128_MODE_M);
    ASSERT_TRUE (stereo && mono);

    EXPECT_EQ (stereo->setChannel (2, R128ChannelType::Mp030), R128_ERROR_INVALID_CHANNEL_INDEX);
    EXPECT_EQ (stereo->setChannel (1, R128ChannelType::Mp000), R128_SUCCESS);
    EXPECT_EQ (stereo->channelMap()[1], R128ChannelType::Mp000);

    // Dual mono on a stereo state fails with the same code as a bad index, but also prints a
    // message. The capture has to start before the call, and GetCapturedStderr ends it; the text
    // is compared in full, including its newline.
    testing::internal::CaptureStderr();
    EXPECT_EQ (stereo->setChannel (0, R128ChannelType::EBUR128_DUAL_MONO), R128_ERROR_INVALID_CHANNEL_INDEX);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "EBUR128_DUAL_MONO only works with mono files!\n");
    // The refused call must leave the map alone: channel 0 still has its default position.
    EXPECT_EQ (stereo->channelMap()[0], R128ChannelType::Mp030);

    EXPECT_EQ (mono->setChannel (0, R128ChannelType::EBUR128_DUAL_MONO), R128_SUCCESS);
    EXPECT_EQ (mono->channelMap()[0], R128ChannelType::EBUR128_DUAL_MONO);
}

TEST (R128State, DefaultChannelMaps)
{
    struct Case
    {
        unsigned channels;
        std::vector<int> map;
    };
    using T = R128ChannelType;
    // The expected map depends on the channel count, not on the channel index alone: index 2 is
    // Mp110 with four channels but Mp000 with five. With eight channels, indices 3, 6 and 7 are
    // unused and so add nothing to the loudness unless setChannel assigns them.
    const Case cases[] = {
        { 1, { T::Mp030 } },
        { 2, { T::Mp030, T::Mm030 } },
        { 4, { T::Mp030, T::Mm030, T::Mp110, T::Mm110 } },
        { 5, { T::Mp030, T::Mm030, T::Mp000, T::Mp110, T::Mm110 } },
        { 8, { T::Mp030, T::Mm030, T::Mp000, T::unused, T::Mp110, T::Mm110, T::unused, T::unused } },
    };

    for (const auto& c : cases)
    {
        auto state = makeState (c.channels, 48000, R128_MODE_M);
        ASSERT_TRUE (state);
        EXPECT_EQ (std::vector<int> (state->channelMap(), state->channelMap() + c.channels), c.map) << c.channels << " channels";
    }
}

TEST (R128State, QueriesWithoutTheirModeOrBeyondTheKeptAudio)
{
    // With only the momentary mode at 48 kHz the state keeps 400 ms, which is 19200 frames. A
    // request for 19201 is therefore refused by all three window queries, while 19200 and the
    // shorter 4800 succeed.
    auto momentaryOnly = makeState (2, 48000, R128_MODE_M, 512);
    ASSERT_TRUE (momentaryOnly);
    feed (*momentaryOnly, renderTestSignal (2, 48000, { { 1.0, Kind::noise, -10.0 } }));

    // A value no query here would produce. One variable is handed to every failing query and
    // checked once at the end, so a single one that writes its result before refusing is noticed.
    double value = 12.5;
    EXPECT_EQ (momentaryOnly->gatedLoudness (&value), R128_ERROR_INVALID_MODE);
    EXPECT_EQ (momentaryOnly->loudnessRange (&value), R128_ERROR_INVALID_MODE);
    EXPECT_EQ (momentaryOnly->maxTruePeak (&value), R128_ERROR_INVALID_MODE);
    EXPECT_EQ (momentaryOnly->shortTermLoudnessWindow (&value, -1), R128_ERROR_INVALID_MODE);
    EXPECT_EQ (momentaryOnly->loudnessWindow (&value, 19201), R128_ERROR_INVALID_MODE);
    EXPECT_EQ (momentaryOnly->loudnessSinceRestart (19201, &value), R128_ERROR_INVALID_MODE);
    EXPECT_EQ (momentaryOnly->loudnessLastFrames (19201, &value), R128_ERROR_INVALID_MODE);
    // -1 is the only negative length with a meaning for loudnessWindow; zero and other negative
    // lengths are errors and not requests for the standard window.
    for (const int frames : { 0, -2 })
    {
        EXPECT_EQ (momentaryOnly->loudnessWindow (&value, frames), R128_ERROR_INVALID_MODE);
        EXPECT_EQ (momentaryOnly->loudnessLastFrames (frames, &value), R128_ERROR_INVALID_MODE);
    }
    EXPECT_EQ (value, 12.5) << "failed queries leave the result alone";

    EXPECT_EQ (momentaryOnly->loudnessWindow (&value, 19200), R128_SUCCESS);
    EXPECT_EQ (momentaryOnly->loudnessWindow (&value, 4800), R128_SUCCESS);

    EXPECT_EQ (momentaryOnly->addFramesFloat (nullptr, 10, 1.0), R128_ERROR_INVALID_MODE);
    const float frame[2] = { 0.5f, 0.5f };
    // Samples are divided by the scale, so 0 or NaN would put infinities or NaN into the filter
    // memory and the stored audio. Such a call has to be refused before it touches either.
    EXPECT_EQ (momentaryOnly->addFramesFloat (frame, 1, 0.0), R128_ERROR_INVALID_MODE);
    EXPECT_EQ (momentaryOnly->addFramesFloat (frame, 1, std::numeric_limits<double>::quiet_NaN()), R128_ERROR_INVALID_MODE);
}

// Readings from the running window sums equal those summed from the stored audio, for full
// windows and for windows growing again after a restart.
TEST (R128State, WindowSumsMatchTheStoredAudio)
{
    const unsigned rate = 48000;
    const int momentary = 19200, shortTerm = 144000;
    const auto signal = renderTestSignal (2, rate, { { 2.0, Kind::noise, -20.0 }, { 2.0, Kind::sine, -12.0, 250.0 }, { 2.0, Kind::noise, -30.0 } });

    for (const int blockLength : { 480, 1024 })
    {
        auto sums = makeState (2, rate, allWindows, blockLength);
        ASSERT_TRUE (sums);
        size_t fed = 0;
        int sinceRestart = 0;

        // Only whole blocks are fed. At 480 frames the signal gives 600 blocks; at 1024 it gives
        // 281 and the last 256 frames are left out. The restart at block 400 thus happens only
        // with the shorter length, after the short-term window has filled up again from the
        // restart at block 40.
        for (size_t block = 0; (block + 1) * (size_t) blockLength <= signal.frames(); ++block)
        {
            ASSERT_EQ (sums->addFramesFloat (signal.samples.data() + fed * 2, (size_t) blockLength, 1.0), R128_SUCCESS);
            fed += (size_t) blockLength;
            sinceRestart += blockLength;

            if (block == 40 || block == 400)
            {
                sums->restartWindowSums();
                // Not 0: the restart comes after the block was added, and the restarted sums still
                // cover that newest block. Both growing windows therefore begin again at one block
                // length.
                sinceRestart = blockLength;
            }

            SCOPED_TRACE (testing::Message() << "block length " << blockLength << ", block " << block);
            double fromSums = 0.0, fromRing = 0.0;

            // Until enough frames have gone by since the restart, the standard window is not yet
            // full and the growing one is read instead. With blocks of 480 the momentary window is
            // first full at block 39, as 40 × 480 = 19200. With 1024 it spans 18.75 blocks, so its
            // start falls inside a block.
            const int momentaryCode = sinceRestart >= momentary ? sums->loudnessWindow (&fromSums, -1)
                                                                : sums->loudnessSinceRestart (sinceRestart, &fromSums);
            ASSERT_EQ (momentaryCode, R128_SUCCESS);

            // loudnessLastFrames adds up the stored audio afresh, which makes it the reference for
            // the running sums. The length is capped at the window so that both sides cover the
            // same frames.
            ASSERT_EQ (sums->loudnessLastFrames (std::min (sinceRestart, momentary), &fromRing), R128_SUCCESS);
            EXPECT_NEAR (fromSums, fromRing, 1e-6) << "momentary";

            const int shortTermCode = sinceRestart >= shortTerm ? sums->shortTermLoudnessWindow (&fromSums, -1)
                                                                : sums->shortTermLoudnessSinceRestart (sinceRestart, &fromSums);
            ASSERT_EQ (shortTermCode, R128_SUCCESS);

            ASSERT_EQ (sums->loudnessLastFrames (std::min (sinceRestart, shortTerm), &fromRing), R128_SUCCESS);
            EXPECT_NEAR (fromSums, fromRing, 1e-6) << "short-term";
        }

        // A shorter window resizes the momentary sum and keeps its newest values.
        double fromSums = 0.0, fromRing = 0.0;
        ASSERT_EQ (sums->loudnessWindow (&fromSums, 4800), R128_SUCCESS);
        ASSERT_EQ (sums->loudnessLastFrames (4800, &fromRing), R128_SUCCESS);
        EXPECT_NEAR (fromSums, fromRing, 1e-6) << "100 ms window";
    }
}

// Gating switched on late: the gating sum missed what went by and picks up from the kept audio,
// so its blocks are those of a state started in time for the first block after the switch.
TEST (R128State, GatingSwitchedOnLateMeasuresTheKeptAudio)
{
    const unsigned rate = 48000;
    const size_t chunk = 480, switchAt = 2 * rate, momentary = 19200;
    const auto signal = renderTestSignal (2, rate, { { 2.5, Kind::noise, -20.0 }, { 2.0, Kind::noise, -35.0 }, { 2.0, Kind::sine, -15.0, 500.0 } });
    // Removes just the bits that R128_MODE_I adds to the momentary mode. Clearing all of
    // R128_MODE_I would also take away bit 0, without which no state can be created.
    const int withoutGating = allWindows & ~(R128_MODE_I & ~R128_MODE_M);
    auto late = makeState (2, rate, withoutGating, (int) chunk), fresh = makeState (2, rate, allWindows, (int) chunk);
    ASSERT_TRUE (late && fresh);
    for (size_t position = 0; position < signal.frames(); position += chunk)
    {
        if (position == switchAt)
            late->mode = allWindows;
        const float* frames = signal.samples.data() + position * 2;
        ASSERT_EQ (late->addFramesFloat (frames, chunk, 1.0), R128_SUCCESS);
        // The fresh state starts at 96000 + 4800 - 19200 = frame 81600, so its first 400 ms block
        // ends at frame 100800, exactly 100 ms after the switch. That is also the end of the first
        // block the late state gates. 81600 is a multiple of the 480-frame chunk, so both states
        // receive the same calls from there on.
        if (position >= switchAt + rate / 10 - momentary)
            ASSERT_EQ (fresh->addFramesFloat (frames, chunk, 1.0), R128_SUCCESS);
    }
    double lateLoudness = 0.0, freshLoudness = 0.0;
    ASSERT_EQ (late->gatedLoudness (&lateLoudness), R128_SUCCESS);
    ASSERT_EQ (fresh->gatedLoudness (&freshLoudness), R128_SUCCESS);
    // Guards the comparison below: if no block had passed the gate in either state, the test would
    // have nothing to compare.
    ASSERT_TRUE (std::isfinite (freshLoudness));
    EXPECT_NEAR (lateLoudness, freshLoudness, 1e-5) << "running sums round differently, nothing more";
}

// One absurd sample in the programme: once it has left the windows the sums read what a state
// that never saw it reads, instead of keeping its rounding residue forever.
TEST (R128State, WindowSumsForgetAHugeSampleOnceItLeft)
{
    const unsigned rate = 48000;
    const size_t chunk = 480;
    // Squared, 1e8 is about 1e16, where neighbouring doubles are 2 apart. The noise energies, far
    // below 1, vanish when added to such a sum, and subtracting the sample later cannot bring them
    // back. 3e38 is close to the largest float, yet its square of 9e76 still fits a double.
    for (const float huge : { 1.0e8f, 1.0e9f, 3.0e38f })
    {
        SCOPED_TRACE (huge);
        auto signal = renderTestSignal (2, rate, { { 2.0, Kind::noise, -30.0 }, { 3.0, Kind::noise, -40.0 }, { 1.0, Kind::silence } });
        // The copy has to be taken before the sample is overwritten, so that the two inputs differ
        // in that one value only.
        const auto clean = signal;
        signal.samples[2 * rate + 100] = huge;
        auto hit = makeState (2, rate, allWindows, (int) chunk), reference = makeState (2, rate, allWindows, (int) chunk);
        ASSERT_TRUE (hit && reference);
        for (size_t position = 0; position < signal.frames(); position += chunk)
        {
            ASSERT_EQ (hit->addFramesFloat (signal.samples.data() + position * 2, chunk, 1.0), R128_SUCCESS);
            ASSERT_EQ (reference->addFramesFloat (clean.samples.data() + position * 2, chunk, 1.0), R128_SUCCESS);
            // 3 s after the sample both windows hold the same audio.
            if (position < 2 * rate + 100 + 3 * rate + chunk)
                continue;
            double a = 0.0, b = 0.0;
            ASSERT_EQ (hit->loudnessWindow (&a, -1), R128_SUCCESS);
            ASSERT_EQ (reference->loudnessWindow (&b, -1), R128_SUCCESS);
            ASSERT_NEAR (a, b, 1e-6) << "momentary at " << position;
            ASSERT_EQ (hit->shortTermLoudnessWindow (&a, -1), R128_SUCCESS);
            ASSERT_EQ (reference->shortTermLoudnessWindow (&b, -1), R128_SUCCESS);
            // A reference of minus infinity cannot go through ASSERT_NEAR, as the difference would
            // be infinite or NaN. In that case the other state may keep a trace of rounding,
            // provided it reads below -200.
            if (std::isfinite (b))
                ASSERT_NEAR (a, b, 1e-6) << "short-term at " << position;
            else
                ASSERT_LT (a, -200.0) << "short-term at " << position;
        }
    }
}

TEST (R128State, ResetEqualsAFreshState)
{
    const auto first = renderTestSignal (2, 48000, { { 4.5, Kind::noise, -8.0 } }, 11);
    // Starts with a second of silence after the loud first signal, so anything that survived the
    // reset would stand out at once.
    const auto second = renderTestSignal (2, 48000, { { 1.0, Kind::silence }, { 3.7, Kind::noise, -25.0 } }, 12);

    for (const int store : { 0, (int) R128_MODE_HISTOGRAM })
        for (const int blockLength : { 0, 1024 })
        {
            const int mode = allWindows | R128_MODE_TRUE_PEAK | store;
            auto used = makeState (2, 48000, mode, blockLength);
            auto fresh = makeState (2, 48000, mode, blockLength);
            ASSERT_TRUE (used && fresh);

            // From here to the reset the state is changed in every way the reset has to undo:
            // channel map, weighting, bypass, mode, stored audio, filter memory, peaks and the
            // length of the momentary sum. A new setting that reset must restore belongs here and
            // in the expectations below.
            used->setChannel (1, R128ChannelType::Mp110);
            used->weighting = 3;
            used->bypassWeighting = 1;
            used->mode = R128_MODE_M;
            feed (*used, first, 1000);
            double value = 0.0;
            used->loudnessWindow (&value, 1000); // resizes the momentary sum
            used->reset();

            // The mode given at creation comes back, not the one last assigned to the field.
            EXPECT_EQ (used->mode, mode);
            EXPECT_EQ (used->weighting, 0);
            EXPECT_EQ (used->bypassWeighting, 0);
            EXPECT_EQ (used->channelMap()[1], R128ChannelType::Mm030);
            EXPECT_EQ (used->gatedBlockCount(), 0u);

            // Compared while the ring still holds audio from before the reset, and after.
            for (size_t position = 0; position < second.frames(); position += 7770)
            {
                // 7770 is no multiple of 1024 (7 blocks and 602 frames), so calls end inside a
                // block and the two states are also compared while a block is only partly filled.
                const size_t frames = std::min<size_t> (7770, second.frames() - position);
                const float* input = second.samples.data() + position * 2;
                ASSERT_EQ (used->addFramesFloat (input, frames, 1.0), R128_SUCCESS);
                ASSERT_EQ (fresh->addFramesFloat (input, frames, 1.0), R128_SUCCESS);

                SCOPED_TRACE (testing::Message() << "store " << store << ", block length " << blockLength << ", frame " << position);
                const auto a = read (*used), b = read (*fresh);
                EXPECT_EQ (a.momentary, b.momentary);
                EXPECT_EQ (a.shortTerm, b.shortTerm);
                EXPECT_EQ (a.gated, b.gated);
                EXPECT_EQ (a.range, b.range);
                EXPECT_EQ (a.truePeak, b.truePeak);
                EXPECT_EQ (used->gatedBlockCount(), fresh->gatedBlockCount());
            }
        }
}

TEST (R128State, ScaleDividesEverySample)
{
    const auto signal = renderTestSignal (2, 48000, { { 4.0, Kind::noise, -6.0 } });

    for (const int blockLength : { 0, 512 })
    {
        const int mode = allWindows | R128_MODE_TRUE_PEAK | R128_MODE_HISTOGRAM;
        auto unit = makeState (2, 48000, mode, blockLength);
        auto halved = makeState (2, 48000, mode, blockLength);
        ASSERT_TRUE (unit && halved);
        feed (*unit, signal, 4800, 1.0);
        feed (*halved, signal, 4800, 2.0);

        const auto a = read (*unit), b = read (*halved);
        // A scale of 2 halves every sample, about 6.02 dB less. The windows follow this almost
        // exactly. Halving is exact in binary floating point, so the sample peaks are compared for
        // equality, while the interpolated true peak is allowed a few units in the last place.
        const double drop = 20.0 * std::log10 (2.0);
        EXPECT_NEAR (a.momentary - b.momentary, drop, 1e-9);
        EXPECT_NEAR (a.shortTerm - b.shortTerm, drop, 1e-9);
        EXPECT_NEAR (a.gated - b.gated, drop, 0.1); // histogram bins of 0.1 LU
        EXPECT_DOUBLE_EQ (b.truePeak, a.truePeak / 2.0);
        EXPECT_EQ (halved->prevSamplePeak()[0], unit->prevSamplePeak()[0] / 2.0);
    }
}

// The true peak of scaled input is that of the input divided beforehand, call by call, for calls
// longer than the state's runs and of every remainder (the interpolator reads the scaled samples).
TEST (R128State, ScaledTruePeakEqualsThatOfDividedInput)
{
    // Dividing by 3 rarely gives an exact float, so rounding matters here, which a scale of 2
    // would hide. The test divides in double and then rounds to float; the state must arrive at
    // the same values, or the exact comparison of the peaks fails.
    constexpr double scale = 3.0;
    for (const unsigned rate : { 48000u, 96000u })
    {
        SCOPED_TRACE (rate);
        const auto signal = renderTestSignal (2, rate, { { 1.0, Kind::noise, -3.0 } });
        std::vector<float> divided (signal.samples.size());
        for (size_t i = 0; i < divided.size(); ++i)
            divided[i] = (float) ((double) signal.samples[i] / scale);

        const int mode = R128_MODE_M | R128_MODE_TRUE_PEAK | R128_MODE_HISTOGRAM;
        auto scaled = makeState (2, rate, mode);
        auto plain = makeState (2, rate, mode);
        ASSERT_TRUE (scaled && plain);
        size_t position = 0;
        for (const size_t frames : { (size_t) rate / 4, (size_t) 257, (size_t) 256, (size_t) 1, (size_t) 9000 })
        {
            const size_t offset = position * 2;
            ASSERT_EQ (scaled->addFramesFloat (signal.samples.data() + offset, frames, scale), R128_SUCCESS);
            ASSERT_EQ (plain->addFramesFloat (divided.data() + offset, frames, 1.0), R128_SUCCESS);
            position += frames;
            for (unsigned c = 0; c < 2; ++c)
                EXPECT_EQ (scaled->prevTruePeak()[c], plain->prevTruePeak()[c]) << frames << " frames, channel " << c;
        }
    }
}

// A sine at a quarter of the rate sampled at ±45° peaks between its samples.
TEST (R128State, TruePeakAndTheRatesWithoutInterpolator)
{
    struct Case
    {
        unsigned rate;
        double expectedPeak;
    };
    const Case cases[] = {
        { 48000, 1.0 },
        { 96000, 1.0 },
        { 192000, std::sqrt (0.5) }, // no interpolator: the sample peak
        { 384000, std::sqrt (0.5) },
    };

    for (const auto& c : cases)
    {
        auto state = makeState (2, c.rate, R128_MODE_TRUE_PEAK);
        ASSERT_TRUE (state);
        // A quarter of the rate gives four samples per period, and the phase of 45° puts them at
        // 45°, 135°, 225° and 315°. Each has magnitude sqrt(0.5), about 0.707, while the wave
        // itself reaches 1.0 halfway between two of them. Only interpolation can find that peak.
        const auto signal = renderTestSignal (2, c.rate, { { 0.5, Kind::sine, 0.0, c.rate / 4.0, M_PI / 4.0 } });
        ASSERT_EQ (state->addFramesFloat (signal.samples.data(), signal.frames(), 1.0), R128_SUCCESS);

        double peak = 0.0;
        ASSERT_EQ (state->maxTruePeak (&peak), R128_SUCCESS);
        // The 49-tap interpolator's passband ripple lets it overshoot by about 1 % here.
        EXPECT_NEAR (peak, c.expectedPeak, 0.02) << c.rate << " Hz";
        EXPECT_NEAR (state->prevSamplePeak()[0], std::sqrt (0.5), 1e-6);
    }
}

// At the lowest rates 400 ms rounds to more frames than 0.4 × rate; the stored audio must still
// hold a whole window.
TEST (R128State, LowestRateKeepsWholeWindows)
{
    for (const int blockLength : { 0, 4 })
    {
        auto state = makeState (1, 16, allWindows, blockLength);
        ASSERT_TRUE (state);
        // The K-weighting cuts low frequencies and would remove a constant signal, so it is
        // bypassed. What remains is 0.5² = 0.25, or -6.02 dB, and with the -0.691 offset every
        // window must read about -6.71.
        state->bypassWeighting = 1;
        const std::vector<float> constant (200, 0.5f);
        ASSERT_EQ (state->addFramesFloat (constant.data(), constant.size(), 1.0), R128_SUCCESS);

        const double expected = 10.0 * std::log10 (0.25) - 0.691;
        double value = 0.0;
        ASSERT_EQ (state->loudnessWindow (&value, -1), R128_SUCCESS);
        EXPECT_NEAR (value, expected, 1e-9);
        ASSERT_EQ (state->shortTermLoudnessWindow (&value, -1), R128_SUCCESS);
        EXPECT_NEAR (value, expected, 1e-9);
        ASSERT_EQ (state->gatedLoudness (&value), R128_SUCCESS);
        EXPECT_NEAR (value, expected, 1e-9);
        // At 16 Hz 100 ms is 1.6 frames, rounded to 2, and 400 ms is four such steps, 8 frames
        // instead of 6.4. Of 200 frames the first 8 complete one block and each further 2 another:
        // 192 / 2 + 1 = 97.
        EXPECT_EQ (state->gatedBlockCount(), (200u - 8u) / 2u + 1u);
    }
}

// The running sums add and subtract for ever and never re-sum. After a long loud run their
// rounding residue must stay far below the absolute gate: silence still reads as silence, and
// every gating decision equals that of a state summing the stored audio.
TEST (R128State, WindowSumsAfterALongRunStillReadSilence)
{
    // The low rate keeps the hour affordable at 28.8 million frames per state. Blocks of 800
    // frames are 100 ms, the distance between gating blocks.
    const unsigned rate = 8000;
    const int mode = allWindows | R128_MODE_HISTOGRAM;
    auto sums = makeState (1, rate, mode, 800);
    auto ring = makeState (1, rate, mode, 0);
    ASSERT_TRUE (sums && ring);
    const auto loud = renderTestSignal (1, rate, { { 60.0, Kind::noise, 0.0 } }, 5);
    const auto quiet = renderTestSignal (1, rate, { { 60.0, Kind::noise, -60.0 } }, 6);
    const auto silence = renderTestSignal (1, rate, { { 10.0, Kind::silence } });

    // An hour of alternating full-scale and quiet noise, then silence.
    for (int minute = 0; minute < 60; ++minute)
    {
        // Loud and quiet minutes alternate because what a running sum loses to rounding depends on
        // the loudest energy it has held, and shows most once that energy has been subtracted and
        // little is left.
        feed (*sums, minute % 2 == 0 ? loud : quiet, 800);
        feed (*ring, minute % 2 == 0 ? loud : quiet, 800);
    }

    feed (*sums, silence, 800);
    feed (*ring, silence, 800);

    const auto a = read (*sums), b = read (*ring);
    // The running sums may keep a tiny residue, so they need only read below -100 LUFS, well under
    // the absolute gate. The state that sums its stored audio has nothing left over and must read
    // exactly minus infinity.
    EXPECT_LT (a.momentary, -100.0);
    EXPECT_LT (a.shortTerm, -100.0);
    EXPECT_EQ (b.momentary, minusInfinityLufs);
    EXPECT_EQ (sums->gatedBlockCount(), ring->gatedBlockCount());
    // Exact equality is reasonable because both states use the histogram: differences far smaller
    // than a bin of 0.1 LU normally land in the same bin and disappear.
    EXPECT_EQ (a.gated, b.gated);
    EXPECT_EQ (a.range, b.range);
}

// Stricter than ==: 0.0 and -0.0 count as different, while a NaN equals another with the same
// bits. Infinities need no special case.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

// A state created for plain samples reads what an unweighted state of either feed reads from the
// same calls, bit for bit: every window, the gated loudness, the range and the peaks, through
// calls of odd lengths, window resizes, restarts and the gating mode switched off and on.
TEST (R128State, PlainSamplesReadWhatUnweightedStatesRead)
{
    const unsigned rate = 48000;
    auto withSpike = renderTestSignal (2, rate, { { 2.0, Kind::noise, -30.0 }, { 4.0, Kind::noise, -50.0 } }, 3);
    // The index counts interleaved samples: 96101 is odd, so the spike is in the right channel, at
    // frame 48050. That is the channel given another position below and the one whose sample peak
    // is compared.
    withSpike.samples[2 * rate + 101] = 3.0e38f;
    auto denormal = renderTestSignal (2, rate, { { 5.0, Kind::noise, 0.0 } }, 4);
    // Full scale becomes 2^-130, below the smallest normal float of 2^-126, so the samples are
    // denormal. Their squares near 2^-260 are still ordinary doubles, so a path that flushes small
    // floats to zero would give a different reading.
    for (auto& x : denormal.samples)
        x = std::ldexp (x, -130);
    struct Input
    {
        const char* name;
        TestSignal signal;
    };
    const Input inputs[] = {
        { "silence", renderTestSignal (2, rate, { { 4.0, Kind::silence } }) },
        { "full scale", renderTestSignal (2, rate, { { 2.0, Kind::sine, 0.0, 1000.0 }, { 2.0, Kind::noise, 0.0 } }) },
        { "denormal range", denormal },
        { "programme", renderTestSignal (2, rate, { { 2.0, Kind::noise, -20.0 }, { 2.0, Kind::sine, -12.0, 250.0 },
                                                    { 1.0, Kind::silence }, { 2.0, Kind::noise, -35.0 } }, 9, 3.0) },
        { "spike", withSpike },
    };
    // Lengths around the block of 512 and far from it: single frames, one frame less than a block,
    // two whole blocks, and 19200, a full momentary window. The cycle of eight shares no factor
    // with the periods 13, 17 and 3 used below, so mode switches, restarts and window changes meet
    // different call lengths.
    const size_t calls[] = { 1, 7, 511, 4801, 257, 19200, 3, 1024 };
    const int gatingBit = R128_MODE_I & ~R128_MODE_M;

    for (const auto& input : inputs)
        for (const int store : { 0, (int) R128_MODE_HISTOGRAM })
            for (const int blockLength : { 0, 512 })
            {
                SCOPED_TRACE (testing::Message() << input.name << ", store " << store << ", block length " << blockLength);
                const int mode = allWindows | R128_MODE_TRUE_PEAK | store;
                R128Ptr plain (R128State::create (2, rate, mode, blockLength, 0, R128Feed::plainSamples));
                auto unweighted = makeState (2, rate, mode, blockLength);
                ASSERT_TRUE (plain && unweighted);
                unweighted->bypassWeighting = 1;
                plain->setChannel (1, R128ChannelType::Mp110);
                unweighted->setChannel (1, R128ChannelType::Mp110);

                const auto& signal = input.signal;
                size_t position = 0;
                for (int call = 0; position < signal.frames(); ++call)
                {
                    const size_t frames = std::min (calls[(size_t) call % std::size (calls)], signal.frames() - position);
                    const float* in = signal.samples.data() + position * 2;
                    position += frames;
                    // Turns gating off and on in both states before the frames go in. Both must
                    // change at the same call, as their gating sums would otherwise cover
                    // different audio.
                    if (call % 13 == 5)
                        plain->mode = unweighted->mode = plain->mode ^ gatingBit;
                    ASSERT_EQ (plain->addFramesFloat (in, frames, 1.0), R128_SUCCESS);
                    ASSERT_EQ (unweighted->addFramesFloat (in, frames, 1.0), R128_SUCCESS);
                    if (call % 17 == 3)
                    {
                        plain->restartWindowSums();
                        unweighted->restartWindowSums();
                    }

                    // Readings that go through every path of the stored audio: the sums at their
                    // lengths, resized, since a restart, and summed from the ring.
                    const int window = call % 3 == 0 ? 9600 : -1;
                    // Return codes are compared with each other and not with R128_SUCCESS, so a
                    // query may be refused as long as both states refuse it. A refused query
                    // leaves its result alone, so a and b then still hold the equal values from
                    // the query before.
                    double a = 0.0, b = 0.0;
                    ASSERT_EQ (plain->loudnessWindow (&a, window), unweighted->loudnessWindow (&b, window));
                    ASSERT_TRUE (sameBits (a, b)) << "momentary, call " << call << ": " << a << " vs " << b;
                    ASSERT_EQ (plain->loudnessSinceRestart (4000, &a), unweighted->loudnessSinceRestart (4000, &b));
                    ASSERT_TRUE (sameBits (a, b)) << "since restart, call " << call;
                    ASSERT_EQ (plain->shortTermLoudnessWindow (&a, -1), unweighted->shortTermLoudnessWindow (&b, -1));
                    ASSERT_TRUE (sameBits (a, b)) << "short-term, call " << call;
                    const int last = (int) std::max<size_t> (frames, 1);
                    ASSERT_EQ (plain->loudnessLastFrames (last, &a), unweighted->loudnessLastFrames (last, &b));
                    ASSERT_TRUE (sameBits (a, b)) << "last frames, call " << call;
                    ASSERT_TRUE (sameBits (plain->prevSamplePeak()[1], unweighted->prevSamplePeak()[1])) << call;
                    ASSERT_TRUE (sameBits (plain->prevTruePeak()[0], unweighted->prevTruePeak()[0])) << call;
                }

                // The last switch may have left gating off, and read expects gatedLoudness to
                // succeed, so the full mode is restored first.
                plain->mode = unweighted->mode = mode;
                const auto a = read (*plain), b = read (*unweighted);
                EXPECT_TRUE (sameBits (a.gated, b.gated)) << a.gated << " vs " << b.gated;
                EXPECT_TRUE (sameBits (a.range, b.range)) << a.range << " vs " << b.range;
                EXPECT_EQ (plain->gatedBlockCount(), unweighted->gatedBlockCount());
            }
}

// The kept samples are the energies only unweighted and unscaled: a state of plain samples
// refuses anything else without consuming it, and a reset keeps it unweighted.
TEST (R128State, PlainSamplesRefuseWeightingAndScale)
{
    R128Ptr plain (R128State::create (1, 48000, allWindows, 512, 0, R128Feed::plainSamples));
    ASSERT_TRUE (plain);
    EXPECT_EQ (plain->bypassWeighting, 1);
    const std::vector<float> tone (48000, 0.25f);
    ASSERT_EQ (plain->addFramesFloat (tone.data(), tone.size(), 1.0), R128_SUCCESS);
    double before = 0.0, after = 0.0;
    ASSERT_EQ (plain->loudnessWindow (&before, -1), R128_SUCCESS);
    const unsigned blocks = plain->gatedBlockCount();

    // Full scale against the earlier 0.25, and 4800 frames are one whole gating step. If a refused
    // call had consumed them, the momentary reading would rise and another block would be counted,
    // so the two checks below would both notice.
    const std::vector<float> loud (4800, 1.0f);
    EXPECT_EQ (plain->addFramesFloat (loud.data(), loud.size(), 2.0), R128_ERROR_INVALID_MODE);
    plain->bypassWeighting = 0;
    EXPECT_EQ (plain->addFramesFloat (loud.data(), loud.size(), 1.0), R128_ERROR_INVALID_MODE);
    ASSERT_EQ (plain->loudnessWindow (&after, -1), R128_SUCCESS);
    EXPECT_EQ (after, before);
    EXPECT_EQ (plain->gatedBlockCount(), blocks);

    // bypassWeighting is 0 at this point, so the reset has to set it back to 1 and not to the 0 an
    // ordinary state gets. Otherwise the state would refuse every later call.
    plain->reset();
    EXPECT_EQ (plain->bypassWeighting, 1);
    EXPECT_EQ (plain->addFramesFloat (loud.data(), loud.size(), 1.0), R128_SUCCESS);
}
} // namespace

// A state that follows another's weighting reads bit for bit what a state of its own reads from
// the same calls: while it gets the very calls of the state it follows, after it missed some of
// them (its filter memory then differs), with other samples, another scale, another weighting,
// and with calls too long to be matched.
TEST (R128State, AFollowedWeightingChangesNoReading)
{
    const auto signal = renderTestSignal (2, 48000, { { 1.0, Kind::noise, -12.0 }, { 0.3, Kind::silence },
                                                      { 2.0, Kind::sine, -6.0, 997.0 } }, 21);
    const int mode = allWindows | R128_MODE_TRUE_PEAK | R128_MODE_HISTOGRAM;
    // The follower is given the peer's address, so the peer has to live longer. Variables are
    // destroyed in reverse order of declaration, so naming the peer first ensures that.
    auto peer = makeState (2, 48000, mode, 48), follower = makeState (2, 48000, mode, 48), own = makeState (2, 48000, mode, 48);
    ASSERT_TRUE (peer && follower && own);
    follower->followWeightingOf (peer.get());

    std::vector<float> other (2 * 300);
    size_t position = 0;
    for (int call = 0; position < signal.frames(); ++call)
    {
        // Every 40th call has 300 frames instead of 48, the kind too long to be matched. The
        // buffer other is sized for this longest call.
        const size_t frames = std::min<size_t> (call % 40 == 39 ? 300 : 48, signal.frames() - position);
        const float* input = signal.samples.data() + position * 2;
        // The peer goes first in every call: its weighted samples have to exist before the
        // follower can take them over.
        ASSERT_EQ (peer->addFramesFloat (input, frames, 1.0), R128_SUCCESS);

        // Phases of 50 calls: the same calls as the peer, missed calls, halved samples, a scale of
        // 2, another weighting. After 250 calls it starts again, so the follower also gets the
        // peer's very calls at a time when its filter memory has already drifted from the peer's.
        const int phase = call / 50 % 5;
        // The skip comes before both other states are fed, so the follower and its reference miss
        // the same calls and stay comparable. The position still has to advance, or the peer would
        // be given the same frames twice.
        if (phase == 1 && call % 3 == 0)
        {
            position += frames;
            continue; // the follower misses calls of its peer
        }
        const float* given = input;
        double scale = 1.0;
        if (phase == 2)
        {
            for (size_t i = 0; i < frames * 2; ++i)
                other[i] = input[i] * 0.5f;
            given = other.data();
        }
        else if (phase == 3)
        {
            scale = 2.0;
        }
        // Set on every call, so the weighting returns to the peer's as soon as phase 4 ends.
        follower->weighting = own->weighting = phase == 4 ? 3 : 0;
        ASSERT_EQ (follower->addFramesFloat (given, frames, scale), R128_SUCCESS);
        ASSERT_EQ (own->addFramesFloat (given, frames, scale), R128_SUCCESS);

        SCOPED_TRACE (testing::Message() << "call " << call << ", frame " << position);
        const auto a = read (*follower), b = read (*own);
        // Compares all five readings at once, bit for bit.
        ASSERT_EQ (std::memcmp (&a, &b, sizeof a), 0);
        double windowA = 0.0, windowB = 0.0;
        // A window of just this call's frames, summed from the stored audio, ties a difference to
        // the call that caused it.
        ASSERT_EQ (follower->loudnessLastFrames ((int) frames, &windowA), own->loudnessLastFrames ((int) frames, &windowB));
        ASSERT_EQ (std::memcmp (&windowA, &windowB, sizeof windowA), 0);
        position += frames;
    }
}
