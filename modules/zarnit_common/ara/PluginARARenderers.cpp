/*
 * Keeps the lists of model objects that the playback and editor renderers work on. Host references
 * are resolved through the document controller before they touch a list, and the controller calls
 * the forget methods to drop pointers to objects that go away. The default rendering is minimal:
 * silence for playback, an unchanged buffer for the editor.
 */
#include "zarnit_common/ara/PluginARARenderers.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"

void PluginARARenderer::prepareToPlay (double, int, int, juce::AudioProcessor::ProcessingPrecision, bool) {}

void PluginARARenderer::releaseResources() {}

PluginARAPlaybackRegion* PluginARARenderer::findPlaybackRegion (PluginARAPlaybackRegionRef ref) const
{
    // Loaded once into a local, so the null check and the call use the same pointer even if the
    // controller detaches in between. This does not keep the controller alive.
    auto* controller = getDocumentController();
    return controller != nullptr ? controller->getPlaybackRegion (ref) : nullptr;
}

PluginARARegionSequence* PluginARARenderer::findRegionSequence (PluginARARegionSequenceRef ref) const
{
    auto* controller = getDocumentController();
    return controller != nullptr ? controller->getRegionSequence (ref) : nullptr;
}

PluginARAPlaybackRenderer::PluginARAPlaybackRenderer (PluginARADocumentController* controller) : PluginARARenderer (controller)
{
    // A renderer may exist without a controller; each lookup then gives null and its lists stay
    // empty.
    if (controller != nullptr)
        controller->addRenderer (this);
}

PluginARAPlaybackRenderer::~PluginARAPlaybackRenderer()
{
    // A static call, as the controller may already be gone. It runs in this destructor, while the
    // list and the forget overrides still exist; in the base destructor they would not.
    PluginARADocumentController::detachRenderer (this);
}

void PluginARAPlaybackRenderer::addPlaybackRegion (PluginARAPlaybackRegionRef ref)
{
    pluginARAAddOnce (playbackRegions, findPlaybackRegion (ref));
}

void PluginARAPlaybackRenderer::removePlaybackRegion (PluginARAPlaybackRegionRef ref)
{
    // An unknown reference resolves to null, which is never in the list, so nothing is removed.
    pluginARARemoveAll (playbackRegions, findPlaybackRegion (ref));
}

bool PluginARAPlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer, bool, const juce::AudioPlayHead::PositionInfo&) noexcept
{
    buffer.clear();
    return true;
}

void PluginARAPlaybackRenderer::forgetPlaybackRegion (PluginARAPlaybackRegion* region)
{
    // Takes the pointer itself, so it needs no lookup through the controller.
    pluginARARemoveAll (playbackRegions, region);
}

void PluginARAPlaybackRenderer::forgetModel()
{
    // Drops the pointers without deleting the regions, which the renderer does not own.
    playbackRegions.clear();
}

PluginARAEditorRenderer::PluginARAEditorRenderer (PluginARADocumentController* controller) : PluginARARenderer (controller)
{
    if (controller != nullptr)
        controller->addRenderer (this);
}

PluginARAEditorRenderer::~PluginARAEditorRenderer()
{
    PluginARADocumentController::detachRenderer (this);
}

void PluginARAEditorRenderer::addPlaybackRegion (PluginARAPlaybackRegionRef ref)
{
    pluginARAAddOnce (playbackRegions, findPlaybackRegion (ref));
}

void PluginARAEditorRenderer::removePlaybackRegion (PluginARAPlaybackRegionRef ref)
{
    pluginARARemoveAll (playbackRegions, findPlaybackRegion (ref));
}

void PluginARAEditorRenderer::addRegionSequence (PluginARARegionSequenceRef ref)
{
    pluginARAAddOnce (regionSequences, findRegionSequence (ref));
}

void PluginARAEditorRenderer::removeRegionSequence (PluginARARegionSequenceRef ref)
{
    pluginARARemoveAll (regionSequences, findRegionSequence (ref));
}

bool PluginARAEditorRenderer::processBlock (juce::AudioBuffer<float>&, bool, const juce::AudioPlayHead::PositionInfo&) noexcept
{
    // The buffer stays as it came in, unlike in the playback renderer, which clears it.
    return true;
}

void PluginARAEditorRenderer::forgetPlaybackRegion (PluginARAPlaybackRegion* region)
{
    pluginARARemoveAll (playbackRegions, region);
}

void PluginARAEditorRenderer::forgetRegionSequence (PluginARARegionSequence* sequence)
{
    pluginARARemoveAll (regionSequences, sequence);
}

void PluginARAEditorRenderer::forgetModel()
{
    // Both lists must go, or the renderer would keep pointers into a model that is being
    // destroyed.
    playbackRegions.clear();
    regionSequences.clear();
}
