/*
 * Checks the loudness code from its small parts up to the whole meter: filter banks, the
 * conversion between LUFS and power, the window loudness state, and finally integrated loudness
 * and loudness range. Each stage either compares with a value known from theory or feeds one input
 * to two configurations that must agree. The window stage loads its audio into the test's m_reader
 * and m_inputBuffer and takes block size and gain correction from the current parameters; the
 * other stages work on local objects.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/dsp/BiquadCascade.h"
#include "zarnit_common/dsp/KWeightingFilter.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/LoudnessSampleFifo.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"
#include "zarnit_loudness/metering/R128State.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace
{
constexpr double filterRate = 48000.0;
// 2 pi * 1000 / 48000 is about 0.1309 radians per sample, so one period of the tone takes 48
// samples.
constexpr double twoPi1kHzPerSample48k = 6283.185307179586 / 48000.0;

// The noise of the ten-minute meter comparison: four 20 s segments at 48000 Hz.
constexpr int noiseSegment = 960000;
constexpr float noiseAmplitudes[] = { 0.5f, 0.001f, 0.0f, 0.05f };
constexpr int noiseLength = 4 * noiseSegment;
// 28800000 samples are 600 s, so the 80 s of noise are played through 7.5 times.
constexpr int meterFeedLength = 28800000;
// The sizes are unequal, and one exceeds the 4096 given to the optimized meter, so chunk edges
// keep shifting against the signal.
constexpr int noiseChunks[] = { 997, 4096, 1500, 8192 };

struct RangeCase
{
    // Peak level of the sine in dBFS, one entry for each 20 s segment.
    std::vector<float> segmentLevels;
    float expectedLra;
};

// The range is the distance between the loudest and the quietest level that passes the relative
// gate. In the last case the mean lies near -27, so a gate 20 LU below it drops the -50 segments
// and leaves -20 - (-35) = 15. With -40 and -20 the mean is near -23, so -40 stays in and the
// range is 20.
const RangeCase rangeCases[] = {
    { { -20.0f, -30.0f }, 10.0f },
    { { -20.0f, -15.0f }, 5.0f },
    { { -40.0f, -20.0f }, 20.0f },
    { { -50.0f, -35.0f, -20.0f, -35.0f, -50.0f }, 15.0f },
};
}

void LoudnessTest::runEburTest()
{
    // The generic bank: a one-pole recursion whose gain follows from theory.
    {
        // The section computes y[n] = x[n] + 0.5 * y[n-1], so its gain at 0 Hz is 1 / (1 - 0.5) =
        // 2.
        BiquadCascade filter {};
        filter.setSections (2, filterRate, { BiquadSection { 1.0, 0.0, 0.0, -0.5, 0.0 } });
        PLUGIN_TEST_EXPECT (std::abs (filter.getMagnitude (0.0) - 2.0) < 0.000000000001,
                            "std::abs(filter.getMagnitude(0.0) - 2.0) < 0.000000000001");
        // At half the sample rate the delayed term changes sign, which gives 1 / (1 + 0.5) = 2/3.
        PLUGIN_TEST_EXPECT (std::abs (filter.getMagnitude (24000.0) - (2.0 / 3.0)) < 0.000000000001,
                            "std::abs(filter.getMagnitude(24000.0) - (2.0 / 3.0)) < 0.000000000001");

        // Three interleaved stereo frames. The left impulse of 1 decays as 1, 0.5, 0.25 and the
        // right one of 2 as 2, 1, 0.5, so a mix-up of the channel states would show.
        const float input[6] = { 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        const double expected[6] = { 1.0, 2.0, 0.5, 1.0, 0.25, 0.5 };
        Coefficients output {}, resetOutput {};
        filter.processFloat (input, output.data(), 3, 1.0);
        for (size_t i = 0; i < output.size(); ++i)
            PLUGIN_TEST_EXPECT (std::abs (output[i] - expected[i]) < 0.000000000001,
                                "std::abs(output[i] - expected[i]) < 0.000000000001");
        // Without the reset the recursion would go on from 0.25 on the left, and the first sample
        // would be 1 + 0.125 instead of 1.
        filter.reset();
        filter.processFloat (input, resetOutput.data(), 3, 1.0);
        PLUGIN_TEST_EXPECT (equalCoefficients (output, resetOutput), "output == resetOutput");
    }

    // The five weighting designs: finite, and reproducible after a reset.
    const auto checkFilter = [] (auto& weightingFilter, auto design, auto process, auto reset)
    {
        // The steps come in as callables because the two filter classes name their methods
        // differently.
        design (weightingFilter);
        for (const double frequency : { 50.0, 1000.0, 10000.0 })
            PluginTest::expect (std::isfinite (weightingFilter.getMagnitude (frequency)),
                                "std::isfinite(weightingFilter.getMagnitude(frequency))", __FILE__, __LINE__, "operator ()");

        // The length must match the 128 frames that the process callables pass, with one channel
        // designed.
        std::array<double, 128> impulse {}, firstOutput {}, resetOutput {};
        impulse[0] = 1.0;
        process (weightingFilter, impulse.data(), firstOutput.data());
        for (const double sample : firstOutput)
            PluginTest::expect (std::isfinite (sample), "std::isfinite(sample)", __FILE__, __LINE__, "operator ()");
        // After a reset the same input must give bit-identical output, hence the comparison
        // without a tolerance below.
        reset (weightingFilter);
        process (weightingFilter, impulse.data(), resetOutput.data());
        for (size_t i = 0; i < firstOutput.size(); ++i)
            PluginTest::expect (firstOutput[i] == resetOutput[i], "firstOutput == resetOutput", __FILE__, __LINE__, "operator ()");
    };
    const auto processBank = [] (BiquadCascade& bank, const double* in, double* out) { bank.processDouble (in, out, 128, 1.0); };
    const auto resetBank = [] (BiquadCascade& bank) { bank.reset(); };
    using Design = void (BiquadCascade::*) (int, double);
    // The four designs share one signature, so a member pointer selects each; every pass starts
    // with a fresh bank.
    for (const Design design : { &BiquadCascade::designAWeighting, &BiquadCascade::designCWeighting,
                                 &BiquadCascade::designItu468, &BiquadCascade::designEcma418 })
    {
        BiquadCascade bank {};
        checkFilter (bank, [design] (BiquadCascade& b) { (b.*design) (1, filterRate); }, processBank, resetBank);
    }
    {
        KWeightingFilter kWeighting {};
        checkFilter (
            kWeighting, [] (KWeightingFilter& k) { k.designKWeighting (1, filterRate, false); },
            [] (KWeightingFilter& k, const double* in, double* out) { k.processKWeighting (in, out, 128, 1.0); },
            [] (KWeightingFilter& k) { k.resetKWeighting(); });

        // Standard K weighting lifts 1 kHz by roughly 0.7 dB. With the last argument true the gain
        // there must be exactly 1.
        kWeighting.designKWeighting (1, filterRate, true);
        PLUGIN_TEST_EXPECT (std::abs (kWeighting.getMagnitude (1000.0) - 1.0) < 0.000000000001,
                            "std::abs(kWeighting.getMagnitude(1000.0) - 1.0) < 0.000000000001");
    }

    // LUFS to power and back.
    for (const double loudness : { -23.0, -18.0, -13.0 })
    {
        const double outLoudness = powerToLufs (lufsToPower (loudness));
        PLUGIN_TEST_EXPECT (LoudnessParams::equal (loudness, outLoudness), "LoudnessParams::equal(loudness, outLoudness)");
    }

    // Window loudness from running sums against the one from the stored audio.
    const int engineBlock = getBlocksize();
    const bool gainCorrection = getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION);
    std::map<int, double> baselines;
    // The three sizes make a push complete one engine block, two blocks, or only every second time
    // a block.
    for (const int pushSize : { engineBlock, 2 * engineBlock, engineBlock / 2 })
    {
        m_reader.reset (m_formatManager.createReaderFor (
            juce::File::getCurrentWorkingDirectory().getChildFile ("test/pink-noise-5s-stereo.wav")));
        PLUGIN_TEST_EXPECT (m_reader != nullptr, "m_reader != nullptr");

        const int fileLength = (int) m_reader->lengthInSamples;
        m_inputBuffer.setSize ((int) m_reader->numChannels, fileLength);
        m_reader->read (&m_inputBuffer, 0, fileLength, 0, true, true);
        // Rounds up to whole pushes, so the loop below never reads past the buffer: 1000 samples
        // with pushes of 512 become 1024. The added tail is cleared by the resize that follows.
        const int length = (fileLength + pushSize - 1) / pushSize * pushSize;
        m_inputBuffer.setSize ((int) m_reader->numChannels, length, true, true);

        baselines.clear();
        // Pass 0 records the result from the stored audio, pass 1 repeats the same pushes with
        // running sums and compares.
        for (int pass = 0; pass < 2; ++pass)
        {
            LoudnessSampleFifo<float> fifo;
            fifo.prepare (1, engineBlock, 0);
            auto* state = R128State::create (1, (unsigned) m_reader->sampleRate, 31, pass == 0 ? 0 : pushSize, gainCorrection ? 1 : 0);
            state->setChannel (0, 1);

            for (int p = 0; p < length; p += pushSize)
            {
                fifo.write (0, m_inputBuffer.getReadPointer (0, p), p, pushSize, 0.0f, 1.0f);
                int popped = 0;
                // Only whole engine blocks are taken out; a remainder waits in the FIFO for the
                // next push.
                while (fifo.available (0) >= engineBlock)
                {
                    state->addFramesFloat (fifo.getReadPointer (0), (size_t) engineBlock, 1.0);
                    double result = 0.0;
                    state->loudnessWindow (&result, -1);
                    // Push position plus samples already popped in this push. Both passes go
                    // through the same sequence, so pass 1 finds every key that pass 0 stored.
                    const int key = p + popped;
                    if (pass == 0)
                    {
                        baselines[key] = result;
                    }
                    else
                    {
                        const double baseline = baselines[key];
                        PLUGIN_TEST_EXPECT (LoudnessParams::equalUI ((float) baseline, (float) result), "LoudnessParams::equalUI(baseline, result)");
                    }
                    fifo.consume (0, engineBlock);
                    popped += engineBlock;
                }
            }
            R128State::destroy (&state);
        }
        baselines.clear();
    }

    // Ten minutes of segmented noise through three meters: running sums and the range switch
    // must not move the integrated loudness or the range.
    {
        juce::AudioBuffer<float> noise (2, noiseLength);
        juce::Random random (3342);
        for (int j = 0; j < noiseLength; ++j)
            for (int c = 0; c < 2; ++c)
                noise.setSample (c, j, (2.0f * random.nextFloat() - 1.0f) * noiseAmplitudes[j / noiseSegment]);

        // The first two meters differ only in the fourth argument of prepare, the first and third
        // only in the range switch, so each comparison below isolates one change.
        LoudnessMeter unoptimized, optimized, withoutLRA;
        unoptimized.lraEnabled = true;
        optimized.lraEnabled = true;
        withoutLRA.lraEnabled = false;
        unoptimized.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true);
        optimized.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true);
        withoutLRA.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true);

        for (int fed = 0, step = 0; fed < meterFeedLength; ++step)
        {
            const int offset = fed % noiseLength;
            // A chunk must not run past the end of the noise or of the feed. At the first wrap,
            // 8192 is cut to the 4092 samples left.
            const int n = std::min ({ noiseChunks[step % 4], meterFeedLength - fed, noiseLength - offset });
            for (int c = 0; c < 2; ++c)
                for (auto* meter : { &unoptimized, &optimized, &withoutLRA })
                    meter->processChannelBlock (c, noise.getReadPointer (c, offset), n);
            fed += n;
        }
        for (auto* meter : { &unoptimized, &optimized, &withoutLRA })
            meter->computeLRA();

        const float integrated = unoptimized.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
        // Needed for the exact comparison further down, which two meters both reading minus
        // infinity would also pass.
        PLUGIN_TEST_EXPECT (std::isfinite (integrated), "std::isfinite(integrated)");
        PLUGIN_TEST_EXPECT (std::abs (integrated - optimized.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false)) < 0.0001f,
                            "std::abs(integrated - optimized.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED)) < 0.0001f");
        PLUGIN_TEST_EXPECT (std::isfinite (optimized.getLRA()), "std::isfinite(optimized.getLRA())");
        PLUGIN_TEST_EXPECT (std::abs (unoptimized.getLRA() - optimized.getLRA()) < 0.0001f,
                            "std::abs(unoptimized.getLRA() - optimized.getLRA()) < 0.0001f");
        // Exact equality, since the range switch must leave the integrated sums untouched.
        PLUGIN_TEST_EXPECT (integrated == withoutLRA.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false),
                            "integrated == withoutLRA.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED)");
        PLUGIN_TEST_EXPECT (! std::isfinite (withoutLRA.getLRA()), "!std::isfinite(withoutLRA.getLRA())");
    }

    // The loudness range of the EBU Tech 3342 signals (cases 1 to 4).
    for (const auto& rangeCase : rangeCases)
    {
        const int length = (int) rangeCase.segmentLevels.size() * noiseSegment;
        juce::AudioBuffer<float> sine (2, length);
        for (int j = 0; j < length; ++j)
        {
            const float level = rangeCase.segmentLevels[(size_t) (j / noiseSegment)];
            const float amplitude = level > -std::numeric_limits<float>::infinity() ? std::pow (10.0f, 0.05f * level) : 0.0f;
            // The phase runs on in double precision across segment borders, so only the level
            // jumps there.
            const float x = (float) std::sin (j * twoPi1kHzPerSample48k) * amplitude;
            sine.setSample (0, j, x);
            sine.setSample (1, j, x);
        }

        LoudnessMeter meter;
        meter.lraEnabled = true;
        juce::AudioChannelSet stereo;
        stereo.addChannel (juce::AudioChannelSet::left);
        stereo.addChannel (juce::AudioChannelSet::right);
        meter.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true, stereo);
        for (int start = 0; start < length; start += 4096)
        {
            const int n = std::min (4096, length - start);
            for (int c = 0; c < 2; ++c)
                meter.processChannelBlock (c, sine.getReadPointer (c, start), n);
        }
        meter.computeLRA();
        const float expectedLra = rangeCase.expectedLra;
        PLUGIN_TEST_EXPECT (std::abs ((double) meter.getLRA() - expectedLra) <= 1.0, "std::abs(meter.getLRA() - expectedLra) <= 1.0f");
        meter.releaseStates();
    }
}
