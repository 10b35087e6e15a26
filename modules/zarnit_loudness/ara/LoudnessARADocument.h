#pragma once

#include "zarnit_common/ara/PluginARADocument.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"
#include "zarnit_common/platform/PluginTrace.h"
#include "zarnit_loudness/ara/LoudnessARADocumentListener.h"
#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <list>
#include <tuple>
#include <vector>

class LoudnessARATarget;
class LoudnessARAAudioSource;
class LoudnessARAAudioModification;
class LoudnessARAPlaybackRegion;
class LoudnessARARegionSequence;

// The product's ARA document: beside the layer's model it keeps its own registry of the
// product's model objects (each joins when made and leaves when destroyed, in creation order),
// from which it builds, per ARATargetMode, the targets the processors and the editor offer, and
// it tells its listeners when those lists change and when it goes away.
//
// Object and target lists change only on the host's document thread, inside edit cycles and
// object construction and destruction, and carry no lock. Listeners are guarded by listenerLock
// (exclusive to add and remove, shared while notifying).
class LoudnessARADocument : public PluginTrace<LoudnessARADocument>,
                            public PluginARADocument,
                            private PluginARADocumentListener
{
public:
    explicit LoudnessARADocument (PluginARADocumentController& controller);
    ~LoudnessARADocument() override;

    // The document behind the layer's document of a model object, or null.
    static LoudnessARADocument* of (PluginARADocument* document) noexcept { return dynamic_cast<LoudnessARADocument*> (document); }

    // A listener added twice is notified twice; removing it takes out every entry.
    void addARADocumentListener (LoudnessARADocumentListener* listener);
    void removeARADocumentListener (LoudnessARADocumentListener* listener);

    // Rebuilds the three target lists from the object lists, then tells every listener once.
    void refreshARATargets();
    // Stops the loading threads of every listed target, each joined outside its loader mutex.
    void stopARATargetLoading();
    // Tells every listener that the target is about to be destroyed.
    void notifyWillDestroyARATarget (LoudnessARATarget* target);

    const std::vector<LoudnessARATarget*>& getTargets (ARATargetMode mode) const;

    // Registration of the product's objects in the list of their kind (constructors and
    // destructors of the model kinds; a track adds a clip when the host adds it to the track):
    // added once, and removal keeps the order of the others.
    template <typename Object>
    void addObject (Object* object)
    {
        pluginARAAddOnce (getList<Object>(), object);
    }
    template <typename Object>
    void removeObject (Object* object)
    {
        pluginARARemoveAll (getList<Object>(), object);
    }

    const auto& getLoudnessRegionSequences() const noexcept { return getList<LoudnessARARegionSequence>(); }
    const auto& getLoudnessAudioSources() const noexcept { return getList<LoudnessARAAudioSource>(); }
    const auto& getLoudnessAudioModifications() const noexcept { return getList<LoudnessARAAudioModification>(); }
    // The clips that lie on a track.
    const auto& getLoudnessPlaybackRegions() const noexcept { return getList<LoudnessARAPlaybackRegion>(); }

private:
    // PluginARADocumentListener (its own layer document).
    void didAddRegionSequenceToDocument (PluginARADocument*, PluginARARegionSequence* sequence) override;
    void didAddAudioSourceToDocument (PluginARADocument*, PluginARAAudioSource* source) override;
    void willDestroyDocument (PluginARADocument*) override;

    template <typename Callback>
    void notifyListeners (Callback&& callback);

    template <typename Object>
    std::vector<Object*>& getList() noexcept
    {
        return std::get<std::vector<Object*>> (objectLists);
    }
    template <typename Object>
    const std::vector<Object*>& getList() const noexcept
    {
        return std::get<std::vector<Object*>> (objectLists);
    }

    std::array<std::vector<LoudnessARATarget*>, ARA_TARGET_MODE_COUNT> targetLists;
    std::tuple<std::vector<LoudnessARARegionSequence*>, std::vector<LoudnessARAAudioSource*>,
               std::vector<LoudnessARAAudioModification*>, std::vector<LoudnessARAPlaybackRegion*>>
        objectLists;

    juce::ReadWriteLock listenerLock;
    std::list<LoudnessARADocumentListener*> listeners;
};
