/*
 * Checks how a sidechain key steers the leveler's gain and target, by playing tones through the
 * engine and comparing runs that differ in the key level. A scenario configures the engine, feeds
 * source and key block by block, sums the energy of the later output blocks, then takes the
 * engine's readings into a result. The scenarios share this one engine, so a run's readings have
 * to be collected before the next configuration. The checks compare the stored results: output
 * levels against each other, targets and source history against expected levels.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_loudness/LoudnessTest/LoudnessTestToneScenario.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace
{
// 33075 samples are 75 blocks of 441, so 35 blocks pass unmeasured before the 40 that count.
constexpr int64_t scenarioSamples = 33075;     // 0.75 s at 44100 Hz
// With blocks of 441 samples, block 35 starts at 35 * 441 = 15435, the first start to reach this
// limit. Blocks 35 to 74 are measured, 40 * 441 = 17640 samples. With another block size the
// measured share changes.
constexpr int64_t measuredFromBlockStart = 15434; // the last 40 blocks of 441 samples
constexpr float sourceDb = -30.0f;
// The same level as the source, so a detector that listened to the source would sit right at the
// threshold. The keys at -20 and -40 lie 10 dB to either side of it.
constexpr float thresholdDb = -30.0f;

// What one run leaves behind, copied out so that it outlasts the next configuration of the engine.
// The loudness fields start at -inf, which std::isfinite tells apart from a real reading;
// outputRms is a linear level, not dB.
struct SidechainScenarioResult
{
    float outputRms = 0.0f;
    float latestGainDeltaDb = 0.0f;
    float detectorLoudness = -INFINITY;
    float sourceHistoryLoudness = -INFINITY;
    float targetLoudness = -INFINITY;
    float outputLoudness = -INFINITY;
};

// Sum of squares of the measured blocks' output, per output channel.
struct OutputEnergy
{
    std::vector<double> sums;
    // Samples per channel, not the total over channels, so it is the right divisor for one
    // channel's sum.
    int64_t count = 0;

    // Adds one block to the running sums, so it can be called for as many blocks as are measured.
    // The blocks should have the same number of channels, since a smaller one would drop the sums
    // of the missing channels.
    void add (const juce::AudioBuffer<float>& output)
    {
        // New entries start at zero and existing ones keep their value, so the first call sets the
        // sums up and later calls of the same width change nothing here.
        sums.resize ((size_t) output.getNumChannels());
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            for (int i = 0; i < output.getNumSamples(); ++i)
                sums[(size_t) channel] += (double) output.getSample (channel, i) * output.getSample (channel, i);
        // Counted once per block, outside the channel loop.
        count += output.getNumSamples();
    }

    float rms (int channel) const
    {
        // With nothing added yet, this returns 0 before touching sums, which is still empty then.
        // Otherwise the channel must be one that add has seen. A steady 0.5 over 100 samples sums
        // to 25, and the root of 25 / 100 gives 0.5 back.
        return count > 0 ? (float) std::sqrt (sums[(size_t) channel] / (double) count) : 0.0f;
    }
};

// The source measurement of channel 0 and the current loudness type that the engine's timeline
// holds for the latest block with one, walking back from its last block; -inf when none has.
float readSourceHistoryLoudness (Loudness& engine)
{
    const int type = engine.getLoudnessType();
    // Held until the function returns, so the block count and the entries are read under one lock
    // and not taken anew for each block.
    const std::scoped_lock lock (engine.timelineLock);
    // An empty timeline starts the loop at -1 and falls through to -inf. Blocks with a NaN or
    // infinite reading are passed over, so the result can come from an older block; a reading of
    // exactly 0 dB still counts.
    for (int block = engine.timeline.getBlockCount() - 1; block >= 0; --block)
        if (const float value = engine.timeline.getEntry (block, type, 0)[MEASUREMENT_TYPE_SOURCE]; std::isfinite (value))
            return value;
    return -INFINITY;
}

}

// Works through sidechain modes 1 to 5 with a hard threshold, then a stereo source with a mono
// key, then modes 1, 2, 4 and 5 again with a knee. Mode 3 is checked without a knee alone.
// Scenarios run on this object itself, so they overwrite its settings.
void LoudnessTest::checkSidechainScenarios()
{
    // Returns the block size that the buffers must have. The secondary target of -24 is set here,
    // while the primary of -14 expected below is not, so those checks rest on the scenario's own
    // defaults.
    const auto configure = [this] (int sidechainMode, int numChannels, float threshold, float knee)
    {
        ToneScenarioSettings settings;
        settings.numInputs = numChannels;
        settings.numOutputs = numChannels;
        settings.release = 10000.0f;
        settings.secondaryLoudness = -24.0f;
        settings.sidechainMode = sidechainMode;
        settings.sidechainThreshold = threshold;
        settings.sidechainKnee = knee;
        return configureToneScenario (*this, settings);
    };

    // The key level comes before the main level here, whereas feedTone takes the source amplitude
    // first and the key second. Swapping them would compile and silently test something else.
    const auto runSidechainScenario = [this, &configure] (int sidechainMode, float keyDb, float mainDb, float threshold,
                                                          float knee)
    {
        const int blockSize = configure (sidechainMode, 1, threshold, knee);
        juce::AudioBuffer<float> source (1, blockSize), key (1, blockSize), output (1, blockSize);
        OutputEnergy energy;
        // The buffers hold a single block and are reused, so the callback has to add up a block's
        // output as it goes by; afterwards just the last block would be left.
        feedTone (*this, blockSize, 0, scenarioSamples, { toneAmplitude (mainDb) }, { toneAmplitude (keyDb) }, source, key,
                  output, [&] (int64_t blockStart)
                  {
                      if (blockStart >= measuredFromBlockStart)
                          energy.add (output);
                  });
        const int64_t outCount = energy.count;
        // Without a measured block the RMS would be 0 for lack of data, and the comparisons below
        // would say nothing about the leveler.
        SCENARIO_EXPECT (outCount > 0, "outCount > 0");

        const auto readings = readToneScenario (*this);
        SidechainScenarioResult result;
        result.outputRms = energy.rms (0);
        result.latestGainDeltaDb = readings.latestGainDeltaDb;
        result.detectorLoudness = readings.detectorLoudness;
        result.sourceHistoryLoudness = readSourceHistoryLoudness (*this);
        result.targetLoudness = readings.targetLoudness;
        result.outputLoudness = readings.outputLoudness;
        return result;
    };

    // Compares linear RMS levels, which works as a gain comparison because both runs of a pair use
    // the same source level. The finite checks come first, since a NaN would otherwise show up as
    // a mere failed ratio.
    const auto expectStrongerBoost = [] (const SidechainScenarioResult& stronger, const SidechainScenarioResult& weaker,
                                         float minimumRatio, const char* message)
    {
        SCENARIO_EXPECT (std::isfinite (stronger.outputRms), "std::isfinite(stronger.outputRms)");
        SCENARIO_EXPECT (std::isfinite (weaker.outputRms), "std::isfinite(weaker.outputRms)");
        // The comparison is strict, so two silent outputs fail: 0 is not above 0 * 1.8.
        if (stronger.outputRms > weaker.outputRms * minimumRatio)
            return;
        // A weaker level of 0 gets this far when the stronger one is 0 too, and 0 / 0 would put a
        // NaN in the message.
        const float ratio = weaker.outputRms == 0.0f ? 0.0f : stronger.outputRms / weaker.outputRms;
        SCENARIO_EXPECT (false, describe (message, " (strongerOutputRms: ", stronger.outputRms, ", weakerOutputRms: ",
                                          weaker.outputRms, ", minimumRatio: ", minimumRatio, ", ratio: ", ratio,
                                          ", strongerGainDeltaDb: ", stronger.latestGainDeltaDb, ", weakerGainDeltaDb: ",
                                          weaker.latestGainDeltaDb, ", strongerDetectorLoudness: ", stronger.detectorLoudness,
                                          ", weakerDetectorLoudness: ", weaker.detectorLoudness, ", strongerOutputLoudness: ",
                                          stronger.outputLoudness, ", weakerOutputLoudness: ", weaker.outputLoudness, ")"));
    };

    // "Engage": a loud key lets the leveler raise the -30 dB source; the history follows the source.
    const auto engageKeyHigh = runSidechainScenario (1, -20.0f, sourceDb, thresholdDb, 0.0f);
    const auto engageKeyLow = runSidechainScenario (1, -40.0f, sourceDb, thresholdDb, 0.0f);
    // A factor of 1.8 is about 5.1 dB. Source, threshold and mode are equal in both runs, so the
    // difference has to come from the key.
    expectStrongerBoost (engageKeyHigh, engageKeyLow, 1.8f, "engage mode loud key should boost more than quiet key");
    CURVE_EXPECT (std::isfinite (engageKeyHigh.sourceHistoryLoudness), "std::isfinite(engageKeyHigh.sourceHistoryLoudness)");
    // Accepts a history between -34 and -26 dB. The key plays at -20, so a history that followed
    // the key would fall outside. The negated comparison also reports a NaN.
    if (! (std::abs (engageKeyHigh.sourceHistoryLoudness - sourceDb) < 4.0f))
        CURVE_EXPECT (false, describe ("source history should follow the main source during sidechain processing",
                                       " (sourceHistoryLoudness: ", engageKeyHigh.sourceHistoryLoudness,
                                       ", expectedSourceDb: -30, detectorLoudness: ", engageKeyHigh.detectorLoudness, ")"));

    // Separates the two signal paths: with a silent source and a loud key, the detector must have
    // a reading while the source history must have none in the whole timeline.
    const auto engageSilentSource = runSidechainScenario (1, -20.0f, -INFINITY, thresholdDb, 0.0f);
    CURVE_EXPECT (std::isfinite (engageSilentSource.detectorLoudness), "std::isfinite(engageSilentSource.detectorLoudness)");
    if (std::isfinite (engageSilentSource.sourceHistoryLoudness))
        CURVE_EXPECT (false, describe ("source history should stay silent when the main source is silent",
                                       " (sourceHistoryLoudness: ", engageSilentSource.sourceHistoryLoudness,
                                       ", detectorLoudness: ", engageSilentSource.detectorLoudness, ")"));

    // The order in which the two runs are evaluated is unspecified, which does no harm because
    // both configure the engine first and return their results by value.
    expectStrongerBoost (runSidechainScenario (2, -40.0f, sourceDb, thresholdDb, 0.0f),
                         runSidechainScenario (2, -20.0f, sourceDb, thresholdDb, 0.0f), 1.8f,
                         "disengage mode quiet key should boost more than loud key");
    // A factor of 4 is about 12 dB, a stricter demand than in the modes above, out of the 20 dB
    // between the two keys.
    expectStrongerBoost (runSidechainScenario (3, -40.0f, sourceDb, thresholdDb, 0.0f),
                         runSidechainScenario (3, -20.0f, sourceDb, thresholdDb, 0.0f), 4.0f,
                         "direct mode should follow the sidechain detector loudness");

    // The target modes: the key switches between the primary target -14 and the secondary -24.
    const auto engageTargetKeyHigh = runSidechainScenario (4, -20.0f, sourceDb, thresholdDb, 0.0f);
    const auto engageTargetKeyLow = runSidechainScenario (4, -40.0f, sourceDb, thresholdDb, 0.0f);
    const auto engageTargetKeySilent = runSidechainScenario (4, -INFINITY, sourceDb, thresholdDb, 0.0f);
    CURVE_EXPECT (std::abs (engageTargetKeyHigh.targetLoudness - (-14.0f)) < 1.0f,
                  "std::abs(engageTargetKeyHigh.targetLoudness - (-14.0f)) < 1.0f");
    CURVE_EXPECT (std::abs (engageTargetKeyLow.targetLoudness - (-24.0f)) < 1.0f,
                  "std::abs(engageTargetKeyLow.targetLoudness - (-24.0f)) < 1.0f");
    // A source at -30 needs 6 dB to reach the secondary target of -24, so a gain above 3 shows
    // that a silent key still leaves the leveler working towards a target.
    CURVE_EXPECT (engageTargetKeySilent.latestGainDeltaDb > 3.0f, "engageTargetKeySilent.latestGainDeltaDb > 3.0f");
    // The targets lie 10 dB apart; a factor of 1.6 asks for about 4.1 dB of that in the output.
    expectStrongerBoost (engageTargetKeyHigh, engageTargetKeyLow, 1.6f, "engage target mode loud key should boost more than quiet key");

    const auto disengageTargetKeyLow = runSidechainScenario (5, -40.0f, sourceDb, thresholdDb, 0.0f);
    const auto disengageTargetKeyHigh = runSidechainScenario (5, -20.0f, sourceDb, thresholdDb, 0.0f);
    const auto disengageTargetKeySilent = runSidechainScenario (5, -INFINITY, sourceDb, thresholdDb, 0.0f);
    CURVE_EXPECT (std::abs (disengageTargetKeyLow.targetLoudness - (-14.0f)) < 1.0f,
                  "std::abs(disengageTargetKeyLow.targetLoudness - (-14.0f)) < 1.0f");
    CURVE_EXPECT (std::abs (disengageTargetKeyHigh.targetLoudness - (-24.0f)) < 1.0f,
                  "std::abs(disengageTargetKeyHigh.targetLoudness - (-24.0f)) < 1.0f");
    // From -30 the secondary target of -24 calls for 6 dB and the primary of -14 for 16. A gain
    // above 8 is therefore more than the secondary target would explain, so silence has to count
    // as a quiet key here.
    CURVE_EXPECT (disengageTargetKeySilent.latestGainDeltaDb > 8.0f, "disengageTargetKeySilent.latestGainDeltaDb > 8.0f");
    expectStrongerBoost (disengageTargetKeyLow, disengageTargetKeyHigh, 1.6f,
                         "disengage target mode quiet key should boost more than loud key");

    // A mono key beside a stereo source.
    const auto runStereoMonoSidechainScenario = [this, &configure]
    {
        // The scenario is configured with two channels, while the key buffer below has one.
        const int blockSize = configure (1, 2, -30.0f, 0.0f);
        juce::AudioBuffer<float> source (2, blockSize), key (1, blockSize), output (2, blockSize);
        OutputEnergy energy;
        // As plain amplitudes, 10^-1.5 is about 0.032 or -30 dB, and 10^-1 is 0.1 or -20 dB, the
        // same source and key levels as in the loud-key run of mode 1.
        feedTone (*this, blockSize, 0, scenarioSamples, { std::pow (10.0f, -1.5f) }, { std::pow (10.0f, -1.0f) }, source, key,
                  output, [&] (int64_t blockStart)
                  {
                      if (blockStart >= measuredFromBlockStart)
                          energy.add (output);
                  });
        const int64_t outCount = energy.count;
        SCENARIO_EXPECT (outCount > 0, "outCount > 0");
        return std::pair { energy.rms (0), energy.rms (1) };
    };
    const auto [outputRmsLeft, outputRmsRight] = runStereoMonoSidechainScenario();
    CURVE_EXPECT (std::isfinite (outputRmsLeft), "std::isfinite(stereoMonoSidechain.outputRmsLeft)");
    CURVE_EXPECT (std::isfinite (outputRmsRight), "std::isfinite(stereoMonoSidechain.outputRmsRight)");
    // A sine with a peak of 0.032 has an RMS of about 0.022, so even an unboosted channel clears
    // 0.01. Falling below it takes a cut of some 7 dB or a channel that was zeroed.
    CURVE_EXPECT (outputRmsLeft > 0.01f, "stereoMonoSidechain.outputRmsLeft > 0.01f");
    if (! (outputRmsRight > 0.01f))
        CURVE_EXPECT (false, describe ("mono sidechain must not zero stereo source channels", " (outputRmsLeft: ", outputRmsLeft,
                                       ", outputRmsRight: ", outputRmsRight, ")"));

    // A 10 dB knee below the threshold grades the response.
    const auto engageBelow = runSidechainScenario (1, -40.0f, sourceDb, thresholdDb, 10.0f);
    // The knee reaches from -40 to -30, so this key sits halfway up, with -40 at its lower edge
    // and -20 beyond its upper end.
    const auto engageMid = runSidechainScenario (1, -35.0f, sourceDb, thresholdDb, 10.0f);
    const auto engageAbove = runSidechainScenario (1, -20.0f, sourceDb, thresholdDb, 10.0f);
    // Both steps must be at least a factor of 1.2, about 1.6 dB. A hard switch would make the
    // middle run equal to one of its neighbours and fail one of the two checks.
    CURVE_EXPECT (engageAbove.outputRms > engageMid.outputRms * 1.2f, "engageAbove.outputRms > engageMid.outputRms * 1.2f");
    CURVE_EXPECT (engageMid.outputRms > engageBelow.outputRms * 1.2f, "engageMid.outputRms > engageBelow.outputRms * 1.2f");

    // The same three keys in mode 2, where the order of the output levels is reversed.
    const auto disengageBelow = runSidechainScenario (2, -40.0f, sourceDb, thresholdDb, 10.0f);
    const auto disengageMid = runSidechainScenario (2, -35.0f, sourceDb, thresholdDb, 10.0f);
    const auto disengageAbove = runSidechainScenario (2, -20.0f, sourceDb, thresholdDb, 10.0f);
    CURVE_EXPECT (disengageBelow.outputRms > disengageMid.outputRms * 1.2f, "disengageBelow.outputRms > disengageMid.outputRms * 1.2f");
    CURVE_EXPECT (disengageMid.outputRms > disengageAbove.outputRms * 1.2f, "disengageMid.outputRms > disengageAbove.outputRms * 1.2f");

    // In the knee the target lies where the static curve puts it for the measured loudness.
    const auto engageTargetBelow = runSidechainScenario (4, -40.0f, sourceDb, thresholdDb, 10.0f);
    const auto engageTargetMid = runSidechainScenario (4, -35.0f, sourceDb, thresholdDb, 10.0f);
    const auto engageTargetAbove = runSidechainScenario (4, -20.0f, sourceDb, thresholdDb, 10.0f);
    CURVE_EXPECT (std::abs (engageTargetBelow.targetLoudness - (-24.0f)) < 1.0f,
                  "std::abs(engageTargetBelow.targetLoudness - (-24.0f)) < 1.0f");
    CURVE_EXPECT (std::abs (engageTargetAbove.targetLoudness - (-14.0f)) < 1.0f,
                  "std::abs(engageTargetAbove.targetLoudness - (-14.0f)) < 1.0f");
    CURVE_EXPECT (std::isfinite (engageTargetMid.detectorLoudness), "std::isfinite(engageTargetMid.detectorLoudness)");
    CURVE_EXPECT (std::isfinite (engageTargetMid.sourceHistoryLoudness), "std::isfinite(engageTargetMid.sourceHistoryLoudness)");
    // The expected value comes from the loudness measured in the middle run. By now the engine has
    // been configured again for the run above the knee, but with the same mode, threshold and
    // knee. This has to stay ahead of the mode 5 runs, which change the mode.
    const float engageTargetMidExpected = compressLoudness (engageTargetMid.detectorLoudness,
                                                            engageTargetMid.sourceHistoryLoudness, nullptr, 0.0f, 0);
    CURVE_EXPECT (std::abs (engageTargetMid.targetLoudness - engageTargetMidExpected) < 1.0f,
                  "std::abs(engageTargetMid.targetLoudness - engageTargetMidExpected) < 1.0f");
    // Together with the next check this keeps the middle target between the two ends, with 0.5 dB
    // to spare for measurement differences, so roughly from -24.5 to -13.5.
    CURVE_EXPECT (engageTargetMid.targetLoudness >= engageTargetBelow.targetLoudness - 0.5f,
                  "engageTargetMid.targetLoudness >= engageTargetBelow.targetLoudness - 0.5f");
    CURVE_EXPECT (engageTargetMid.targetLoudness <= engageTargetAbove.targetLoudness + 0.5f,
                  "engageTargetMid.targetLoudness <= engageTargetAbove.targetLoudness + 0.5f");

    const auto disengageTargetBelow = runSidechainScenario (5, -40.0f, sourceDb, thresholdDb, 10.0f);
    const auto disengageTargetMid = runSidechainScenario (5, -35.0f, sourceDb, thresholdDb, 10.0f);
    const auto disengageTargetAbove = runSidechainScenario (5, -20.0f, sourceDb, thresholdDb, 10.0f);
    CURVE_EXPECT (std::abs (disengageTargetBelow.targetLoudness - (-14.0f)) < 1.0f,
                  "std::abs(disengageTargetBelow.targetLoudness - (-14.0f)) < 1.0f");
    CURVE_EXPECT (std::abs (disengageTargetAbove.targetLoudness - (-24.0f)) < 1.0f,
                  "std::abs(disengageTargetAbove.targetLoudness - (-24.0f)) < 1.0f");
    CURVE_EXPECT (std::isfinite (disengageTargetMid.detectorLoudness), "std::isfinite(disengageTargetMid.detectorLoudness)");
    CURVE_EXPECT (std::isfinite (disengageTargetMid.sourceHistoryLoudness),
                  "std::isfinite(disengageTargetMid.sourceHistoryLoudness)");
    // Evaluated while the engine is still set up for mode 5 with the 10 dB knee, matching the run
    // that the two loudness values were taken from.
    const float disengageTargetMidExpected = compressLoudness (disengageTargetMid.detectorLoudness,
                                                               disengageTargetMid.sourceHistoryLoudness, nullptr, 0.0f, 0);
    CURVE_EXPECT (std::abs (disengageTargetMid.targetLoudness - disengageTargetMidExpected) < 1.0f,
                  "std::abs(disengageTargetMid.targetLoudness - disengageTargetMidExpected) < 1.0f");
    // Mode 5 has its higher target at the quiet key, so the bounds change places: the run below
    // the knee is the upper limit and the one above it the lower.
    CURVE_EXPECT (disengageTargetMid.targetLoudness <= disengageTargetBelow.targetLoudness + 0.5f,
                  "disengageTargetMid.targetLoudness <= disengageTargetBelow.targetLoudness + 0.5f");
    CURVE_EXPECT (disengageTargetMid.targetLoudness >= disengageTargetAbove.targetLoudness - 0.5f,
                  "disengageTargetMid.targetLoudness >= disengageTargetAbove.targetLoudness - 0.5f");
}
