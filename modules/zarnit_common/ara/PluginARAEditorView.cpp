/*
 * Turns the host's selection and hidden-sequence references into lists of live model objects,
 * keeps the latest of each and passes them to listeners. The lists hold plain pointers, so the
 * controller, a friend, must call the forget methods when objects go away. Those methods do not
 * notify listeners.
 */
#include "zarnit_common/ara/PluginARAEditorView.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"

PluginARAEditorView::PluginARAEditorView (PluginARADocumentController* controller) : documentController (controller)
{
    if (controller != nullptr)
        controller->addEditorView (this);
}

PluginARAEditorView::~PluginARAEditorView()
{
    // Detaches first, then tells the listeners while the view's own members still exist; any
    // derived part is already gone by then.
    PluginARADocumentController::detachEditorView (this);
    listeners.call ([this] (Listener& l) { l.editorViewWillBeDestroyed (this); });
}

void PluginARAEditorView::notifySelection (const PluginARAViewSelectionProperties* properties)
{
    auto* controller = getDocumentController();
    // A refused record leaves the previous selection in place and notifies nobody.
    if (controller == nullptr || properties == nullptr || properties->structSize < sizeof (PluginARAViewSelectionProperties))
        return;
    selection.playbackRegions = pluginARACollectLive<PluginARAPlaybackRegion> (
        properties->playbackRegionRefsCount, properties->playbackRegionRefs,
        [controller] (auto ref) { return controller->getPlaybackRegion (ref); });
    selection.regionSequences = pluginARACollectLive<PluginARARegionSequence> (
        properties->regionSequenceRefsCount, properties->regionSequenceRefs,
        [controller] (auto ref) { return controller->getRegionSequence (ref); });
    // Sent after both lists are replaced, so listeners never see new regions beside old sequences.
    listeners.call ([this] (Listener& l) { l.onNewSelection (selection); });
}

void PluginARAEditorView::notifyHideRegionSequences (int64_t count, const PluginARARegionSequenceRef* refs)
{
    auto* controller = getDocumentController();
    if (controller == nullptr)
        return;
    // Replaces the list rather than adding to it: hiding A and B, then only B, leaves just B.
    hiddenRegionSequences = pluginARACollectLive<PluginARARegionSequence> (count, refs, [controller] (auto ref)
                                                                  { return controller->getRegionSequence (ref); });
    listeners.call ([this] (Listener& l) { l.onHideRegionSequences (hiddenRegionSequences); });
}

void PluginARAEditorView::forgetPlaybackRegion (PluginARAPlaybackRegion* region)
{
    pluginARARemoveAll (selection.playbackRegions, region);
}

void PluginARAEditorView::forgetRegionSequence (PluginARARegionSequence* sequence)
{
    // A sequence can be selected and hidden at once, so both lists are searched.
    pluginARARemoveAll (selection.regionSequences, sequence);
    pluginARARemoveAll (hiddenRegionSequences, sequence);
}

void PluginARAEditorView::forgetModel()
{
    selection = {};
    hiddenRegionSequences.clear();
}
