/*
 * Checks that a frozen clip comes back frozen, with its engine's file closed, when its document is
 * reopened while a listener reacts to parameter changes. The case freezes the clip, saves it,
 * resets it, attaches the relay and only then reopens the archive. The relay pushes the restored
 * float values through the message thread during the load, which is the disturbance under test.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParamsListener.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestArchive.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <mutex>
#include <sstream>

namespace
{
// Stands for an editor open on the engine: every float change reaches the engine's listeners
// on the message thread, and the writer waits for that.
class EditorParameterRelay : public PluginParamsListener
{
public:
    explicit EditorParameterRelay (Loudness& engineToServe) : engine (engineToServe) {}

    void floatParameterChanged (int, float, float, uint8_t) override
    {
        // The writing thread is held here until the message thread has run the notification. If
        // the message thread were itself blocked waiting for that writer, neither could go on.
        runOnMessageThreadAndWait ([this] { engine.notifyParametersChanged(); });
    }

private:
    Loudness& engine;
};

} // namespace

void LoudnessARATest::runARAReopenUnderEditorTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Reopen Under Editor", "reopen-under-editor");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto* clipTarget = clip.playbackRegionTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;
    // The target and this engine reference are used again after the reopen, so the case relies on
    // the archive being restored into the same objects.
    auto& clipEngine = clipTarget->getLoudness();

    startARATargetWhenReady (clip.processor, clipTarget);
    commitARATargetWhenReady (clip.processor, clipTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, clipTarget }),
                              "waitUntilARATargetsReady({ audioModificationTarget, clipTarget })");
    // Records the state that the reopen must bring back. Without it, the final check could not
    // tell a lost state from one never reached.
    LOUDNESS_ARA_TEST_EXPECT (clipTarget->isShownFrozen() && clipTarget->getAudioFile().isFileClosed(),
                              "clipTarget->isShownFrozen() && clipTarget->getAudioFile()->isFileClosed()");

    EditorParameterRelay relay (clipEngine);
    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");

    // The save is already done, so this reset changes only the live clip. The frozen state seen at
    // the end then has to come from the archive.
    runOnMessageThreadAndWait ([&] { clip.processor.resetARATarget (clipTarget); });
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clipTarget }), "waitUntilARATargetsReady({ clipTarget })");
    runOnMessageThreadAndWait ([&]
    {
        // The relay is not attached yet, so the change is announced by hand. The wait that follows
        // lets any work this starts finish before the reopen.
        clipEngine.resetParams (true, true, true, nullptr);
        clipEngine.notifyParametersChanged();
    });
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clipTarget }), "waitUntilARATargetsReady({ clipTarget })");

    clipEngine.PluginParams::addListener (&relay);
    // Declared after clip and relay, so it is destroyed before them on any way out. The engine
    // therefore drops its pointer to the relay while both still exist.
    struct RemoveRelay
    {
        Loudness& engine;
        EditorParameterRelay& relay;
        ~RemoveRelay() { engine.PluginParams::removeListener (&relay); }
    } removeRelay { clipEngine, relay };

    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, clipTarget }),
                              "waitUntilARATargetsReady({ audioModificationTarget, clipTarget })");

    const bool committed = clipTarget->hasCommittedARAState();
    const bool shownFrozen = clipTarget->isShownFrozen();
    const bool closed = clipTarget->getAudioFile().isFileClosed();
    std::ostringstream text;
    text << "frozen clip reopened under an open editor stays frozen with its own engine closed: committed=" << committed
         << ", shownFrozen=" << shownFrozen << ", closed=" << closed;
    LOUDNESS_ARA_TEST_EXPECT (committed && shownFrozen && closed, text.str());
}
