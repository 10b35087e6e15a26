/*
 * Binds a plug-in instance to a document controller and lets host callbacks and audio blocks reach
 * the renderers and the editor view made for it. bindToARA has the specialisation make an object
 * for each role played, hands the host their addresses with tables of plain functions, and sets
 * attached last. The tables turn a host reference back into an object by asking the controller, so
 * a stale reference does nothing. Audio blocks and a detach on another thread meet through
 * attached and blocksInProgress, which decide when the objects may be destroyed.
 */
#include "zarnit_common/ara/PluginAudioProcessorARAExtension.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAEditorView.h"
#include "zarnit_common/ara/PluginARARenderers.h"

#include <thread>

namespace
{
// Host calls on a bound instance's renderers and view; references that are none are ignored.
template <typename Renderer, typename Ref>
Renderer* findRenderer (Ref ref)
{
    // The cast gives null both for a reference that is not found and for an object that is no
    // Renderer, so the callers need just one test.
    return dynamic_cast<Renderer*> (PluginARADocumentController::findLiveRenderer (ref));
}

// Captureless lambdas become plain function pointers here. They are matched to the struct's
// members by position, so their order must follow its declaration. The table has static storage,
// so the address given to the host stays good after the instance is gone.
const PluginARAPlaybackRendererInterface playbackRendererInterface {
    sizeof (PluginARAPlaybackRendererInterface),
    [] (PluginARAPlaybackRendererRef ref, PluginARAPlaybackRegionRef region)
    {
        if (auto* renderer = findRenderer<PluginARAPlaybackRenderer> (ref))
            renderer->addPlaybackRegion (region);
    },
    [] (PluginARAPlaybackRendererRef ref, PluginARAPlaybackRegionRef region)
    {
        if (auto* renderer = findRenderer<PluginARAPlaybackRenderer> (ref))
            renderer->removePlaybackRegion (region);
    },
};

// The same scheme as the playback table, with two more entries because an editor renderer also
// takes whole region sequences.
const PluginARAEditorRendererInterface editorRendererInterface {
    sizeof (PluginARAEditorRendererInterface),
    [] (PluginARAEditorRendererRef ref, PluginARAPlaybackRegionRef region)
    {
        if (auto* renderer = findRenderer<PluginARAEditorRenderer> (ref))
            renderer->addPlaybackRegion (region);
    },
    [] (PluginARAEditorRendererRef ref, PluginARAPlaybackRegionRef region)
    {
        if (auto* renderer = findRenderer<PluginARAEditorRenderer> (ref))
            renderer->removePlaybackRegion (region);
    },
    [] (PluginARAEditorRendererRef ref, PluginARARegionSequenceRef sequence)
    {
        if (auto* renderer = findRenderer<PluginARAEditorRenderer> (ref))
            renderer->addRegionSequence (sequence);
    },
    [] (PluginARAEditorRendererRef ref, PluginARARegionSequenceRef sequence)
    {
        if (auto* renderer = findRenderer<PluginARAEditorRenderer> (ref))
            renderer->removeRegionSequence (sequence);
    },
};

const PluginARAEditorViewInterface editorViewInterface {
    sizeof (PluginARAEditorViewInterface),
    [] (PluginARAEditorViewRef ref, const PluginARAViewSelectionProperties* selection)
    {
        // The selection pointer is passed on as the host gave it, with no null check at this
        // point.
        if (auto* view = PluginARADocumentController::findLiveEditorView (ref))
            view->notifySelection (selection);
    },
    [] (PluginARAEditorViewRef ref, int64_t count, const PluginARARegionSequenceRef* sequences)
    {
        if (auto* view = PluginARADocumentController::findLiveEditorView (ref))
            view->notifyHideRegionSequences (count, sequences);
    },
};

// Example with knownRoles 0b011 and assignedRoles 0b001: role 0b001 is played because it is
// assigned, 0b010 is not because the host knows it and left it out, and 0b100 is played because
// the host does not know it. With both masks 0 each role is played.
bool playsRole (uint32_t role, uint32_t knownRoles, uint32_t assignedRoles) noexcept
{
    return (assignedRoles & role) != 0 || (knownRoles & role) == 0;
}
} // namespace

// Out of line: the role objects are complete only here.
PluginAudioProcessorARAExtension::PluginAudioProcessorARAExtension() = default;

// Takes the instance off the controller's list under the registry lock, then detaches after the
// lock is released, since the detach may have to wait for an audio block. An instance that was
// never bound or is already detached has a null controller, and nothing is left to do.
PluginAudioProcessorARAExtension::~PluginAudioProcessorARAExtension()
{
    PluginARADocumentController* controller = nullptr;
    {
        const std::lock_guard<std::mutex> lock (PluginARADocumentController::getRegistryMutex());
        controller = documentController.load();
        if (controller != nullptr)
            controller->removeBoundExtension (this);
    }
    if (controller != nullptr)
        detachFromDocumentController();
}

const PluginARAPlugInExtensionInstance* PluginAudioProcessorARAExtension::bindToARA (PluginARADocumentControllerRef controllerRef,
                                                                                     uint32_t knownRoles, uint32_t assignedRoles)
{
    auto* controller = PluginARADocumentController::fromRef (controllerRef);
    // boundOnce is set by a successful binding only, so a binding that failed may be tried again.
    if (controller == nullptr || boundOnce)
        return nullptr;

    if (! makeRoleObjects (controller->getSpecialisation(), knownRoles, assignedRoles))
    {
        // Some roles may have been made before the one that failed. They are dropped here so that
        // the getters return null as before the call.
        editorView.reset();
        editorRenderer.reset();
        playbackRenderer.reset();
        return nullptr;
    }

    // A role that is not played gets a null reference together with a null table. The host
    // receives a pointer to this member, so the struct lives exactly as long as the extension.
    instance = { sizeof (PluginARAPlugInExtensionInstance),
                 reinterpret_cast<PluginARAPlaybackRendererRef> (playbackRenderer.get()),
                 playbackRenderer != nullptr ? &playbackRendererInterface : nullptr,
                 reinterpret_cast<PluginARAEditorRendererRef> (editorRenderer.get()),
                 editorRenderer != nullptr ? &editorRendererInterface : nullptr,
                 reinterpret_cast<PluginARAEditorViewRef> (editorView.get()),
                 editorView != nullptr ? &editorViewInterface : nullptr };
    {
        // The list entry and the controller pointer change under one lock, the same one the
        // destructor holds while it reads the pointer and removes the entry.
        const std::lock_guard<std::mutex> lock (PluginARADocumentController::getRegistryMutex());
        controller->addBoundExtension (this);
        documentController = controller;
    }
    boundOnce = true;
    // Set only after the role objects are in place, because an audio block that sees true uses
    // them at once without a lock.
    attached = true;
    didBindToARA();
    return &instance;
}

// Makes the objects in the order playback renderer, editor renderer, editor view and stops at the
// first null. Objects made until then stay in the members, and bindToARA clears them. An exception
// derived from std::exception counts as a refusal, so it does not travel on into the host's call.
bool PluginAudioProcessorARAExtension::makeRoleObjects (PluginARADocumentControllerSpecialisation& specialisation,
                                                        uint32_t knownRoles, uint32_t assignedRoles)
{
    try
    {
        if (playsRole (PLUGIN_ARA_ROLE_PLAYBACK_RENDERER, knownRoles, assignedRoles)
            && (playbackRenderer = specialisation.doCreatePlaybackRenderer()) == nullptr)
            return false;
        if (playsRole (PLUGIN_ARA_ROLE_EDITOR_RENDERER, knownRoles, assignedRoles)
            && (editorRenderer = specialisation.doCreateEditorRenderer()) == nullptr)
            return false;
        if (playsRole (PLUGIN_ARA_ROLE_EDITOR_VIEW, knownRoles, assignedRoles)
            && (editorView = specialisation.doCreateEditorView()) == nullptr)
            return false;
        return true;
    }
    catch (const std::exception& error)
    {
        juce::Logger::writeToLog (juce::String ("ARA binding refused: ") + error.what());
        return false;
    }
}

// Must not be called from inside processBlockForARA: that block would count itself, and the wait
// would not end.
void PluginAudioProcessorARAExtension::detachFromDocumentController()
{
    // The flag has to fall before the wait. In the other order a block could start after the count
    // was seen at zero and use renderers that are being destroyed.
    attached = false;
    while (blocksInProgress.load() > 0)
        std::this_thread::yield();
    documentController = nullptr;
    // Cleared before the objects go, so the struct the host points to holds no reference to a
    // destroyed one.
    instance = {};
    editorView.reset();
    editorRenderer.reset();
    playbackRenderer.reset();
}

void PluginAudioProcessorARAExtension::prepareToPlayForARA (double sampleRate, int samplesPerBlock, int numChannels,
                                                            juce::AudioProcessor::ProcessingPrecision precision)
{
    // Only the flag is tested here and in releaseResourcesForARA. Neither call is counted in
    // blocksInProgress, so neither may overlap a detach.
    if (! isBoundToARA())
        return;
    if (playbackRenderer != nullptr)
        playbackRenderer->prepareToPlay (sampleRate, samplesPerBlock, numChannels, precision, false);
    if (editorRenderer != nullptr)
        editorRenderer->prepareToPlay (sampleRate, samplesPerBlock, numChannels, precision, false);
}

void PluginAudioProcessorARAExtension::releaseResourcesForARA()
{
    if (! isBoundToARA())
        return;
    if (playbackRenderer != nullptr)
        playbackRenderer->releaseResources();
    if (editorRenderer != nullptr)
        editorRenderer->releaseResources();
}

bool PluginAudioProcessorARAExtension::processBlockForARA (juce::AudioBuffer<float>& buffer, bool realtime,
                                                           const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept
{
    // The count keeps a detaching thread from destroying the renderers under this block; the
    // flag is read after the count went up, so either the detach waits or this block sees it.
    blocksInProgress.fetch_add (1);
    bool handled = false;
    // Count and flag use the default sequentially consistent order, and the scheme depends on it:
    // with weaker orders this block could read true while the detach reads a count of zero.
    if (attached.load())
    {
        handled = playbackRenderer == nullptr || playbackRenderer->processBlock (buffer, realtime, positionInfo);
        // Runs even when the playback renderer returned false, and leaves handled as it was.
        if (editorRenderer != nullptr)
            editorRenderer->processBlock (buffer, realtime, positionInfo);
    }
    // The last step after the renderers were used, since a waiting detach may destroy them as soon
    // as the count is zero.
    blocksInProgress.fetch_sub (1);
    return handled;
}
