/*
 * Checks the loudness meter against synthetic signals whose readings are known, either from an
 * independent libebur128 state, from the arithmetic of a sine, or from a second meter set up in
 * another way. The usual path is to render an interleaved signal, prepare a meter for its channel
 * count, rate, reading type and block length, and let feed split the signal into channel blocks.
 * The channels of a block go in ascending order, and linked readings are taken after the last of
 * them. Switches that decide how the states are built, such as the range switch, are set before
 * prepare, while flags, window lengths and adaptive settings follow it. Some tests also look at
 * the meter's fields where a reading alone would not show the cause.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"

#include "support/AllocationTrap.h"
#include "support/R128TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout in exactly the given channel order.
Set layoutOf (std::initializer_list<Set::ChannelType> types)
{
    // juce::AudioChannelSet orders its channels by the value of ChannelType, not by insertion. The
    // lists passed in are therefore written in ascending enum order, so that a position in the
    // list is also the channel index.
    Set set;
    for (auto type : types)
        set.addChannel (type);
    return set;
}

// The LFE is at index 3, which tests below rely on both as a literal channel number and as a
// position in reference maps.
const Set layout51 = layoutOf ({ Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround });
// This layout has sides (4, 5) and rears (6, 7) at once, so the two kinds of surround can be
// compared under one layout.
const Set layout71 = layoutOf ({ Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide, Set::rightSurroundSide,
                                 Set::leftSurroundRear, Set::rightSurroundRear });
// The rears come after the heights here: heights are at 6 to 9 and rears at 10 and 11, which the
// expected position codes follow.
const Set layout714 = layoutOf ({ Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide, Set::rightSurroundSide,
                                  Set::topFrontLeft, Set::topFrontRight, Set::topRearLeft, Set::topRearRight,
                                  Set::leftSurroundRear, Set::rightSurroundRear });

// Feeds an interleaved signal in blocks (the last one shorter) and calls afterBlock with the
// number of frames fed so far after every block.
void feed (LoudnessMeter& meter, const TestSignal& signal, int block, const std::function<void (size_t)>& afterBlock = {})
{
    // All channels of a block reach the meter before afterBlock runs, so the callback may read
    // linked values that cover the whole block.
    const auto n = signal.channels;
    std::vector<float> channel ((size_t) block);
    for (size_t start = 0; start < signal.frames(); start += (size_t) block)
    {
        // The last block takes what is left: 48000 frames in blocks of 4096 end with one of 48000
        // - 11 x 4096 = 2944 frames.
        const int count = (int) std::min ((size_t) block, signal.frames() - start);
        for (unsigned c = 0; c < n; ++c)
        {
            // Frame f of channel c is at f x n + c in the interleaved samples.
            for (int i = 0; i < count; ++i)
                channel[(size_t) i] = signal.samples[(start + (size_t) i) * n + c];
            meter.processChannelBlock ((int) c, channel.data(), count);
        }
        if (afterBlock)
            afterBlock (start + (size_t) count);
    }
}

// A signal only on one channel of a layout: 1 kHz at amplitude 0.1 for one second.
TestSignal toneOnChannel (int channels, int channel, double seconds = 1.0)
{
    auto mono = renderTestSignal (1, 48000, { { seconds, TestSignalKind::sine, -20.0 } });
    // The other channels stay at exact zero, so a linked reading contains the energy of the one
    // channel alone.
    TestSignal signal { (unsigned) channels, 48000, std::vector<float> (mono.frames() * (size_t) channels, 0.0f) };
    for (size_t i = 0; i < mono.frames(); ++i)
        signal.samples[i * (size_t) channels + (size_t) channel] = mono.samples[i];
    return signal;
}

// Noise at changing levels with a silent gap; channel c is c x 2 dB quieter so that channel
// mix-ups change the readings.
TestSignal programme (unsigned channels, unsigned rate)
{
    // The first segment outlasts the 3 s short-term window, so that window is full of noise when
    // comparisons start at 3 s. The 1 s gap empties the 400 ms momentary window but not the
    // short-term one, so the two readings must part there.
    return renderTestSignal (channels, rate,
                             { { 3.5, TestSignalKind::noise, -12.0 },
                               { 1.0, TestSignalKind::silence },
                               { 2.5, TestSignalKind::noise, -30.0 },
                               { 3.0, TestSignalKind::sine, -18.0, 440.0 } },
                             7, 2.0);
}

// Owns one libebur128 state and turns its query calls into plain return values. Frames are added
// interleaved, and each add call should hold the same block as the meter got, because the sample
// peak covers the last call only.
struct Reference
{
    // ebur128_destroy takes the address of the pointer so that it can null it; the address of the
    // deleter's own copy serves for that.
    struct Free { void operator() (ebur128_state* s) const { ebur128_destroy (&s); } };
    std::unique_ptr<ebur128_state, Free> state;

    // An empty map keeps libebur128's default channel roles. The histogram mode has to match the
    // meter's integrated reading, which also comes from histogram bins.
    Reference (unsigned channels, unsigned rate, std::vector<int> map = {})
        : state (ebur128_init (channels, rate, EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM))
    {
        // The roles are set before the first frame, because the weights enter the energies as they
        // are summed and do not correct earlier ones.
        for (size_t i = 0; i < map.size(); ++i)
            ebur128_set_channel (state.get(), (unsigned) i, map[i]);
    }

    // The count is in frames, not samples: 480 stereo frames are 960 floats.
    void add (const float* frames, size_t count) { ebur128_add_frames_float (state.get(), frames, count); }
    double momentary() const { double v; ebur128_loudness_momentary (state.get(), &v); return v; }
    double shortTerm() const { double v; ebur128_loudness_shortterm (state.get(), &v); return v; }
    double integrated() const { double v; ebur128_loudness_global (state.get(), &v); return v; }
    double samplePeakDb() const
    {
        // Starts at zero and takes the largest channel, which is what a linked peak reading
        // reports.
        double peak = 0.0;
        for (unsigned c = 0; c < state->channels; ++c)
        {
            double v;
            // Returns the peak of the latest add call, not of the whole run, in line with the
            // meter's block peak.
            ebur128_prev_sample_peak (state.get(), c, &v);
            peak = std::max (peak, v);
        }
        // A silent block gives log10 (0), which is minus infinity; callers have to test for that
        // before comparing with a tolerance.
        return 20.0 * std::log10 (peak);
    }
};

constexpr double loudnessTolerance = 0.01; // LU, independent meters on the same weighting

// Readings agree within the tolerance, or both lie below the bottom of the loudness scale (a
// running sum over silence may leave a residue far below it where a direct sum gives exactly 0).
testing::AssertionResult agree (double reading, double expected, double tolerance)
{
    // The first condition also covers two empty readings: minus infinity less minus infinity is
    // NaN, which would fail the tolerance test. An empty reading against one on the scale still
    // fails, since their distance is infinite.
    if ((reading < LOUDNESS_MIN && expected < LOUDNESS_MIN) || std::abs (reading - expected) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << reading << " vs " << expected;
}
} // namespace

// Linked readings against an n-channel reference state, block by block, with and without running
// window sums, at several rates, block lengths and layouts (LFE excluded, discrete channels
// measured with weight 1).
TEST (LoudnessMeter, LinkedReadingsAgreeWithAReferenceMeter)
{
    // One format to compare. The two block lengths are separate: one is how the signal is cut, the
    // other is what prepare is told for the running sums.
    struct Row
    {
        const char* what;
        unsigned channels;
        unsigned rate;
        int block;
        // Zero prepares the meter without running sums, so that its windows are summed directly.
        int windowSumBlock;
        std::optional<Set> layout;
        std::vector<int> referenceMap;
    };
    // 480 samples at 48 kHz and 441 at 44.1 kHz are both 10 ms. In the 5.1 row the LFE is mapped
    // to unused, as the meter must leave it out. The last row maps all ten channels to left, which
    // has weight 1, because libebur128 by default does not measure channels beyond the sixth.
    const Row rows[] {
        { "mono", 1, 48000, 480, 480, {}, {} },
        { "stereo 44.1 kHz", 2, 44100, 441, 441, {}, {} },
        { "stereo without window sums", 2, 48000, 1024, 0, {}, {} },
        { "5.1, 64-sample blocks", 6, 48000, 64, 64, layout51,
          { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND } },
        { "discrete channels", 3, 48000, 512, 512, Set::discreteChannels (3), { EBUR128_LEFT, EBUR128_LEFT, EBUR128_LEFT } },
        { "ten canonical channels", 10, 48000, 2048, 2048, Set::canonicalChannelSet (10), std::vector<int> (10, EBUR128_LEFT) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto signal = programme (row.channels, row.rate);
        LoudnessMeter meter;
        ASSERT_TRUE (meter.prepare ((int) row.channels, row.rate, LOUDNESS_TYPE_ALL, row.windowSumBlock, true, row.layout));
        // True peaks are left out: they cost most and the reference's interpolator differs.
        meter.flags &= ~((1u << LOUDNESS_TYPE_TRUE_PEAK) | (1u << LOUDNESS_TYPE_TRUE_PEAK_LINKED));
        Reference reference (row.channels, row.rate, row.referenceMap);

        // The callback reports the total fed so far, while the reference needs only the new
        // frames, so the previous total is kept here.
        size_t referenceFed = 0;
        // Counts the comparisons made, so that the test cannot pass by skipping them all.
        int compared = 0, blocks = 0;
        // About ten comparisons per second: the reference sums its whole windows on every query.
        const int stride = std::max (1, (int) row.rate / (10 * row.block));
        feed (meter, signal, row.block, [&] (size_t fed) {
            // The reference gets its frames on every block, also on those that are not compared,
            // or its windows would miss audio.
            reference.add (signal.samples.data() + referenceFed * row.channels, fed - referenceFed);
            referenceFed = fed;
            // Blocks are counted only once three seconds are reached, because the left condition
            // cuts the right one short before that.
            if (fed < (size_t) row.rate * 3 || ++blocks % stride != 0)
                return; // both windows full from here on
            ++compared;
            // A failed ASSERT leaves only this callback, not the test, so feeding goes on and a
            // persistent mismatch is reported once per compared block.
            ASSERT_TRUE (agree (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED, false), reference.momentary(), loudnessTolerance)) << fed;
            ASSERT_TRUE (agree (meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM_LINKED, false), reference.shortTerm(), loudnessTolerance)) << fed;
            ASSERT_TRUE (agree (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false), reference.integrated(), loudnessTolerance)) << fed;
            const double peak = reference.samplePeakDb();
            // In the silent gap the peak is minus infinity, and a tolerance around it means
            // nothing, so the block is passed over.
            if (std::isfinite (peak))
            {
                ASSERT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED, false), peak, 1e-4) << fed;
            }
        });
        // Seven of the ten seconds are compared at about ten times a second, so roughly 70
        // comparisons are expected and 10 is a low floor.
        EXPECT_GT (compared, 10);
    }
}

// Per-channel readings of a stereo meter are dual mono: each equals a one-channel reference with
// the dual-mono weight, and a centred signal reads the same per channel and linked.
TEST (LoudnessMeter, StereoChannelsAreMeasuredAsDualMono)
{
    // The right channel is 2 dB quieter than the left, so swapping the channels or mixing them
    // would show.
    const auto signal = programme (2, 48000);
    LoudnessMeter meter;
    ASSERT_TRUE (meter.prepare (2, 48000.0, LOUDNESS_TYPE_ALL, 480, true));
    EXPECT_TRUE (meter.channelIsUsed (0));
    EXPECT_TRUE (meter.channelIsUsed (1));

    // The dual-mono role counts a channel's energy twice, which adds 3.01 dB, as if the same
    // signal came from two loudspeakers. Each channel needs a state of its own because a stereo
    // state would sum the two.
    Reference left (1, 48000, { EBUR128_DUAL_MONO }), right (1, 48000, { EBUR128_DUAL_MONO });
    std::vector<float> l, r;
    size_t referenceFed = 0;
    feed (meter, signal, 480, [&] (size_t fed) {
        // The one-channel references need mono input, so the new frames are split into left and
        // right first.
        l.clear(), r.clear();
        for (size_t i = referenceFed; i < fed; ++i)
            l.push_back (signal.samples[2 * i]), r.push_back (signal.samples[2 * i + 1]);
        left.add (l.data(), l.size());
        right.add (r.data(), r.size());
        referenceFed = fed;
        // Compares every tenth block, that is every 100 ms, once the short-term window is full.
        if (fed < 48000 * 3 || (fed / 480) % 10 != 0)
            return;
        for (auto [channel, reference] : { std::pair { 0, &left }, std::pair { 1, &right } })
        {
            ASSERT_TRUE (agree (meter.getMeasurement (channel, LOUDNESS_TYPE_MOMENTARY, false), reference->momentary(), loudnessTolerance)) << fed;
            ASSERT_TRUE (agree (meter.getMeasurement (channel, LOUDNESS_TYPE_SHORT_TERM, false), reference->shortTerm(), loudnessTolerance)) << fed;
            ASSERT_TRUE (agree (meter.getMeasurement (channel, LOUDNESS_TYPE_INTEGRATED, false), reference->integrated(), loudnessTolerance)) << fed;
        }
    });

    // The same signal on both channels: per-channel readings equal the linked ones.
    const auto centred = renderTestSignal (2, 48000, { { 4.0, TestSignalKind::noise, -15.0 } }, 3);
    // The left samples are copied over the right ones. With equal channels the dual-mono energy 2
    // x E is the same as the linked sum E + E, so the readings have to meet.
    TestSignal mono = centred;
    for (size_t i = 0; i < mono.frames(); ++i)
        mono.samples[2 * i + 1] = mono.samples[2 * i];
    // The second prepare has to drop the history of the programme above: its channels differ by 2
    // dB, which would pull the per-channel and linked integrated readings apart.
    ASSERT_TRUE (meter.prepare (2, 48000.0, LOUDNESS_TYPE_ALL, 480, true));
    feed (meter, mono, 480);
    // Each per-channel type is paired with its linked counterpart. Linked types have one reading,
    // so the channel argument makes no difference for them.
    for (auto [single, linked] : { std::pair { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED },
                                   std::pair { LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM_LINKED },
                                   std::pair { LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED_LINKED } })
        EXPECT_NEAR (meter.getMeasurement (1, single, false), meter.getMeasurement (0, linked, false), 1e-3) << single;
}

// Puts a tone on one channel at a time and reads it back, which shows the weight of that channel
// by itself. Sides must read louder than rears by the surround weight, heights must read like
// rears, and the LFE must read nothing.
TEST (LoudnessMeter, LayoutsWeightAndExcludeChannels)
{
    // Each call uses a fresh meter that was prepared for the one asked type, so no history or
    // other reading can leak into the result. The tone lasts 1 s, longer than the 400 ms window.
    auto measure = [] (const Set& layout, int type, int channel) {
        LoudnessMeter meter;
        meter.prepare (layout.size(), 48000.0, type, 480, true, layout);
        feed (meter, toneOnChannel (layout.size(), channel), 480);
        return meter.getMeasurement (channel, type, false);
    };

    const int side = layout71.getChannelIndexForType (Set::leftSurroundSide);
    const int rear = layout71.getChannelIndexForType (Set::leftSurroundRear);
    const float sideReading = measure (layout71, LOUDNESS_TYPE_MOMENTARY, side);
    const float rearReading = measure (layout71, LOUDNESS_TYPE_MOMENTARY, rear);
    ASSERT_TRUE (std::isfinite (sideReading) && std::isfinite (rearReading));
    // A side counts with weight 1.41 and a rear with 1, and the same tone is on both, so the
    // difference is 10 x log10 (1.41) = 1.49 dB.
    EXPECT_NEAR (sideReading - rearReading, 10.0 * std::log10 (1.41), 0.01);
    EXPECT_NEAR (sideReading - rearReading, 1.5, 0.25);

    LoudnessMeter meter;
    meter.prepare (12, 48000.0, LOUDNESS_TYPE_MOMENTARY, 480, true, layout714);
    // The index is looked up rather than written out, so it holds whatever order the channel set
    // uses.
    const int lfe = layout714.getChannelIndexForType (Set::LFE);
    EXPECT_FALSE (meter.channelIsUsed (lfe));
    // Index 12 is one past the last of twelve channels. An index out of range throws, whereas an
    // unmeasured channel returns false.
    EXPECT_THROW (meter.channelIsUsed (12), std::out_of_range);

    // Heights are measured with weight 1, per channel as in the linked sum.
    for (auto type : { Set::topFrontLeft, Set::topRearLeft, Set::topFrontRight, Set::topRearRight })
    {
        const int channel = layout714.getChannelIndexForType (type);
        EXPECT_TRUE (meter.channelIsUsed (channel));
        const float single = measure (layout714, LOUDNESS_TYPE_MOMENTARY, channel);
        // With all other channels silent, the linked sum holds only this height channel, so both
        // readings show the same weight.
        const float linked = measure (layout714, LOUDNESS_TYPE_MOMENTARY_LINKED, channel);
        ASSERT_TRUE (std::isfinite (single));
        EXPECT_NEAR (single, linked, 0.25);
        EXPECT_NEAR (single, rearReading, 0.01); // same weight as a rear channel
    }

    // Weight 0 gives an energy of exactly zero, so the reading is minus infinity and can be
    // compared for equality.
    EXPECT_EQ (measure (layout714, LOUDNESS_TYPE_MOMENTARY, lfe), minusInfinity);
    EXPECT_EQ (measure (layout714, LOUDNESS_TYPE_MOMENTARY_LINKED, lfe), minusInfinity);
    // Channel 3 is the LFE of the 5.1 layout; the integrated reading has to leave it out as the
    // momentary one does.
    EXPECT_EQ (measure (layout51, LOUDNESS_TYPE_INTEGRATED_LINKED, 3), minusInfinity);
}

// Position codes of the layout channel types, per channel and in the linked state. Heights sit
// at +-30 / +-110 degrees next to plain surrounds, at +-45 / +-135 degrees next to the full set of
// sides and rears.
TEST (LoudnessMeter, LayoutChannelTypesMapToPositionCodes)
{
    // Holds one expected code per channel in layout order; 0 stands for a channel that is not
    // measured.
    struct Row { const char* what; Set layout; std::vector<int> codes; };
    // The code of a height depends on its neighbours: the front left height is 17 in 5.1.4 but 19
    // in 7.1.4, where sides and rears are both present. Discrete channels have no position and all
    // get code 1.
    const Row rows[] {
        { "5.1.4", layoutOf ({ Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround,
                               Set::topFrontLeft, Set::topFrontRight, Set::topRearLeft, Set::topRearRight }),
          { 1, 2, 3, 0, 4, 5, 17, 18, 23, 24 } },
        { "7.1.4", layout714, { 1, 2, 3, 0, 11, 12, 19, 20, 25, 26, 13, 14 } },
        { "fronts and centres", layoutOf ({ Set::leftCentre, Set::rightCentre, Set::centreSurround, Set::wideLeft, Set::wideRight }),
          { 7, 8, 15, 9, 10 } },
        { "upper and bottom", layoutOf ({ Set::topMiddle, Set::topFrontCentre, Set::topRearCentre, Set::topSideLeft, Set::topSideRight,
                                          Set::bottomFrontLeft, Set::bottomFrontCentre, Set::bottomFrontRight }),
          { 28, 16, 27, 21, 22, 30, 29, 31 } },
        { "not measured", layoutOf ({ Set::LFE2, Set::ambisonicACN0, Set::ambisonicACN3 }), { 0, 0, 0 } },
        { "discrete", Set::discreteChannels (3), { 1, 1, 1 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        LoudnessMeter meter;
        ASSERT_TRUE (meter.prepare (row.layout.size(), 48000.0, LOUDNESS_TYPE_ALL, 480, true, row.layout));
        for (size_t i = 0; i < row.codes.size(); ++i)
        {
            // A per-channel state has a single channel, so its code is at index 0, while the
            // linked state keeps one code for each channel at i.
            EXPECT_EQ (meter.channels[i].primary->channelMap()[0], row.codes[i]) << i;
            EXPECT_EQ (meter.linked.primary->channelMap()[i], row.codes[i]) << i;
            EXPECT_EQ (meter.channelIsUsed ((int) i), row.codes[i] != 0) << i;
        }
    }

    // Two channels are dual mono whatever the layout says; the linked state keeps the layout.
    LoudnessMeter stereo;
    // The second channel is an LFE, which would not be measured if the layout decided. The
    // per-channel state must still be dual mono, while the linked state keeps code 0.
    stereo.prepare (2, 48000.0, LOUDNESS_TYPE_ALL, 480, true, layoutOf ({ Set::left, Set::LFE }));
    EXPECT_EQ (stereo.channels[1].primary->channelMap()[0], R128ChannelType::EBUR128_DUAL_MONO);
    EXPECT_EQ (stereo.linked.primary->channelMap()[1], 0);
}

// Sine whose RMS level is -18 dB: unweighted RMS and integrated readings per channel and linked,
// at two block sizes; its A-weighted integrated loudness at 100 Hz is far lower.
TEST (LoudnessMeter, UnweightedReadingsOfAKnownSine)
{
    // A sine's RMS is its peak divided by the square root of 2, so the wanted level is scaled up:
    // 0.1259 x 1.4142 = 0.178.
    const float amplitude = loudnessToAmplitude (-18.0f, false) * std::sqrt (2.0f);
    // 288000 frames are 6 s, enough to fill the windows and to gather many integrated blocks.
    TestSignal sine { 2, 48000, std::vector<float> (2 * 288000) };
    // At 100 Hz and 48 kHz one period is 480 samples, so each block of 480 or 960 holds whole
    // periods and has the same RMS.
    for (size_t j = 0; j < 288000; ++j)
        sine.samples[2 * j] = sine.samples[2 * j + 1] = (float) std::sin ((double) j * 2.0 * std::numbers::pi * 100.0 / 48000.0) * amplitude;

    struct Row { bool linked; int block; int rangeSource; float rms; float integrated; float tolerance; };
    // The linked rows expect -18 and not -15, because two equal channels do not add up in the
    // unweighted readings.
    const Row rows[] {
        { true, 480, 1, -18.0f, -18.0f, 0.15f },
        { true, 960, 1, -18.0f, -18.0f, 0.15f },
        { false, 480, 1, -18.0f, -18.0f, 0.15f },
        { false, 960, 1, -18.0f, -18.0f, 0.15f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << (row.linked ? "linked " : "per channel ") << row.block);
        const int rmsType = makeLoudnessType (LOUDNESS_ALGORITHM_RMS, row.linked);
        const int integratedType = makeLoudnessType (LOUDNESS_ALGORITHM_INTEGRATED, row.linked);
        LoudnessMeter meter;
        // Selects the RMS reading only; the integrated one is added through the flags below.
        meter.prepare (2, 48000.0, rmsType, row.block, true);
        // Source 1 takes the integrated reading from the unweighted signal, so for this steady
        // sine it must agree with the RMS.
        meter.setRangeSource (row.rangeSource);
        // The bit has to be set before feeding, as a type that is not asked for gives no reading.
        meter.flags |= 1u << integratedType;
        feed (meter, sine, row.block);
        // In the linked rows both passes read the same value, which shows that the channel
        // argument does not matter there.
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_NEAR (meter.getMeasurement (channel, rmsType, false), row.rms, row.tolerance);
            EXPECT_NEAR (meter.getMeasurement (channel, integratedType, false), row.integrated, row.tolerance);
            EXPECT_NEAR (meter.getMeasurement (channel, rmsType, false), meter.getMeasurement (channel, integratedType, false), 0.05);
        }
    }

    // Weighted integrated with A-weighting: more than 5 dB below the (always unweighted) RMS.
    LoudnessMeter meter;
    meter.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 480, true);
    meter.flags |= 1u << LOUDNESS_TYPE_RMS_LINKED;
    // The type and its change flag are set together and before the first block, so that the whole
    // run is measured with the new curve.
    meter.contourType = 3;
    meter.contourTypeChanged = true;
    feed (meter, sine, 480);
    const float rms = meter.getMeasurement (0, LOUDNESS_TYPE_RMS_LINKED, false);
    EXPECT_NEAR (rms, -18.0f, 0.15f);
    // A-weighting takes about 19 dB off at 100 Hz, far more than the stereo sum adds back, so 5 dB
    // leaves a wide margin.
    EXPECT_LT (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false), rms - 5.0f);

    // Another range source than 0 or 1 leaves integrated readings empty.
    meter.setRangeSource (2);
    // The meter is fed again without a new prepare, so the finite reading from before the switch
    // must have been dropped as well.
    feed (meter, sine, 480);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false), minusInfinity);
}

// EBU Tech 3342 cases 1 to 4: 1 kHz sine segments of 20 s on both channels.
TEST (LoudnessMeter, LoudnessRangeOfTheTech3342Signals)
{
    // Levels are those of successive segments, and the expected value is the range in LU.
    struct Row { std::vector<double> levels; float expected; };
    // The range is the distance between a low and a high percentile of the short-term loudness
    // after gating. In the last row the mean is near -27, so the gate 20 LU lower is near -47 and
    // drops the -50 segments; -35 to -20 remain, which is 15. In the third row the mean is near
    // -23, the gate near -43, and -40 still counts, which gives 20.
    const Row rows[] {
        { { -20, -30 }, 10.0f },
        { { -20, -15 }, 5.0f },
        { { -40, -20 }, 20.0f },
        { { -50, -35, -20, -35, -50 }, 15.0f },
    };
    for (const auto& row : rows)
    {
        std::vector<TestSignalSegment> segments;
        for (double level : row.levels)
            segments.push_back ({ 20.0, TestSignalKind::sine, level });
        const auto signal = renderTestSignal (2, 48000, segments);

        LoudnessMeter meter;
        // Set before prepare, because the states that measure the range are created there.
        meter.lraEnabled = true;
        meter.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true, layoutOf ({ Set::left, Set::right }));
        feed (meter, signal, 4096);
        EXPECT_NEAR (meter.getLRA(), row.expected, 1.0f) << row.expected;
    }
}

// Running window sums change neither the integrated reading nor the range; the range switch does
// not touch the integrated reading; without it the range is not finite. Chunks of varying length
// start at varying offsets within the window-sum blocks.
TEST (LoudnessMeter, RunningSumsAndRangeSwitchLeaveReadingsUnchanged)
{
    // The segments make the gates work: the noise at -60 is far below the relative gate that the
    // one at -6 sets, and silence is below the absolute gate. A difference in how blocks are gated
    // would therefore move the readings.
    const auto signal = renderTestSignal (2, 48000,
                                          { { 20.0, TestSignalKind::noise, -6.0 },
                                            { 20.0, TestSignalKind::noise, -60.0 },
                                            { 20.0, TestSignalKind::silence },
                                            { 20.0, TestSignalKind::noise, -26.0 } },
                                          3342);
    struct Setup { bool range; int windowSumBlock; };
    // The order matters below: meter 0 is the baseline with range and direct sums, meter 1 adds
    // running sums, and meter 2 drops the range.
    const Setup setups[] { { true, 0 }, { true, 4096 }, { false, 0 } };
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    for (const auto& setup : setups)
    {
        meters.push_back (std::make_unique<LoudnessMeter>());
        meters.back()->lraEnabled = setup.range;
        meters.back()->prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, setup.windowSumBlock, true);
    }

    // The four lengths add up to 14785, which is 2497 more than three blocks of 4096, so each
    // round starts at another offset. The chunk of 8192 also spans more than one window-sum block.
    constexpr int chunks[] { 997, 4096, 1500, 8192 };
    // Sized for the longest chunk, since shorter ones use only its front part.
    std::vector<float> channel (8192);
    size_t fed = 0;
    for (int k = 0; fed < signal.frames(); ++k)
    {
        const int count = (int) std::min ((size_t) chunks[k % 4], signal.frames() - fed);
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < count; ++i)
                channel[(size_t) i] = signal.samples[(fed + (size_t) i) * 2 + (size_t) c];
            // All meters get the very same samples in the same chunks, so that only their setup
            // can make a difference.
            for (auto& meter : meters)
                meter->processChannelBlock (c, channel.data(), count);
        }
        fed += (size_t) count;
    }

    const float integrated = meters[0]->getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
    // Without this guard a baseline that measured nothing could be mistaken for agreement.
    ASSERT_TRUE (std::isfinite (integrated));
    EXPECT_NEAR (meters[1]->getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false), integrated, 0.0001f);
    ASSERT_TRUE (std::isfinite (meters[1]->getLRA()));
    EXPECT_NEAR (meters[0]->getLRA(), meters[1]->getLRA(), 0.0001f);
    // Exact equality is asked for here because both meters sum directly and differ only in the
    // range switch.
    EXPECT_EQ (meters[2]->getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false), integrated);
    EXPECT_FALSE (std::isfinite (meters[2]->getLRA()));
}

// Readings with running window sums follow those summed from the stored audio block by block,
// for every windowed type and the windows the timing modes choose; a meter restarting its windows
// at a -80 dB threshold crosses -80 / -20 at least as often.
TEST (LoudnessMeter, WindowSumsFollowTheStoredAudio)
{
    // The silent gap outlasts the short-term window.
    const auto signal = renderTestSignal (2, 48000,
                                          { { 3.0, TestSignalKind::noise, -12.0 }, { 3.5, TestSignalKind::silence },
                                            { 3.0, TestSignalKind::noise, -30.0 } },
                                          8, 2.0);
    // The momentary length matters only to the momentary rows, which use 25 and 100 ms; the other
    // rows keep the usual 400 ms.
    struct Row { int type; float momentaryMs; };
    const Row rows[] {
        { LOUDNESS_TYPE_MOMENTARY_LINKED, 25.0f }, { LOUDNESS_TYPE_MOMENTARY, 100.0f }, { LOUDNESS_TYPE_SHORT_TERM_LINKED, 400.0f },
        { LOUDNESS_TYPE_SHORT_TERM, 400.0f },      { LOUDNESS_TYPE_RMS_LINKED, 400.0f }, { LOUDNESS_TYPE_RMS, 400.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.type);
        // Meter 0 sums the stored audio directly, meter 1 keeps running sums, and meter 2 keeps
        // running sums and restarts its windows at the threshold.
        std::array<LoudnessMeter, 3> meters;
        for (size_t m = 0; m < meters.size(); ++m)
        {
            meters[m].prepare (2, 48000.0, row.type, m == 0 ? 0 : 480, true);
            // RMS gets 300 ms, so the three windowed kinds do not all share one length.
            meters[m].setRmsWindowMs (300.0f);
            meters[m].setMomentaryWindowMs (row.momentaryMs);
            meters[m].setShortTermWindowMs (3000.0f);
        }
        meters[2].adaptiveType = 1;
        meters[2].adaptiveEdges = true;
        meters[2].adaptiveThreshold = -80.0f;
        // Reset comes after the adaptive settings, so that the meter starts its run with them.
        meters[2].reset();

        // Tracks crossings with hysteresis: high turns to low below -80 and back only above -20,
        // so a reading that wavers in between does not count. Minus infinity in the gap counts as
        // below.
        std::array<bool, 3> high { true, true, true };
        std::array<int, 3> flips {};
        std::vector<float> channel (480);
        // Linked types have one reading to check, per-channel types one for each of the two
        // channels.
        const int inspected = isLinkedLoudnessType (row.type) ? 1 : 2;
        for (size_t start = 0; start + 480 <= signal.frames(); start += 480)
        {
            for (int c = 0; c < 2; ++c)
            {
                for (size_t i = 0; i < 480; ++i)
                    channel[i] = signal.samples[(start + i) * 2 + (size_t) c];
                for (auto& meter : meters)
                    meter.processChannelBlock (c, channel.data(), 480);
            }
            for (int c = 0; c < inspected; ++c)
            {
                // Both meters see the same samples, so the tolerance only has to cover the
                // rounding that running sums gather as blocks enter and leave.
                ASSERT_TRUE (agree (meters[1].getMeasurement (c, row.type, false), meters[0].getMeasurement (c, row.type, false), 0.001))
                    << start;
                for (size_t m = 0; m < meters.size(); ++m)
                {
                    const float v = meters[m].getMeasurement (c, row.type, false);
                    if (high[m] ? v < -80.0f : v > -20.0f)
                        high[m] = ! high[m], ++flips[m];
                }
            }
        }
        EXPECT_EQ (flips[1], flips[0]);
        // A restarted window forgets the audio before the edge at once, so this meter may cross
        // more often than the one with plain windows, but not less.
        EXPECT_GE (flips[2], flips[1]);
        // Makes sure the signal does cross the limits; otherwise the two comparisons above would
        // hold with zeros.
        EXPECT_GT (flips[0], 0);
    }
}

// Switching the range on and preparing again with the same format must create states that
// measure the range; otherwise the range silently stays unavailable.
TEST (LoudnessMeter, EnablingTheRangeBeforeARepeatedPrepareMeasuresIt)
{
    // Two steady levels 10 dB apart give a range of 10 LU.
    const auto signal = renderTestSignal (2, 48000, { { 20.0, TestSignalKind::sine, -20.0 }, { 20.0, TestSignalKind::sine, -30.0 } });
    LoudnessMeter meter;
    meter.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED, 4096, true);
    feed (meter, signal, 4096);
    // The states were created without range measurement, so there is no finite value although
    // enough audio has passed.
    EXPECT_FALSE (std::isfinite (meter.getLRA()));

    meter.lraEnabled = true;
    // Channel count, rate, type and block are the same as before, so the range switch is the only
    // change prepare can notice.
    meter.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED, 4096, true);
    feed (meter, signal, 4096);
    EXPECT_NEAR (meter.getLRA(), 10.0f, 1.0f); // per channel, averaged
}

// The per-channel range averages the measured channels only: an LFE has no range of its own.
TEST (LoudnessMeter, PerChannelRangeIgnoresUnusedChannels)
{
    const auto stepped = renderTestSignal (1, 48000, { { 20.0, TestSignalKind::sine, -20.0 }, { 20.0, TestSignalKind::sine, -30.0 } });
    // The same stepped tone goes to all six channels, the LFE included, so that the LFE's silence
    // cannot be the reason why it does not count.
    TestSignal signal { 6, 48000, std::vector<float> (stepped.frames() * 6) };
    for (size_t i = 0; i < stepped.frames(); ++i)
        for (size_t c = 0; c < 6; ++c)
            signal.samples[i * 6 + c] = stepped.samples[i];

    LoudnessMeter meter;
    meter.lraEnabled = true;
    // The momentary type is selected on purpose: the range comes from the per-channel states
    // although no integrated reading is asked for.
    meter.prepare (6, 48000.0, LOUDNESS_TYPE_MOMENTARY, 4800, true, layout51);
    feed (meter, signal, 4800);
    // If the LFE entered the average with a range of 0, the result would be 5 x 10 / 6 = 8.3 and
    // fall outside the tolerance.
    EXPECT_NEAR (meter.getLRA(), 10.0f, 1.0f);
}

// Averaged readings are the mean of the finite block readings (accumulated without drift over
// many blocks), peaks the held maximum.
TEST (LoudnessMeter, AveragedReadingsAreMeansAndHeldMaxima)
{
    // RMS of a 25 Hz sine at 100 Hz sampled at +-45 degrees is the same in every window, so a
    // long run of single-sample blocks gives many identical readings.
    LoudnessMeter meter;
    // At 100 Hz a block of one sample is 10 ms, which keeps the very many blocks cheap to process.
    ASSERT_TRUE (meter.prepare (1, 100.0, LOUDNESS_TYPE_RMS, 1, true));
    double sum = 0.0;
    int count = 0;
    // The readings add up to about 400000 x -9 = -3.6 million. A float steps by 0.25 at that size,
    // so a plain float sum would drift by far more than the tolerance allows.
    for (int j = 0; j < 400000; ++j)
    {
        // The sine is always at plus or minus 0.7071, so each sample is plus or minus 0.3536 and
        // its square 0.125, or -9.03 dB.
        const float x = 0.5f * (float) std::sin (std::numbers::pi * (0.5 * j + 0.25));
        meter.processChannelBlock (0, &x, 1);
        const float reading = meter.getMeasurement (0, LOUDNESS_TYPE_RMS, false);
        // Mirrors the rule under test: readings of minus infinity are left out of both the sum and
        // the count.
        if (std::isfinite (reading))
            sum += reading, ++count;
    }
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_RMS, false), 20.0 * std::log10 (0.5) - 3.0103, 1e-4);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_RMS, true), sum / count, 1e-4);

    // Peaks: a loud burst in the middle is held by the averaged reading.
    const auto signal = renderTestSignal (1, 48000, { { 1.0, TestSignalKind::sine, -20.0 }, { 0.1, TestSignalKind::sine, -3.0 },
                                                      { 1.0, TestSignalKind::sine, -20.0 } });
    meter.prepare (1, 48000.0, LOUDNESS_TYPE_TRUE_PEAK, 480, true);
    // Replaces the selection made by prepare. Peak mode 2 adds the sample peak, so the true peak
    // is no longer asked for and must read nothing below.
    meter.setLoudnessType (LOUDNESS_TYPE_MOMENTARY, 2);
    double momentarySum = 0.0;
    int momentaryCount = 0;
    feed (meter, signal, 480, [&] (size_t) {
        const float m = meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false);
        if (std::isfinite (m))
            momentarySum += m, ++momentaryCount;
    });
    // The plain reading covers the latest block, which belongs to the quiet ending, while the
    // averaged one still holds the burst.
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, false), -20.0f, 0.01f);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, true), -3.0f, 0.01f);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, true), momentarySum / momentaryCount, 1e-4);
    // Not asked for: no reading.
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK, false), minusInfinity);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK, true), minusInfinity);

    // Peak mode 1 asks for the true peak instead, and the second pass brings the burst again for
    // it to catch.
    meter.setLoudnessType (LOUDNESS_TYPE_MOMENTARY, 1);
    feed (meter, signal, 480);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK, true), -3.0f, 0.1f);
}

// Covers the ways in which a meter has nothing to say: only silence was fed, the selected type has
// no reading, or it was never prepared. In the last case per-channel readings throw, as there is
// no channel to look up, while linked ones are merely empty.
TEST (LoudnessMeter, SilenceAndUnselectedTypesReadNothing)
{
    struct Row { const char* what; int type; bool silent; };
    const Row rows[] {
        { "silence, every type", LOUDNESS_TYPE_ALL, true },
        { "type 13 selects no reading", LOUDNESS_TYPE_ANY, false },
    };
    const auto tone = renderTestSignal (2, 48000, { { 2.0, TestSignalKind::sine, -10.0 } });
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        LoudnessMeter meter;
        meter.lraEnabled = true;
        meter.prepare (2, 48000.0, row.type, 480, true);
        // A null pointer stands for a silent block. 400 blocks of 480 samples are 4 s, longer than
        // the short-term window.
        if (row.silent)
            for (int block = 0; block < 400; ++block)
                for (int c = 0; c < 2; ++c)
                    meter.processChannelBlock (c, nullptr, 480);
        else
            feed (meter, tone, 480);

        // Goes through every type with and without averaging, since an average over no finite
        // readings must be empty too and not zero or NaN.
        for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
            for (bool averaged : { false, true })
                EXPECT_EQ (meter.getMeasurement (1, type, averaged), minusInfinity) << type << " " << averaged;
    }

    LoudnessMeter empty;
    EXPECT_THROW (empty.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false), std::out_of_range);
    EXPECT_THROW (empty.getStoredMeasurement (LOUDNESS_TYPE_RMS), std::out_of_range);
    EXPECT_EQ (empty.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED, false), minusInfinity);
    EXPECT_FALSE (std::isfinite (empty.getLRA()));
}

// A format that prepare rejects must leave the meter usable: blocks are ignored and readings stay
// empty, without a throw or a crash.
TEST (LoudnessMeter, UnsupportedFormatsStayInert)
{
    struct Row { int channels; double rate; };
    // The rates include NaN, a negative value and 1e300, which have no defined conversion to an
    // unsigned integer, so they have to be rejected before any conversion.
    const Row rows[] { { 2, 8.0 }, { 65, 48000.0 }, { 1, 3000000.0 }, { 2, -48000.0 }, { 2, std::nan ("") }, { 3, 1e300 } };
    for (const auto& row : rows)
    {
        LoudnessMeter meter;
        EXPECT_FALSE (meter.prepare (row.channels, row.rate, LOUDNESS_TYPE_ALL, 64, true));
        // The blocks are clearly not silent, so an empty peak shows that they were ignored and not
        // just measured as silence.
        std::vector<float> block (64, 0.5f);
        for (int c = 0; c < row.channels; ++c)
            meter.processChannelBlock (c, block.data(), 64);
        EXPECT_FALSE (meter.channelIsUsed (0));
        EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, false), minusInfinity);
        EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED, false), minusInfinity);
    }
}

// Window lengths that do not fit a sample count (huge, negative, NaN) must not break metering.
TEST (LoudnessMeter, AbsurdWindowLengthsKeepReadingsSane)
{
    // Converting such a float to an integer is undefined in C++: 1e30 ms alone would be 4.8e31
    // samples. The setters therefore have to limit the value first.
    for (const float ms : { 1e30f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        LoudnessMeter meter;
        ASSERT_TRUE (meter.prepare (1, 48000.0, LOUDNESS_TYPE_ALL, 64, true));
        meter.setRmsWindowMs (ms);
        meter.setMomentaryWindowMs (ms);
        meter.setShortTermWindowMs (ms);
        std::vector<float> block (64, 0.5f);
        for (int i = 0; i < 50; ++i)
            meter.processChannelBlock (0, block.data(), 64);
        // Only NaN is ruled out here. An empty reading is acceptable, because the length these
        // windows end up with is not fixed by the test.
        EXPECT_FALSE (std::isnan (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false))) << ms;
        EXPECT_FALSE (std::isnan (meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM, false))) << ms;
        // The peak does not depend on a window, so it must still be exact: 20 x log10 (0.5) =
        // -6.02.
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, false), 20.0f * std::log10 (0.5f), 0.01f) << ms;
    }
}

// With adaptive edges a window restarts at the block that ends silence (type 0) or crosses the
// threshold (type 1), then grows block by block.
TEST (LoudnessMeter, AdaptiveEdgesRestartWindowsAtTheEdgeBlock)
{
    // The edge is at frame 48000, which is exactly 100 blocks of 480, so the noise starts at the
    // beginning of a block.
    const auto signal = renderTestSignal (1, 48000, { { 1.0, TestSignalKind::silence }, { 1.0, TestSignalKind::noise, -10.0 } }, 5);
    LoudnessMeter meter;
    meter.prepare (1, 48000.0, LOUDNESS_TYPE_MOMENTARY, 480, true);
    meter.adaptiveEdges = true;

    // Reference: the same audio cut at the edge, measured by a fresh reference state from there on.
    Reference reference (1, 48000);
    size_t fed = 0;
    int grownBlocks = 0;
    feed (meter, signal, 480, [&] (size_t total) {
        if (total > 48000)
        {
            // The reference never sees the silence: its input starts at the edge, or at the
            // previous total once that is further on.
            reference.add (signal.samples.data() + std::max (fed, (size_t) 48000), total - std::max (fed, (size_t) 48000));
            const size_t sinceEdge = total - 48000;
            double expected = 0.0;
            // The reference window grows with the meter's: one block after the edge is 480 x 1000
            // / 48000 = 10 ms, and from 19200 frames on it stays at the full 400 ms.
            ebur128_loudness_window (reference.state.get(), (unsigned long) std::min<size_t> (400, sinceEdge * 1000 / 48000), &expected);
            ASSERT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false), expected, loudnessTolerance) << sinceEdge;
            // On the edge block itself the stored reading must already come from the restarted 10
            // ms window.
            if (sinceEdge == 480)
            {
                EXPECT_NEAR (meter.getStoredMeasurement (LOUDNESS_TYPE_MOMENTARY), expected, loudnessTolerance);
            }
            ++grownBlocks;
        }
        else
        {
            EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false), minusInfinity);
        }
        fed = total;
    });
    // One second of noise is 100 blocks. A failed ASSERT leaves the callback before the increment,
    // so the count also shows that each comparison held.
    EXPECT_EQ (grownBlocks, 100);

    // Threshold type: -60 to -20 LUFS restarts once, staying above does not restart again.
    const auto step = renderTestSignal (1, 48000, { { 2.0, TestSignalKind::sine, -57.0 }, { 2.0, TestSignalKind::sine, -17.0 } });
    meter.prepare (1, 48000.0, LOUDNESS_TYPE_SHORT_TERM, 480, true);
    meter.adaptiveEdges = true;
    meter.adaptiveType = 1;
    meter.adaptiveThreshold = -40.0f;
    int restarts = 0;
    // A fill of exactly one block means that the window has just started. The comparison adds 1 on
    // such blocks and 0 on others.
    feed (meter, step, 480, [&] (size_t) { restarts += meter.channels[0].windowFill[LOUDNESS_ALGORITHM_SHORT_TERM] == 480; });
    EXPECT_EQ (restarts, 2); // into the region below, then out of it
    // An unrestarted 3 s window would hold 1 s of the quiet part and 2 s of the loud one, and read
    // 10 x log10 (2 / 3) = 1.8 dB lower.
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM, false), -20.0f, 0.05f); // only the loud part counts
}

// Feeds the same noise to two meters, one with a trim of -6 dB in its detector EQ. Windowed,
// integrated and peak readings must all drop by that amount, which shows that the EQ acts before
// each of them.
TEST (LoudnessMeter, DetectorEqShapesTheMeasuredSignal)
{
    const auto signal = renderTestSignal (2, 48000, { { 3.0, TestSignalKind::noise, -12.0 } }, 11);
    LoudnessMeter plain, trimmed;
    plain.prepare (2, 48000.0, LOUDNESS_TYPE_ALL, 480, true);
    trimmed.prepare (2, 48000.0, LOUDNESS_TYPE_ALL, 480, true);
    DetectorEqSettings settings;
    settings.trim = -6.0f;
    trimmed.detectorEq.setSettings (settings);
    feed (plain, signal, 480);
    feed (trimmed, signal, 480);

    // Takes in per-channel and linked types, because both kinds of state have to receive the
    // equalised signal.
    for (int type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_SHORT_TERM_LINKED,
                      LOUDNESS_TYPE_INTEGRATED_LINKED })
    {
        // Integrated readings come from 0.1 LU histogram bins.
        const float tolerance = type == LOUDNESS_TYPE_INTEGRATED_LINKED ? 0.06f : 0.01f;
        EXPECT_NEAR (trimmed.getMeasurement (1, type, false), plain.getMeasurement (1, type, false) - 6.0f, tolerance) << type;
    }
}

// Runs the same samples through the float and the double entry points. Widening a float to double
// is exact, so the readings are compared for equality and not with a tolerance.
TEST (LoudnessMeter, DoubleBlocksMatchFloatBlocks)
{
    const auto signal = renderTestSignal (1, 48000, { { 2.0, TestSignalKind::noise, -12.0 } }, 2);
    LoudnessMeter fromFloat, fromDouble;
    fromFloat.prepare (1, 48000.0, LOUDNESS_TYPE_ALL, 512, true);
    fromDouble.prepare (1, 48000.0, LOUDNESS_TYPE_ALL, 512, true);
    std::vector<double> block (512);
    // Only whole blocks are used; both meters miss the same last half block.
    for (size_t start = 0; start + 512 <= signal.frames(); start += 512)
    {
        std::copy_n (signal.samples.begin() + (long) start, 512, block.begin());
        fromFloat.processChannelBlock (0, signal.samples.data() + start, 512);
        fromDouble.processBlock (0, block.data(), 512);
    }
    // Types with no reading count as equal too, as minus infinity equals itself, while a NaN on
    // either side would fail.
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        EXPECT_EQ (fromDouble.getMeasurement (0, type, true), fromFloat.getMeasurement (0, type, true)) << type;
}

// The plain conversion is 10 to the power of value / 20. With the LUFS switch 0.691 is added
// first, so -0.691 gives 1 and -23 gives 10 to the power of -22.309 / 20 = 0.077. Minus infinity
// must come out as 0.
TEST (LoudnessMeter, LoudnessToAmplitude)
{
    struct Row { float value; bool lufs; float expected; };
    const Row rows[] {
        { 0.0f, false, 1.0f },
        { -6.0206f, false, 0.5f },
        { -0.691f, true, 1.0f },
        { -23.0f, true, std::pow (10.0f, (-23.0f + 0.691f) / 20.0f) },
        { minusInfinity, true, 0.0f },
        { minusInfinity, false, 0.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (loudnessToAmplitude (row.value, row.lufs), row.expected, 1e-5f) << row.value << " " << row.lufs;
}

// Bit n of the flags asks for type n. Peak mode 0 adds nothing, 1 adds the true peak and 2 the
// sample peak, each in the linked form when the type is linked. One meter runs through all rows,
// so a call must replace the earlier flags and not add to them.
TEST (LoudnessMeter, SetLoudnessTypeAddsTheLimiterPeak)
{
    struct Row { int type; int peakMode; unsigned flags; };
    // Short-term is bit 1 (0x2); with mode 1 the per-channel true peak 0x8 joins it. Linked RMS is
    // 0x80 and gets the linked true peak 0x100 instead. All types already contain the peaks, so
    // the mode changes nothing there.
    const Row rows[] {
        { LOUDNESS_TYPE_ALL, 1, 0xFFFu },
        { LOUDNESS_TYPE_SHORT_TERM, 0, 0x2u },
        { LOUDNESS_TYPE_SHORT_TERM, 1, 0x2u | 0x8u },
        { LOUDNESS_TYPE_SHORT_TERM, 2, 0x2u | 0x10u },
        { LOUDNESS_TYPE_RMS_LINKED, 1, 0x80u | 0x100u },
        { LOUDNESS_TYPE_INTEGRATED_LINKED, 2, 0x800u | 0x200u },
        { LOUDNESS_TYPE_INTEGRATED, 1, 0x400u | 0x8u },
        { LOUDNESS_TYPE_ANY, 0, 0x2000u },
    };
    LoudnessMeter meter;
    for (const auto& row : rows)
    {
        // Cleared before each call, so that the check below proves that this call marked the range
        // for a new calculation.
        meter.lraDirty = false;
        meter.setLoudnessType (row.type, row.peakMode);
        EXPECT_EQ (meter.flags, row.flags) << row.type << " " << row.peakMode;
        EXPECT_TRUE (meter.lraDirty);
    }

    meter.prepare (3, 48000.0, LOUDNESS_TYPE_ALL, 64, false);
    // Per-channel types have a reading for each channel and linked ones a single reading; the type
    // without a reading counts like a per-channel one.
    EXPECT_EQ (meter.getChannelCountForType (LOUDNESS_TYPE_INTEGRATED), 3);
    EXPECT_EQ (meter.getChannelCountForType (LOUDNESS_TYPE_ANY), 3);
    EXPECT_EQ (meter.getChannelCountForType (LOUDNESS_TYPE_PEAK_LINKED), 1);
    meter.setMomentaryWindowMs (25.0f);
    meter.setShortTermWindowMs (62.5f);
    // The windows are kept in samples: 25 ms x 48 = 1200 and 62.5 ms x 48 = 3000.
    EXPECT_EQ (meter.momentaryWindow, 1200);
    EXPECT_EQ (meter.shortTermWindow, 3000);
}

// Once the buffers have grown with the first blocks, processing and reading allocate nothing:
// not at edges, window restarts, weighting or range-source changes, nor with the detector EQ on.
TEST (LoudnessMeter, ProcessingDoesNotAllocateAfterTheFirstBlocks)
{
    {
        // The probe has a scope of its own, so it is gone before the meters are built.
        AllocationTrap probe;
        auto buffer = std::make_unique<char[]> (100);
        // The volatile pointer makes the buffer observable; without it the compiler may leave out
        // the allocation and the trap would have nothing to count.
        char* volatile kept = buffer.get();
        kept[0] = 1;
        ASSERT_EQ (probe.count(), 1u); // the trap sees allocations
    }
    struct Row { const char* what; int channels; std::optional<Set> layout; int adaptiveType; };
    const Row rows[] {
        { "stereo, silence edges", 2, {}, 0 },
        { "5.1, threshold edges", 6, layout51, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto signal = renderTestSignal ((unsigned) row.channels, 48000,
                                              { { 1.0, TestSignalKind::noise, -20.0 }, { 0.5, TestSignalKind::silence },
                                                { 1.0, TestSignalKind::sine, -50.0 }, { 1.0, TestSignalKind::noise, -10.0 } },
                                              4);
        LoudnessMeter meter;
        meter.lraEnabled = true;
        meter.prepare (row.channels, 48000.0, LOUDNESS_TYPE_ALL, 256, true, row.layout);
        meter.adaptiveEdges = true;
        meter.adaptiveType = row.adaptiveType;
        meter.adaptiveThreshold = -40.0f;
        DetectorEqSettings eq;
        // All the filters are on, so their processing is covered by the trap as well.
        eq.highPassEnabled = eq.lowPassEnabled = eq.midBandEnabled = true;
        eq.highPassSlope = 5;
        eq.midBandGain = 3.0f;
        eq.mix = 0.7f;
        meter.detectorEq.setSettings (eq);
        std::vector<double> doubles (256, 0.0);
        // Runs the whole signal once before the trap is set, with one double block after it, so
        // that both entry points have grown the buffers they need.
        feed (meter, signal, 256);
        meter.processBlock (0, doubles.data(), 256);

        std::vector<float> channel (256);
        // The trap counts from here. The loop splits the channels by itself instead of calling
        // feed, which allocates a vector on every call and would be counted too.
        AllocationTrap trap;
        for (size_t start = 0; start + 256 <= signal.frames(); start += 256)
        {
            for (int c = 0; c < row.channels; ++c)
            {
                for (size_t i = 0; i < 256; ++i)
                    channel[i] = signal.samples[(start + i) * (size_t) row.channels + (size_t) c];
                meter.processChannelBlock (c, channel.data(), 256);
            }
            meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED, true);
            meter.getLRA();
            // Frame 51200 is 1.07 s into the signal, inside the silent gap, so the changes come in
            // mid-run and the edge that ends the gap follows them.
            if (start == 256 * 200)
            {
                meter.weighting = 3;
                meter.weightingChanged = true;
                meter.setRangeSource (1);
                meter.reset();
            }
        }
        // A silent block of 200 samples, shorter than the 256 the meter was prepared for, takes
        // the null-pointer path under the trap.
        for (int c = 0; c < row.channels; ++c)
            meter.processChannelBlock (c, nullptr, 200);
        meter.processBlock (0, doubles.data(), 256);
        EXPECT_EQ (trap.count(), 0u);
    }
}

// The true peaks equal those of separate measurement states fed exactly the blocks on which each
// reading is asked for, bit for bit, while the asked types switch between all types, linked only,
// per channel only and neither; blocks shorter than the interpolator's memory included.
TEST (LoudnessMeter, TruePeaksEqualSeparateStatesWhateverIsAsked)
{
    // A run of blocks during which the same types are asked for.
    struct Phase { int blocks; unsigned flags; };
    const unsigned channelPeak = 1u << LOUDNESS_TYPE_TRUE_PEAK, linkedPeak = 1u << LOUDNESS_TYPE_TRUE_PEAK_LINKED;
    // Phases with all types stand between the others, so each state is left out for a while and
    // then taken up again, and the meter has to move between its ways of computing in both
    // directions.
    const Phase phases[] = {
        { 30, LOUDNESS_FLAGS_ALL },
        { 20, linkedPeak },
        { 20, LOUDNESS_FLAGS_ALL },
        { 20, channelPeak },
        { 20, LOUDNESS_FLAGS_ALL },
        { 20, channelPeak | (1u << LOUDNESS_TYPE_SHORT_TERM_LINKED) },
        { 20, LOUDNESS_FLAGS_ALL },
        { 20, 1u << LOUDNESS_TYPE_MOMENTARY },
        { 30, LOUDNESS_FLAGS_ALL },
    };
    constexpr int mode = R128_MODE_S | R128_MODE_TRUE_PEAK | R128_MODE_HISTOGRAM;

    for (unsigned channels : { 2u, 3u })
        for (int block : { 64, 10 })
        {
            const auto signal = renderTestSignal (channels, 48000, { { 0.5, TestSignalKind::noise, -6.0 }, { 0.5, TestSignalKind::sine, -3.0, 11000.0 } }, 5, 1.0);
            LoudnessMeter meter;
            ASSERT_TRUE (meter.prepare ((int) channels, 48000, LOUDNESS_TYPE_ALL, block, true));
            // One state with all channels stands for the linked reading and one single-channel
            // state per channel for the others; none of them shares work, which makes them the
            // plain model to compare with.
            R128StatePtr linked (R128State::create (channels, 48000, mode, block, 0));
            std::vector<R128StatePtr> single;
            for (unsigned c = 0; c < channels; ++c)
                single.emplace_back (R128State::create (1, 48000, mode, block, 0));

            std::vector<float> one ((size_t) block);
            size_t frame = 0;
            for (const auto& phase : phases)
                for (int b = 0; b < phase.blocks; ++b, frame += (size_t) block)
                {
                    // Stops the test before the phases read past the end of the signal.
                    ASSERT_LE ((frame + (size_t) block) * channels, signal.samples.size());
                    // The flags change between blocks only, so all channels of a block are
                    // processed under the same choice.
                    meter.flags = phase.flags;
                    const float* frames = signal.samples.data() + frame * channels;
                    double peak = 0.0;
                    for (unsigned c = 0; c < channels; ++c)
                    {
                        for (int i = 0; i < block; ++i)
                            one[(size_t) i] = frames[(size_t) i * channels + c];
                        meter.processChannelBlock ((int) c, one.data(), block);
                        // A state that is not asked for is not fed either, so its interpolator
                        // continues later from the last block it did get. The meter has to do the
                        // same, or the first peaks after a gap would differ.
                        if ((phase.flags & channelPeak) != 0)
                        {
                            single[c]->addFramesFloat (one.data(), (size_t) block, 1.0);
                            single[c]->maxTruePeak (&peak);
                            // Read right after this channel's block, before the later channels
                            // arrive. The reference goes through the same conversion to float, so
                            // equality is exact.
                            ASSERT_EQ (meter.getMeasurement ((int) c, LOUDNESS_TYPE_TRUE_PEAK, false), (float) (20.0 * std::log10 (peak)))
                                << channels << " channels, block " << block << " at " << frame << ", channel " << c;
                        }
                    }
                    // The linked reading is taken only after the channel loop, when the meter has
                    // received the block's last channel.
                    if ((phase.flags & linkedPeak) != 0)
                    {
                        linked->addFramesFloat (frames, (size_t) block, 1.0);
                        linked->maxTruePeak (&peak);
                        ASSERT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, false), (float) (20.0 * std::log10 (peak)))
                            << channels << " channels, block " << block << " at " << frame;
                    }
                }
        }
}
