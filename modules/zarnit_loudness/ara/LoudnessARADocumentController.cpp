#include "zarnit_loudness/ara/LoudnessARADocumentController.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

LoudnessARADocumentController::LoudnessARADocumentController (PluginARADocumentController& controller)
    : PluginARADocumentControllerSpecialisation (controller)
{
}

LoudnessARADocument* LoudnessARADocumentController::getLoudnessDocument() const noexcept
{
    return LoudnessARADocument::of (getDocument());
}

LoudnessARADocumentController* LoudnessARADocumentController::of (PluginARADocumentController& controller) noexcept
{
    return dynamic_cast<LoudnessARADocumentController*> (&controller.getSpecialisation());
}

void LoudnessARADocumentController::willBeginEditing()
{
    editLock.enterWrite();
}

void LoudnessARADocumentController::didEndEditing()
{
    editLock.exitWrite();
}

std::unique_ptr<PluginARADocument> LoudnessARADocumentController::doCreateDocument()
{
    return std::make_unique<LoudnessARADocument> (getDocumentController());
}

std::unique_ptr<PluginARAAudioSource> LoudnessARADocumentController::doCreateAudioSource (PluginARADocument* document,
                                                                                         PluginARAAudioSourceHostRef hostRef)
{
    return std::make_unique<LoudnessARAAudioSource> (document, hostRef);
}

std::unique_ptr<PluginARAPlaybackRegion>
    LoudnessARADocumentController::doCreatePlaybackRegion (PluginARAAudioModification* audioModification,
                                                           PluginARAPlaybackRegionHostRef hostRef)
{
    return std::make_unique<LoudnessARAPlaybackRegion> (audioModification, hostRef);
}
