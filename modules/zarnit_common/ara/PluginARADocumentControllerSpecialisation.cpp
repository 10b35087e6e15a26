/*
 * Supplies the default factories through which the document controller obtains its document, model
 * objects, renderers and editor view. Renderers and the view are built on the controller's address
 * and the document on a reference to it, while the model objects hang from the parent they are
 * given: the document, an audio source or an audio modification. Results come back as unique_ptr,
 * so ownership passes to the caller. The bodies live here because the header only forward-declares
 * the classes that make_unique needs complete.
 */
#include "zarnit_common/ara/PluginARADocumentControllerSpecialisation.h"

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARAAudioSource.h"
#include "zarnit_common/ara/PluginARADocument.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAEditorView.h"
#include "zarnit_common/ara/PluginARAMusicalContext.h"
#include "zarnit_common/ara/PluginARAPlaybackRegion.h"
#include "zarnit_common/ara/PluginARARegionSequence.h"
#include "zarnit_common/ara/PluginARARenderers.h"

PluginARADocument* PluginARADocumentControllerSpecialisation::getDocument() const noexcept
{
    // Asks the controller on every call instead of keeping a copy, since the document is itself
    // made through doCreateDocument and cannot exist when this object is constructed.
    return documentController.getDocument();
}

std::unique_ptr<PluginARAPlaybackRenderer> PluginARADocumentControllerSpecialisation::doCreatePlaybackRenderer()
{
    return std::make_unique<PluginARAPlaybackRenderer> (&documentController);
}

std::unique_ptr<PluginARAEditorRenderer> PluginARADocumentControllerSpecialisation::doCreateEditorRenderer()
{
    return std::make_unique<PluginARAEditorRenderer> (&documentController);
}

std::unique_ptr<PluginARAEditorView> PluginARADocumentControllerSpecialisation::doCreateEditorView()
{
    // The view's constructor registers it with the controller, so it has already joined when the
    // caller receives the pointer.
    return std::make_unique<PluginARAEditorView> (&documentController);
}

std::unique_ptr<PluginARADocument> PluginARADocumentControllerSpecialisation::doCreateDocument()
{
    // getDocument() may still give null while this runs, so an override must work from the
    // controller alone.
    return std::make_unique<PluginARADocument> (documentController);
}

std::unique_ptr<PluginARAMusicalContext>
    PluginARADocumentControllerSpecialisation::doCreateMusicalContext (PluginARADocument* document,
                                                                      PluginARAMusicalContextHostRef hostRef)
{
    return std::make_unique<PluginARAMusicalContext> (document, hostRef);
}

std::unique_ptr<PluginARARegionSequence>
    PluginARADocumentControllerSpecialisation::doCreateRegionSequence (PluginARADocument* document,
                                                                      PluginARARegionSequenceHostRef hostRef)
{
    return std::make_unique<PluginARARegionSequence> (document, hostRef);
}

std::unique_ptr<PluginARAAudioSource>
    PluginARADocumentControllerSpecialisation::doCreateAudioSource (PluginARADocument* document,
                                                                   PluginARAAudioSourceHostRef hostRef)
{
    return std::make_unique<PluginARAAudioSource> (document, hostRef);
}

std::unique_ptr<PluginARAAudioModification>
    PluginARADocumentControllerSpecialisation::doCreateAudioModification (PluginARAAudioSource* audioSource,
                                                                         PluginARAAudioModificationHostRef hostRef,
                                                                         const PluginARAAudioModification* clone)
{
    // An override that builds a derived class must pass clone on as well, or the base class never
    // learns which modification to copy.
    return std::make_unique<PluginARAAudioModification> (audioSource, hostRef, clone);
}

std::unique_ptr<PluginARAPlaybackRegion>
    PluginARADocumentControllerSpecialisation::doCreatePlaybackRegion (PluginARAAudioModification* audioModification,
                                                                      PluginARAPlaybackRegionHostRef hostRef)
{
    // The region sequence is no argument here; the host names it in
    // PluginARAPlaybackRegionProperties.
    return std::make_unique<PluginARAPlaybackRegion> (audioModification, hostRef);
}
