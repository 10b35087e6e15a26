/*
 * Builds the target lists from the registries of live model objects and passes document events on
 * to the registered listeners. The document is a listener of its own base class: an added track or
 * source first updates its display name, then refreshARATargets rebuilds the lists, and only then
 * do the outside listeners hear of it. All notices go through notifyListeners, which holds
 * listenerLock shared while the callbacks run.
 */
#include "zarnit_loudness/ara/LoudnessARADocument.h"

#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>

LoudnessARADocument::LoudnessARADocument (PluginARADocumentController& controller) : PluginARADocument (controller)
{
    addListener (this);
}

LoudnessARADocument::~LoudnessARADocument()
{
    // Ends the registration made in the constructor while this class is still whole, before the
    // base class is torn down.
    removeListener (this);
}

void LoudnessARADocument::addARADocumentListener (LoudnessARADocumentListener* listener)
{
    const juce::ScopedWriteLock lock (listenerLock);
    listeners.push_back (listener);
}

void LoudnessARADocument::removeARADocumentListener (LoudnessARADocumentListener* listener)
{
    const juce::ScopedWriteLock lock (listenerLock);
    listeners.remove (listener);
}

template <typename Callback>
void LoudnessARADocument::notifyListeners (Callback&& callback)
{
    const juce::ScopedReadLock lock (listenerLock);
    // A removal on another thread waits until the running notice is over. A callback must not
    // remove its own listener: JUCE grants the write lock to a thread that is the only reader, and
    // the erased entry would break this loop.
    for (auto* listener : listeners)
        callback (*listener);
}

const std::vector<LoudnessARATarget*>& LoudnessARADocument::getTargets (ARATargetMode mode) const
{
    // A mode outside the range gets this shared empty list, so the returned reference is valid
    // either way.
    static const std::vector<LoudnessARATarget*> none;
    return mode >= 0 && mode < ARA_TARGET_MODE_COUNT ? targetLists[(size_t) mode] : none;
}

void LoudnessARADocument::refreshARATargets()
{
    const auto fill = [this] (ARATargetMode mode, const auto& objects) {
        // The pointers are copied, so a list does not follow its registry: an object taken out
        // with removeObject stays listed here until the next refresh.
        targetLists[mode].assign (objects.begin(), objects.end());
    };
    fill (ARA_TARGET_MODE_REGION_SEQUENCE, getLoudnessRegionSequences());
    fill (ARA_TARGET_MODE_PLAYBACK_REGION, getLoudnessPlaybackRegions());
    fill (ARA_TARGET_MODE_AUDIO_SOURCE, getLoudnessAudioSources());
    notifyListeners ([] (LoudnessARADocumentListener& listener) { listener.didChangeARATargets(); });
}

void LoudnessARADocument::stopARATargetLoading()
{
    // Reaches the targets of the last refresh only. Audio modifications have a registry but no
    // target list, so they are not stopped from here.
    for (const auto& list : targetLists)
        for (auto* target : list)
            if (target != nullptr)
                target->stopLoadingThread (nullptr);
}

void LoudnessARADocument::notifyWillDestroyARATarget (LoudnessARATarget* target)
{
    notifyListeners ([target] (LoudnessARADocumentListener& listener) { listener.willDestroyARATarget (target); });
}

void LoudnessARADocument::didAddRegionSequenceToDocument (PluginARADocument*, PluginARARegionSequence* sequence)
{
    // As for sources: the track's name arrives after its constructor ran.
    if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (sequence))
        track->updateDisplayName();
    // Comes after the name update, so that a listener reading the new lists finds the track under
    // its current name.
    refreshARATargets();
}

void LoudnessARADocument::didAddAudioSourceToDocument (PluginARADocument*, PluginARAAudioSource* source)
{
    // The layer copies the host's properties after the constructor ran; the source takes its
    // display name from them now.
    if (auto* loudnessSource = dynamic_cast<LoudnessARAAudioSource*> (source))
        loudnessSource->updateDisplayName();
    refreshARATargets();
}

void LoudnessARADocument::willDestroyDocument (PluginARADocument*)
{
    notifyListeners ([] (LoudnessARADocumentListener& listener) { listener.willDestroyARADocument(); });
}
