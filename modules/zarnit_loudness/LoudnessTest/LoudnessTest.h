#pragma once

#include "zarnit_common/PluginTests/PluginTest.h"
#include "zarnit_loudness/engine/Loudness.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class LearnContext;
class LoudnessAudioProcessor;
class PluginTests;

// The fixture of the engine's built-in self-test cases: a complete engine with a fixed,
// test-friendly parameter set (1024-sample blocks at 44100 Hz, attack and release of one sample,
// no look-ahead, the per-type enables and learning off, timing mode "Focus (100ms)", playing),
// a format manager and reader for test files, the buffers of the last file run and its results.
// Each queued case builds one on its own stack, runs one case and destroys it; a fixture is used
// by one thread at a time.
class LoudnessTest : public Loudness, public PluginTest
{
public:
    explicit LoudnessTest (int testId);
    ~LoudnessTest() override;

    // Both answer m_jumpEnabled: a fresh fixture jumps neither on a reset nor on a discontinuity.
    bool jumpOnReset() const override { return m_jumpEnabled; }
    bool jumpOnDiscontinuity() const override { return m_jumpEnabled; }

    // The file runner's arguments, built field by field and moved into readFile.
    struct ReadFileArgs
    {
        // Relative to the process's working directory.
        const char* path = nullptr;
        // The whole input through the engine's file analysis instead of block processing.
        bool fastAnalyze = false;
        int loopCount = 1;
        // Repetition i is scaled by 10^(i x step / 20).
        float loopGainStepDb = 0.0f;
        // Written as milliseconds at the file's rate into the look-ahead budget and look-ahead.
        int lookaheadSamples = 0;
        // Give the engine the file's layout, rate and channel count first.
        bool prepare = true;
        // Applied to the whole input; minus infinity gives silence.
        float inputGainDb = 0.0f;
        // Cancel any optimisation and set the optimisation state 2 first; check every loudness
        // type when the engine analyses all; no output comparison.
        bool analysisRun = false;
        // Raise the engine's end-of-input flag for blocks starting at or after the looped end.
        bool markEndOfInput = false;
        // The output loudness must equal the input loudness.
        bool expectUnchanged = false;
        // Called before each processed block with its first sample and the block's input.
        std::function<void (int blockStart, juce::AudioBuffer<float>& block)> blockCallback;
    };

    // The core file runner; false when the file cannot be opened. Checks fail by throwing.
    bool readFile (ReadFileArgs&& args);
    bool readFile (const char* path, bool fastAnalyze, int loopCount, float loopGainStepDb, int lookaheadSamples,
                   bool prepare, float inputGainDb, bool analysisRun, bool markEndOfInput, bool expectUnchanged);
    // The stereo pink noise once through the engine; its loudness must come out unchanged.
    bool readFileUnchanged();

    // Whether the reference output meter read what the input meter read (plus gainDb), within
    // the tolerance, on every channel of the current loudness type; both minus infinity passes.
    bool unchanged (float tolerance = 0.0f, float gainDb = 0.0f);

    // The timing drivers: every rate and time value of the millisecond cases (6 calls) and of the
    // beat cases (54 calls), with the expected length in samples.
    using MsCheck = std::function<void (float sampleRate, float ms, int expectedSamples)>;
    using BeatsCheck = std::function<void (float sampleRate, float bpm, float numerator, float denominator, int expectedSamples)>;
    static void forEachMsCase (MsCheck check);
    static void forEachBeatsCase (BeatsCheck check);

    // Records the index of every host parameter change; reads only after the feeding thread ends.
    struct HostParameterObserver final : juce::AudioProcessorListener
    {
        HostParameterObserver() = default;
        ~HostParameterObserver() override = default;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override
        {
            changedIndices.push_back (parameterIndex);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override {}
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}

        std::vector<int> changedIndices;
    };

    // Hands every value change of a host parameter to onValueChanged (which must be set).
    struct ParameterChangeObserver final : juce::AudioProcessorParameter::Listener
    {
        ~ParameterChangeObserver() override = default;
        void parameterValueChanged (int parameterIndex, float newValue) override { onValueChanged (parameterIndex, newValue); }
        void parameterGestureChanged (int, bool) override {}

        std::function<void (int parameterIndex, float newValue)> onValueChanged;
    };

    // Records the change flag of every change of one float parameter (none while -1).
    struct FloatSilenceObserver final : PluginParamsListener
    {
        FloatSilenceObserver() = default;
        ~FloatSilenceObserver() override = default;
        void floatParameterChanged (int index, float, float, uint8_t flags) override
        {
            if (index == watchedIndex)
                silentFlags.push_back (flags != 0);
        }

        int watchedIndex = -1;
        std::vector<bool> silentFlags;
    };

    // The registration of every engine case with the runner (the editor's self-test registry
    // holds it). Message thread.
    static void startTests (PluginTests* runner);

    // Biquad coefficients: b0, b1, b2, a0, a1, a2.
    using Coefficients = std::array<double, 6>;
    // All six pairs equal; false at the first pair that differs or is unordered (NaN).
    static bool equalCoefficients (const Coefficients& a, const Coefficients& b);
    static double lufsToPower (double lufs);
    static double powerToLufs (double power);
    // 10^(a x 0.05) when a lies above the floor, else 0.
    static float dbToGainAbove (float db, float floor);
    // A sample value as LUFS (loudness domain) or dB; minus infinity for silence.
    static float levelToDb (float x, bool loudnessDomain);

    void runNullTest();
    void runEburTest();
    void runLoudnessChannelLayoutTest();
    void runLoudnessMeterTest();
    void runAtmosTest (int loudnessType);

    // The "Compression curve test" group: the leveler core in nine sections on one engine
    // (LoudnessTestCompressionCurveCase.cpp and the section files beside it), the sidechain's
    // companion trace and the tolerance cases (LoudnessTestToleranceCases.cpp).
    void runCompressionCurveTest();
    void runSidechainCompanionTest();
    void runAdaptiveToleranceTest();
    void runToleranceLearnHistoryTest();
    void runToleranceAnalysisLockOrderTest();

    // The attack and release groups (LoudnessTestBallisticsCases.cpp). loudnessTypeActive only
    // names a ballistics run: it compares the engine's current loudness type. A ratio above 1
    // levels down with a slow attack, otherwise up with a slow release. With quietFailure a failed
    // check throws a plain std::exception and leaves no failure text.
    void runBallisticsTest (int loudnessTypeActive, bool instant, float ratio, bool quietFailure, bool keepRateMode,
                            float sourceRiseDb);
    void runAttackMsTest (int loudnessType);
    void runReleaseMsTest (int loudnessType);
    void runAttackBeatsTest();
    void runReleaseBeatsTest();
    void runAttackLookaheadTest();
    void runReleaseLookaheadTest();
    // The low-level gate's attack and release in ms (LoudnessTestGateBallisticsCase.cpp).
    void runLevelerGateBallisticsTest();

    // The gain ramp kernel bit for bit and the rate limit (LoudnessTestRampRateCases.cpp).
    static void runRampProcessorTest (int blockSize);
    void runRateTest (int loudnessTypeActive);

    // Guard modes beside the main meter (LoudnessTestGuardModeCase.cpp) and the percentile guard
    // on its histograms (LoudnessTestPercentileGuardCases.cpp); the percentile cases build
    // fixtures of their own.
    void runGuardModeTest (int guardMode, int timingMode);
    static void runPercentileGuardTailClampTest();
    static void runPercentileGuardTransientClampTest();
    static void runPercentileGuardDualOrderingTest();
    static void runPercentileGuardImmediateReleaseTest();
    static void runPercentileGuardTailSuppressionTest();
    static void runPercentileGuardFastHistogramLifecycleTest();
    static void runPercentileGuardThresholdChangePreservesHistoryTest();

    // Look-ahead, block size, latency and stream cases (LoudnessTestLookaheadCases.cpp,
    // LoudnessTestBlocksizeCases.cpp, LoudnessTestTimelineLatencyCases.cpp,
    // LoudnessTestDiscontinuityCase.cpp, LoudnessTestOutputStageCases.cpp,
    // LoudnessTestStreamContextCase.cpp).
    void runLookaheadTest (int lookaheadBlocks, int lookaheadMode, int trigger, bool negativeLookahead);
    void runLowLatencyPredictionTest (int lookaheadMode, float blockSizeMs);
    void runLookaheadBudgetTest();
    void runBlocksizeTest();
    void runBlocksizeMsTest();
    void runBlocksizeBeatsTest();
    void runPassthroughTest (float blockSize, float threshold, float ratio, int loudnessType);
    void runLoudnessTimelineTest();
    void runLatencyTest();
    void runPlaybackStreamLengthTest();
    void runDiscontinuityTest();
    void runStartupBypassTest (bool bypass, bool delayedSignal);
    void runTruePeakLimitingTest (float blockSizeMs);
    static void runLimiterLookaheadBudgetTest();
    void runStreamContextTest();
    // The processor layer around the engine (LoudnessTestAudioProcessorStateCase.cpp); it builds
    // processors and an engine of its own.
    static void runAudioProcessorStateTest();

    juce::AudioFormatManager m_formatManager;
    std::unique_ptr<juce::AudioFormatReader> m_reader;
    juce::AudioBuffer<float> m_inputBuffer;
    juce::AudioBuffer<float> m_scratchBuffer;
    juce::AudioBuffer<float> m_outputBuffer;
    std::map<int, std::map<int, float>> m_globalSource;
    std::map<int, std::map<int, float>> m_globalOutput;
    std::map<int, std::map<int, float>> m_averageSource;
    std::map<int, std::map<int, float>> m_averageTarget;
    std::map<int, std::map<int, float>> m_averageOutput;
    bool m_jumpEnabled = false;
    const int m_testId;

    // Also queued by the ARA build's suite.
    static void startNullTests (PluginTests* runner);
    static void startAudioProcessorStateTests (PluginTests* runner);

private:
    static void startCompressionCurveTests (PluginTests* runner);
    static void startAtmosTests (PluginTests* runner);
    static void startEburTests (PluginTests* runner);
    static void startLoudnessMeterTests (PluginTests* runner);
    static void startAttackInstantTests (PluginTests* runner);
    static void startAttackMsTests (PluginTests* runner);
    static void startAttackBeatsTests (PluginTests* runner);
    static void startAttackLookaheadTests (PluginTests* runner);
    static void startReleaseInstantTests (PluginTests* runner);
    static void startReleaseMsTests (PluginTests* runner);
    static void startReleaseBeatsTests (PluginTests* runner);
    static void startReleaseLookaheadTests (PluginTests* runner);
    static void startLevelerGateBallisticsTests (PluginTests* runner);
    static void startRateTests (PluginTests* runner);
    static void startGuardModeTests (PluginTests* runner);
    static void startRampProcessorTests (PluginTests* runner);
    static void startLookaheadBudgetTests (PluginTests* runner);
    static void startPassthroughTests (PluginTests* runner);
    static void startLookaheadTests (PluginTests* runner);
    static void startTruePeakLimitingTests (PluginTests* runner);
    static void startLoudnessTimelineTests (PluginTests* runner);
    static void startBlocksizeTests (PluginTests* runner);
    static void startBlocksizeMsTests (PluginTests* runner);
    static void startBlocksizeBeatsTests (PluginTests* runner);
    static void startLatencyTests (PluginTests* runner);
    static void startDiscontinuityTests (PluginTests* runner);

    // The parameters behind one of the leveler's times (attack or release), and the accessors
    // and texts its timing cases check.
    struct TimingParameters;
    static const TimingParameters& attackTiming();
    static const TimingParameters& releaseTiming();
    void checkMsTiming (const TimingParameters& timing);
    void checkBeatsTiming (const TimingParameters& timing);
    void checkLookaheadTiming (const TimingParameters& timing);
    // One run of the gate case (LoudnessTestGateBallisticsCase.cpp).
    struct GateRun;
    GateRun runWithGateMs (float gateMs);
    // The output loudness of every block of one engine run of the guard mode case.
    std::vector<float> recordGuardModeRun (const juce::AudioBuffer<float>& signal, int blockCount);

    // The sections of the compression-curve case, in their order; each leaves its parameters in
    // force for the next. The learn context is the engine's own, reached once under its lock.
    void checkCurveShape();
    void checkSidechainBlend();
    void checkSidechainKneeAndTargets();
    void checkLowLevelBlend (LearnContext& learnContext);
    // Returns the corrected target loudness that the global-correction section compares with.
    float checkLearnedRangeTargets (LearnContext& learnContext);
    // Returns the processor whose parameters it checked: it lives to the end of the case.
    std::unique_ptr<LoudnessAudioProcessor> checkGlobalCorrectionLearnState (float correctedTargetLoudness);
    void checkGlobalCorrectionScenarios();
    void checkSidechainScenarios();
    void checkLowLevelScenarios();

    // The per-type comparison of a file run against two reference meters, and the timeline
    // means; both with the timeline lock held.
    void compareWithReferenceMeters (const ReadFileArgs& args, int loudnessType, int lengthInSamples, int tail,
                                     int blockSize, const juce::AudioBuffer<float>& engineInput);
    void collectTimelineAverages();
};

// Writes the buffer as a 24-bit WAV file, replacing whatever the file held; the layout (when it
// has channels) is written as the file's channel mask. True when the whole buffer was written.
bool writeFileCheckFixture (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                            bool flag, const juce::AudioChannelSet& layout = {});

// (1 - t) x a + b x t, in single precision.
float mix (float a, float b, float t);

// The momentary window a meter is given for a timing mode, in ms.
float momentaryWindowMsOf (int timingMode);
