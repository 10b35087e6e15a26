/*
 * Tests the global gain correction, which is either a fixed parameter or learned from the output's
 * loudness. The first method walks through the parameter and state logic: defaults, host
 * parameters, starting, freezing and restarting a learn cycle, and when the output meter has to
 * measure integrated loudness. The second feeds tones through a configured engine and compares the
 * learned gain with the gap between target and measured output. In both, parameters are changed
 * first and passed on by updateFromParams, and only then is the feature's state read. Switching
 * learning off commits the live gain to the stored parameter, so values seen while learning must
 * be read before that.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_loudness/LoudnessTest/LoudnessTestToneScenario.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
using LearnState = CorvalenFeature::GlobalCorrectionLearnState;
using Config = CorvalenFeature::GlobalCorrectionConfig;

// Failure texts for one call of expectLearnState. The callers fill it by position, so the order of
// the fields matters.
struct LearnStateRow
{
    const char* mode;
    const char* enabled;
    const char* live;
    const char* resets;
};

// The four fields of a learn-state copy against what the step expects; the texts name the copy.
void expectLearnState (const LearnState& state, int32_t mode, bool enabled, int32_t resetCount, const LearnStateRow& texts)
{
    CURVE_EXPECT (state.compensationMode == mode, texts.mode);
    CURVE_EXPECT (state.learnEnabled == enabled, texts.enabled);
    // The live gain is expected to be 0 at every step, because all calls come before the calling
    // method processes audio; only the other three fields vary.
    CURVE_EXPECT (LoudnessParams::equalUI (state.liveGainDeltaDb, 0.0f), texts.live);
    CURVE_EXPECT (state.resetCount == resetCount, texts.resets);
}
}

// Runs the steps in a fixed order on one feature, whose reset count must be 0 on entry and is then
// followed up to 3. correctedTargetLoudness is the curve's expected output for -20 with a
// correction of 1.5 dB. The processor created on the way is handed to the caller, who owns it. On
// return learning is still on in integrated mode, so a caller that needs the defaults has to
// restore them.
std::unique_ptr<LoudnessAudioProcessor> LoudnessTest::checkGlobalCorrectionLearnState (float correctedTargetLoudness)
{
    CorvalenFeature& levelerFeature = getLevelerFeature();

    // Defaults: a fixed correction of 0 dB on the output's average.
    setCompensationGainDeltaDb (0.0f);
    setCompensationLearn (false);
    setCompensationMode (0);
    // The checks below read the feature's state, not the parameters, so each change needs this
    // call before it can be observed.
    updateFromParams();
    {
        const Config& defaultGlobalCorrectionConfig = levelerFeature.getProcessState().globalCorrectionConfig;
        CURVE_EXPECT (defaultGlobalCorrectionConfig.compensationMode == COMPENSATION_MODE_AVERAGE,
                      "defaultGlobalCorrectionConfig.compensationMode == COMPENSATION_MODE_AVERAGE");
        CURVE_EXPECT (defaultGlobalCorrectionConfig.measurementSource == Config::MEASUREMENT_SOURCE_OUTPUT_AVERAGE,
                      "defaultGlobalCorrectionConfig.measurementSource == CorvalenFeature::GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_AVERAGE");
        // In average mode the correction is measured with the loudness type currently selected;
        // integrated mode replaces it, as checked near the end.
        CURVE_EXPECT (defaultGlobalCorrectionConfig.measurementLoudnessType == getLoudnessType(),
                      "defaultGlobalCorrectionConfig.measurementLoudnessType == getLoudnessType()");
        CURVE_EXPECT (defaultGlobalCorrectionConfig.accumulatedMeasurementBasis == MEASUREMENT_BASIS_LUFS,
                      "defaultGlobalCorrectionConfig.accumulatedMeasurementBasis == MEASUREMENT_BASIS_LUFS");
        CURVE_EXPECT (! defaultGlobalCorrectionConfig.learnEnabled, "!defaultGlobalCorrectionConfig.learnEnabled");
        CURVE_EXPECT (! defaultGlobalCorrectionConfig.requiresIntegratedMeasurement,
                      "!defaultGlobalCorrectionConfig.requiresIntegratedMeasurement");
        CURVE_EXPECT (LoudnessParams::equalUI (levelerFeature.getProcessState().targetConfig.globalCorrectionGainDeltaDb, 0.0f),
                      "LoudnessParams::equalUI(levelerFeature.getProcessState().targetConfig.globalCorrectionGainDeltaDb, 0.0f)");
        // Taken by value, so this snapshot keeps its contents when later steps change the feature.
        const LearnState defaultGlobalCorrectionLearnState = levelerFeature.getGlobalCorrectionLearnState();
        expectLearnState (defaultGlobalCorrectionLearnState, COMPENSATION_MODE_AVERAGE, false, 0,
                          { "defaultGlobalCorrectionLearnState.compensationMode == COMPENSATION_MODE_AVERAGE",
                            "!defaultGlobalCorrectionLearnState.learnEnabled",
                            "LoudnessParams::equalUI(defaultGlobalCorrectionLearnState.liveGainDeltaDb, 0.0f)",
                            "defaultGlobalCorrectionLearnState.resetCount == 0" });
    }

    // The three parameters are host parameters of a processor; only the learn switch is a meta one.
    auto processor = std::make_unique<LoudnessAudioProcessor> ("ZarnitTest");
    CURVE_EXPECT (processor->hasIntParameter (PLUGIN_PARAM_INT_COMPENSATION_MODE),
                  "processor.hasIntParameter(PLUGIN_PARAM_INT_COMPENSATION_MODE)");
    CURVE_EXPECT (processor->hasFloatParameter (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB),
                  "processor.hasFloatParameter(PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB)");
    CURVE_EXPECT (processor->hasBoolParameter (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN),
                  "processor.hasBoolParameter(PLUGIN_PARAM_BOOL_COMPENSATION_LEARN)");
    CURVE_EXPECT (! processor->getIntParameter (PLUGIN_PARAM_INT_COMPENSATION_MODE).isMetaParameter(),
                  "!processor.getIntParameter(PLUGIN_PARAM_INT_COMPENSATION_MODE).isMetaParameter()");
    CURVE_EXPECT (! processor->getFloatParameter (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB).isMetaParameter(),
                  "!processor.getFloatParameter(PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB).isMetaParameter()");
    // A meta parameter is one that changes others. Switching learning off overwrites the gain
    // parameter, which is why this one has to report itself as such to the host.
    CURVE_EXPECT (processor->getBoolParameter (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN).isMetaParameter(),
                  "processor.getBoolParameter(PLUGIN_PARAM_BOOL_COMPENSATION_LEARN).isMetaParameter()");
    const auto compensationRange = processor->getFloatParameter (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB).range;
    CURVE_EXPECT (LoudnessParams::equalUI (compensationRange.start, COMPENSATION_GAIN_MIN),
                  "LoudnessParams::equalUI(compensationRange.start, COMPENSATION_GAIN_MIN)");
    CURVE_EXPECT (LoudnessParams::equalUI (compensationRange.end, COMPENSATION_GAIN_MAX),
                  "LoudnessParams::equalUI(compensationRange.end, COMPENSATION_GAIN_MAX)");

    // Without learning the parameter is the correction: the curve moves by it.
    setCompensationGainDeltaDb (1.5f);
    updateFromParams();
    CURVE_EXPECT (LoudnessParams::equalUI (levelerFeature.getProcessState().targetConfig.globalCorrectionGainDeltaDb, 1.5f),
                  "LoudnessParams::equalUI(levelerFeature.getProcessState().targetConfig.globalCorrectionGainDeltaDb, 1.5f)");
    // The curve is evaluated at an input of -20, and its result must already contain the 1.5 dB.
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-20.0f, -20.0f, nullptr, 0.0f, 0), correctedTargetLoudness),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-20.0f, -20.0f, nullptr, 0.0f, 0), correctedTargetLoudness)");

    // The learn cycle: start from 0, freeze (commits the live 0 over 2.5), restart, restart by mode.
    setCompensationGainDeltaDb (0.0f);
    // A value other than 0 makes it possible to tell the stored parameter from the live gain in
    // the checks that follow.
    setCompensationGainDeltaDb (2.5f);
    setCompensationMode (0);
    setCompensationLearn (true);
    updateFromParams();
    const LearnState startedGlobalCorrectionLearnState = levelerFeature.getGlobalCorrectionLearnState();
    // Switching learning on counts as one reset and starts the live gain at 0.
    expectLearnState (startedGlobalCorrectionLearnState, COMPENSATION_MODE_AVERAGE, true, 1,
                      { "startedGlobalCorrectionLearnState.compensationMode == COMPENSATION_MODE_AVERAGE",
                        "startedGlobalCorrectionLearnState.learnEnabled",
                        "LoudnessParams::equalUI(startedGlobalCorrectionLearnState.liveGainDeltaDb, 0.0f)",
                        "startedGlobalCorrectionLearnState.resetCount == 1" });
    CURVE_EXPECT (LoudnessParams::equalUI (getCompensationGainDeltaDb(), 2.5f), "LoudnessParams::equalUI(getCompensationGainDeltaDb(), 2.5f)");
    // While learning, the applied correction is the live 0 and not the stored 2.5, which stays
    // untouched in the parameter.
    CURVE_EXPECT (LoudnessParams::equalUI (levelerFeature.getProcessState().targetConfig.globalCorrectionGainDeltaDb, 0.0f),
                  "LoudnessParams::equalUI(levelerFeature.getProcessState().targetConfig.globalCorrectionGainDeltaDb, 0.0f)");

    // Freezing writes the live gain into the parameter, so 2.5 becomes 0. It is not a reset, so
    // the count stays at 1.
    setCompensationLearn (false);
    updateFromParams();
    const LearnState frozenGlobalCorrectionLearnState = levelerFeature.getGlobalCorrectionLearnState();
    expectLearnState (frozenGlobalCorrectionLearnState, COMPENSATION_MODE_AVERAGE, false, 1,
                      { "frozenGlobalCorrectionLearnState.compensationMode == COMPENSATION_MODE_AVERAGE",
                        "!frozenGlobalCorrectionLearnState.learnEnabled",
                        "LoudnessParams::equalUI(frozenGlobalCorrectionLearnState.liveGainDeltaDb, 0.0f)",
                        "frozenGlobalCorrectionLearnState.resetCount == 1" });
    CURVE_EXPECT (LoudnessParams::equalUI (getCompensationGainDeltaDb(), 0.0f), "LoudnessParams::equalUI(getCompensationGainDeltaDb(), 0.0f)");

    // Again a value that differs from the live gain: the second start must raise the count to 2
    // and leave 2.75 in the parameter.
    setCompensationGainDeltaDb (2.75f);
    setCompensationLearn (true);
    updateFromParams();
    const LearnState restartedGlobalCorrectionLearnState = levelerFeature.getGlobalCorrectionLearnState();
    expectLearnState (restartedGlobalCorrectionLearnState, COMPENSATION_MODE_AVERAGE, true, 2,
                      { "restartedGlobalCorrectionLearnState.compensationMode == COMPENSATION_MODE_AVERAGE",
                        "restartedGlobalCorrectionLearnState.learnEnabled",
                        "LoudnessParams::equalUI(restartedGlobalCorrectionLearnState.liveGainDeltaDb, 0.0f)",
                        "restartedGlobalCorrectionLearnState.resetCount == 2" });
    CURVE_EXPECT (LoudnessParams::equalUI (getCompensationGainDeltaDb(), 2.75f), "LoudnessParams::equalUI(getCompensationGainDeltaDb(), 2.75f)");

    // A mode change during learning restarts the cycle without switching it off, so the count goes
    // to 3 and nothing is committed: the parameter still holds 2.75.
    setCompensationMode (1);
    updateFromParams();
    const LearnState modeRestartedGlobalCorrectionLearnState = levelerFeature.getGlobalCorrectionLearnState();
    expectLearnState (modeRestartedGlobalCorrectionLearnState, COMPENSATION_MODE_INTEGRATED, true, 3,
                      { "modeRestartedGlobalCorrectionLearnState.compensationMode == COMPENSATION_MODE_INTEGRATED",
                        "modeRestartedGlobalCorrectionLearnState.learnEnabled",
                        "LoudnessParams::equalUI(modeRestartedGlobalCorrectionLearnState.liveGainDeltaDb, 0.0f)",
                        "modeRestartedGlobalCorrectionLearnState.resetCount == 3" });
    CURVE_EXPECT (LoudnessParams::equalUI (getCompensationGainDeltaDb(), 2.75f), "LoudnessParams::equalUI(getCompensationGainDeltaDb(), 2.75f)");

    // The output meter measures integrated loudness only while "Integrated" compensation learns.
    const auto outputMeterHasIntegratedMeasurement = [this]
    {
        // The lock is held while the meter is read. A context without an output meter counts as
        // not measuring, and either of the two bits in the mask is enough for a yes.
        auto locked = context.lock();
        const LoudnessMeter* meter = locked->outputMeter.get();
        return meter != nullptr && (meter->flags & 0xC00u) != 0;
    };
    const auto processSilentBlock = [this]
    {
        // Runs one silent mono block in place through the engine. The configuration comes first,
        // in the order prepare, reconfigure, process, so that the meter's flags can be checked
        // against the parameters set just before.
        const int blockSize = getBlocksize();
        juce::AudioBuffer<float> buffer (1, blockSize);
        buffer.clear();
        setSampleRate (48000.0f);
        prepare (48000.0, blockSize, 1, 1);
        reconfigure (1, 1, 48000.0, true);
        process (getContextHolder(), true, 1, 1, buffer, buffer, buffer, 0, false);
    };

    setShowStats (false);
    setTimingMode (2);
    setChannelSet (juce::AudioChannelSet::mono());

    // First of three combinations: integrated mode without learning, which must not switch on the
    // integrated measurement.
    setCompensationLearn (false);
    setCompensationMode (1);
    updateFromParams();
    processSilentBlock();
    CURVE_EXPECT (! outputMeterHasIntegratedMeasurement(), "!outputMeterHasIntegratedMeasurement()");

    // Second combination: learning in average mode, which must not switch it on either.
    setCompensationLearn (true);
    setCompensationMode (0);
    updateFromParams();
    {
        const Config& averageGlobalCorrectionConfig = levelerFeature.getProcessState().globalCorrectionConfig;
        CURVE_EXPECT (averageGlobalCorrectionConfig.measurementSource == Config::MEASUREMENT_SOURCE_OUTPUT_AVERAGE,
                      "averageGlobalCorrectionConfig.measurementSource == CorvalenFeature::GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_AVERAGE");
        CURVE_EXPECT (averageGlobalCorrectionConfig.measurementLoudnessType == getLoudnessType(),
                      "averageGlobalCorrectionConfig.measurementLoudnessType == getLoudnessType()");
        CURVE_EXPECT (! averageGlobalCorrectionConfig.requiresIntegratedMeasurement,
                      "!averageGlobalCorrectionConfig.requiresIntegratedMeasurement");
    }
    processSilentBlock();
    CURVE_EXPECT (! outputMeterHasIntegratedMeasurement(), "!outputMeterHasIntegratedMeasurement()");

    // Third combination: learning and integrated mode together, the only one that requires the
    // measurement.
    setCompensationMode (1);
    updateFromParams();
    {
        // Relies on the linked variant being numbered directly after the unlinked one.
        const int expectedIntegratedLoudnessType = LOUDNESS_TYPE_INTEGRATED
                                                 + (isLinkedLoudnessType (getLoudnessType()) ? 1 : 0);
        const Config& integratedGlobalCorrectionConfig = levelerFeature.getProcessState().globalCorrectionConfig;
        CURVE_EXPECT (integratedGlobalCorrectionConfig.measurementSource == Config::MEASUREMENT_SOURCE_OUTPUT_INTEGRATED,
                      "integratedGlobalCorrectionConfig.measurementSource == CorvalenFeature::GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_INTEGRATED");
        CURVE_EXPECT (integratedGlobalCorrectionConfig.measurementLoudnessType == expectedIntegratedLoudnessType,
                      "integratedGlobalCorrectionConfig.measurementLoudnessType == expectedIntegratedLoudnessType");
        CURVE_EXPECT (integratedGlobalCorrectionConfig.accumulatedMeasurementBasis == MEASUREMENT_BASIS_LUFS,
                      "integratedGlobalCorrectionConfig.accumulatedMeasurementBasis == MEASUREMENT_BASIS_LUFS");
        CURVE_EXPECT (integratedGlobalCorrectionConfig.learnEnabled, "integratedGlobalCorrectionConfig.learnEnabled");
        CURVE_EXPECT (integratedGlobalCorrectionConfig.requiresIntegratedMeasurement,
                      "integratedGlobalCorrectionConfig.requiresIntegratedMeasurement");
    }
    processSilentBlock();
    CURVE_EXPECT (outputMeterHasIntegratedMeasurement(), "outputMeterHasIntegratedMeasurement()");
    return processor;
}

namespace
{
// Readings from one tone run. The first three belong to different moments: live and stored gain
// are taken while learning, the committed gain after learning was switched off.
struct GlobalCorrectionScenarioResult
{
    float liveGainDeltaDb = 0.0f;
    float storedGainDeltaDbWhileLearning = 0.0f;
    float committedGainDeltaDb = 0.0f;
    // Stays at minus infinity if there is no output meter, so the finite check on the result fails
    // instead of comparing a made-up value.
    float outputMeasurement = -INFINITY;
};

// Readings from a run with two tone sections. The live gain is kept after each, so that a change
// caused by the second section alone becomes visible.
struct LowLevelLearnScenarioResult
{
    float liveGainDeltaDbAfterFirstSection = 0.0f;
    float liveGainDeltaDbAfterSecondSection = 0.0f;
    float storedGainDeltaDbWhileLearning = 0.0f;
    float committedGainDeltaDb = 0.0f;
    bool lowLevelActiveAfterSecondSection = false;
};
}

// Builds its scenarios from local helpers: configureLearning sets up the engine, feedTone drives
// it, and commitLearnedGain ends the learning. Every scenario configures the engine anew, and the
// parameters are set back at the end.
void LoudnessTest::checkGlobalCorrectionScenarios()
{
    const auto liveGainDeltaDb = [this] { return getGlobalCorrectionLearnState().liveGainDeltaDb.load(); };
    const auto commitLearnedGain = [this]
    {
        // Ends the learn cycle and returns what was written to the parameter. It has to come last
        // in a scenario, because it overwrites the stored gain that the checks want to see as it
        // was during learning.
        setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false);
        updateFromParams();
        return getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
    };
    // The tone into a mono engine that learns its compensation from 0 dB.
    const auto configureLearning = [this] (int compensationMode, float dryWet, int lowLevelType)
    {
        ToneScenarioSettings settings;
        settings.loudnessType = 2;
        settings.lowLevelType = lowLevelType;
        // With type 0 the threshold and knee keep the defaults of the settings. Otherwise a knee
        // of 0 makes -30 a sharp border between the tones at -24 and -45.
        if (lowLevelType != 0)
        {
            settings.lowLevelThreshold = -30.0f;
            settings.lowLevelKnee = 0.0f;
        }
        settings.dryWet = dryWet;
        settings.learnCompensationMode = compensationMode;
        return configureToneScenario (*this, settings);
    };

    const auto runGlobalCorrectionScenario = [&] (int compensationMode, float sourceDb, double seconds, float dryWet)
    {
        const int blockSize = configureLearning (compensationMode, dryWet, 0);
        juce::AudioBuffer<float> buffer (1, blockSize);
        const ToneLevels tone { toneAmplitude (sourceDb) };
        // The length is rounded up to whole samples: 1.5 s give 66150, 4 s give 176400.
        feedTone (*this, blockSize, 0, (int64_t) std::ceil (seconds * 44100.0), tone, tone, buffer, buffer, buffer);

        GlobalCorrectionScenarioResult result;
        result.liveGainDeltaDb = liveGainDeltaDb();
        // Read before the commit below; while learning runs, this must still be the initial 0.
        result.storedGainDeltaDbWhileLearning = getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
        {
            const int type = getLoudnessType();
            // The inner scope releases the lock before commitLearnedGain calls updateFromParams.
            auto locked = context.lock();
            if (const LoudnessMeter* meter = locked->outputMeter.get())
            {
                // The reading must be of the same kind that the learning uses: the selected type
                // in average mode, the integrated type with matching linking in integrated mode.
                if (compensationMode == COMPENSATION_MODE_AVERAGE)
                    result.outputMeasurement = meter->getMeasurement (0, type, true);
                else if (compensationMode == COMPENSATION_MODE_INTEGRATED)
                    result.outputMeasurement = meter->getMeasurement (
                        0, isLinkedLoudnessType (type) ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED, false);
            }
        }
        result.committedGainDeltaDb = commitLearnedGain();
        return result;
    };

    const auto runLowLevelLearnScenario = [&] (int lowLevelType, float firstDb, float secondDb, double firstSeconds,
                                               double secondSeconds)
    {
        const int blockSize = configureLearning (COMPENSATION_MODE_AVERAGE, 0.0f, lowLevelType);
        juce::AudioBuffer<float> buffer (1, blockSize);
        int64_t offset = 0;
        // Each section begins where the previous one ended, so the engine sees one continuous
        // stream. Two sections of 0.75 s cover the samples 0 to 33075 and 33075 to 66150.
        const auto appendToneSection = [&] (float levelDb, double seconds)
        {
            const auto samples = (int64_t) std::ceil (44100.0 * seconds);
            const ToneLevels tone { toneAmplitude (levelDb) };
            feedTone (*this, blockSize, offset, offset + samples, tone, tone, buffer, buffer, buffer);
            offset += samples;
        };

        LowLevelLearnScenarioResult result;
        appendToneSection (firstDb, firstSeconds);
        // Must be read before the second section is fed, since the live gain may move with every
        // processed block.
        result.liveGainDeltaDbAfterFirstSection = liveGainDeltaDb();
        appendToneSection (secondDb, secondSeconds);
        result.liveGainDeltaDbAfterSecondSection = liveGainDeltaDb();
        result.storedGainDeltaDbWhileLearning = getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
        // Tells whether the engine still treats the signal as low-level at the end of the second
        // section, read while learning is still on.
        result.lowLevelActiveAfterSecondSection = readLowLevelActive (*this);
        result.committedGainDeltaDb = commitLearnedGain();
        return result;
    };

    // A -24 dB tone under the target -14 teaches a positive correction: the gap to the output
    // measurement, clamped to the compensation range.
    for (const int compensationMode : { 0, 1 })
    {
        // Integrated mode gets 4 s of tone, average mode 1.5 s.
        const auto scenario = runGlobalCorrectionScenario (compensationMode, -24.0f, compensationMode == 1 ? 4.0 : 1.5, 0.0f);
        CURVE_EXPECT (std::isfinite (scenario.outputMeasurement), "std::isfinite(scenario.outputMeasurement)");
        CURVE_EXPECT (scenario.liveGainDeltaDb > 0.0f, "scenario.liveGainDeltaDb > 0.0f");
        // Learning must not touch the parameter; only the commit may do so.
        CURVE_EXPECT (LoudnessParams::equalUI (scenario.storedGainDeltaDbWhileLearning, 0.0f),
                      "LoudnessParams::equalUI(scenario.storedGainDeltaDbWhileLearning, 0.0f)");
        CURVE_EXPECT (LoudnessParams::equalUI (scenario.committedGainDeltaDb, scenario.liveGainDeltaDb),
                      "LoudnessParams::equalUI(scenario.committedGainDeltaDb, scenario.liveGainDeltaDb)");
        // With a target of -14, an output reading of -24 leaves a gap of 10 dB, which is then
        // limited to the allowed range. The measured output is used instead of the nominal tone
        // level, so the check does not depend on how the meter rates the tone.
        const float expectedGainDeltaDb = std::clamp (getTargetLoudness() - scenario.outputMeasurement,
                                                      COMPENSATION_GAIN_MIN, COMPENSATION_GAIN_MAX);
        CURVE_EXPECT (LoudnessParams::equalUI (scenario.liveGainDeltaDb, expectedGainDeltaDb),
                      "LoudnessParams::equalUI(scenario.liveGainDeltaDb, expectedGainDeltaDb)");
        CURVE_EXPECT (LoudnessParams::equalUI (scenario.committedGainDeltaDb, expectedGainDeltaDb),
                      "LoudnessParams::equalUI(scenario.committedGainDeltaDb, expectedGainDeltaDb)");
    }

    // Material under the low-level threshold (-30) neither teaches nor moves the correction.
    for (const int lowLevelType : { 2, 3 })
    {
        // At -45 the tone lies 15 dB under the threshold. Were it learned from, the gap of 31 dB
        // to the target would show up as a large positive gain instead of 0.
        const auto quietScenario = runLowLevelLearnScenario (lowLevelType, -45.0f, -45.0f, 0.5, 0.5);
        CURVE_EXPECT (quietScenario.lowLevelActiveAfterSecondSection, "quietScenario.lowLevelActiveAfterSecondSection");
        CURVE_EXPECT (LoudnessParams::equalUI (quietScenario.liveGainDeltaDbAfterFirstSection, 0.0f),
                      "LoudnessParams::equalUI(quietScenario.liveGainDeltaDbAfterFirstSection, 0.0f)");
        CURVE_EXPECT (LoudnessParams::equalUI (quietScenario.liveGainDeltaDbAfterSecondSection, 0.0f),
                      "LoudnessParams::equalUI(quietScenario.liveGainDeltaDbAfterSecondSection, 0.0f)");
        CURVE_EXPECT (LoudnessParams::equalUI (quietScenario.storedGainDeltaDbWhileLearning, 0.0f),
                      "LoudnessParams::equalUI(quietScenario.storedGainDeltaDbWhileLearning, 0.0f)");
        CURVE_EXPECT (LoudnessParams::equalUI (quietScenario.committedGainDeltaDb, 0.0f),
                      "LoudnessParams::equalUI(quietScenario.committedGainDeltaDb, 0.0f)");

        // The first section at -24 is above the threshold and teaches a gain; the second at -45 is
        // below it.
        const auto transitionScenario = runLowLevelLearnScenario (lowLevelType, -24.0f, -45.0f, 0.75, 0.75);
        CURVE_EXPECT (transitionScenario.liveGainDeltaDbAfterFirstSection > 0.0f,
                      "transitionScenario.liveGainDeltaDbAfterFirstSection > 0.0f");
        CURVE_EXPECT (transitionScenario.lowLevelActiveAfterSecondSection, "transitionScenario.lowLevelActiveAfterSecondSection");
        // The gain must hold its value through the quiet section. Continued learning would raise
        // it, as the quieter output widens the gap to the target.
        CURVE_EXPECT (LoudnessParams::equalUI (transitionScenario.liveGainDeltaDbAfterSecondSection,
                                               transitionScenario.liveGainDeltaDbAfterFirstSection),
                      "LoudnessParams::equalUI(transitionScenario.liveGainDeltaDbAfterSecondSection, transitionScenario.liveGainDeltaDbAfterFirstSection)");
        CURVE_EXPECT (LoudnessParams::equalUI (transitionScenario.storedGainDeltaDbWhileLearning, 0.0f),
                      "LoudnessParams::equalUI(transitionScenario.storedGainDeltaDbWhileLearning, 0.0f)");
        // The commit must write the held gain from the first section, neither 0 nor a value
        // influenced by the quiet part.
        CURVE_EXPECT (LoudnessParams::equalUI (transitionScenario.committedGainDeltaDb,
                                               transitionScenario.liveGainDeltaDbAfterFirstSection),
                      "LoudnessParams::equalUI(transitionScenario.committedGainDeltaDb, transitionScenario.liveGainDeltaDbAfterFirstSection)");
    }

    // The last scenario leaves its committed, positive gain in the parameter. Setting it back to 0
    // keeps that correction out of whatever uses these parameters next.
    setCompensationLearn (false);
    setCompensationMode (0);
    setCompensationGainDeltaDb (0.0f);
}
