#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"
#include "zarnit_common/ara/PluginARAListenerList.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

class PluginARADocumentController;
class PluginARAPlaybackRegion;
class PluginARARegionSequence;

// What the host's editor has selected: live model objects only, in the host's order.
struct PluginARAViewSelection
{
    std::vector<PluginARAPlaybackRegion*> playbackRegions;
    std::vector<PluginARARegionSequence*> regionSequences;
};

// The plug-in instance's view of the host's editor: the host tells it what is selected and
// which region sequences are hidden; listeners (the plug-in's editor) follow along. Host calls
// and notifications run on the host's thread (normally the message thread). Joins and leaves its
// controller like a renderer; objects the host destroys drop out of the selection silently.
class PluginARAEditorView
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onNewSelection (const PluginARAViewSelection&) {}
        virtual void onHideRegionSequences (const std::vector<PluginARARegionSequence*>&) {}
        // The view is going away (its plug-in instance or its document controller is); forget it.
        virtual void editorViewWillBeDestroyed (PluginARAEditorView*) {}
    };

    explicit PluginARAEditorView (PluginARADocumentController* controller);
    virtual ~PluginARAEditorView();

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    const PluginARAViewSelection& getViewSelection() const noexcept { return selection; }
    const std::vector<PluginARARegionSequence*>& getHiddenRegionSequences() const noexcept { return hiddenRegionSequences; }

    // Host calls. References that are no live objects of the controller are left out.
    void notifySelection (const PluginARAViewSelectionProperties* properties);
    void notifyHideRegionSequences (int64_t count, const PluginARARegionSequenceRef* refs);

    PluginARADocumentController* getDocumentController() const noexcept { return documentController.load(); }

    PluginARAEditorView (const PluginARAEditorView&) = delete;
    PluginARAEditorView& operator= (const PluginARAEditorView&) = delete;

private:
    friend class PluginARADocumentController;

    void forgetPlaybackRegion (PluginARAPlaybackRegion* region);
    void forgetRegionSequence (PluginARARegionSequence* sequence);
    void forgetModel();

    std::atomic<PluginARADocumentController*> documentController;
    PluginARAViewSelection selection;
    std::vector<PluginARARegionSequence*> hiddenRegionSequences;
    PluginARAListenerList<Listener> listeners;
};
