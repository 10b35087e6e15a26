/*
 * Queues the cases of LoudnessTest on a PluginTests runner, with startTests as the way in and one
 * start method per family of cases. Those methods spell out parameter combinations in loops or
 * tables and hand them to the queue helpers, which wrap a case in a closure. A LoudnessTest is
 * constructed when a closure runs, not when it is queued, so cases share no fixture and their
 * settings cannot leak through one. Cases of one group carry the same test id, and no two groups
 * use the same number. Queueing order follows the calls in startTests and the nesting of the
 * loops.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/PluginTests/PluginTests.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_common/platform/PluginCommandLine.h"

#include <sstream>
#include <utility>

namespace
{
// "--null-unit-tests": only the null case runs; looked up once per process.
bool onlyNullTests()
{
    // As a function-local static this is initialised on the first call, not during program
    // start-up, so the command line is not asked before startTests reaches it.
    static const bool only = hasCommandLineOption ("--null-unit-tests");
    return only;
}

const char* linkName (bool channelLink)
{
    // This text becomes part of the case name, so changing it renames all the cases built by
    // timingCaseName.
    return channelLink ? "linked" : "unlinked";
}

std::string timingCaseName (const char* prefix, int timingMode, bool channelLink)
{
    // The explicit std::string at the front makes the rest string concatenation, since two plain
    // character pointers cannot be added. For the prefix "Atmos" and a linked run the name ends in
    // "channelLink: linked)".
    return std::string (prefix) + " (timingMode: " + getTimingModeName (timingMode) + ", channelLink: " + linkName (channelLink) + ")";
}

// Queues one case whose body builds a fixture of the group's id and runs the case on it.
template <typename Case>
void queueFixtureCase (PluginTests* runner, const char* group, std::string name, int testId, Case runCase)
{
    // The closure holds copies of testId and runCase, so it stays valid after this function and
    // the caller's loop variables are gone. Whatever runCase captures has to be held by value for
    // the same reason.
    runner->queueTest (group, std::move (name), [testId, runCase]
    {
        // The fixture is local to the body: it is built with the group's id when the case runs and
        // destroyed when the body ends, so even two cases with the same id start from separate
        // objects.
        LoudnessTest fixture (testId);
        runCase (fixture);
    });
}
}

// Queues cases without running their bodies here. A new family needs a call in this list, because
// a start method that is not called from here adds nothing to the run.
void LoudnessTest::startTests (PluginTests* runner)
{
    // Queued ahead of the check below, so the null case is part of both the short and the full
    // run.
    startNullTests (runner);
    // The early return leaves out the common plugin tests as well as the loudness families,
    // because they are queued further down.
    if (onlyNullTests())
        return;

    PluginTest::queueCommonTests (runner);
    startLookaheadBudgetTests (runner);
    startPassthroughTests (runner);
    startCompressionCurveTests (runner);
    startAtmosTests (runner);
    startAttackInstantTests (runner);
    startAttackMsTests (runner);
    startAttackBeatsTests (runner);
    startAttackLookaheadTests (runner);
    startReleaseInstantTests (runner);
    startReleaseMsTests (runner);
    startReleaseBeatsTests (runner);
    startReleaseLookaheadTests (runner);
    startLevelerGateBallisticsTests (runner);
    startRateTests (runner);
    startGuardModeTests (runner);
    startLookaheadTests (runner);
    startTruePeakLimitingTests (runner);
    startEburTests (runner);
    startLoudnessMeterTests (runner);
    startLoudnessTimelineTests (runner);
    startBlocksizeTests (runner);
    startBlocksizeMsTests (runner);
    startBlocksizeBeatsTests (runner);
    startRampProcessorTests (runner);
    startLatencyTests (runner);
    startDiscontinuityTests (runner);
    startAudioProcessorStateTests (runner);
}

void LoudnessTest::startNullTests (PluginTests* runner)
{
    // Id 0 belongs to this group alone; the body needs no parameters set on its fixture
    // beforehand.
    queueFixtureCase (runner, "Null test", "Null", 0, [] (LoudnessTest& fixture) { fixture.runNullTest(); });
}

void LoudnessTest::startCompressionCurveTests (PluginTests* runner)
{
    // The table pairs a case name with a pointer to a member function, so a further case of this
    // kind takes one more row. Rows are queued from top to bottom.
    static const std::pair<const char*, void (LoudnessTest::*)()> cases[] = {
        { "Sidechain companion", &LoudnessTest::runSidechainCompanionTest },
        { "Compression-curve (leveler core)", &LoudnessTest::runCompressionCurveTest },
        { "Tolerance: Adaptive centering", &LoudnessTest::runAdaptiveToleranceTest },
        { "Tolerance: learn history window", &LoudnessTest::runToleranceLearnHistoryTest },
        { "Tolerance: analysis learns in processing's lock order", &LoudnessTest::runToleranceAnalysisLockOrderTest },
    };
    // The init-capture "run = run" copies the member pointer into the closure, as a structured
    // binding cannot be captured by its plain name before C++20. The copy is then called on the
    // fixture that the body built.
    for (const auto& [name, run] : cases)
        queueFixtureCase (runner, "Compression curve test", name, 6, [run = run] (LoudnessTest& fixture) { (fixture.*run)(); });
}

void LoudnessTest::startAtmosTests (PluginTests* runner)
{
    // Three timing modes with two link states give six cases. Modes 0 and 2 are not part of this
    // family, which is why it has a loop of its own instead of using queueTimingModeCases.
    for (const int timingMode : { 1, 3, 4 })
        for (const bool channelLink : { true, false })
        {
            queueFixtureCase (runner, "Atmos test", timingCaseName ("Atmos", timingMode, channelLink), 7, [timingMode, channelLink] (LoudnessTest& fixture)
            {
                // Both parameters go on the fixture before runAtmosTest, so the scenario starts
                // with them in place. Setting them while queueing would not be possible, as the
                // fixture does not exist yet.
                fixture.setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingMode);
                fixture.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, channelLink);
                fixture.runAtmosTest (13);
            });
        }
}

void LoudnessTest::startEburTests (PluginTests* runner)
{
    queueFixtureCase (runner, "EBUR128 Library", "Ebur128Test", 1, [] (LoudnessTest& fixture) { fixture.runEburTest(); });
}

void LoudnessTest::startLoudnessMeterTests (PluginTests* runner)
{
    // The two meter cases share a group and an id but not a fixture, so neither depends on the
    // other having run.
    queueFixtureCase (runner, "LoudnessMeter", "LoudnessChannelLayoutTest", 2,
                      [] (LoudnessTest& fixture) { fixture.runLoudnessChannelLayoutTest(); });
    queueFixtureCase (runner, "LoudnessMeter", "LoudnessMeterTest", 2, [] (LoudnessTest& fixture) { fixture.runLoudnessMeterTest(); });
}

namespace
{
// The ten instant cases of a group, named by the loudness type alone (fixed notation changes
// nothing for an integer).
void queueInstantCases (PluginTests* runner, const char* group, const char* prefix, int testId, float ratio)
{
    // The upper bound is written out, so a loudness type numbered 10 or higher gets no instant
    // case until this loop is widened.
    for (int loudnessType = 0; loudnessType <= 9; ++loudnessType)
    {
        std::ostringstream name;
        name.setf (std::ios::fixed);
        name.precision (2);
        name << prefix << " (loudnessTypeActive: " << loudnessType << ")";
        // Loudness type and ratio are the two arguments that vary between calls; the rest are
        // fixed here for both the attack and the release group.
        queueFixtureCase (runner, group, name.str(), testId, [loudnessType, ratio] (LoudnessTest& fixture)
                          { fixture.runBallisticsTest (loudnessType, true, ratio, false, false, 0.0f); });
    }
}

// Every timing mode, linked before unlinked; the body sets both on its fixture first.
template <typename Case>
void queueTimingModeCases (PluginTests* runner, const char* group, const char* prefix, int testId, Case runCase)
{
    // Five modes with two link states give ten cases per group, used by the attack, release and
    // rate families. A timing mode above 4 needs this bound raised to be covered by them.
    for (int timingMode = 0; timingMode <= 4; ++timingMode)
        for (const bool channelLink : { true, false })
            queueFixtureCase (runner, group, timingCaseName (prefix, timingMode, channelLink), testId,
                              [timingMode, channelLink, runCase] (LoudnessTest& fixture)
                              {
                                  fixture.setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingMode);
                                  fixture.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, channelLink);
                                  // Runs after both parameters are set, so the case passed in need
                                  // not know which mode or link state it is being run with.
                                  runCase (fixture);
                              });
}
}

void LoudnessTest::startAttackInstantTests (PluginTests* runner)
{
    // The ratio is above 1 here and below 1 in the release group, which passes 0.8 through the
    // same helper. Apart from that, the two groups differ just in labels and id.
    queueInstantCases (runner, "Attack test (instant)", "Attack-instant", 8, 2.0f);
}

void LoudnessTest::startAttackMsTests (PluginTests* runner)
{
    // The lambda captures nothing, so the ten queued bodies differ in the timing mode and link
    // state that the helper sets.
    queueTimingModeCases (runner, "Attack test (traditional)", "Attack-ms", 9,
                          [] (LoudnessTest& fixture) { fixture.runAttackMsTest (13); });
}

void LoudnessTest::startAttackBeatsTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Attack test (beats)", "Attack-beats", 10, [] (LoudnessTest& fixture) { fixture.runAttackBeatsTest(); });
}

void LoudnessTest::startAttackLookaheadTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Attack test (lookahead)", "Attack-lookahead", 11,
                      [] (LoudnessTest& fixture) { fixture.runAttackLookaheadTest(); });
}

void LoudnessTest::startReleaseInstantTests (PluginTests* runner)
{
    // Takes the same ten loudness types as the instant attack group, so a type can be compared
    // across both by its number in the name.
    queueInstantCases (runner, "Release test (instant)", "Release-instant", 12, 0.8f);
}

void LoudnessTest::startReleaseMsTests (PluginTests* runner)
{
    queueTimingModeCases (runner, "Release test (traditional)", "Release-ms", 13,
                          [] (LoudnessTest& fixture) { fixture.runReleaseMsTest (13); });
}

void LoudnessTest::startReleaseBeatsTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Release test (beats)", "Release-beats", 14, [] (LoudnessTest& fixture) { fixture.runReleaseBeatsTest(); });
}

void LoudnessTest::startReleaseLookaheadTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Release test (lookahead)", "Release-lookahead", 15,
                      [] (LoudnessTest& fixture) { fixture.runReleaseLookaheadTest(); });
}

void LoudnessTest::startLevelerGateBallisticsTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Leveler gate ballistics", "Leveler-gate-ballistics", 16,
                      [] (LoudnessTest& fixture) { fixture.runLevelerGateBallisticsTest(); });
}

void LoudnessTest::startRateTests (PluginTests* runner)
{
    // Mode and link state reach runRateTest through the fixture's parameters, not through its
    // argument.
    queueTimingModeCases (runner, "Rate test", "Rate", 18, [] (LoudnessTest& fixture) { fixture.runRateTest (13); });
}

void LoudnessTest::startGuardModeTests (PluginTests* runner)
{
    // Three guard modes with four timing modes give twelve cases; timing mode 2 is left out. The
    // table further down adds seven more to the same group.
    for (const int guardMode : { 1, 2, 3 })
        for (const int timingMode : { 0, 1, 3, 4 })
        {
            auto name = std::string ("GuardMode (mode: ") + getGuardModeName (guardMode) + ", timingMode: " + getTimingModeName (timingMode) + ")";
            // Here the modes are passed to runGuardModeTest as arguments, unlike the timing
            // families, where the closure sets them on the fixture first.
            queueFixtureCase (runner, "Guard mode", std::move (name), 36, [guardMode, timingMode] (LoudnessTest& fixture)
                              { fixture.runGuardModeTest (guardMode, timingMode); });
        }

    // Each of these builds the engine it needs; the body's fixture stays unused.
    static const std::pair<const char*, void (*)()> percentileCases[] = {
        { "GuardMode (Percentile tail clamp)", &LoudnessTest::runPercentileGuardTailClampTest },
        { "GuardMode (Percentile transient clamp)", &LoudnessTest::runPercentileGuardTransientClampTest },
        { "GuardMode (Percentile dual ordering)", &LoudnessTest::runPercentileGuardDualOrderingTest },
        { "GuardMode (Percentile immediate release)", &LoudnessTest::runPercentileGuardImmediateReleaseTest },
        { "GuardMode (Percentile tail suppression)", &LoudnessTest::runPercentileGuardTailSuppressionTest },
        { "GuardMode (Percentile fast histogram lifecycle)", &LoudnessTest::runPercentileGuardFastHistogramLifecycleTest },
        { "GuardMode (Percentile threshold changes preserve history)",
          &LoudnessTest::runPercentileGuardThresholdChangePreservesHistoryTest },
    };
    // These are plain function pointers to static members, so run() needs no object. The helper
    // still constructs a fixture with id 36 around the call.
    for (const auto& [name, run] : percentileCases)
        queueFixtureCase (runner, "Guard mode", name, 36, [run = run] (LoudnessTest&) { run(); });
}

void LoudnessTest::startRampProcessorTests (PluginTests* runner)
{
    // The lambda captures no "this", so runRampProcessorTest can be called by its bare name
    // because it is static. The block size travels in the closure by value.
    for (const int blockSize : { 44, 32, 16384 })
        queueFixtureCase (runner, "RampProcessor", "RampProcessorTest (blockSize: " + std::to_string (blockSize) + ")", 3,
                          [blockSize] (LoudnessTest&) { runRampProcessorTest (blockSize); });
}

void LoudnessTest::startLookaheadBudgetTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Look-ahead budget test", "LookaheadBudget-base", 22,
                      [] (LoudnessTest& fixture) { fixture.runLookaheadBudgetTest(); });
}

void LoudnessTest::startPassthroughTests (PluginTests* runner)
{
    // Two block sizes, two thresholds and the ratio 1 give four combinations, and each is queued
    // once per entry of loudnessTypeOrder, in that array's order.
    for (const float blockSize : { 32.0f, 16384.0f })
        for (const float threshold : { 20.0f, -70.0f })
        {
            // 2 and 0.5 only at a threshold of exactly 0, which no queued case has.
            std::vector<float> ratios { 1.0f };
            if (threshold == 0.0f)
                ratios.insert (ratios.end(), { 2.0f, 0.5f });
            // The vector lives for one threshold. The closure below copies the float it needs, so
            // it does not refer back to the vector after that.
            for (const float ratio : ratios)
                for (const int loudnessType : loudnessTypeOrder)
                {
                    std::ostringstream name;
                    // Fixed notation with two decimals applies to the floats, so a name reads
                    // "blockSize: 32.00, threshold: -70.00, ratio: 1.00", while an integer
                    // loudness type prints without decimals.
                    name.setf (std::ios::fixed);
                    name.precision (2);
                    name << "Pass-through (blockSize: " << blockSize << ", threshold: " << threshold << ", ratio: " << ratio
                         << ", loudnessType: " << loudnessType << ")";
                    queueFixtureCase (runner, "Pass-through", name.str(), 27, [=] (LoudnessTest& fixture)
                                      { fixture.runPassthroughTest (blockSize, threshold, ratio, loudnessType); });
                }
        }
}

void LoudnessTest::startLookaheadTests (PluginTests* runner)
{
    // Three block counts, three modes and two triggers give eighteen cases. With the four
    // low-latency ones below, the group has twenty-two.
    for (const int lookaheadBlocks : { 3, 5, 7 })
        for (const int lookaheadMode : { 0, 3, 4 })
            for (const int trigger : { 0, 1 })
            {
                std::ostringstream name;
                // "negativeLookahead: false" is literal text in the name. It has to be kept in
                // step by hand with the false passed to runLookaheadTest below.
                name << "Lookahead (lookaheadBlocks: " << lookaheadBlocks << ", Lookahead-mode: " << getStatisticTypeName (lookaheadMode)
                     << ", trigger: " << trigger << ", negativeLookahead: false)";
                queueFixtureCase (runner, "Look-ahead (ms)", name.str(), 17, [=] (LoudnessTest& fixture)
                                  { fixture.runLookaheadTest (lookaheadBlocks, lookaheadMode, trigger, false); });
            }
    // Modes 1 and 2 are the ones the loop above skips. They go through a different scenario, which
    // takes a block size in milliseconds instead of a block count and a trigger.
    for (const int lookaheadMode : { 1, 2 })
        for (const float blockSizeMs : { 1.0f, 10.0f })
        {
            std::ostringstream name;
            // The stream keeps its default float format here, so 1.0f appears as "1" and 10.0f as
            // "10", unlike the two decimals in the pass-through names.
            name << "Low-latency prediction (Lookahead-mode: " << getStatisticTypeName (lookaheadMode) << ", blockSizeMs: " << blockSizeMs << ")";
            queueFixtureCase (runner, "Look-ahead (ms)", name.str(), 17, [=] (LoudnessTest& fixture)
                              { fixture.runLowLatencyPredictionTest (lookaheadMode, blockSizeMs); });
        }
}

void LoudnessTest::startTruePeakLimitingTests (PluginTests* runner)
{
    for (const float blockSizeMs : { 1.0f, 5.0f })
    {
        std::ostringstream name;
        name << "True peak ceiling across block boundaries (blockSizeMs: " << blockSizeMs << ")";
        queueFixtureCase (runner, "True Peak Limiting", name.str(), 37,
                          [blockSizeMs] (LoudnessTest& fixture) { fixture.runTruePeakLimitingTest (blockSizeMs); });
    }
    // runLimiterLookaheadBudgetTest is static and takes nothing from the fixture, so this case
    // stands outside the block size loop.
    queueFixtureCase (runner, "True Peak Limiting", "Limiter lookahead follows the lookahead budget", 37,
                      [] (LoudnessTest&) { runLimiterLookaheadBudgetTest(); });
}

void LoudnessTest::startLoudnessTimelineTests (PluginTests* runner)
{
    queueFixtureCase (runner, "LoudnessTimeline", "LoudnessTimeline", 28, [] (LoudnessTest& fixture) { fixture.runLoudnessTimelineTest(); });
}

void LoudnessTest::startBlocksizeTests (PluginTests* runner)
{
    // The base, millisecond and beat variants are separate groups with ids 19, 20 and 21, so they
    // can be told apart by group as well as by case name.
    queueFixtureCase (runner, "Blocksize test", "Blocksize-base", 19, [] (LoudnessTest& fixture) { fixture.runBlocksizeTest(); });
}

void LoudnessTest::startBlocksizeMsTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Blocksize test (ms)", "Blocksize-ms", 20, [] (LoudnessTest& fixture) { fixture.runBlocksizeMsTest(); });
}

void LoudnessTest::startBlocksizeBeatsTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Blocksize test (beats)", "Blocksize-beats", 21, [] (LoudnessTest& fixture) { fixture.runBlocksizeBeatsTest(); });
}

void LoudnessTest::startLatencyTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Latency", "Latency", 29, [] (LoudnessTest& fixture) { fixture.runLatencyTest(); });
    queueFixtureCase (runner, "Latency", "Playback stream length follows the latency", 29,
                      [] (LoudnessTest& fixture) { fixture.runPlaybackStreamLengthTest(); });
}

void LoudnessTest::startDiscontinuityTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Discontinuity", "Discontinuity", 30, [] (LoudnessTest& fixture) { fixture.runDiscontinuityTest(); });
    // Normal first, so that the bypass check is shown to mean something; a fresh fixture each.
    for (const bool delayedSignal : { false, true })
        runner->queueTest ("Discontinuity", delayedSignal ? "Startup bypass (delayed signal)" : "Startup bypass", [delayedSignal]
        {
            for (const bool bypass : { false, true })
            {
                // This is why queueTest is called directly: the body needs two fixtures, and
                // queueFixtureCase supplies one. The normal run's fixture is destroyed at the end
                // of its pass, before the bypass run's is built.
                LoudnessTest fixture (30);
                fixture.runStartupBypassTest (bypass, delayedSignal);
            }
        });
    queueFixtureCase (runner, "Discontinuity", "Streams with contexts of their own", 30,
                      [] (LoudnessTest& fixture) { fixture.runStreamContextTest(); });
}

void LoudnessTest::startAudioProcessorStateTests (PluginTests* runner)
{
    queueFixtureCase (runner, "AudioProcessorState", "AudioProcessorState", 35, [] (LoudnessTest&) { runAudioProcessorStateTest(); });
}
