/*
 * Renders the loudness targets of an ARA document for the host. The playback renderer derives
 * tracks, modifications and sources from the assigned clips, makes the processor a playback owner
 * of them when prepared, and sums the tracks block by block until release gives the ownership
 * back. processBlock reads the targets under the controller's edit lock: a realtime block gives up
 * if the lock is taken, while an offline block waits for it and then polls the targets in
 * waitForTargets. The editor renderer shares the ownership scheme but produces no audio.
 */
#include "zarnit_loudness/ara/LoudnessARARenderers.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <chrono>
#include <thread>

namespace
{
// The null check comes first because of() takes a reference; callers treat a null result as having
// no loudness controller.
LoudnessARADocumentController* loudnessControllerOf (PluginARADocumentController* controller)
{
    return controller != nullptr ? LoudnessARADocumentController::of (*controller) : nullptr;
}
} // namespace

// ---- Playback renderer ------------------------------------------------------------------------------

LoudnessARAPlaybackRenderer::LoudnessARAPlaybackRenderer (PluginARADocumentController* controller)
    : PluginARAPlaybackRenderer (controller)
{
}

LoudnessARADocumentController* LoudnessARAPlaybackRenderer::getLoudnessController() const
{
    return loudnessControllerOf (getDocumentController());
}

// Several clips can share targets: three clips on one track, cut from two modifications of one
// source, give one track, two modifications and one source. clear() keeps the vectors' capacity,
// so refilling them on the audio thread stays within what prepareToPlay reserved. Clips of another
// class are skipped.
void LoudnessARAPlaybackRenderer::rebuildTargets()
{
    regionSequences.clear();
    audioModifications.clear();
    audioSources.clear();
    for (auto* region : getPlaybackRegions())
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
        if (clip == nullptr)
            continue;
        pluginARAAddOnce (regionSequences, dynamic_cast<LoudnessARARegionSequence*> (clip->getRegionSequence()));
        pluginARAAddOnce (audioModifications, clip->getLoudnessAudioModification());
        pluginARAAddOnce (audioSources, clip->getLoudnessAudioSource());
    }
}

// Visits tracks, modifications and sources as the last rebuildTargets left them, then the clips
// straight from the current assignment. Each is handed over as the common base class, so one
// callable serves all four kinds. List entries are dereferenced unchecked and must not be null.
template <typename Call>
void LoudnessARAPlaybackRenderer::forEachTarget (Call&& call)
{
    for (auto* track : regionSequences)
        call (static_cast<LoudnessARATarget&> (*track));
    for (auto* modification : audioModifications)
        call (static_cast<LoudnessARATarget&> (*modification));
    for (auto* source : audioSources)
        call (static_cast<LoudnessARATarget&> (*source));
    for (auto* region : getPlaybackRegions())
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region))
            call (static_cast<LoudnessARATarget&> (*clip));
}

void LoudnessARAPlaybackRenderer::prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                                                 juce::AudioProcessor::ProcessingPrecision, bool)
{
    if (renderBuffer.getNumChannels() != numChannels || renderBuffer.getNumSamples() != maximumSamplesPerBlock)
        renderBuffer.setSize (numChannels, maximumSamplesPerBlock);
    if (processor == nullptr)
        return;
    // The lists are rebuilt on the audio thread: room for every assigned clip's targets.
    const auto regions = getPlaybackRegions().size();
    // Each clip adds at most one entry to each list, so the clip count is an upper bound: 8 clips
    // on 2 tracks reserve 8 places and use 2 for the tracks.
    regionSequences.reserve (regions);
    audioModifications.reserve (regions);
    audioSources.reserve (regions);
    rebuildTargets();
    forEachTarget ([this, sampleRate] (LoudnessARATarget& target) { target.addPlaybackOwner (processor, sampleRate, this); });
    for (auto* track : regionSequences)
        track->handOverEngineSettings (track->getPlaybackState (processor, this));
    for (auto* region : getPlaybackRegions())
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region))
        {
            clip->handOverEngineSettings (clip->getPlaybackState (processor, this));
            for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (clip->getLoudnessAudioModification()),
                                               static_cast<LoudnessARATarget*> (clip->getLoudnessAudioSource()) })
                if (target != nullptr)
                    target->getRendererPlaybackState (processor, clip);
        }
}

void LoudnessARAPlaybackRenderer::releaseResources()
{
    if (processor != nullptr)
    {
        rebuildTargets();
        forEachTarget ([this] (LoudnessARATarget& target) { target.removePlaybackOwner (processor, this); });
    }
    regionSequences.clear();
    audioModifications.clear();
    audioSources.clear();
    if (renderBuffer.getNumChannels() > 0 || renderBuffer.getNumSamples() > 0)
        renderBuffer = {};
}

// The walk goes on after a busy target was found, because anyWorkRunning depends on all that count
// as busy. It tells a wait that can end from one that cannot: it turns true once one of them runs
// a task thread or has a loader task.
bool LoudnessARAPlaybackRenderer::hasBusyTarget (bool& anyWorkRunning)
{
    bool busy = false;
    anyWorkRunning = false;
    forEachTarget ([&] (LoudnessARATarget& target) {
        if (! target.isBusy())
            return;
        // A target waiting for a dependency that renders its committed result is not holding
        // the block up by itself.
        for (auto* dependency : target.getDependencyTargets())
            if (dependency != nullptr && dependency->isRenderingCommittedResult() && ! dependency->isBusy())
                return;
        busy = true;
        anyWorkRunning = anyWorkRunning || target.isEditorTaskThreadRunning() || target.getLoaderTask() != ARA_TARGET_TASK_NONE;
    });
    return busy;
}

uint64_t LoudnessARAPlaybackRenderer::countWorkProgress()
{
    uint64_t count = 0;
    forEachTarget ([&count] (LoudnessARATarget& target) { count += target.getWorkProgressCount(); });
    return count;
}

void LoudnessARAPlaybackRenderer::waitForTargets (LoudnessARADocumentController& controller)
{
    // The budget runs from the last progress a reached target's job reported, so a slow load is
    // waited for to its end and only one that stopped moving is given up on. One budget per
    // stall, not per block: once a stalled load used it up, the following blocks render what is
    // loaded without waiting until the targets are free again.
    const auto budget = std::chrono::milliseconds (offlineWaitLimitMs);
    // Example with the default 10000 ms: a report 9 s into the wait moves the deadline to about 19
    // s. While stalled is set the deadline is already now, so the first pass gives up unless the
    // targets are free or progress shows up.
    auto deadline = std::chrono::steady_clock::now() + (stalled ? std::chrono::milliseconds (0) : budget);
    uint64_t progressSeen = countWorkProgress();
    for (;;)
    {
        // Repeated in each pass: the lock was let go during the sleep, so a host edit may have
        // changed the clips or what they point to.
        rebuildTargets();
        forEachTarget ([] (LoudnessARATarget& target) {
            if (target.takeRefreshRequest())
                target.refreshPlayback();
        });
        for (auto* region : getPlaybackRegions())
            if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region))
                clip->refreshFromModification();

        bool anyWorkRunning = false;
        if (! hasBusyTarget (anyWorkRunning))
        {
            stalled = false;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (const auto progress = countWorkProgress(); progress != progressSeen)
        {
            progressSeen = progress;
            stalled = false;
            deadline = now + budget;
        }
        // Busy with nothing running can never end, and a host read can block a load for ever:
        // render what there is.
        if (! anyWorkRunning || now >= deadline)
        {
            // Only a running job that stopped reporting counts as a stall. With nothing running,
            // the next block starts with a full budget again but returns just as quickly if that
            // is still so.
            stalled = anyWorkRunning;
            // exchange returns the old flag, so the message is written the first time only, not
            // once per block.
            if (! std::exchange (waitLimitTraced, true))
                pluginTrace ("LoudnessARAPlaybackRenderer::processBlock: %s\n",
                             anyWorkRunning ? "offline wait limit reached, rendering what is loaded"
                                            : "targets stay busy with nothing running, rendering what is loaded");
            return;
        }
        // Keeping the read lock through the sleep would hold up host edits for the whole wait. It
        // is taken again before the next pass, so each return leaves it held, as processBlock's
        // exitRead expects.
        controller.editLock.exitRead();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        controller.editLock.enterRead();
    }
}

bool LoudnessARAPlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer, bool realtime,
                                                const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept
{
    // Cleared before any exit, so each early return leaves silence in the host's block, not old
    // samples.
    buffer.clear();
    auto* controller = getLoudnessController();
    if (processor == nullptr || controller == nullptr)
        return false;
    if (! positionInfo.getIsPlaying())
        return true;
    if (realtime)
    {
        if (! controller->editLock.tryEnterRead())
            return true;
    }
    else
    {
        controller->editLock.enterRead();
        waitForTargets (*controller);
    }

    // The last argument keeps the existing storage when it is large enough, so blocks up to the
    // prepared size do not allocate. The contents count as undefined until cleared below.
    renderBuffer.setSize (buffer.getNumChannels(), buffer.getNumSamples(), false, false, true);
    rebuildTargets();
    for (auto* track : regionSequences)
    {
        // One buffer serves all tracks in turn; without clearing, samples a track does not write
        // would carry the previous track's audio into the sum again.
        renderBuffer.clear();
        track->renderBlock (processor, renderBuffer, positionInfo, &getPlaybackRegions());
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.addFrom (channel, 0, renderBuffer, channel, 0, buffer.getNumSamples());
    }
    controller->editLock.exitRead();
    return true;
}

// ---- Editor renderer --------------------------------------------------------------------------------

LoudnessARAEditorRenderer::LoudnessARAEditorRenderer (PluginARADocumentController* controller)
    : PluginARAEditorRenderer (controller)
{
}

// Builds a new vector on each call, which suits prepare and release; processBlock asks the
// document's lists directly instead. Without a controller or document the result is empty and the
// callers' loops do nothing.
std::vector<LoudnessARATarget*> LoudnessARAEditorRenderer::collectTargets() const
{
    std::vector<LoudnessARATarget*> targets;
    auto* controller = loudnessControllerOf (getDocumentController());
    auto* document = controller != nullptr ? controller->getLoudnessDocument() : nullptr;
    if (document == nullptr)
        return targets;
    for (auto* modification : document->getLoudnessAudioModifications())
        targets.push_back (modification);
    for (int mode = 0; mode < ARA_TARGET_MODE_COUNT; ++mode)
        for (auto* target : document->getTargets ((ARATargetMode) mode))
            if (target != nullptr)
                targets.push_back (target);
    return targets;
}

void LoudnessARAEditorRenderer::prepareToPlay (double newSampleRate, int, int, juce::AudioProcessor::ProcessingPrecision, bool)
{
    sampleRate = newSampleRate;
    prepared = true;
    if (processor != nullptr)
        for (auto* target : collectTargets())
            target->addPlaybackOwner (processor, sampleRate, this);
}

void LoudnessARAEditorRenderer::releaseResources()
{
    if (processor != nullptr)
        for (auto* target : collectTargets())
            target->removePlaybackOwner (processor, this);
    sampleRate = 0.0;
    prepared = false;
}

bool LoudnessARAEditorRenderer::processBlock (juce::AudioBuffer<float>&, bool, const juce::AudioPlayHead::PositionInfo&) noexcept
{
    auto* controller = loudnessControllerOf (getDocumentController());
    if (controller == nullptr)
        return false;
    if (processor == nullptr)
        return true;
    // The document's lists change during host edits: skip the block rather than read them then.
    if (! controller->editLock.tryEnterRead())
        return true;
    // Everything the editor auditions was prepared with the renderer. A block touches no
    // playback state: the ones a target's loader or task renders through belong to that job,
    // and a reset here would restart them halfway (and allocate on the audio thread).
    bool anyTarget = false;
    if (auto* document = controller->getLoudnessDocument())
    {
        anyTarget = ! document->getLoudnessAudioModifications().empty();
        // Stops at the first list with an entry; one target anywhere is enough for the answer.
        for (int mode = 0; mode < ARA_TARGET_MODE_COUNT && ! anyTarget; ++mode)
            anyTarget = ! document->getTargets ((ARATargetMode) mode).empty();
    }
    controller->editLock.exitRead();
    return ! anyTarget;
}
