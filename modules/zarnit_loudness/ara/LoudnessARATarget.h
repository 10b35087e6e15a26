#pragma once

#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/LoudnessListener.h"
#include "zarnit_loudness/file/LoudnessAudioFile.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessAudioProcessorEditor;

// A target of a selector (a track's clip): the target and the label it is shown with.
struct LoudnessARATargetSegment
{
    class LoudnessARATarget* target = nullptr;
    juce::String label;
};

// Piece of host material the ARA build levels: a track, a clip, a source or an audio
// modification (the model classes derive from this). It owns a leveling engine and an offline
// audio file of its own, so that it can analyse, level live and freeze its material apart from
// any processor. This is its stage machine and the parameter state that the document archive
// keeps: NONE (not started), REQUESTED (levelled live) and STARTED (committed parameters and,
// once rendered, a frozen render).
//
// Locks: the target mutex guards name, target sample rate, input-changed flag, stage, committed
// parameters, the last notified state and its time, and the restoring flag; the async mutex the
// active-load counter and the pending update bits. Target mutex before async mutex; parameter
// trees are built before the target mutex is taken, and no tree is compared off the message
// thread. Queries run on any thread, take the target mutex once and never wait for a worker.
class LoudnessARATarget : public LoudnessListener, public juce::AsyncUpdater
{
public:
    // Bits of the pending asynchronous update, handled on the message thread in this order once
    // no load is active.
    enum PendingUpdate : int
    {
        PENDING_ADOPT_MODIFICATION_STATE = 0x01,
        PENDING_ADOPT_MODIFICATION_PARAMETERS = 0x02,
        PENDING_INPUT_INVALIDATED = 0x04,
        PENDING_REFRESH_PLAYBACK = 0x08,
        PENDING_STATE_CHANGE = 0x10
    };

    // A free-standing target (no model object, no processor, stage NONE); model classes build
    // on it. The engine's parameters take their definition ranges and defaults.
    LoudnessARATarget();
    // Stops a running task thread (the model classes stop it first; a free-standing target has
    // only this).
    ~LoudnessARATarget() override;

    // ---- Operations the model kinds replace ------------------------------------------------------
    virtual bool isReady() const { return true; }
    virtual bool hasAudioToProcess() const { return true; }
    // The editor task thread runs, or an input change waits for a load to end.
    virtual bool isBusy() const;
    virtual void refreshPlayback() {}
    virtual void restartPlaybackTask() { refreshPlayback(); }
    // The source target and the span of its samples this target plays; false without one.
    virtual bool getSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const;
    virtual std::vector<LoudnessARATarget*> getDependencyTargets() const { return {}; }
    // Lets go of loaded audio and of the engine's prepared state; the stage stays.
    virtual void discardLoadedAudio();
    virtual void handleInputInvalidated() {}
    virtual void adoptModificationState() {}
    virtual void adoptModificationParameters() {}
    virtual void invalidateDependentTargets() {}
    virtual void releaseTargetAudio() { discardLoadedAudio(); }
    virtual std::vector<LoudnessARATargetSegment> getTargetSegments() const { return {}; }
    virtual bool isARATargetActive() const { return getARATargetStage() != ARA_TARGET_STAGE_NONE; }
    // The committed result is heard: current, or being rebuilt with unchanged parameters.
    virtual bool isShownFrozen() const;
    virtual bool isFrozenResultReady() const { return isCommitCurrent(); }
    virtual void setCommittedSourceRange (juce::Range<int64_t>) {}
    virtual void notifyContentChanged() {}
    virtual void handleUnloadedParameterChange() {}
    virtual void propagateStateChange() {}
    virtual bool getCommittedSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const
    {
        return getSourceRange (source, range);
    }
    // A task failed without being cancelled (sources and modifications reset their commit).
    virtual void handleTaskFailure() {}

    // ---- Queries (any thread) ---------------------------------------------------------------------
    ARATargetStage getARATargetStage() const;
    bool hasCommittedARAState() const { return getARATargetStage() == ARA_TARGET_STAGE_STARTED; }
    // Unless committed, holding a frozen render of at least one sample, and unchanged since.
    bool isCommitPending() const;
    bool isCommitCurrent() const { return hasCommittedARAState() && ! isCommitPending(); }
    bool isRenderingCommittedResult() const { return hasCommittedARAState() && ! isReady(); }
    // Ready, and no dependency is still rendering its committed result.
    bool isReadyToLoad() const;
    // Committed parameters exist and the engine's parameters now differ from them.
    bool isCommittedStateStale() const;
    bool shouldPlayFrozenRender() const;
    // The committed parameters when committed, else the engine's current ones (a copy either way).
    juce::ValueTree createPersistentParameterState() const;
    // The record the archive stores: current parameters, and committed parameters only when they
    // differ from them (when they equal them they are stored as the parameters).
    ARATargetState getARATargetState() const;
    double getARATargetSampleRate() const;
    std::string getName() const;
    void setName (const std::string& name);

    // ---- Stage changes (message thread) -----------------------------------------------------------
    // NONE becomes REQUESTED; any other stage stays.
    void markStageRequested();
    // The current parameters become the committed ones; stage STARTED, input unchanged.
    void commitCurrentParameters();
    // STARTED keeps the committed parameters (the current ones when the tree is invalid; a
    // parameter it lacks or holds no finite value for keeps its current value); every other
    // stage keeps none.
    void setARATargetState (ARATargetStage stage, const juce::ValueTree& committed);
    // A committed target goes back to NONE without committed parameters.
    void resetCommittedStage();
    // An archived record: parameters into the engine (not finite values left out), stage and
    // committed parameters; the restore itself reports no state change, and a processor attached
    // later keeps the restored parameters.
    void restoreARATargetState (const ARATargetState& state);
    // A parameter tree alone (stage and initialised flag stay); nothing for an invalid tree or
    // one equal to the current parameters.
    void applyParameterState (const juce::ValueTree& parameters);

    // ---- Notifications ----------------------------------------------------------------------------
    // Queues the state-change dispatch (any thread).
    void notifyStateChanged();
    void requestPlaybackRefresh();
    // While loads are active, records the bits for the end of the last one and returns true.
    bool deferUpdateWhileLoading (int bits);
    bool hasPendingInvalidation() const;
    bool isTaskRunning() const;

    // Shows this target in the processor (and its editor, when given): the processor's
    // interfaces and host parameters follow this target's engine. Message thread.
    void attachProcessor (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor* editor);

    // Sets the cancel flag and joins the editor task thread (any thread but that one).
    void stopTaskThread();
    bool isEditorTaskThreadRunning() const noexcept { return editorTaskRunning.load(); }

    Loudness& getLoudness() noexcept { return engine; }
    const Loudness& getLoudness() const noexcept { return engine; }
    LoudnessAudioFile& getAudioFile() noexcept { return audioFile; }
    const LoudnessAudioFile& getAudioFile() const noexcept { return audioFile; }

    // Equal when both are invalid, or when they hold the same properties with equal values once
    // the transient parameters (colours, display ranges, history lengths, view switches) are
    // left out of both.
    static bool parameterStatesEqual (const juce::ValueTree& a, const juce::ValueTree& b);
    static juce::ValueTree removeTransientParameters (const juce::ValueTree& tree);
    // A copy without the properties whose value is not a finite number.
    static juce::ValueTree withoutNonFiniteProperties (const juce::ValueTree& tree);
    // The current tree with the committed tree's finite values of its parameters.
    static juce::ValueTree completedCommittedTree (const juce::ValueTree& committed, const juce::ValueTree& current);

    // LoudnessListener: a parameter change of the own engine.
    void parametersChanged() override;

protected:
    void handleAsyncUpdate() override;

    // The engine's current parameter tree ("LoudnessParameterState").
    juce::ValueTree createCurrentParameterTree() const;

    // Guards name, target sample rate, input-changed flag, stage, committed parameters, the last
    // notified state and its time, the restoring flag.
    mutable std::mutex targetMutex;
    std::string name;
    double araTargetSampleRate = 0.0;
    bool inputChanged = true;
    ARATargetStage stage = ARA_TARGET_STAGE_NONE;
    juce::ValueTree committedParameters;
    ARATargetState lastNotifiedState;
    std::chrono::steady_clock::time_point lastStateChangeTime;
    bool restoring = false;

    // Held by the editor task thread for its whole run, only tried on the audio thread.
    std::mutex taskMutex;
    std::thread taskThread;

    // Guards the active-load counter and the pending update bits.
    mutable std::mutex asyncMutex;
    int activeLoads = 0;
    int pendingUpdates = 0;

    mutable std::mutex loaderMutex;
    ARATargetTask loaderTask = ARA_TARGET_TASK_NONE;

    Loudness engine;
    LoudnessAudioFile audioFile;

    std::atomic<bool> parametersInitialised { false };
    std::atomic<bool> taskCancel { false };
    std::atomic<bool> editorTaskRunning { false };
    std::atomic<bool> ready { false };
    std::atomic<bool> reloadNeeded { false };
    std::atomic<bool> deferredInputChange { false };
    std::atomic<bool> destroyed { false };

private:
    void dispatchStateChange();
    // The processor shows this target's engine now.
    bool isShownBy (const LoudnessAudioProcessor* processor) const;

    JUCE_DECLARE_NON_COPYABLE (LoudnessARATarget)
};
