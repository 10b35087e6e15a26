#pragma once

#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"

#include <functional>
#include <vector>

class LoudnessARADocument;
class LoudnessARATarget;
class LoudnessAudioProcessorEditor;
class PluginARAEditorView;
class PluginARAPlaybackRegion;

// What the editor's ARA controls ask of their processor in the ARA build: the target lists and
// the per-mode selections, the mode being edited, the attached target, and the target tasks.
// The controls never do target work themselves; every click ends in one of these calls, and the
// editor's refresh reads the rest. The processor of the ARA build implements it; the editor
// finds it on its processor and shows no ARA controls when the processor has none.
//
// Message thread only.
class LoudnessARATargetControls
{
public:
    virtual ~LoudnessARATargetControls() = default;

    // Bound to a document controller by the host (false for an instance the host never bound).
    virtual bool isBoundToARADocument() const = 0;
    // The bound document and the host's editor view (null while unbound or without a view).
    virtual LoudnessARADocument* getARADocument() const = 0;
    virtual PluginARAEditorView* getARAEditorView() const = 0;

    // The targets of a mode in the document's order; the selection of a mode (null: none).
    virtual std::vector<LoudnessARATarget*> getARATargets (ARATargetMode mode) const = 0;
    virtual LoudnessARATarget* getARATargetSelection (ARATargetMode mode) const = 0;
    virtual void setARATargetSelection (ARATargetMode mode, LoudnessARATarget* target) = 0;
    // The mode whose selection the editor shows and attaches.
    virtual ARATargetMode getARATargetMode() const = 0;
    virtual void setARATargetMode (ARATargetMode mode) = 0;

    // Attaches the current mode's selection (the editor, when given, follows it).
    virtual void attachSelectedARATarget (LoudnessAudioProcessorEditor* editor) = 0;
    // After the selection of the mode changed: the selections of the other modes follow it.
    virtual void syncARATargetSelections (ARATargetMode mode, LoudnessAudioProcessorEditor* editor) = 0;
    // After the target lists changed: selections of targets that are gone are dropped or replaced.
    virtual void refreshARATargetSelections (LoudnessAudioProcessorEditor* editor) = 0;
    // The host's selected clips choose the selections; true when a selection changed.
    virtual bool selectFromARAViewSelection (const std::vector<PluginARAPlaybackRegion*>& regions,
                                             LoudnessAudioProcessorEditor* editor) = 0;
    // The clip selection lies on the track selection and plays the source selection.
    virtual bool selectionsMatchClip() const = 0;

    // The target whose engine the processor is attached to (null: its own engine).
    virtual LoudnessARATarget* getARATargetAttached() const = 0;
    // The editor is closing: the processor no longer counts a target as attached for it; the
    // interfaces stay where they are until the editor has gone.
    virtual void forgetAttachedARATarget() = 0;

    // Target tasks (the processor refuses what may not start now; nothing is announced).
    virtual bool beginARATargetTask (LoudnessARATarget* target, ARATargetTask task) = 0;
    // Stops leveling the target; the callback, when given, runs after its loaded audio went.
    virtual void resetARATarget (LoudnessARATarget* target, std::function<void()> callback) = 0;
    // Unfreeze: the target renders live again.
    virtual void markARATargetStale (LoudnessARATarget* target) = 0;
    // A task runs on some target of the document.
    virtual bool isARATargetTaskRunning() const = 0;
    // No target attached: the processor's own loaded audio file is closed.
    virtual void closeAttachedAudio() = 0;
    // Runs the change so that a parameter reset it causes resets the attached target.
    virtual void runTrackingARAReset (const std::function<void()>& change) = 0;
};
