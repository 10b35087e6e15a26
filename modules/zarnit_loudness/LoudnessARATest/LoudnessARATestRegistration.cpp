/*
 * Registers the loudness ARA cases with the test runner, in named groups. The group functions
 * describe their cases as tables of rows, and queueARAGroup turns a row into one queued test, or
 * into one per timing mode when the row is looped. A queued test builds its own LoudnessARATest
 * when it runs and calls the row's function on it, so the tables hold no fixture state.
 * startLoudnessARATestSuite sets the overall order and is where the null-only option cuts the list
 * short.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginTests.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

namespace
{
// "--null-unit-tests": only the null case runs; looked up once per process.
bool onlyNullTests()
{
    static const bool only = hasCommandLineOption ("--null-unit-tests");
    return only;
}
}

LoudnessARATest::LoudnessARATest()
{
    // createReaderFor can only open a file through a registered format. Without this call the
    // cases would get a null reader for their source files.
    m_formatManager.registerBasicFormats();
}

// Rows keep their table order, except that a run of neighbouring looped rows is queued once per
// timing mode. With rows A (plain), B and C (looped) and D (plain), the queue becomes A, B
// traditional, C traditional, B deep, C deep, D. A plain row placed between two looped ones
// therefore splits them into separate loops. An empty table queues nothing.
void LoudnessARATest::queueARAGroup (PluginTests* runner, const char* group, const std::vector<ARATestRow>& rows)
{
    // The queued function captures run and mode by value, so it doesn't depend on the rows vector,
    // which the callers pass as a temporary. The group name is captured as a bare pointer, so it
    // must outlive this call; the callers pass string literals.
    const auto queue = [runner, group] (std::string name, const ARATestRow::Run& run, LoudnessTimingMode mode)
    {
        runner->queueTest (group, std::move (name), [run, mode]
        {
            // Building the fixture inside the queued function gives the test a new format manager
            // and fresh members, and both end with the test. A fixture built while queueing would
            // be shared between cases.
            LoudnessARATest fixture;
            run (fixture, mode);
        });
    };
    // Consecutive looped rows share one loop: all of them in the first mode, then all in the next.
    for (size_t first = 0; first < rows.size();)
    {
        if (! rows[first].looped)
        {
            // A plain row still receives a mode because all rows share one function signature. The
            // plain rows in the tables below ignore that argument.
            queue (rows[first].name, rows[first].run, TIMING_MODE_TRADITIONAL);
            ++first;
            continue;
        }
        // end stops one past the last looped row of this run. Since rows[first] is looped, it
        // moves at least one step, which guarantees that the outer loop advances.
        size_t end = first;
        while (end < rows.size() && rows[end].looped)
            ++end;
        // The mode is the outer loop, which is what groups the tests by mode. The name of a looped
        // row ends in an open bracket, and the mode name and closing bracket are added here: "Clip
        // span edits (timingMode: " becomes one complete name per mode. Setting looped on a row
        // without that ending would give it an unbalanced name.
        for (auto mode : { TIMING_MODE_TRADITIONAL, TIMING_MODE_DEEP })
            for (size_t row = first; row < end; ++row)
                queue (std::string (rows[row].name) + getTimingModeName (mode) + ")", rows[row].run, mode);
        first = end;
    }
}

void LoudnessARATest::startARAAudioSourceTests (PluginTests* runner)
{
    // One looped row and twelve plain ones give fourteen tests. The two rows on clips playing at
    // once share runARAOverlapTest, and its flag selects clips of one started source (false) or
    // clips on one started track (true).
    queueARAGroup (runner, "ARA Audio Source", {
        { "AudioSource parity (timingMode: ", [] (auto& test, auto mode) { test.runARAAudioSourceParityTest (mode); }, true },
        { "AudioSource Commit compensation learn", [] (auto& test, auto) { test.runARALevelerCompensationLearnTest(); } },
        { "AudioSource host readers across threads", [] (auto& test, auto) { test.runARAHostReaderAccessTest(); } },
        { "AudioSource level under a clip starting before its source", [] (auto& test, auto) { test.runARASourceClipStartTest(); } },
        { "Mono source in a stereo host", [] (auto& test, auto) { test.runARAMonoSourceTest(); } },
        { "Mono source analyzed by a stereo engine", [] (auto& test, auto) { test.runARAMonoSourceAnalysisTest(); } },
        { "Mono source on a mono track beside a wider editor instance", [] (auto& test, auto) { test.runARAMonoTrackTest(); } },
        { "Source started under an editor at another rate", [] (auto& test, auto) { test.runARASourceRateTest(); } },
        { "Source whose format the host changes", [] (auto& test, auto) { test.runARASourceFormatChangeTest(); } },
        { "Clips of one started source playing at once", [] (auto& test, auto) { test.runARAOverlapTest (false); } },
        { "Clips on one started track playing at once", [] (auto& test, auto) { test.runARAOverlapTest (true); } },
        { "Clip joining a started track part way", [] (auto& test, auto) { test.runARAJoinedTrackTest(); } },
        { "Clip over a source span between samples", [] (auto& test, auto) { test.runARAOffGridClipTest(); } },
    });
}

void LoudnessARATest::startARAPlaybackRegionTests (PluginTests* runner)
{
    // The two looped rows are neighbours, so both run in traditional mode before either runs in
    // deep mode. With the three plain rows this makes seven tests.
    queueARAGroup (runner, "ARA Playback Region", {
        { "PlaybackRegion parity (timingMode: ", [] (auto& test, auto mode) { test.runARAPlaybackRegionParityTest (mode); }, true },
        { "Clip span edits (timingMode: ", [] (auto& test, auto mode) { test.runARAClipSpanEditTest (mode); }, true },
        { "Sidechain unavailable to ARA playback", [] (auto& test, auto) { test.runARASidechainUnavailableTest(); } },
        { "Silence without ARA", [] (auto& test, auto) { test.runARAUnboundSilenceTest(); } },
        { "Level state changes, played by the editor's instance or another", [] (auto& test, auto) { test.runARAStateChangeTest(); } },
    });
}

void LoudnessARATest::startARARegionSequenceTests (PluginTests* runner)
{
    // The four looped rows come first and form a single loop of eight tests, followed by the
    // fifteen plain rows. A new looped row added at the end of the table would form a loop of its
    // own instead of joining this one.
    queueARAGroup (runner, "ARA Region Sequence", {
        { "RegionSequence parity (timingMode: ", [] (auto& test, auto mode) { test.runARARegionSequenceParityTest (mode); }, true },
        { "Commit and live audition (timingMode: ", [] (auto& test, auto mode) { test.runARACommitAuditionTest (mode); }, true },
        { "Two clip stacking (timingMode: ", [] (auto& test, auto mode) { test.runARATwoClipStackingTest (mode); }, true },
        { "Track placement edits (timingMode: ", [] (auto& test, auto mode) { test.runARATrackPlacementEditTest (mode); }, true },
        { "Start and Freeze with a failed host read", [] (auto& test, auto) { test.runARAFailedReadTest(); } },
        { "Start and Freeze on threads of their own", [] (auto& test, auto) { test.runARATaskThreadTest(); } },
        { "Task and load that run out of memory", [] (auto& test, auto) { test.runARAOutOfMemoryTest(); } },
        { "Frozen source whose load fails, cannot start, or is stopped", [] (auto& test, auto) { test.runARAStalledLoadTest(); } },
        { "Target selector", [] (auto& test, auto) { test.runARATargetSelectorTest(); } },
        { "Editor follows the host's selection", [] (auto& test, auto) { test.runARAViewSelectionTest(); } },
        { "Editor keeps a clip that moves to another track", [] (auto& test, auto) { test.runARAMovedClipTest(); } },
        { "Document destroyed before its plug-in instance", [] (auto& test, auto) { test.runARADocumentDestroyedFirstTest(); } },
        { "Clip destroyed while an instance still plays it", [] (auto& test, auto) { test.runARAClipDestroyedInRendererTest(); } },
        { "Instance prepared and released from two threads", [] (auto& test, auto) { test.runARAAttachDuringHostReleaseTest(); } },
        { "Instance prepared as a load ends", [] (auto& test, auto) { test.runARAPrepareAsLoadEndsTest(); } },
        { "Live pass from any host block start", [] (auto& test, auto) { test.runARALivePassHostBlockStartTest(); } },
        { "Clip joining a started clip's modification", [] (auto& test, auto) { test.runARAJoinedClipSettingsTest(); } },
        { "Clip changed beside others sharing its modification", [] (auto& test, auto) { test.runARASharedClipChangeTest(); } },
        { "Frozen clip reopened under an open editor", [] (auto& test, auto) { test.runARAReopenUnderEditorTest(); } },
    });
}

void LoudnessARATest::startARAPersistenceTests (PluginTests* runner)
{
    // The only looped row here sits between plain rows, so its two modes run back to back at that
    // place in the order. Sixteen rows give seventeen tests.
    queueARAGroup (runner, "ARA Persistence", {
        { "Target multi-renderer playback ownership", [] (auto& test, auto) { test.runARATargetPlaybackOwnerTest(); } },
        { "AudioSource archive identity+parameter safe-drop", [] (auto& test, auto) { test.runARAAudioSourcePersistenceArchiveTest(); } },
        { "Archive record trailing bytes and analysis", [] (auto& test, auto) { test.runARAArchiveRecordTest(); } },
        { "Saved settings with and without a processor", [] (auto& test, auto) { test.runARAParameterScopeTest(); } },
        { "AudioModification committed restore+clone", [] (auto& test, auto) { test.runARAAudioModificationPersistenceTest(); } },
        { "Pending change save and reopen (timingMode: ", [] (auto& test, auto mode) { test.runARAPendingChangePersistenceTest (mode); }, true },
        { "Settings change notifies the host", [] (auto& test, auto) { test.runARASettingsChangeNotificationTest(); } },
        { "Track restore matching", [] (auto& test, auto) { test.runARATrackRestoreMatchingTest(); } },
        { "Settings Apply and preset reset save and reopen", [] (auto& test, auto) { test.runARASettingsApplyTest(); } },
        { "Idle and stopped targets release their engines", [] (auto& test, auto) { test.runARAEngineReleaseTest(); } },
        { "Host parameters reach a clip with no editor open", [] (auto& test, auto) { test.runARAHostParametersWithoutEditorTest(); } },
        { "Offline render loads a change itself", [] (auto& test, auto) { test.runARAOfflineChangeLoadTest(); } },
        { "Offline render and host edits", [] (auto& test, auto) { test.runARAOfflineRenderEditTest(); } },
        { "Offline render right after a reopen", [] (auto& test, auto) { test.runARAOfflineRenderAfterReopenTest(); } },
        { "Frozen clip result held once", [] (auto& test, auto) { test.runARAFrozenResultMemoryTest(); } },
        { "Frozen clip playback during a save", [] (auto& test, auto) { test.runARASaveDuringPlaybackTest(); } },
    });
}

// The order of the calls is the order in which tests reach the runner.
void startLoudnessARATestSuite (PluginTests* runner)
{
    LoudnessTest::startNullTests (runner);
    // The null tests are queued before this check, so they are part of both kinds of run. With the
    // option set, nothing below is queued.
    if (onlyNullTests())
        return;

    PluginTest::queueCommonTests (runner);
    LoudnessARATest::startARAAudioSourceTests (runner);
    LoudnessARATest::startARAPlaybackRegionTests (runner);
    LoudnessARATest::startARARegionSequenceTests (runner);
    LoudnessARATest::startARAPersistenceTests (runner);
    LoudnessTest::startAudioProcessorStateTests (runner);
}
