#pragma once

#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/LoudnessListener.h"
#include "zarnit_loudness/file/LoudnessAudioFile.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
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

// The render scratch of one ARA renderer: the float rows a target renders a block into before
// it is copied to the host's channels, and the bookkeeping that makes one of the playback states
// sharing it the leader (the one that restores shared engine data). All renderers sharing one
// scratch run on the same audio thread.
struct LoudnessARARenderScratch
{
    juce::AudioBuffer<float> buffer;
    uint64_t blockCounter = 0;
    const LoudnessAudioFilePlaybackState* leader = nullptr;
    uint64_t leaderStamp = 0;
};

// Piece of host material the ARA build levels: a track, a clip, a source or an audio
// modification (the model classes derive from this). It owns a leveling engine and an offline
// audio file of its own, so that it can analyse, level live and freeze its material apart from
// any processor. This is its stage machine and the parameter state that the document archive
// keeps: NONE (not started), REQUESTED (levelled live) and STARTED (committed parameters and,
// once rendered, a frozen render).
//
// Every target runs its long jobs on two threads of its own: the loader thread runs one task a
// processor started (completed on the message thread), the editor task thread the model's
// background work (committed renders, track loads) once the targets it depends on have finished
// rendering. The audio thread never waits for either: it only tries the load lock and the task
// mutex and plays silence when it cannot have them.
//
// Locks: the target mutex guards name, target sample rate, input-changed flag, stage, committed
// parameters, the last notified state and its time, the restoring flag, the playback map and the
// current and task processors; the async mutex the active-load counter and the pending update
// bits; the loader mutex the loader record. Target mutex before async mutex, loader mutex before
// async mutex, task mutex before the unload mutex before the preparation mutex before the target
// mutex; the target mutex is never held while the loader, task or preparation mutex is
// requested. Parameter trees are built before the target mutex is taken, and no tree is compared
// off the message thread. Queries run on any thread, take the target mutex once and never wait
// for a worker.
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
    // Cancels and joins the loader, then a running task thread (the model classes stop that
    // first; a free-standing target has only this).
    ~LoudnessARATarget() override;

    using ProgressFunction = LoudnessAudioFile::ProgressFunction;
    // A loader job gets the reader the loader thread owns (may be null).
    using LoaderJob = std::function<bool (juce::AudioFormatReader* reader)>;
    using LoaderCompletion = std::function<void (bool ok)>;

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
    // Lets go of loaded audio and of the engine's prepared state; the stage stays. The base
    // takes no lock of its own and stops no thread.
    virtual void discardLoadedAudio();
    virtual void handleInputInvalidated() {}
    virtual void adoptModificationState() {}
    virtual void adoptModificationParameters() {}
    virtual void invalidateDependentTargets() {}
    virtual void releaseTargetAudio() { discardLoadedAudio(); }
    // What a processor's close of its attached audio does: the loaded audio goes (a source
    // also asks its players to refresh).
    virtual void unloadAudio() { discardLoadedAudio(); }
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
    // The sample rate of the material as a source: a source's own, whether it is loaded or not;
    // else the rate its audio file holds.
    virtual double getSourceSampleRate() const { return audioFile.sampleRate; }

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
    // When the stage or the parameters last changed (steady clock).
    std::chrono::steady_clock::time_point getLastStateChangeTime() const;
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
    // A committed target's input counts as changed: its frozen render is no longer current.
    void markInputChanged();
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
    // The two flags a finished load sets, for the self-tests that stand in for the end of a
    // load (atomic exchanges; the previous value).
    bool exchangeReadyFlag (bool value) noexcept { return ready.exchange (value); }
    // The ready flag itself (what sources and modifications answer isReady with; a track's
    // isReady also holds while it keeps no stored result), as the self-tests check it.
    bool readReadyFlag() const noexcept { return ready.load(); }
    bool exchangeReloadNeeded (bool value) noexcept { return reloadNeeded.exchange (value); }
    // A processor attached once, or a restore gave the engine its parameters.
    bool areParametersInitialised() const noexcept { return parametersInitialised.load(); }

    // Shows this target in the processor (and its editor, when given): the processor's
    // interfaces and host parameters follow this target's engine. Message thread.
    void attachProcessor (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor* editor);

    // ---- Loader thread (LoudnessARATargetLoading.cpp; message thread) -----------------------------
    // Runs the job on the loader thread with the audio file reporting to the loader record, then
    // the completion on the message thread. False while another task runs; the reader and both
    // callbacks are then destroyed without being run. Throws std::system_error when no thread
    // can be made.
    bool startLoadingThread (ARATargetTask task, LoudnessAudioProcessor* processor,
                             std::unique_ptr<juce::AudioFormatReader> reader, LoaderJob job, LoaderCompletion completion);
    // Cancels and joins the loader when it belongs to the processor (any loader for null); the
    // completion runs at the next finishLoadingThread. Nothing on the loader thread itself.
    void stopLoadingThread (LoudnessAudioProcessor* processor);
    // Asks the running loader job to stop, without waiting for it (the editor's Cancel).
    void requestLoaderCancel();
    // Joins a finished loader and runs its completion: false when an invalidation arrived while
    // it ran. Only then may a new task start. Nothing while the job runs.
    void finishLoadingThread();
    ARATargetTask getLoaderTask() const;
    // A loader task whose job may still touch the audio: present, and its completion not begun.
    bool isLoaderJobRunning() const;
    LoudnessAudioProcessor* getLoaderProcessor() const;
    juce::String getLoaderStatus() const;
    double getLoaderProgress() const;
    bool isLoaderCancelled() const;

    // ---- Editor task thread --------------------------------------------------------------------
    // Starts the task on the task thread; the caller holds the task mutex through lock (usually
    // from tryLockRender), so the task begins only once the caller lets go. The thread first
    // waits in 10 ms steps while a dependency renders its committed result. Message thread.
    void startTaskThread (std::unique_lock<std::mutex>& lock, LoudnessAudioProcessor* processor,
                          std::vector<LoudnessARATarget*> dependencies, std::function<bool()> task);
    // Sets the cancel flag and joins the editor task thread; nothing on that thread itself.
    void stopTaskThread();
    bool isEditorTaskThreadRunning() const noexcept { return editorTaskRunning.load(); }
    bool isTaskCancelled() const noexcept { return taskCancel.load(); }
    bool hasDeferredInputChange() const noexcept { return deferredInputChange.load(); }
    // Takes the refresh a failed render try asked for (an offline renderer runs it at once).
    bool takeRefreshRequest() noexcept { return deferredInputChange.exchange (false); }
    LoudnessAudioProcessor* getTaskProcessor() const;
    // Stops the task thread, then unloads the audio and releases the engine (the stage stays).
    void stopTaskAndUnload();
    // Closes the audio file's loaded audio after resetting every playback state against it.
    void closeLoadedAudio();
    // The engine without channels (its channel buffers released), playback contexts in line.
    void releaseEngine();

    // The progress functions of the model's load jobs: they continue unless the task is
    // cancelled. A split job reports split x p in its first phase and split + (1 - split) x p in
    // its second to report (the host's analysis progress of a source).
    ProgressFunction makeTaskProgress() const;
    ProgressFunction makeTaskProgress (std::function<void (double)> report, double split, bool secondPhase) const;
    // Rises whenever a job of this target reports progress: an offline render tells a slow load
    // from one that has stalled by it.
    uint64_t getWorkProgressCount() const noexcept { return workProgressCount.load(); }

    // The load lock: held exclusively by a load scope, tried shared by the real-time render.
    std::shared_mutex& getLoadLock() noexcept { return loadLock; }
    // The render mutex (the task mutex): held by the task thread and by loads, only tried by
    // the real-time render.
    std::mutex& getRenderMutex() noexcept { return taskMutex; }

    // ---- Playback states (LoudnessARATargetPlayback.cpp) -------------------------------------------
    // Renderer prepare and release hooks and the processor's detach (message thread). A null
    // owner stands for the processor itself.
    void addPlaybackOwner (LoudnessAudioProcessor* processor, double sampleRate, const void* owner);
    void removePlaybackOwner (LoudnessAudioProcessor* processor, const void* owner);
    void detachProcessor (LoudnessAudioProcessor* processor);
    // The processor's main state or null (any thread).
    LoudnessAudioFilePlaybackState* findPlaybackState (LoudnessAudioProcessor* processor);
    bool isLastPlaybackOwner (LoudnessAudioProcessor* processor, const void* owner) const;
    // The processor's main state (the owner joins its owners) or the owner's own state, created
    // when missing and prepared when audio is loaded; they stay owned by the target.
    LoudnessAudioFilePlaybackState& getPlaybackState (LoudnessAudioProcessor* processor, const void* owner);
    LoudnessAudioFilePlaybackState& getRendererPlaybackState (LoudnessAudioProcessor* processor, const void* owner);
    // The real-time render's form of the two (own: the owner's own state): the state, created
    // and prepared when missing, or null while another thread prepares this target's states
    // (the block then plays what it plays for a target that is not ready). It waits for no
    // preparation, except in an offline render.
    LoudnessAudioFilePlaybackState* findRenderPlaybackState (LoudnessAudioProcessor* processor, const void* owner, bool own);
    void forgetPlaybackOwner (const void* owner);
    void preparePlaybackState (LoudnessAudioProcessor* processor, LoudnessAudioFilePlaybackState& state, bool force);
    void prepareLoadedTargetPlaybackStates();
    // A renderer's state levels live on a context of its own: it starts from the engine's
    // settings while live audio is loaded (a frozen render needs none).
    void handOverEngineSettings (LoudnessAudioFilePlaybackState& state);
    void resetPlayback (LoudnessAudioProcessor* processor);
    LoudnessAudioProcessor* getCurrentProcessor() const;
    // Map operations for callers that hold the target mutex (and, to use a state afterwards,
    // the preparation mutex).
    LoudnessAudioProcessor* findFirstPlaybackProcessor() const;
    std::unique_ptr<LoudnessAudioFilePlaybackState> extractPlaybackState (LoudnessAudioProcessor* processor);
    void forEachPlaybackState (const std::function<void (LoudnessAudioProcessor*, LoudnessAudioFilePlaybackState&)>& call);

    // ---- Real-time render (audio thread) ---------------------------------------------------------
    struct PlaybackBlockRange
    {
        int64_t start = 0, end = 0;
        double fileRate = 0.0, targetRate = 0.0;
        bool isEmpty() const noexcept { return end <= start; }
    };
    // Tries the task mutex; when something other than the task thread holds it (a load or an
    // unload), the model is asked to rebuild what the block misses. The caller plays silence
    // unless the lock is owned.
    void tryLockRender (std::unique_lock<std::mutex>& lock);
    PlaybackBlockRange getPlaybackBlockRange (LoudnessAudioProcessor* processor, int blockLength,
                                              const juce::AudioPlayHead::PositionInfo* position);
    // Renders one live or frozen block of the state from filePosition into output's samples
    // [first, last); the count is bounded by what the file (and the engine's tail) still holds.
    // False when nothing could be rendered. The caller holds the task mutex and the shared load
    // lock. Allocates only when the scratch grows.
    bool renderPlaybackBlock (juce::AudioBuffer<float>& output, LoudnessARARenderScratch& scratch,
                              LoudnessAudioFilePlaybackState& state, int first, int last, int64_t sourceStart,
                              double targetRate, double fileRate, int64_t filePosition);
    void syncPlaybackPosition (LoudnessAudioFilePlaybackState& state, int64_t sourceStart, int64_t filePosition,
                               double targetRate, double fileRate);
    // Copies the committed render over what it covers of [sourceStart, sourceStart + count) of
    // the source (any thread): only while committed, with a render of the source range's length
    // at the source's rate.
    bool readCommittedRender (float* const* destinations, int channelCount, int64_t sourceStart, int count);

    // The source samples a playback range P plays in the block range Q, for a clip whose
    // modification range M maps onto P (empty {0, 0} when nothing plays).
    static juce::Range<int64_t> mapPlaybackRangeToSource (juce::Range<int64_t> source, juce::Range<int64_t> modification,
                                                          juce::Range<int64_t> playback, juce::Range<int64_t> block);
    // llround (count x toRate / fromRate), saturating at the largest int64; 0 for bad input.
    static int64_t scaleSampleCount (int64_t count, double fromRate, double toRate);
    // a / b, or exactly 1 at equal rates when the lengths differ by at most 2 samples.
    static double getPlaybackRateRatio (int64_t a, int64_t b, double rateA, double rateB);

    // ---- Persistent load and committed render (LoudnessARATargetPersistentLoad.cpp) ----------------
    struct PersistentTargetLoadResult
    {
        juce::MemoryBlock analysis; // left empty by this build
        bool ok = false;
    };
    // Loads the reader on the task thread and brings the target back to the stage: a STARTED
    // target ends with the frozen render of its committed parameters. The analysis block is not
    // read.
    PersistentTargetLoadResult loadPersistentTarget (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                                                     const juce::MemoryBlock& analysis, ARATargetStage loadStage);
    // The track load job on the task thread: the processor's state loads the track's reader at
    // the stage; on success the target is ready and its playback states are prepared.
    bool runTrackLoadJob (LoudnessAudioProcessor* processor, juce::AudioFormatReader& reader, ARATargetStage loadStage);
    bool recommitAfterLoad (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader, bool stale,
                            const ProgressFunction& progress);
    // Renders the committed parameters' result through a temporary engine, file and playback
    // state (destroyed in that order), so that the own engine keeps the current parameters.
    bool renderCommittedResult (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                                const juce::ValueTree& committed, const ProgressFunction& progress);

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

    // The first step of every target's destruction: no update starts after it, and one that
    // runs on the message thread while a host destroys the target from another thread has
    // returned before anything of the target goes.
    void endUpdates();

    // The start of every real-time render: notes the playback time and tries the shared load
    // lock. A block that meets a load replacing the audio is silent: the caller returns at once
    // when the answer does not own the lock.
    std::shared_lock<std::shared_mutex> beginRenderBlock (juce::AudioBuffer<float>& buffer,
                                                          const juce::AudioPlayHead::PositionInfo& positionInfo);

    // The engine's current parameter tree ("LoudnessParameterState").
    juce::ValueTree createCurrentParameterTree() const;

    // Guards name, target sample rate, input-changed flag, stage, committed parameters, the last
    // notified state and its time, the restoring flag.
    mutable std::mutex targetMutex;
    std::string name;
    // Written under the target mutex, read without it on the audio thread.
    std::atomic<double> araTargetSampleRate { 0.0 };
    bool inputChanged = true;
    // Written under the target mutex; atomic so that the stage alone can be read without it
    // (the audio thread asks for it).
    std::atomic<ARATargetStage> stage { ARA_TARGET_STAGE_NONE };
    juce::ValueTree committedParameters;
    ARATargetState lastNotifiedState;
    std::chrono::steady_clock::time_point lastStateChangeTime;
    bool restoring = false;

    // Held by the editor task thread for its whole run, only tried on the audio thread.
    std::mutex taskMutex;
    std::thread taskThread;
    std::atomic<std::thread::id> taskThreadId {};
    // Taken with the task mutex while a target unloads.
    std::mutex unloadMutex;
    // Held while playback states are created, prepared, reset or taken out of the playback map,
    // before the target mutex, which is held only for the map operations themselves: a state is
    // prepared outside the target mutex, and one that leaves the map meanwhile is not destroyed
    // before its preparation ends. The real-time render only tries it.
    std::mutex prepareMutex;
    // Exclusive inside a load scope, shared (tried) in the real-time render.
    std::shared_mutex loadLock;

    // One processor's playback: its main state, the renderers that play through it and the
    // renderers' own states. Guarded by the target mutex, ordered by processor address.
    struct PlaybackEntry
    {
        std::unique_ptr<LoudnessAudioFilePlaybackState> main;
        // A renderer plays the main state (renderer states always are): a load lays out its own
        // context, so the renderer's first live block levels on what the load prepared.
        bool mainPlayedByRenderer = false;
        std::set<const void*> owners;
        std::map<const void*, std::unique_ptr<LoudnessAudioFilePlaybackState>> rendererStates;
    };
    std::map<LoudnessAudioProcessor*, PlaybackEntry> playbackMap;
    LoudnessAudioProcessor* currentProcessor = nullptr;
    LoudnessAudioProcessor* taskProcessor = nullptr;

    // Guards the active-load counter and the pending update bits.
    mutable std::mutex asyncMutex;
    int activeLoads = 0;
    int pendingUpdates = 0;

    // The loader record.
    mutable std::mutex loaderMutex;
    ARATargetTask loaderTask = ARA_TARGET_TASK_NONE;
    std::thread loaderThread;
    LoaderCompletion loaderCompletion;
    LoudnessAudioProcessor* loaderProcessor = nullptr;
    juce::String loaderStatus;
    double loaderProgress = 0.0;
    bool loaderCancel = false;
    bool loaderFinished = false;
    bool loaderCompleting = false;
    bool loaderSuccess = false;
    // The audio file's sink while a loader job runs: the three callbacks on the loader record.
    PluginProgressSink loaderSink;

    Loudness engine;
    LoudnessAudioFile audioFile;

    std::atomic<bool> parametersInitialised { false };
    std::atomic<bool> taskCancel { false };
    mutable std::atomic<uint64_t> workProgressCount { 0 };
    std::atomic<bool> editorTaskRunning { false };
    std::atomic<bool> ready { false };
    std::atomic<bool> reloadNeeded { false };
    std::atomic<bool> deferredInputChange { false };
    std::atomic<bool> destroyed { false };
    // The updates running on the message thread (a nested message loop may start a second one).
    std::mutex updateRunMutex;
    std::condition_variable updateRunEnded;
    int updatesRunning = 0;
    // When a model kind's real-time render last saw the host playing (milliseconds of
    // juce::Time::getMillisecondCounter).
    std::atomic<uint32_t> lastPlaybackTime { 0 };

private:
    friend class LoudnessARATargetLoadScope;

    void runLoader (std::unique_ptr<juce::AudioFormatReader> reader, LoaderJob job);
    void runTask (std::vector<LoudnessARATarget*> dependencies, std::function<bool()> task);
    // Whether the dependency wait ended by a cancel.
    bool waitForDependencies (const std::vector<LoudnessARATarget*>& dependencies);
    // Closes a load on the async side: the counter goes down, and at 0 with bits pending the
    // asynchronous update runs again.
    void endLoad();
    LoudnessAudioFilePlaybackState& createPlaybackState (LoudnessAudioProcessor* processor);
    // With the target mutex held: the processor's main state (the owner joining its owners) or
    // the owner's own state, created when missing.
    LoudnessAudioFilePlaybackState& findOrCreatePlaybackStateLocked (LoudnessAudioProcessor* processor, const void* owner,
                                                                     bool own);
    LoudnessAudioFilePlaybackState& acquirePlaybackState (LoudnessAudioProcessor* processor, const void* owner, bool own);
    // With the preparation mutex held (not the target mutex).
    LoudnessAudioFilePlaybackState& getPlaybackStateWhilePreparing (LoudnessAudioProcessor* processor, const void* owner,
                                                                    bool own);
    void preparePlaybackStateUnlocked (LoudnessAudioProcessor* processor, LoudnessAudioFilePlaybackState& state, bool force);
    // Every state of the processor (all states for null), collected under the target mutex; the
    // caller holds the preparation mutex while it uses them.
    std::vector<LoudnessAudioFilePlaybackState*> collectPlaybackStates (const LoudnessAudioProcessor* processor = nullptr);
    void resetExtractedState (std::unique_ptr<LoudnessAudioFilePlaybackState>& state);
    void dispatchStateChange();
    // What a message-thread update does: the pending bits' work, in their order.
    void runPendingUpdates();
    // The processor shows this target's engine now.
    bool isShownBy (const LoudnessAudioProcessor* processor) const;

    JUCE_DECLARE_NON_COPYABLE (LoudnessARATarget)
};

// Keeps the real-time render out of a target while a load rebuilds it: the load lock held
// exclusively and the active-load counter raised, so that model updates wait for the end of the
// last load. Closing lowers the counter (running the deferred updates at 0) and then lets go of
// the lock.
class LoudnessARATargetLoadScope
{
public:
    explicit LoudnessARATargetLoadScope (LoudnessARATarget& target);
    ~LoudnessARATargetLoadScope();

    LoudnessARATargetLoadScope (const LoudnessARATargetLoadScope&) = delete;
    LoudnessARATargetLoadScope& operator= (const LoudnessARATargetLoadScope&) = delete;

private:
    LoudnessARATarget& target;
    std::shared_mutex* loadLock = nullptr;
    bool holdsLock = false;
};
