/*
 * Renders one clip offline three times: frozen, right after a parameter change made while the
 * message thread is held, and again once the clip is ready with that thread free. The second
 * render must equal the third, which shows that it loaded the change without the message thread,
 * and must differ from the first, which shows that the change is audible at all. The clip has to
 * be attached before the hold begins, and the hold has to be in force before the parameter moves.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/LoudnessARATest/ARACaseScopes.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/host/PluginFloatParameter.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <memory>
#include <mutex>

// A frozen clip with its file closed, changed by the host while the message thread is held:
// the offline render has to load the change by itself.
void LoudnessARATest::runARAOfflineChangeLoadTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Offline Change Load", "offline-change-load");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& processor = clip.processor;
    auto* playbackRegionTarget = clip.playbackRegionTarget;

    startARATargetWhenReady (processor, playbackRegionTarget);
    commitARATargetWhenReady (processor, playbackRegionTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, clip.audioModificationTarget }),
                              "waitUntilARATargetsReady({ playbackRegionTarget, clip.audioModificationTarget })");
    // Only a clip with no open file makes the later render do the load; with a file still open the
    // case would not test it.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().getState() == AUDIO_FILE_STATE_EMPTY,
                              "playbackRegionTarget->getAudioFile().getState() == AUDIO_FILE_STATE_EMPTY");

    ARAClipRenderer renderer (clip);
    const auto frozenRender = renderARAClipOffline (renderer);

    const ARAAttachedTargetScope attached (processor, playbackRegionTarget);

    // The hold ends (declared after the attachment) before the detach needs the message thread.
    ARAMessageThreadHold hold ((int) waitLimitMs);
    // The parameter may move only once the thread is really held, or the message thread could do
    // the load before the render does.
    LOUDNESS_ARA_TEST_EXPECT (hold.waitUntilHeld(), "hold.waitUntilHeld()");

    auto& hostParameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    const float clipLevel = playbackRegionTarget->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    // setValueNotifyingHost takes a value from 0 to 1, so the clip's own level less 3 is converted
    // through the parameter's range first.
    hostParameter.setValueNotifyingHost (hostParameter.getNormalisableRange().convertTo0to1 (clipLevel - 3.0f));
    const auto changedRender = renderARAClipOffline (renderer);
    hold.release();

    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return playbackRegionTarget->isReady(); }),
                              "waitForARACondition([&] { return playbackRegionTarget->isReady(); })");
    // Ready alone is not enough to render: the target's locks are passed through once, so work
    // still holding them has finished.
    syncWithARATargetLocks ({ playbackRegionTarget });
    const auto loadedRender = renderARAClipOffline (renderer);
    expectRenderMatches (loadedRender, 0, changedRender, clip.sampleCount,
                         "PlaybackRegion after its load versus the offline render that loaded it");
    // Without this check, renders that both ignored the change would agree with each other and
    // pass.
    expectRenderDiffers (changedRender, 0, frozenRender, clip.sampleCount,
                         "PlaybackRegion offline render after a change versus its frozen render", 0.01f);
}
