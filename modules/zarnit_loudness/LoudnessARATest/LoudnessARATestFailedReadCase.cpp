/*
 * Makes the test host's sample reads fail and checks that a freeze load of the clip and of the
 * track then reports failure, with no file loaded and the target back at no stage. The switch is
 * then turned off and the same targets must load, so a failed attempt may not block a later one.
 * Both passes use loadNow, which runs the commit task on the message thread and waits for its
 * result.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <mutex>
#include <sstream>
#include <utility>

void LoudnessARATest::runARAFailedReadTest()
{
    // Runs never overlap: the failure switch must reach no other run's reads.
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument document ("Failed Read", "failed-read");
    if (! openARAClipDocument (document, TIMING_MODE_TRADITIONAL))
        return;

    const std::pair<const char*, LoudnessARATarget*> targets[] = { { "clip", document.playbackRegionTarget },
                                                                   { "track", document.regionSequenceTarget } };
    // A freeze load: read through the host, analyse and render the frozen result.
    const auto loadNow = [&document] (LoudnessARATarget* target)
    {
        bool loaded = false;
        runOnMessageThreadAndWait ([&] { loaded = document.processor.runARATargetTaskNow (target, ARA_TARGET_TASK_COMMIT); });
        return loaded;
    };

    // Set only after the document has opened, so that the opening is not affected and the failures
    // fall on the loads below.
    document.audioSourceHost.failReads = true;
    for (const auto& [name, target] : targets)
    {
        const bool loaded = loadNow (target);
        const bool fileLoaded = target->getAudioFile().isFileLoaded();
        const auto stage = target->getARATargetStage();
        std::ostringstream message;
        message << name << " with a failed host read: loaded=" << loaded << ", fileLoaded=" << fileLoaded
                << ", stage=" << static_cast<int> (stage);
        LOUDNESS_ARA_TEST_EXPECT (! loaded && ! fileLoaded && stage == ARA_TARGET_STAGE_NONE, message.str());
    }

    document.audioSourceHost.failReads = false;
    for (const auto& [name, target] : targets)
    {
        const bool loaded = loadNow (target);
        LOUDNESS_ARA_TEST_EXPECT (loaded && target->getAudioFile().isFileLoaded(),
                                  std::string (name) + " loads once the host's reads succeed");
    }
}
