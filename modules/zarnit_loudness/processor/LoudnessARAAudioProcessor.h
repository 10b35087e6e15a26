#pragma once

#if ZARNIT_ARA_BUILD

#include "zarnit_common/ara/PluginAudioProcessorARAExtension.h"
#include "zarnit_loudness/ara/LoudnessARADocumentListener.h"
#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"

#include <array>
#include <atomic>
#include <vector>

class LoudnessARADocument;
class LoudnessARADocumentController;
class LoudnessARAEditorRenderer;
class LoudnessARAPlaybackRegion;
class LoudnessARAPlaybackRenderer;
class LoudnessARATarget;
class LoudnessAudioProcessorEditor;

// The ARA side of the product's processor (a base of LoudnessAudioProcessor in the ARA build
// only): which track, clip and source the instance shows, and which of them its engine, host
// parameters and editor follow. With an editor open the selection of the current mode decides;
// without one the instance follows the single clip its playback renderer renders.
//
// Every operation here runs on the message thread (the host's document thread); the selections
// and the attached target are never read on the audio thread. Pointers to targets are dropped
// as soon as the document says a target or the document itself goes away.
class LoudnessARAAudioProcessor : public PluginAudioProcessorARAExtension, public LoudnessARADocumentListener
{
public:
    ~LoudnessARAAudioProcessor() override;

    // The document's targets of the mode in document order; an empty list while unbound.
    const std::vector<LoudnessARATarget*>& getARATargets (ARATargetMode mode) const;
    // The region's track, the region itself, or the source of its modification; null for a null
    // region or another mode.
    static LoudnessARATarget* getARATargetForPlaybackRegion (LoudnessARAPlaybackRegion* region, ARATargetMode mode);
    // The clip this instance renders: the one playback region of its playback renderer, when it
    // is a listed clip whose parameters were initialised; else null.
    LoudnessARATarget* findRenderedARAClip() const;

    ARATargetMode getARATargetMode() const noexcept { return currentMode; }
    // The mode whose selection is shown; the caller attaches (attachSelectedARATarget) after it.
    void setARATargetMode (ARATargetMode mode) noexcept { currentMode = mode; }
    LoudnessARATarget* getARATargetSelection (ARATargetMode mode) const;
    // Storing the current mode's selection attaches it.
    void setARATargetSelection (ARATargetMode mode, LoudnessARATarget* target, LoudnessAudioProcessorEditor* editor);
    // The three selections become the targets of the one clip that the mode's selection belongs to.
    void syncARATargetSelections (ARATargetMode mode, LoudnessAudioProcessorEditor* editor);
    // True when the host's view selection changed the last view clip (and so the selections).
    bool selectFromARAViewSelection (const std::vector<LoudnessARAPlaybackRegion*>& regions,
                                     LoudnessAudioProcessorEditor* editor);
    // After document edits: selections that left their lists are replaced or cleared.
    void refreshARATargetSelections (LoudnessAudioProcessorEditor* editor);
    // Attaches the current mode's selection (the own engine without one).
    void attachSelectedARATarget (LoudnessAudioProcessorEditor* editor);
    // The clip selection is a clip and the three selections are its targets.
    bool selectionsMatchClip() const;
    LoudnessARATarget* getLastViewClip() const noexcept { return lastViewClip; }
    // The editor is closing: nothing counts as attached for it; the registry stays on its engine
    // until the editor has gone and the processor attaches what it follows without one.
    void forgetARATargetAttached() noexcept { attachedTarget = nullptr; }

    // Null while unbound or when the role is not played.
    LoudnessARAPlaybackRenderer* getPlaybackRenderer() const noexcept;
    LoudnessARAEditorRenderer* getEditorRenderer() const noexcept;
    // Null while unbound and after the document was destroyed.
    LoudnessARADocumentController* getARADocumentController() const noexcept { return araController; }
    LoudnessARADocument* getARADocument() const noexcept;

    // Attaches the rendered clip or falls back to the own engine; only while bound and without
    // an open editor.
    virtual void updateAttachedTargetWithoutEditor() = 0;

    // The editors open on this instance: each adds one while it exists. While one is open the
    // instance's own reaction to changed target lists stays idle, as the editor refreshes the
    // selections itself.
    std::atomic<int> openEditorCount { 0 };

protected:
    LoudnessARAAudioProcessor() = default;

    void didBindToARA() noexcept override;

    // LoudnessARADocumentListener
    void didChangeARATargets() override;
    void willDestroyARATarget (LoudnessARATarget* target) override;
    void willDestroyARADocument() override;

    // The ARA part of the processor's destructor: the own engine again, the document listener
    // removed and every target of the document told to forget this processor.
    void detachFromARATargets();

    LoudnessARATarget* attachedTarget = nullptr;

private:
    // Sets the three selections from the clip; attaches when the current mode's one changed.
    void selectClipTargets (LoudnessARAPlaybackRegion* clip, LoudnessAudioProcessorEditor* editor);
    // Forgets every pointer to the target; returns whether the processor showed it.
    bool forgetTarget (LoudnessARATarget* target);
    bool isListedClip (const LoudnessARATarget* target) const;
    LoudnessAudioProcessorEditor* getOpenEditor() const;

    LoudnessARADocumentController* araController = nullptr;
    ARATargetMode currentMode = ARA_TARGET_MODE_PLAYBACK_REGION;
    std::array<LoudnessARATarget*, ARA_TARGET_MODE_COUNT> selections {};
    LoudnessARATarget* lastViewClip = nullptr;
    LoudnessARATarget* pendingClip = nullptr;
    bool pendingClipCoversAll = false;
};

#endif
