/*
 * These two cases check how clips that share an audio modification, or sit on a clone of one, take
 * on each other's settings. The first starts, changes and freezes one clip and compares the level,
 * stage and pending state of each clip that joins it afterwards. The second changes a joined clip
 * instead and expects the first clip, a later one and the reopened first clip to follow. Both open
 * a document, join clips through it with clip.processor, and take that processor off the joined
 * clips again before the document is destroyed.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestArchive.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <cmath>
#include <mutex>
#include <sstream>

namespace
{
float getClipLevel (LoudnessARATarget* clip)
{
    return clip->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
}

// Committed parameters are reported apart from the current ones only while they differ.
bool isClipPending (LoudnessARATarget* clip)
{
    return clip->getARATargetState().committedParameters.isValid();
}

constexpr float levelTolerance = 0.0001f;
} // namespace

void LoudnessARATest::runARAJoinedClipSettingsTest()
{
    // Held to the end of the function: as the first local it is released last, after the joined
    // clips and the document are gone.
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Joined Clip", "joined-clip");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& document = clip.document;
    auto* firstClip = clip.playbackRegionTarget;

    // The joined clips let go of the editor's instance before the document goes.
    struct JoinedClips
    {
        LoudnessAudioProcessor& processor;
        std::vector<LoudnessARATarget*> clips;
        // Runs before the document is destroyed, since joinedClips is declared after clip and
        // locals are destroyed in reverse order. Failed joins are not stored, so no entry is null.
        ~JoinedClips()
        {
            runOnMessageThreadAndWait ([this]
            {
                for (auto* joined : clips)
                    joined->removePlaybackOwner (&processor, nullptr);
            });
        }
    } joinedClips { clip.processor, {} };
    LoudnessARATestDocument::HostToken joinToken, cloneJoinToken, frozenJoinToken, cloneToken;

    const auto compareSettings = [&] (LoudnessARATarget* joined, const std::string& label)
    {
        if (joined == nullptr)
            return;
        const float joinedLevel = getClipLevel (joined), firstLevel = getClipLevel (firstClip);
        const int joinedStage = joined->getARATargetStage(), firstStage = firstClip->getARATargetStage();
        const bool joinedPending = isClipPending (joined), firstPending = isClipPending (firstClip);
        std::ostringstream text;
        text << label << " takes the first clip's settings and stage: level=" << joinedLevel << " (first " << firstLevel
             << "), stage=" << joinedStage << " (first " << firstStage << "), pending=" << joinedPending << " (first "
             << firstPending << ")";
        // Level is compared with a tolerance, stage and pending flag exactly. The first clip's
        // values are read at each call, so the same lambda serves before and after the commit.
        LOUDNESS_ARA_TEST_EXPECT (std::abs (joinedLevel - firstLevel) <= levelTolerance && joinedStage == firstStage
                                      && joinedPending == firstPending,
                                  text.str());
    };
    const auto join = [&] (PluginARAAudioModificationRef modification, LoudnessARATestDocument::HostToken& token)
    {
        auto* joined = joinARAClip (clip, modification, token);
        if (joined != nullptr)
            joinedClips.clips.push_back (joined);
        return joined;
    };

    startARATargetWhenReady (clip.processor, firstClip);
    // The change comes after the start and before the first join, so a joining clip that kept a
    // default level would differ from the first one.
    adjustARATargetLevel (&firstClip->getLoudness(), 6.0f);
    compareSettings (join (document.audioModificationRef, joinToken), "clip joining a started and changed clip");

    const auto cloneName = clip.name + " Cloned Modification";
    const auto cloneID = clip.audioModificationID + "-clone";
    const PluginARAAudioModificationProperties cloneProperties { sizeof (PluginARAAudioModificationProperties), cloneName.c_str(),
                                                                 cloneID.c_str() };
    document.edit ([&]
    {
        document.clonedAudioModificationRef = document.interfaceStruct->cloneAudioModification (
            document.documentControllerRef, document.audioModificationRef,
            reinterpret_cast<PluginARAAudioModificationHostRef> (&cloneToken), &cloneProperties);
    });
    LOUDNESS_ARA_TEST_EXPECT (document.clonedAudioModificationRef != nullptr, "document.clonedAudioModificationRef != nullptr");
    // This clip sits on the clone, yet it is compared with firstClip, which is on the original
    // modification.
    compareSettings (join (document.clonedAudioModificationRef, cloneJoinToken),
                     "clip on a clone of a started and changed clip's modification");

    commitARATargetWhenReady (clip.processor, firstClip);
    auto* audioModificationTarget = clip.audioModificationTarget;
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    // The committed clip is marked stale and then waited for, so the change below meets a clip
    // that is ready again.
    runOnMessageThreadAndWait ([&] { clip.processor.markARATargetStale (firstClip); });
    auto* playbackRegionTarget = firstClip;
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget }), "waitUntilARATargetsReady({ playbackRegionTarget })");
    adjustARATargetLevel (&firstClip->getLoudness(), 6.0f);
    // Without a pending commit on the first clip, the pending comparison below could hold with
    // both flags false and show nothing.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->isCommitPending(), "playbackRegionTarget->isCommitPending()");
    compareSettings (join (document.audioModificationRef, frozenJoinToken), "clip joining a frozen clip with a change");
}

void LoudnessARATest::runARASharedClipChangeTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Shared Clip", "shared-clip");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& document = clip.document;
    auto* firstTarget = clip.playbackRegionTarget;

    LoudnessARATestDocument::HostToken changedToken, laterToken;
    auto* changedTarget = joinARAClip (clip, document.audioModificationRef, changedToken);
    if (changedTarget == nullptr)
        return;
    // Takes the processor off one clip when its scope ends, on the message thread. It must be
    // declared after the document, and the target must not be null.
    struct RemoveOwner
    {
        LoudnessARATarget* target;
        LoudnessAudioProcessor& processor;
        ~RemoveOwner()
        {
            runOnMessageThreadAndWait ([this] { target->removePlaybackOwner (&processor, nullptr); });
        }
    } removeChangedOwner { changedTarget, clip.processor };

    float changedLevel = 0.0f;
    const auto changeLevel = [&] (float delta)
    {
        adjustARATargetLevel (&changedTarget->getLoudness(), delta);
        // Waits for the message thread to run an empty job, which gives work already waiting there
        // its turn before the level is read.
        runOnMessageThreadAndWait ([] {});
        // Kept by value, so later comparisons do not need to read the changed clip again.
        changedLevel = getClipLevel (changedTarget);
    };
    const auto compareSibling = [&] (LoudnessARATarget* sibling, const std::string& label)
    {
        const float level = getClipLevel (sibling);
        std::ostringstream text;
        text << label << " plays the sibling's change: level=" << level << " (changed " << changedLevel << ")";
        LOUDNESS_ARA_TEST_EXPECT (std::abs (level - changedLevel) <= levelTolerance, text.str());
    };

    startARATargetWhenReady (clip.processor, changedTarget);
    changeLevel (6.0f);
    compareSibling (firstTarget, "first clip beside a started clip's change");

    if (auto* later = joinARAClip (clip, document.audioModificationRef, laterToken))
    {
        // Bound to this block: the later clip loses its owner here, before the commit below.
        RemoveOwner removeLaterOwner { later, clip.processor };
        compareSibling (later, "clip joining after a sibling's change");
    }

    commitARATargetWhenReady (clip.processor, changedTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioModificationTarget, firstTarget, changedTarget }),
                              "waitUntilARATargetsReady({ clip.audioModificationTarget, firstTarget, changedTarget })");
    changeLevel (-6.0f);
    compareSibling (firstTarget, "first clip beside a frozen clip's change");
    // Only the sibling was changed, yet the first clip must also have a commit pending and must
    // not be shown as frozen.
    LOUDNESS_ARA_TEST_EXPECT (firstTarget->isCommitPending() && ! firstTarget->isShownFrozen(),
                              "firstTarget->isCommitPending() && !firstTarget->isShownFrozen()");

    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    // The change was still uncommitted at the save, so this also covers a pending level surviving
    // the archive. changedLevel holds the value read before saving.
    compareSibling (firstTarget, "reopened first clip");
}
