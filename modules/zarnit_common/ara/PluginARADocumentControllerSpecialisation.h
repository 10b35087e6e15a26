#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

#include <juce_core/juce_core.h>

#include <memory>

class PluginARADocumentController;
class PluginARADocument;
class PluginARAMusicalContext;
class PluginARARegionSequence;
class PluginARAAudioSource;
class PluginARAAudioModification;
class PluginARAPlaybackRegion;
class PluginARAPlaybackRenderer;
class PluginARAEditorRenderer;
class PluginARAEditorView;
class PluginARAStoreObjectsSelection;
class PluginARARestoreObjectsSelection;

// What a product adds to the layer's document controller: the operations below, called by the
// controller on the host's thread. The defaults create the layer's own classes and store and
// restore nothing. The controller owns the specialisation and destroys it last, after the
// document and every model object.
class PluginARADocumentControllerSpecialisation
{
public:
    explicit PluginARADocumentControllerSpecialisation (PluginARADocumentController& controller) noexcept
        : documentController (controller)
    {
    }
    virtual ~PluginARADocumentControllerSpecialisation() = default;

    PluginARADocumentController& getDocumentController() const noexcept { return documentController; }
    // Null only while the document is being made.
    PluginARADocument* getDocument() const noexcept;

    // The outermost beginEditing of the host, and its matching endEditing.
    virtual void willBeginEditing() {}
    virtual void didEndEditing() {}
    // Inside an edit cycle, after the archive ID was found acceptable. The result goes to the host.
    virtual bool doRestoreObjectsFromStream (juce::InputStream&, const PluginARARestoreObjectsSelection&) { return true; }
    // The host's store fails when this returns false or any write was refused.
    virtual bool doStoreObjectsToStream (juce::OutputStream&, const PluginARAStoreObjectsSelection&) { return true; }

    virtual std::unique_ptr<PluginARAPlaybackRenderer> doCreatePlaybackRenderer();
    virtual std::unique_ptr<PluginARAEditorRenderer> doCreateEditorRenderer();
    virtual std::unique_ptr<PluginARAEditorView> doCreateEditorView();
    virtual std::unique_ptr<PluginARADocument> doCreateDocument();
    virtual std::unique_ptr<PluginARAMusicalContext> doCreateMusicalContext (PluginARADocument* document,
                                                                            PluginARAMusicalContextHostRef hostRef);
    virtual std::unique_ptr<PluginARARegionSequence> doCreateRegionSequence (PluginARADocument* document,
                                                                            PluginARARegionSequenceHostRef hostRef);
    virtual std::unique_ptr<PluginARAAudioSource> doCreateAudioSource (PluginARADocument* document,
                                                                      PluginARAAudioSourceHostRef hostRef);
    virtual std::unique_ptr<PluginARAAudioModification>
        doCreateAudioModification (PluginARAAudioSource* audioSource, PluginARAAudioModificationHostRef hostRef,
                                   const PluginARAAudioModification* optionalModificationToClone);
    virtual std::unique_ptr<PluginARAPlaybackRegion> doCreatePlaybackRegion (PluginARAAudioModification* audioModification,
                                                                            PluginARAPlaybackRegionHostRef hostRef);

    PluginARADocumentControllerSpecialisation (const PluginARADocumentControllerSpecialisation&) = delete;
    PluginARADocumentControllerSpecialisation& operator= (const PluginARADocumentControllerSpecialisation&) = delete;

private:
    PluginARADocumentController& documentController;
};
