// R128State against libebur128 as an independent second meter: both are fed the same frames in
// the same chunks and compared after every chunk.

#include "R128StatePtr.h"
#include "support/R128TestSignals.h"
#include "zarnit_loudness/metering/R128State.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Kind = TestSignalKind;

constexpr int measuredModes = R128_MODE_M | R128_MODE_S | R128_MODE_I | R128_MODE_LRA | R128_MODE_TRUE_PEAK;
constexpr int referenceModes = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;

const double absoluteGateEnergy = std::pow (10.0, (-70.0 + 0.691) / 10.0);

// Readings below the absolute gate count as silence on both sides.
constexpr double silenceBelowLufs = -70.0;
constexpr double ringTolerance = 1e-9;      // LU, window energies summed in the same order
constexpr double runningSumTolerance = 1e-6; // LU, running sums round differently from re-summing
constexpr double quantisationTolerance = 0.05; // LU, 0.1 LU histogram against exact list
constexpr double programmeRangeTolerance = 0.5; // LU, short-term blocks every 100 ms against every 1 s
constexpr double truePeakTolerance = 1e-6;

struct EburDeleter
{
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};
using EburState = std::unique_ptr<ebur128_state, EburDeleter>;

// libebur128's channel enumeration to this meter's channel codes.
int toR128Type (int eburChannel)
{
    switch (eburChannel)
    {
        case EBUR128_UNUSED: return R128ChannelType::unused;
        case EBUR128_LEFT: return R128ChannelType::Mp030;
        case EBUR128_RIGHT: return R128ChannelType::Mm030;
        case EBUR128_CENTER: return R128ChannelType::Mp000;
        case EBUR128_LEFT_SURROUND: return R128ChannelType::Mp110;
        case EBUR128_RIGHT_SURROUND: return R128ChannelType::Mm110;
        case EBUR128_DUAL_MONO: return R128ChannelType::EBUR128_DUAL_MONO;
        default: ADD_FAILURE() << "no mapping for channel " << eburChannel; return 0;
    }
}

double toEnergy (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

double toLufs (double energy)
{
    return 10.0 * std::log10 (energy) - 0.691;
}

/** Loudness range after EBU Tech 3342 from short-term block energies already above the absolute
    gate: relative gate -20 LU, 10th and 95th percentile by rank. With `histogram`, every energy
    stands for the midpoint of its 0.1 LU bin. */
double referenceRange (std::vector<double> energies, bool histogram)
{
    if (energies.empty())
        return 0.0;

    if (histogram)
    {
        for (double& energy : energies)
        {
            const int bin = std::clamp ((int) std::floor ((toLufs (energy) + 70.0) * 10.0), 0, 999);
            energy = toEnergy (-69.95 + bin / 10.0);
        }
    }

    double sum = 0.0;
    for (double energy : energies)
        sum += energy;
    const double gate = sum / (double) energies.size() * 0.01;

    std::sort (energies.begin(), energies.end());
    // With a histogram the gate keeps the bins whose midpoint reaches it.
    energies.erase (energies.begin(), std::lower_bound (energies.begin(), energies.end(), gate));

    if (energies.empty())
        return 0.0;

    const auto rank = [&] (double percentile) { return energies[(size_t) std::floor ((double) (energies.size() - 1) * percentile + 0.5)]; };
    return toLufs (rank (0.95)) - toLufs (rank (0.1));
}

void expectSameLoudness (double ours, double reference, double tolerance, const char* what)
{
    if (ours < silenceBelowLufs && reference < silenceBelowLufs)
        return;

    EXPECT_NEAR (ours, reference, tolerance) << what;
}

struct DifferentialCase
{
    const char* name;
    unsigned sampleRate;
    std::vector<int> channels;            // libebur128 channel types, one per channel
    bool defaultMap;                      // rely on the meter's default map instead of setChannel
    std::vector<TestSignalSegment> signal;
    std::vector<size_t> chunks;           // cycled; empty: seeded random sizes 1..4096
    int blockLength;                      // 0: windows summed from the stored audio
    bool histogram;
    bool programme;                       // also compare the range with libebur128's 1 s hop
};

std::ostream& operator<< (std::ostream& stream, const DifferentialCase& c)
{
    return stream << c.name;
}

const TestSignalSegment sine1k { 5.0, Kind::sine, -20.0, 1000.0 };
const TestSignalSegment noise { 6.0, Kind::noise, -18.0 };
const std::vector<TestSignalSegment> levelSteps {
    { 2.0, Kind::noise, -15.0 }, { 2.0, Kind::noise, -35.0 }, { 2.0, Kind::sine, -25.0, 440.0 },
    { 2.0, Kind::noise, -10.0 }, { 2.0, Kind::noise, -45.0 }, { 2.0, Kind::sine, -20.0, 3000.0 }
};
const std::vector<TestSignalSegment> burst { { 1.5, Kind::silence }, { 2.0, Kind::noise, -12.0 }, { 4.0, Kind::silence } };
TestSignalSegment quarterRateSine45 (unsigned sampleRate, double seconds)
{
    return { seconds, Kind::sine, 0.0, sampleRate / 4.0, M_PI / 4.0 };
}

// Programme-like material: short passages at varying levels with a few pauses.
std::vector<TestSignalSegment> programme (double totalSeconds)
{
    std::mt19937 random (3342);
    std::uniform_real_distribution<double> length (0.6, 2.0), level (-32.0, -14.0), frequency (150.0, 4000.0);
    std::vector<TestSignalSegment> segments;

    for (double seconds = 0.0; seconds < totalSeconds;)
    {
        const int pick = (int) (random() % 8);
        const auto kind = pick == 0 ? Kind::silence : pick < 3 ? Kind::sine : Kind::noise;
        segments.push_back ({ kind == Kind::silence ? 0.3 : length (random), kind, level (random), frequency (random) });
        seconds += segments.back().seconds;
    }

    return segments;
}

const std::vector<int> mono { EBUR128_LEFT };
const std::vector<int> dualMono { EBUR128_DUAL_MONO };
const std::vector<int> stereo { EBUR128_LEFT, EBUR128_RIGHT };
const std::vector<int> surround50 { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
const std::vector<int> surround51 { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };

const std::vector<DifferentialCase> differentialCases {
    // name, rate, map, default map, signal, chunks, block length, histogram, programme
    { "SineMono22050SingleFrames", 22050, mono, false, { { 3.5, Kind::sine, -20.0, 1000.0 } }, { 1 }, 0, true, false },
    { "NoiseStereo44100Chunks97Sums", 44100, stereo, true, { noise }, { 97 }, 512, true, false },
    { "StepsStereo48000Chunks480List", 48000, stereo, false, levelSteps, { 480 }, 0, false, false },
    { "Burst51UnusedChannel48000Sums", 48000, surround51, true, burst, { 4096 }, 4096, true, false },
    { "Noise50Rate32000RandomChunksList", 32000, surround50, true, { noise }, {}, 1024, false, false },
    { "SineDualMono48000Sums", 48000, dualMono, false, { sine1k }, { 480 }, 480, true, false },
    { "QuarterRate45Stereo96000", 96000, stereo, false, { quarterRateSine45 (96000, 3.5) }, { 4096 }, 0, true, false },
    { "QuarterRate45Stereo44100MixedChunks", 44100, stereo, false, { quarterRateSine45 (44100, 3.5) }, { 1, 97, 480, 4096 }, 480, true, false },
    { "StepsStereo88200RandomChunksSums", 88200, stereo, false, levelSteps, {}, 512, true, false },
    { "BurstStereo192000NoInterpolator", 192000, stereo, false, burst, { 4096 }, 4096, true, false },
    { "NoiseMono384000RandomChunksList", 384000, mono, false, { { 3.3, Kind::noise, -6.0 } }, {}, 0, false, false },
    { "ProgrammeMono22050Sums", 22050, mono, false, programme (180.0), { 4096 }, 4096, true, true },
    { "ProgrammeStereo24000RandomChunksList", 24000, stereo, false, programme (120.0), {}, 0, false, true },
};

class R128StateReference : public testing::TestWithParam<DifferentialCase>
{
};

TEST_P (R128StateReference, AgreesWithLibebur128AfterEveryChunk)
{
    const auto& c = GetParam();
    const auto channels = (unsigned) c.channels.size();
    const auto signal = renderTestSignal (channels, c.sampleRate, c.signal, 7, 1.5);

    const int histogramBit = c.histogram ? R128_MODE_HISTOGRAM : 0;
    R128Ptr ours (R128State::create (channels, c.sampleRate, measuredModes | histogramBit, c.blockLength, 0));
    EburState refHistogram (ebur128_init (channels, c.sampleRate, referenceModes | EBUR128_MODE_HISTOGRAM));
    EburState refList (ebur128_init (channels, c.sampleRate, referenceModes));
    ASSERT_TRUE (ours && refHistogram && refList);

    for (unsigned ch = 0; ch < channels; ++ch)
    {
        ASSERT_EQ (ebur128_set_channel (refHistogram.get(), ch, c.channels[ch]), EBUR128_SUCCESS);
        ASSERT_EQ (ebur128_set_channel (refList.get(), ch, c.channels[ch]), EBUR128_SUCCESS);

        if (c.defaultMap)
            ASSERT_EQ (ours->channelMap()[ch], toR128Type (c.channels[ch])) << "default map, channel " << ch;
        else
            ASSERT_EQ (ours->setChannel (ch, toR128Type (c.channels[ch])), R128_SUCCESS);
    }

    EburState& refSame = c.histogram ? refHistogram : refList;
    EburState& refOther = c.histogram ? refList : refHistogram;
    const double windowTolerance = c.blockLength == 0 ? ringTolerance : runningSumTolerance;
    const unsigned samplesIn100ms = (c.sampleRate + 5) / 10;
    // Single-frame feeding compares the readings every 97 frames; re-summing 3 s per frame on the
    // reference side would dominate the run time without testing anything new.
    const size_t readingGap = c.chunks.size() == 1 && c.chunks[0] == 1 ? 97 : 0;

    std::vector<double> referenceBlocks; // libebur128 short-term energies at our 100 ms marks
    std::vector<double> everySecond;     // those at the marks where libebur128 takes its own blocks
    std::mt19937 chunkRandom (2024);
    const size_t frames = signal.frames();
    size_t position = 0, chunkIndex = 0, lastReading = 0;

    while (position < frames)
    {
        size_t chunk = c.chunks.empty() ? std::uniform_int_distribution<size_t> (1, 4096) (chunkRandom)
                                        : c.chunks[chunkIndex % c.chunks.size()];
        chunk = std::min (chunk, frames - position);
        ++chunkIndex;
        const float* input = signal.samples.data() + position * channels;

        ASSERT_EQ (ours->addFramesFloat (input, chunk, 1.0), R128_SUCCESS);

        // The reference is fed in slices ending on every 100 ms mark so that its short-term
        // loudness can be read exactly where this meter takes its range blocks; its per-call
        // peaks are combined over the slices of the chunk.
        std::vector<double> samplePeak (channels, 0.0), truePeak (channels, 0.0);

        for (size_t done = 0; done < chunk;)
        {
            const size_t streamPosition = position + done;
            const size_t nextMark = (streamPosition / samplesIn100ms + 1) * samplesIn100ms;
            const size_t slice = std::min (chunk - done, nextMark - streamPosition);
            const float* sliceInput = input + done * channels;
            ASSERT_EQ (ebur128_add_frames_float (refHistogram.get(), sliceInput, slice), EBUR128_SUCCESS);
            ASSERT_EQ (ebur128_add_frames_float (refList.get(), sliceInput, slice), EBUR128_SUCCESS);
            done += slice;

            for (unsigned ch = 0; ch < channels; ++ch)
            {
                double value = 0.0;
                ebur128_prev_sample_peak (refHistogram.get(), ch, &value);
                samplePeak[ch] = std::max (samplePeak[ch], value);
                ebur128_prev_true_peak (refHistogram.get(), ch, &value);
                truePeak[ch] = std::max (truePeak[ch], value);
            }

            const size_t end = position + done;

            if (end % samplesIn100ms == 0 && end >= 30 * (size_t) samplesIn100ms)
            {
                double shortTerm = 0.0;
                ebur128_loudness_shortterm (refHistogram.get(), &shortTerm);

                if (toEnergy (shortTerm) >= absoluteGateEnergy)
                {
                    referenceBlocks.push_back (toEnergy (shortTerm));

                    if (end % (10 * (size_t) samplesIn100ms) == 0)
                        everySecond.push_back (toEnergy (shortTerm));
                }
            }
        }

        position += chunk;
        SCOPED_TRACE (testing::Message() << "after " << position << " frames");

        double maxPeak = 0.0;

        for (unsigned ch = 0; ch < channels; ++ch)
        {
            EXPECT_EQ (ours->prevSamplePeak()[ch], samplePeak[ch]) << "sample peak, channel " << ch;
            EXPECT_NEAR (std::max (ours->prevTruePeak()[ch], ours->prevSamplePeak()[ch]), truePeak[ch], truePeakTolerance)
                << "true peak, channel " << ch;
            maxPeak = std::max (maxPeak, truePeak[ch]);
        }

        double value = 0.0;
        ASSERT_EQ (ours->maxTruePeak (&value), R128_SUCCESS);
        EXPECT_NEAR (value, maxPeak, truePeakTolerance);

        if (position - lastReading < readingGap && position < frames)
            continue;

        lastReading = position;
        double reference = 0.0;

        ASSERT_EQ (ours->loudnessWindow (&value, -1), R128_SUCCESS);
        ebur128_loudness_momentary (refSame.get(), &reference);
        expectSameLoudness (value, reference, windowTolerance, "momentary");

        ASSERT_EQ (ours->shortTermLoudnessWindow (&value, -1), R128_SUCCESS);
        ebur128_loudness_shortterm (refSame.get(), &reference);
        expectSameLoudness (value, reference, windowTolerance, "short-term");

        ASSERT_EQ (ours->gatedLoudness (&value), R128_SUCCESS);
        ebur128_loudness_global (refSame.get(), &reference);

        if (c.histogram)
            EXPECT_DOUBLE_EQ (value, reference) << "gated, histogram";
        else
            expectSameLoudness (value, reference, windowTolerance, "gated, list");

        // Only for steady signals: where the level changes, the relative gate can fall next to a
        // group of blocks, and the 0.1 LU bins then move it across that group in one store only.
        if (c.signal.size() == 1)
        {
            ebur128_loudness_global (refOther.get(), &reference);
            expectSameLoudness (value, reference, quantisationTolerance, "gated, other store");
        }

        ASSERT_EQ (ours->loudnessRange (&value), R128_SUCCESS);
        EXPECT_NEAR (value, referenceRange (referenceBlocks, c.histogram), windowTolerance) << "range";
    }

    if (c.programme)
    {
        double value = 0.0, reference = 0.0;
        ASSERT_EQ (ours->loudnessRange (&value), R128_SUCCESS);
        ASSERT_EQ (ebur128_loudness_range (refSame.get(), &reference), EBUR128_SUCCESS);
        EXPECT_GT (reference, 3.0) << "the programme should have a range worth comparing";
        EXPECT_NEAR (referenceRange (everySecond, c.histogram), reference, ringTolerance) << "the hop is the only difference";
        EXPECT_NEAR (value, reference, programmeRangeTolerance) << "range against libebur128's 1 s hop";
    }
}

INSTANTIATE_TEST_SUITE_P (Table, R128StateReference, testing::ValuesIn (differentialCases),
                          [] (const testing::TestParamInfo<DifferentialCase>& info) { return std::string (info.param.name); });
} // namespace
