#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class PluginARADocumentController;
class PluginARADocumentControllerSpecialisation;
class PluginARAPlaybackRenderer;
class PluginARAEditorRenderer;
class PluginARAEditorView;

// The ARA side of a plug-in instance (a base of the processor in the ARA build). The host binds
// the instance once to a document controller with the roles it plays; the binding makes the
// renderers and the editor view of those roles through the controller's specialisation. The
// processor forwards its prepare, release and block calls here.
//
// When the document controller is destroyed before the instance, the instance is detached
// first: its renderers and view are destroyed and it counts as unbound from then on (a new
// binding is still refused).
class PluginAudioProcessorARAExtension
{
public:
    PluginAudioProcessorARAExtension();
    virtual ~PluginAudioProcessorARAExtension();

    // Message thread (the host's). A role is played when it is assigned, or when the host does
    // not know it. Null when the controller reference is no live controller, when the instance
    // was bound before, or when a renderer or view of a role could not be made.
    const PluginARAPlugInExtensionInstance* bindToARA (PluginARADocumentControllerRef controllerRef,
                                                       uint32_t knownRoles, uint32_t assignedRoles);

    // Any thread.
    bool isBoundToARA() const noexcept { return attached.load(); }
    // Once a binding took place this stays true, also after the document controller went: such
    // an instance can never be bound again, so it is no plain unbound instance. Message thread.
    bool isARABound() const noexcept { return boundOnce; }
    // Null while unbound.
    PluginARADocumentController* getDocumentController() const noexcept { return documentController.load(); }
    PluginARAPlaybackRenderer* getPlaybackRenderer() const noexcept { return playbackRenderer.get(); }
    PluginARAEditorRenderer* getEditorRenderer() const noexcept { return editorRenderer.get(); }
    PluginARAEditorView* getEditorView() const noexcept { return editorView.get(); }

    // Forwarded to both renderers (not always non-realtime); nothing while unbound.
    void prepareToPlayForARA (double sampleRate, int samplesPerBlock, int numChannels,
                              juce::AudioProcessor::ProcessingPrecision precision);
    void releaseResourcesForARA();

    // Audio thread. False while unbound; else the playback renderer's answer (true without
    // one). The editor renderer adds its audio after it; its answer does not count. Never waits.
    bool processBlockForARA (juce::AudioBuffer<float>& buffer, bool realtime,
                             const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept;

    PluginAudioProcessorARAExtension (const PluginAudioProcessorARAExtension&) = delete;
    PluginAudioProcessorARAExtension& operator= (const PluginAudioProcessorARAExtension&) = delete;

protected:
    // After a binding made its renderers and view; message thread.
    virtual void didBindToARA() noexcept {}

private:
    friend class PluginARADocumentController;

    bool makeRoleObjects (PluginARADocumentControllerSpecialisation& specialisation, uint32_t knownRoles,
                          uint32_t assignedRoles);
    // Stops the block calls (waiting for one in progress), then destroys renderers and view.
    void detachFromDocumentController();

    std::atomic<PluginARADocumentController*> documentController { nullptr };
    std::atomic<bool> attached { false };
    std::atomic<int> blocksInProgress { 0 };
    bool boundOnce = false;
    std::unique_ptr<PluginARAPlaybackRenderer> playbackRenderer;
    std::unique_ptr<PluginARAEditorRenderer> editorRenderer;
    std::unique_ptr<PluginARAEditorView> editorView;
    PluginARAPlugInExtensionInstance instance {};
};
