/*
 * Keeps one selected target per mode (track, clip, source) and lets the processor and editor
 * follow the one of the current mode. Host view selections, document edits and direct choices all
 * change the selections array and end in attachSelectedARATarget, which hands the processor to the
 * target or back to its own engine. The target lists come from the document, reached through
 * araController, so they are empty before didBindToARA and after the document has gone. The
 * document's listener callbacks clear the stored pointers before a target dies, and
 * detachFromARATargets undoes the binding.
 */
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/processor/LoudnessARAAudioProcessor.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>

namespace
{
    // The selection loops walk this array. A new mode must be added here as well: the array would
    // still compile with an entry too few and fill the gap with the enum value 0.
    constexpr std::array<ARATargetMode, ARA_TARGET_MODE_COUNT> allModes { ARA_TARGET_MODE_REGION_SEQUENCE,
                                                                          ARA_TARGET_MODE_PLAYBACK_REGION,
                                                                          ARA_TARGET_MODE_AUDIO_SOURCE };

    // Null never counts as listed, so callers treat an empty selection like one that left its
    // list. Only addresses are compared; target is not dereferenced.
    bool contains (const std::vector<LoudnessARATarget*>& list, const LoudnessARATarget* target)
    {
        return target != nullptr && std::find (list.begin(), list.end(), target) != list.end();
    }

    LoudnessARAPlaybackRegion* asClip (LoudnessARATarget* target)
    {
        return dynamic_cast<LoudnessARAPlaybackRegion*> (target);
    }
}

LoudnessARAAudioProcessor::~LoudnessARAAudioProcessor() = default;

// ---- Lookups ------------------------------------------------------------------------------------

const std::vector<LoudnessARATarget*>& LoudnessARAAudioProcessor::getARATargets (ARATargetMode mode) const
{
    // The function returns a reference, so the empty result needs an object that outlives the
    // call.
    static const std::vector<LoudnessARATarget*> none;
    auto* document = getARADocument();
    if (document == nullptr || mode < 0 || mode >= ARA_TARGET_MODE_COUNT)
        return none;
    return document->getTargets (mode);
}

LoudnessARATarget* LoudnessARAAudioProcessor::getARATargetForPlaybackRegion (LoudnessARAPlaybackRegion* region,
                                                                            ARATargetMode mode)
{
    if (region == nullptr)
        return nullptr;
    switch (mode)
    {
        case ARA_TARGET_MODE_REGION_SEQUENCE:
            return dynamic_cast<LoudnessARARegionSequence*> (region->getRegionSequence());
        case ARA_TARGET_MODE_PLAYBACK_REGION:
            return region;
        case ARA_TARGET_MODE_AUDIO_SOURCE:
            return region->getLoudnessAudioSource();
        default:
            return nullptr;
    }
}

LoudnessARATarget* LoudnessARAAudioProcessor::findRenderedARAClip() const
{
    auto* renderer = getPlaybackRenderer();
    // With two or more regions there is no single clip to follow, so the result is null, just as
    // with none.
    if (renderer == nullptr || getARADocument() == nullptr || renderer->getPlaybackRegions().size() != 1)
        return nullptr;
    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (renderer->getPlaybackRegions().front());
    // The list check also rejects null, so it has to stand before the call on clip.
    if (! isListedClip (clip) || ! clip->areParametersInitialised())
        return nullptr;
    return clip;
}

bool LoudnessARAAudioProcessor::isListedClip (const LoudnessARATarget* target) const
{
    return contains (getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION), target);
}

LoudnessARAPlaybackRenderer* LoudnessARAAudioProcessor::getPlaybackRenderer() const noexcept
{
    // The base class has a function of the same name; without the qualification this would call
    // itself endlessly.
    return dynamic_cast<LoudnessARAPlaybackRenderer*> (PluginAudioProcessorARAExtension::getPlaybackRenderer());
}

LoudnessARAEditorRenderer* LoudnessARAAudioProcessor::getEditorRenderer() const noexcept
{
    return dynamic_cast<LoudnessARAEditorRenderer*> (PluginAudioProcessorARAExtension::getEditorRenderer());
}

LoudnessARADocument* LoudnessARAAudioProcessor::getARADocument() const noexcept
{
    return araController != nullptr ? araController->getLoudnessDocument() : nullptr;
}

LoudnessAudioProcessorEditor* LoudnessARAAudioProcessor::getOpenEditor() const
{
    return dynamic_cast<LoudnessAudioProcessorEditor*> (static_cast<const LoudnessAudioProcessor&> (*this).getCurrentEditor());
}

// ---- Selections ---------------------------------------------------------------------------------

LoudnessARATarget* LoudnessARAAudioProcessor::getARATargetSelection (ARATargetMode mode) const
{
    return mode >= 0 && mode < ARA_TARGET_MODE_COUNT ? selections[(size_t) mode] : nullptr;
}

void LoudnessARAAudioProcessor::setARATargetSelection (ARATargetMode mode, LoudnessARATarget* target,
                                                       LoudnessAudioProcessorEditor* editor)
{
    if (mode < 0 || mode >= ARA_TARGET_MODE_COUNT)
        return;
    selections[(size_t) mode] = target;
    // A choice made for another mode is only remembered and takes effect once that mode is current
    // and attached.
    if (mode == currentMode)
        attachSelectedARATarget (editor);
}

bool LoudnessARAAudioProcessor::selectionsMatchClip() const
{
    auto* clip = asClip (selections[ARA_TARGET_MODE_PLAYBACK_REGION]);
    if (clip == nullptr)
        return false;
    // A null selection matches too when the clip has no target of that mode.
    return std::all_of (allModes.begin(), allModes.end(), [this, clip] (ARATargetMode mode) {
        return getARATargetForPlaybackRegion (clip, mode) == selections[(size_t) mode];
    });
}

void LoudnessARAAudioProcessor::selectClipTargets (LoudnessARAPlaybackRegion* clip, LoudnessAudioProcessorEditor* editor)
{
    auto* before = selections[(size_t) currentMode];
    for (auto mode : allModes)
        selections[(size_t) mode] = getARATargetForPlaybackRegion (clip, mode);
    // Moving between two clips of one track while the track mode is shown leaves the current
    // selection as it was, so nothing is attached again.
    if (selections[(size_t) currentMode] != before)
        attachSelectedARATarget (editor);
}

void LoudnessARAAudioProcessor::syncARATargetSelections (ARATargetMode mode, LoudnessAudioProcessorEditor* editor)
{
    auto* selection = getARATargetSelection (mode);
    if (selection == nullptr)
        return;
    auto* clip = asClip (selections[ARA_TARGET_MODE_PLAYBACK_REGION]);
    // The selected clip is kept if it already belongs to the selection. With a source used by
    // clips 1 and 2 and clip 2 selected, choosing that source stays on clip 2; the search below
    // would have taken clip 1.
    if (getARATargetForPlaybackRegion (clip, mode) != selection)
    {
        clip = nullptr;
        for (auto* listed : getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION))
            if (auto* candidate = asClip (listed); getARATargetForPlaybackRegion (candidate, mode) == selection)
            {
                clip = candidate;
                break;
            }
    }
    // A track or source without a listed clip leaves the other two selections unchanged.
    if (clip != nullptr)
        selectClipTargets (clip, editor);
}

bool LoudnessARAAudioProcessor::selectFromARAViewSelection (const std::vector<LoudnessARAPlaybackRegion*>& regions,
                                                            LoudnessAudioProcessorEditor* editor)
{
    auto* renderer = getPlaybackRenderer();
    const std::vector<PluginARAPlaybackRegion*> noRegions;
    const auto& rendered = renderer != nullptr ? renderer->getPlaybackRegions() : noRegions;
    // An instance that plays one clip shows that clip, whatever the host selects elsewhere.
    if (rendered.size() == 1)
        return false;
    for (auto* region : regions)
    {
        if (! isListedClip (region))
            continue;
        // An instance that renders several clips accepts only those; one that renders none accepts
        // any listed clip.
        if (! rendered.empty() && std::find (rendered.begin(), rendered.end(), region) == rendered.end())
            continue;
        // The first acceptable region decides. Reporting the same clip again changes nothing, so a
        // selection made in the editor since then is not overwritten.
        if (region == lastViewClip)
            return false;
        lastViewClip = region;
        selectClipTargets (region, editor);
        return true;
    }
    return false;
}

void LoudnessARAAudioProcessor::refreshARATargetSelections (LoudnessAudioProcessorEditor* editor)
{
    auto& clipSelection = selections[ARA_TARGET_MODE_PLAYBACK_REGION];
    // A selected clip can leave the list and return in a later edit. It is remembered in
    // pendingClip while a substitute is shown and selected again once listed. Track and source
    // follow it only if all three selections belonged to it when it left.
    if (pendingClip != nullptr && isListedClip (pendingClip))
    {
        clipSelection = pendingClip;
        if (pendingClipCoversAll)
            for (auto mode : { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_AUDIO_SOURCE })
                selections[(size_t) mode] = getARATargetForPlaybackRegion (asClip (pendingClip), mode);
        pendingClip = nullptr;
        pendingClipCoversAll = false;
    }
    else if (pendingClip == nullptr && isBoundToARA() && clipSelection != nullptr && ! isListedClip (clipSelection))
    {
        // This has to be evaluated before the loop below replaces the selections. While a clip is
        // pending, the loss of its substitute is not recorded, so the first clip keeps its claim.
        pendingClipCoversAll = selectionsMatchClip();
        pendingClip = clipSelection;
    }

    auto* renderer = getPlaybackRenderer();
    auto* firstRendered = renderer != nullptr && ! renderer->getPlaybackRegions().empty()
                              ? dynamic_cast<LoudnessARAPlaybackRegion*> (renderer->getPlaybackRegions().front())
                              : nullptr;
    for (auto mode : allModes)
    {
        const auto& list = getARATargets (mode);
        auto& selection = selections[(size_t) mode];
        if (! contains (list, selection) && ! list.empty())
        {
            // Without a rendered region the replacement is null, which is never listed, so the
            // first list entry is taken.
            auto* replacement = getARATargetForPlaybackRegion (firstRendered, mode);
            selection = contains (list, replacement) ? replacement : list.front();
        }
        else if (! contains (list, selection))
        {
            selection = nullptr;
        }
        // Attaches even when the selection is unchanged, because attachedTarget may have been
        // cleared in between by forgetARATargetAttached.
        if (mode == currentMode)
            attachSelectedARATarget (editor);
    }
    // Each mode was repaired on its own, so the three may now belong to different clips. This
    // lines them up around the current mode.
    syncARATargetSelections (currentMode, editor);
}

// ---- Attach -------------------------------------------------------------------------------------

void LoudnessARAAudioProcessor::attachSelectedARATarget (LoudnessAudioProcessorEditor* editor)
{
    auto& processor = static_cast<LoudnessAudioProcessor&> (*this);
    auto* previous = attachedTarget;
    // Stays null while the target or the own engine is being attached and is set only afterwards.
    attachedTarget = nullptr;
    auto* selection = selections[(size_t) currentMode];
    if (selection != nullptr)
    {
        // Without an editor only the pointer is recorded; the processor is not handed over here.
        if (editor != nullptr)
        {
            selection->attachProcessor (processor, editor);
            if (auto* clip = asClip (selection))
                clip->requestLoad (&processor, false);
        }
        attachedTarget = selection;
    }
    else if (editor != nullptr)
    {
        processor.attachOwnEngine (editor);
    }

    // The previous target is used only if the clip list still holds it. Tracks and sources fail
    // that check, so only a clip that is no longer shown updates its frozen state.
    if (previous != nullptr && previous != attachedTarget && isBoundToARA() && isListedClip (previous))
        asClip (previous)->updateFrozenState();
}

// ---- Binding and the document ---------------------------------------------------------------------

void LoudnessARAAudioProcessor::didBindToARA() noexcept
{
    auto* controller = getDocumentController();
    // Must be set before the document is asked for below, since getARADocument goes through it.
    araController = controller != nullptr ? LoudnessARADocumentController::of (*controller) : nullptr;
    auto& processor = static_cast<LoudnessAudioProcessor&> (*this);
    if (auto* renderer = getPlaybackRenderer())
        renderer->setProcessor (&processor);
    if (auto* renderer = getEditorRenderer())
        renderer->setProcessor (&processor);
    if (auto* document = getARADocument())
        document->addARADocumentListener (this);
}

void LoudnessARAAudioProcessor::didChangeARATargets()
{
    updateAttachedTargetWithoutEditor();
}

bool LoudnessARAAudioProcessor::forgetTarget (LoudnessARATarget* target)
{
    auto& processor = static_cast<LoudnessAudioProcessor&> (*this);
    // Has to be worked out before the pointers are cleared. The engine is compared as well because
    // attachedTarget can already be null while the processor still runs on this target's engine,
    // as after forgetARATargetAttached. The target must be non-null and still alive.
    const bool shown = attachedTarget == target || processor.getEngine() == &target->getLoudness();
    for (auto& selection : selections)
        if (selection == target)
            selection = nullptr;
    // A stale address could be reused by a new clip, which selectFromARAViewSelection would then
    // take for one already seen.
    if (lastViewClip == target)
        lastViewClip = nullptr;
    if (pendingClip == target)
    {
        pendingClip = nullptr;
        pendingClipCoversAll = false;
    }
    if (attachedTarget == target)
        attachedTarget = nullptr;
    return shown;
}

void LoudnessARAAudioProcessor::willDestroyARATarget (LoudnessARATarget* target)
{
    if (target == nullptr || ! forgetTarget (target))
        return;
    // Nothing may reach the dying target's engine through the registry or the editor.
    static_cast<LoudnessAudioProcessor&> (*this).attachOwnEngine (getOpenEditor());
}

void LoudnessARAAudioProcessor::willDestroyARADocument()
{
    // With the controller gone the target lists read as empty, and a later detachFromARATargets
    // stops at its document check.
    araController = nullptr;
    selections = {};
    lastViewClip = nullptr;
    pendingClip = nullptr;
    pendingClipCoversAll = false;
    attachedTarget = nullptr;
    static_cast<LoudnessAudioProcessor&> (*this).attachOwnEngine (getOpenEditor());
}

void LoudnessARAAudioProcessor::detachFromARATargets()
{
    auto& processor = static_cast<LoudnessAudioProcessor&> (*this);
    processor.setARATargetAttached (nullptr);
    // The renderers outlive this processor's members (the layer's base destroys them last).
    if (auto* renderer = getPlaybackRenderer())
        renderer->setProcessor (nullptr);
    if (auto* renderer = getEditorRenderer())
        renderer->setProcessor (nullptr);
    auto* document = getARADocument();
    if (document == nullptr)
        return;
    // Removed before the targets are told, so their changes cannot call back into a processor that
    // is being destroyed.
    document->removeARADocumentListener (this);
    attachedTarget = nullptr;
    // Goes through all targets and not just the attached one, since switching selections does not
    // detach the processor from the earlier target here.
    for (auto mode : allModes)
        for (auto* target : document->getTargets (mode))
            target->detachProcessor (&processor);
    // Modifications are in none of the three mode lists and need their own pass.
    for (auto* modification : document->getLoudnessAudioModifications())
        modification->detachProcessor (&processor);
    // Cleared last, because the document above was reached through it.
    araController = nullptr;
}

#endif
