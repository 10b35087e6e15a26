/*
 * Checks the level conversions and LoudnessMeter in three stages: pure arithmetic between gain, dB
 * and LUFS, threshold crossings on a drum loop, and a sine of known RMS. The drum loop is first
 * read once to obtain the file's sample rate. For each timing mode and link setting it is then
 * read again, with a callback that feeds the same blocks to three meters that differ in one
 * respect at a time. The sine stage uses its own meters and does not depend on the parameters set
 * before.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr const char* drumLoopPath = "test/drum-loop-130bpm-stereo.wav";
// The loops and the prepare calls below work with a fixed two channels, so the loop file must
// really be stereo.
constexpr int InputChannelCount = 2;
constexpr float levels[] = { -60, -50, -40, -30, -20, -10, 0, 10, 20, 30, 40, 50, 60 };
// The 60 dB between the two thresholds act as hysteresis: a level has to cross the whole gap to
// count, and small ripples around one threshold do not.
constexpr float lowThreshold = -80.0f, highThreshold = -20.0f;

// One timing and link combination with the loudness type that results from it. Linked channels
// share one reading, so only one channel is inspected instead of two.
struct Configuration
{
    int timingMode;
    bool link;
    int loudnessType = 0;
    int inspectedChannels = 0;
};

// For linked types the second channel's fields repeat the first's, as there is only one reading.
struct MeterReadings
{
    float rms0, rms1, integrated0, integrated1;
};

// A 100 Hz sine of -18 dB RMS, 6 s at 48000 Hz on two channels, through a fresh meter.
MeterReadings measureSine (const juce::AudioBuffer<float>& sine, int loudnessType, int blockSize, int rangeSource)
{
    // The given type only selects the pair of measurements: a linked one reads types 7 and 11, any
    // other reads 2 and 10.
    const bool linked = (loudnessType >= 5 && loudnessType <= 9) || loudnessType == 11;
    const int rmsType = linked ? 7 : 2;
    const int integratedType = linked ? 11 : 10;

    LoudnessMeter meter;
    meter.prepare (2, 48000.0, loudnessType, blockSize, true);
    meter.setRangeSource (rangeSource);
    // One bit per loudness type; both are requested before any audio arrives, so a single pass
    // yields the RMS and the integrated value.
    meter.flags |= (1u << rmsType) | (1u << integratedType);
    // The contour is the same in all runs. What separates the weighted run from the others is the
    // range source, 0 instead of 1.
    meter.contourType = 3;
    meter.contourTypeChanged = true;
    meter.setRmsWindowMs (300.0f);
    meter.setMomentaryWindowMs (400.0f);
    meter.setShortTermWindowMs (3000.0f);
    meter.adaptiveEdges = false;

    for (int start = 0; start < sine.getNumSamples(); start += blockSize)
    {
        // Shortens the last block when the length does not divide evenly. With 288000 samples,
        // both 480 and 960 divide it exactly.
        const int n = std::min (blockSize, sine.getNumSamples() - start);
        for (int c = 0; c < 2; ++c)
            meter.processChannelBlock (c, sine.getReadPointer (c, start), n);
    }
    return { meter.getMeasurement (0, rmsType, false), meter.getMeasurement (linked ? 0 : 1, rmsType, false),
             meter.getMeasurement (0, integratedType, false), meter.getMeasurement (linked ? 0 : 1, integratedType, false) };
}
}

// The parameters are set on the test object and not put back, so whatever runs afterwards on the
// same object must set its own.
void LoudnessTest::runLoudnessMeterTest()
{
    // Levels, amplitudes and LUFS: the 0.691 offset and nothing else between them.
    for (const float loudness : levels)
    {
        const float gain = dbToGainAbove (loudness, -std::numeric_limits<float>::infinity());
        for (const bool lufs : { false, true })
        {
            const float gainCur = loudnessToAmplitude (loudness, lufs);
            const float loudnessCur = levelToDb (gain, lufs);
            if (lufs)
            {
                // The same number read as LUFS stands for a different amplitude than read as dB;
                // the size of the offset is what the next check pins down, for example -20 dB
                // against -20.691 LUFS.
                PLUGIN_TEST_EXPECT (gain != gainCur, "gain != gainCur");
                PLUGIN_TEST_EXPECT (LoudnessParams::equal (loudness - loudnessCur, 0.691f), "LoudnessParams::equal(loudness - loudnessCur, 0.691f)");
            }
            else
            {
                PLUGIN_TEST_EXPECT (LoudnessParams::equal (gain, gainCur), "LoudnessParams::equal(gain, gainCur)");
                PLUGIN_TEST_EXPECT (LoudnessParams::equal (loudness, loudnessCur), "LoudnessParams::equal(loudness, loudnessCur)");
            }
        }
        // Applies the offset in both directions: adding 0.691 to the LUFS value must give the dB
        // value, and subtracting it from the dB value must give the LUFS value.
        const float loudnessDb = levelToDb (gain, false);
        const float loudnessLUFS = levelToDb (gain, true);
        const float loudnessLUFSDb = loudnessLUFS + 0.691f;
        const float loudnessDbLUFS = loudnessDb - 0.691f;
        PLUGIN_TEST_EXPECT (LoudnessParams::equal (loudnessDb, loudnessLUFSDb), "LoudnessParams::equal(loudnessDb, loudnessLUFSDb)");
        PLUGIN_TEST_EXPECT (LoudnessParams::equal (loudnessLUFS, loudnessDbLUFS), "LoudnessParams::equal(loudnessLUFS, loudnessDbLUFS)");
    }
    for (const bool lufs : { false, true })
    {
        const float loudnessSilence = levelToDb (0.0f, lufs);
        // An exact comparison is needed, since the difference of two infinities is NaN and fits no
        // tolerance. The finite LUFS offset leaves minus infinity as it is.
        PLUGIN_TEST_EXPECT (loudnessSilence == -INFINITY, "loudnessSilence == -INFINITY");
    }

    // The drum loop opens the reader and prepares the engine for its rate.
    readFile (drumLoopPath, false, 1, 0.0f, 0, true, 0.0f, false, true, false);
    // The pointer is tested first, because the next statement reads the sample rate through it.
    PLUGIN_TEST_EXPECT (m_reader != nullptr && m_reader->numChannels == InputChannelCount, "m_reader->numChannels == InputChannelCount");
    const double fileRate = m_reader->sampleRate;

    std::vector<Configuration> configurations;
    for (const int timingMode : { 0, 1, 3, 4 })
        for (const bool link : { true, false })
        {
            setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingMode);
            setChannelLink (link);
            // The loudness type is queried from the object, so both settings must already be in
            // place. Four timing modes with two link states give eight configurations.
            configurations.push_back ({ timingMode, link, getLoudnessType(), link ? 1 : 2 });
        }

    // Threshold crossings on program material: running sums must not change them, adaptive
    // edges may only add to them.
    for (const auto& configuration : configurations)
    {
        // Set again because the collecting loop above left the object in its last combination.
        setInt (PLUGIN_PARAM_INT_TIMING_MODE, configuration.timingMode);
        setChannelLink (configuration.link);
        setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
        setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 0);
        setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
        setBlockSizeUnits (1);
        setBlockSizeMs (1.0f);
        setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 1);
        setFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS, 0.0f);
        setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 1);
        setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, 0.0f);
        // Read after the block size settings, because the meters are prepared for exactly the
        // number of samples the callback passes them.
        const int blockSize = getBlocksize();

        std::array<std::unique_ptr<LoudnessMeter>, 3> meters;
        for (size_t k = 0; k < meters.size(); ++k)
        {
            auto& meter = meters[k];
            meter = std::make_unique<LoudnessMeter>();
            // The block size of 0 is the only difference between the first meter and the second,
            // so any deviation between them comes from there.
            meter->prepare (2, fileRate, configuration.loudnessType, k == 0 ? 0 : blockSize, true);
            meter->setRmsWindowMs (300.0f);
            meter->setMomentaryWindowMs (momentaryWindowMsOf (configuration.timingMode));
            meter->setShortTermWindowMs (3000.0f);
            meter->adaptiveEdges = false;
        }
        // The third meter equals the second except for its adaptive edges. The reset follows the
        // assignments, so it starts out with them in effect.
        meters[2]->adaptiveType = 1;
        meters[2]->adaptiveEdges = true;
        meters[2]->adaptiveThreshold = lowThreshold;
        meters[2]->reset();

        // All meters start as high, so a first reading below -80 already counts as one flip.
        // Readings of -10, -85, -50 and -15 give two flips, at -85 and at -15.
        std::array<bool, 3> isHigh { true, true, true };
        std::array<int, 3> flipCount { 0, 0, 0 };

        ReadFileArgs args;
        args.path = drumLoopPath;
        args.markEndOfInput = true;
        args.blockCallback = [&] (int, juce::AudioBuffer<float>& block)
        {
            // Both channels are fed to all meters before anything is read, since a linked reading
            // depends on both.
            for (int c = 0; c < 2; ++c)
                for (auto& meter : meters)
                    meter->processChannelBlock (c, block.getReadPointer (c), blockSize);

            // Unlinked channels take turns on the same state and counter of a meter, so the count
            // covers both channels together.
            for (int i = 0; i < configuration.inspectedChannels; ++i)
                for (size_t k = 0; k < meters.size(); ++k)
                {
                    const float value = meters[k]->getMeasurement (i, configuration.loudnessType, false);
                    if (isHigh[k] && value < lowThreshold)
                    {
                        isHigh[k] = false;
                        ++flipCount[k];
                    }
                    else if (! isHigh[k] && value > highThreshold)
                    {
                        isHigh[k] = true;
                        ++flipCount[k];
                    }
                }
        };
        // The callback works on the local meters and counters by reference, and the counters are
        // judged only after this call has returned.
        PLUGIN_TEST_EXPECT (readFile (std::move (args)), "readFile(std::move(args))");
        PLUGIN_TEST_EXPECT (isHigh[0] == isHigh[1], "isHigh[0] == isHigh[1]");
        // The stronger of the two comparisons: all states start equal and each flip toggles them,
        // so equal counts also mean equal final states.
        PLUGIN_TEST_EXPECT (flipCount[0] == flipCount[1], "flipCount[0] == flipCount[1]");
        PLUGIN_TEST_EXPECT (flipCount[2] >= flipCount[1], "flipCount[2] >= flipCount[1]");
    }

    // A -18 dB RMS sine, unweighted and A-weighted, per channel and linked, at two block sizes.
    const float contourlessTargetDb = -18.0f;
    // The RMS of a sine is its peak divided by the square root of 2, so the peak is 0.12589 *
    // 1.41421, or about 0.178.
    const float amplitude = loudnessToAmplitude (-18.0f, false) * 1.4142135f;
    juce::AudioBuffer<float> sine (2, 288000);
    for (int j = 0; j < sine.getNumSamples(); ++j)
    {
        // The factor is 2 * pi * 100. One period is 480 samples, so the two block sizes hold
        // exactly one and two periods, and block boundaries add no ripple of their own.
        const float x = (float) std::sin (j * 628.3185307179587 / 48000.0) * amplitude;
        sine.setSample (0, j, x);
        sine.setSample (1, j, x);
    }
    const auto linked480 = measureSine (sine, 7, 480, 1);
    const auto linked960 = measureSine (sine, 7, 960, 1);
    const auto split480 = measureSine (sine, 2, 480, 1);
    const auto split960 = measureSine (sine, 2, 960, 1);
    const auto weightedLinked480 = measureSine (sine, LOUDNESS_TYPE_INTEGRATED_LINKED, 480, 0);

    PLUGIN_TEST_EXPECT (std::abs (linked480.rms0 - contourlessTargetDb) < 0.15f, "std::abs(linked480.rms0 - contourlessTargetDb) < 0.15f");
    PLUGIN_TEST_EXPECT (std::abs (linked480.integrated0 - contourlessTargetDb) < 0.15f, "std::abs(linked480.integrated0 - contourlessTargetDb) < 0.15f");
    PLUGIN_TEST_EXPECT (std::abs (linked480.rms0 - linked480.integrated0) < 0.05f, "std::abs(linked480.rms0 - linked480.integrated0) < 0.05f");
    PLUGIN_TEST_EXPECT (std::abs (linked960.rms0 - linked480.rms0) < 0.01f, "std::abs(linked960.rms0 - linked480.rms0) < 0.01f");
    PLUGIN_TEST_EXPECT (std::abs (linked960.integrated0 - linked480.integrated0) < 0.01f, "std::abs(linked960.integrated0 - linked480.integrated0) < 0.01f");
    PLUGIN_TEST_EXPECT (std::abs (split480.rms0 - contourlessTargetDb) < 0.15f, "std::abs(split480.rms0 - contourlessTargetDb) < 0.15f");
    PLUGIN_TEST_EXPECT (std::abs (split480.rms1 - contourlessTargetDb) < 0.15f, "std::abs(split480.rms1 - contourlessTargetDb) < 0.15f");
    PLUGIN_TEST_EXPECT (std::abs (split480.integrated0 - contourlessTargetDb) < 0.15f, "std::abs(split480.integrated0 - contourlessTargetDb) < 0.15f");
    PLUGIN_TEST_EXPECT (std::abs (split480.integrated1 - contourlessTargetDb) < 0.15f, "std::abs(split480.integrated1 - contourlessTargetDb) < 0.15f");
    // Both channels carry identical samples, which allows a much tighter tolerance than the
    // comparison with the nominal level.
    PLUGIN_TEST_EXPECT (std::abs (split480.rms0 - split480.rms1) < 0.001f, "std::abs(split480.rms0 - split480.rms1) < 0.001f");
    PLUGIN_TEST_EXPECT (std::abs (split480.integrated0 - split480.integrated1) < 0.001f, "std::abs(split480.integrated0 - split480.integrated1) < 0.001f");
    PLUGIN_TEST_EXPECT (std::abs (split960.rms0 - split480.rms0) < 0.01f, "std::abs(split960.rms0 - split480.rms0) < 0.01f");
    PLUGIN_TEST_EXPECT (std::abs (split960.integrated0 - split480.integrated0) < 0.01f, "std::abs(split960.integrated0 - split480.integrated0) < 0.01f");
    PLUGIN_TEST_EXPECT (std::abs (weightedLinked480.rms0 - contourlessTargetDb) < 0.15f, "std::abs(weightedLinked480.rms0 - contourlessTargetDb) < 0.15f");
    // A-weighting lowers 100 Hz by about 19 dB, so 5 dB is a wide margin. The RMS reading, checked
    // just above, must stay at the unweighted level.
    PLUGIN_TEST_EXPECT (weightedLinked480.integrated0 < weightedLinked480.rms0 - 5.0f, "weightedLinked480.integrated0 < weightedLinked480.rms0 - 5.0f");
}
