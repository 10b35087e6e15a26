/*
 * Holds one target's engine and audio file together with its committed parameter snapshot and
 * stage, and decides when that snapshot no longer matches. Setters and engine callbacks change
 * state under targetMutex and set a bit in pendingUpdates; the asynchronous update later works the
 * bits off, and dispatchStateChange reports only what differs from the last recorded state. While
 * a load is active the bits wait. Some setters take asyncMutex while holding targetMutex, so the
 * reverse order has to be avoided. attachProcessor points the processor and editor at this engine.
 */
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessParameterStateLoader.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include <cmath>

namespace
{
bool isMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// The parameters that never make a committed state stale: colours, display ranges, history
// lengths and view switches.
const std::vector<juce::Identifier>& getTransientParameterIds()
{
    static const std::vector<juce::Identifier> ids = [] {
        std::vector<juce::Identifier> list;
        list.emplace_back (getFloatParameterId (PLUGIN_PARAM_FLOAT_SOURCE_R));
        for (int index = 0; index < PluginParameterState::floatCount; ++index)
            if (LoudnessParams::isVisualFloatParam (index))
                list.emplace_back (getFloatParameterId (index));
        for (int index : { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS,
                           PLUGIN_PARAM_INT_RASTER_TYPE, PLUGIN_PARAM_INT_DELTA_FIELD_TYPE, PLUGIN_PARAM_INT_RASTER_ORIENTATION })
            list.emplace_back (getIntParameterId (index));
        for (int index : { PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, PLUGIN_PARAM_BOOL_PREFER_DARK, PLUGIN_PARAM_BOOL_SHOW_STATS })
            list.emplace_back (getBoolParameterId (index));
        return list;
    }();
    return ids;
}
} // namespace

LoudnessARATarget::LoudnessARATarget()
{
    PluginAudioParameterState::applyModeAndLatencyRanges (engine);
    engine.resetParams (true, true, 0, nullptr);
    engine.setARATarget (true);
    engine.addListener (this);
    audioFile.setEngine (&engine, nullptr);
    // Playback of a target follows the host's transport: no fades of its own.
    audioFile.autoFade = false;
    loaderSink.isCancelled = [this] { return isLoaderCancelled(); };
    loaderSink.setProgress = [this] (double value) {
        // Counted on every report, even one that repeats the old value, so a job that still
        // reports can be told from one that has stopped moving.
        ++workProgressCount;
        const std::scoped_lock lock (loaderMutex);
        loaderProgress = value;
    };
    loaderSink.setStatus = [this] (const juce::String& text) {
        const std::scoped_lock lock (loaderMutex);
        loaderStatus = text;
    };
}

// endUpdates comes first so that no asynchronous update can start new work while the threads are
// being stopped; the listener goes last, once both threads have been stopped.
LoudnessARATarget::~LoudnessARATarget()
{
    endUpdates();
    stopLoadingThread (nullptr);
    stopTaskThread();
    engine.removeListener (this);
}

// ---- Base behaviour of the virtual operations ----------------------------------------------------

bool LoudnessARATarget::isBusy() const
{
    // An input change parked during a load keeps the target busy after the load ends, until
    // runPendingUpdates picks it up; otherwise a waiting render could take the outdated result in
    // that gap.
    return editorTaskRunning.load() || deferredInputChange.load();
}

bool LoudnessARATarget::getSourceRange (LoudnessARATarget*&, juce::Range<int64_t>&) const
{
    return false;
}

void LoudnessARATarget::discardLoadedAudio()
{
    closeLoadedAudio();
    engine.cancelOptimization();
    releaseEngine();
    engine.notifyStateChanged();
}

bool LoudnessARATarget::isShownFrozen() const
{
    if (isCommitCurrent())
        return true;
    return hasCommittedARAState() && ! isReady() && ! isCommittedStateStale();
}

// ---- Queries ------------------------------------------------------------------------------------

ARATargetStage LoudnessARATarget::getARATargetStage() const
{
    return stage.load();
}

// The exact opposite of shouldPlayFrozenRender: a commit is pending until the stage is started,
// the input is unchanged since and a rendered buffer exists. A target that was never committed
// therefore counts as pending too.
bool LoudnessARATarget::isCommitPending() const
{
    {
        const std::scoped_lock lock (targetMutex);
        if (stage != ARA_TARGET_STAGE_STARTED || inputChanged)
            return true;
    }
    return ! const_cast<LoudnessAudioFile&> (audioFile).hasRenderedBuffer();
}

bool LoudnessARATarget::isReadyToLoad() const
{
    if (! isReady())
        return false;
    for (const auto* dependency : getDependencyTargets())
        if (dependency != nullptr && dependency->isRenderingCommittedResult())
            return false;
    return true;
}

// Judges the parameters alone, not inputChanged. Without a commit there is nothing to be stale,
// hence false. The committed tree is picked up under the lock but compared outside it, which works
// because a new commit replaces that tree rather than editing it in place.
bool LoudnessARATarget::isCommittedStateStale() const
{
    const auto current = createCurrentParameterTree();
    juce::ValueTree committed;
    {
        const std::scoped_lock lock (targetMutex);
        if (stage != ARA_TARGET_STAGE_STARTED || ! committedParameters.isValid())
            return false;
        committed = committedParameters;
    }
    return ! parameterStatesEqual (committed, current);
}

bool LoudnessARATarget::shouldPlayFrozenRender() const
{
    {
        const std::scoped_lock lock (targetMutex);
        if (stage != ARA_TARGET_STAGE_STARTED || inputChanged)
            return false;
    }
    return const_cast<LoudnessAudioFile&> (audioFile).hasRenderedBuffer();
}

// A started target saves its commit, not later edits: a value committed as 3 and since moved to 5
// is returned as 3. The copy keeps the caller's changes away from the commit.
juce::ValueTree LoudnessARATarget::createPersistentParameterState() const
{
    {
        const std::scoped_lock lock (targetMutex);
        if (stage == ARA_TARGET_STAGE_STARTED && committedParameters.isValid())
            return committedParameters.createCopy();
    }
    return createCurrentParameterTree();
}

// The committed tree is filled in only if it differs from the current one. Committed 3 and current
// 3 give just parameters; committed 3 and current 5 give both trees. On a match the committed copy
// replaces the current tree, so transient values are those of the commit. setARATargetState reads
// a started state without a committed tree the same way, as equal to the current one.
ARATargetState LoudnessARATarget::getARATargetState() const
{
    ARATargetState state;
    state.parameters = createCurrentParameterTree();
    juce::ValueTree committed;
    {
        const std::scoped_lock lock (targetMutex);
        state.stage = stage;
        if (stage == ARA_TARGET_STAGE_STARTED)
            committed = committedParameters;
    }
    if (! committed.isValid())
        return state;
    if (parameterStatesEqual (committed, state.parameters))
        state.parameters = committed.createCopy();
    else
        state.committedParameters = committed.createCopy();
    return state;
}

std::chrono::steady_clock::time_point LoudnessARATarget::getLastStateChangeTime() const
{
    const std::scoped_lock lock (targetMutex);
    return lastStateChangeTime;
}

double LoudnessARATarget::getARATargetSampleRate() const
{
    return araTargetSampleRate.load();
}

std::string LoudnessARATarget::getName() const
{
    const std::scoped_lock lock (targetMutex);
    return name;
}

void LoudnessARATarget::setName (const std::string& newName)
{
    const std::scoped_lock lock (targetMutex);
    name = newName;
}

// The serializer takes a non-const engine, hence the cast. Callers here build the tree before
// taking targetMutex or after letting it go, so the lock is not held while the engine is read.
juce::ValueTree LoudnessARATarget::createCurrentParameterTree() const
{
    auto& ownEngine = const_cast<Loudness&> (engine);
    return LoudnessStateSerializationBase<1> (&ownEngine, ownEngine.getProcessor()).createParameterStateTree();
}

// ---- Stage changes ------------------------------------------------------------------------------

void LoudnessARATarget::markStageRequested()
{
    const std::scoped_lock lock (targetMutex);
    if (stage == ARA_TARGET_STAGE_NONE)
        stage = ARA_TARGET_STAGE_REQUESTED;
    notifyStateChanged();
}

void LoudnessARATarget::commitCurrentParameters()
{
    auto current = createCurrentParameterTree();
    const std::scoped_lock lock (targetMutex);
    committedParameters = current;
    stage = ARA_TARGET_STAGE_STARTED;
    inputChanged = false;
    notifyStateChanged();
}

void LoudnessARATarget::setARATargetState (ARATargetStage newStage, const juce::ValueTree& committed)
{
    const auto current = createCurrentParameterTree();
    juce::ValueTree newCommitted;
    // Outside the started stage no snapshot is kept, and changed comes out true. A started stage
    // without a tree counts the current parameters as committed, which makes changed false; a tree
    // with other values makes it true, and the commit is pending.
    if (newStage == ARA_TARGET_STAGE_STARTED)
        newCommitted = committed.isValid() ? completedCommittedTree (committed, current) : current;
    const bool changed = ! (newStage == ARA_TARGET_STAGE_STARTED && parameterStatesEqual (current, newCommitted));

    const std::scoped_lock lock (targetMutex);
    committedParameters = newCommitted;
    stage = newStage;
    inputChanged = changed;
    notifyStateChanged();
}

void LoudnessARATarget::markInputChanged()
{
    {
        const std::scoped_lock lock (targetMutex);
        if (stage != ARA_TARGET_STAGE_STARTED)
            return;
        inputChanged = true;
    }
    notifyStateChanged();
}

void LoudnessARATarget::resetCommittedStage()
{
    if (hasCommittedARAState())
        setARATargetState (ARA_TARGET_STAGE_NONE, {});
}

// The engine can still name a processor that has since moved on to another target's engine, so the
// processor is asked which engine it uses now.
bool LoudnessARATarget::isShownBy (const LoudnessAudioProcessor* processor) const
{
    return processor != nullptr && processor->getEngine() == &engine;
}

void LoudnessARATarget::restoreARATargetState (const ARATargetState& state)
{
    const auto previous = createCurrentParameterTree();
    {
        const std::scoped_lock lock (targetMutex);
        // Makes parametersChanged ignore what the load triggers; otherwise half-restored values
        // could mark the commit as outdated.
        restoring = true;
    }
    LoudnessParameterStateLoader::loadParameterState (withoutNonFiniteProperties (state.parameters), &engine);
    // Has to follow the load: values the committed tree lacks are completed from the parameters
    // the engine holds now.
    setARATargetState (state.stage, state.committedParameters);
    auto notified = getARATargetState();
    {
        const std::scoped_lock lock (targetMutex);
        restoring = false;
        // The restored state is recorded as already reported, so the pending update finds no
        // difference and does not propagate the restore as an edit.
        lastNotifiedState = std::move (notified);
    }
    engine.notifyParametersChanged();
    notifyStateChanged();
    // Keeps the first attachProcessor from overwriting the restored values with those of the
    // previously shown engine.
    parametersInitialised = true;
    if (auto* processor = engine.getProcessor(); isShownBy (processor))
        processor->publishParameterValuesToHostGuarded (previous);
}

// Unlike a restore it leaves stage and commit alone. Transient parameters are ignored in the
// comparison, so a tree that differs only in those is not loaded at all.
void LoudnessARATarget::applyParameterState (const juce::ValueTree& parameters)
{
    const auto previous = createCurrentParameterTree();
    if (! parameters.isValid() || parameterStatesEqual (parameters, previous))
        return;
    {
        const std::scoped_lock lock (targetMutex);
        restoring = true;
    }
    LoudnessParameterStateLoader::loadParameterState (withoutNonFiniteProperties (parameters), &engine);
    {
        const std::scoped_lock lock (targetMutex);
        restoring = false;
    }
    engine.notifyParametersChanged();
    notifyStateChanged();
    auto notified = getARATargetState();
    {
        const std::scoped_lock lock (targetMutex);
        lastNotifiedState = std::move (notified);
    }
    if (auto* processor = engine.getProcessor(); isShownBy (processor))
        processor->publishParameterValuesToHostGuarded (previous);
}

// ---- Notifications and the asynchronous update ----------------------------------------------------

void LoudnessARATarget::notifyStateChanged()
{
    {
        const std::scoped_lock lock (asyncMutex);
        pendingUpdates |= PENDING_STATE_CHANGE;
    }
    triggerAsyncUpdate();
}

void LoudnessARATarget::requestPlaybackRefresh()
{
    {
        const std::scoped_lock lock (asyncMutex);
        pendingUpdates |= PENDING_REFRESH_PLAYBACK;
    }
    triggerAsyncUpdate();
}

// True means the bits are parked and the caller must not act now; false means no load is active
// and the caller handles the change itself. No update is triggered here: the bits wait for a
// runPendingUpdates that finds activeLoads at 0.
bool LoudnessARATarget::deferUpdateWhileLoading (int bits)
{
    const std::scoped_lock lock (asyncMutex);
    if (activeLoads == 0)
        return false;
    pendingUpdates |= bits;
    if ((bits & (PENDING_ADOPT_MODIFICATION_STATE | PENDING_INPUT_INVALIDATED)) != 0)
        deferredInputChange = true;
    return true;
}

bool LoudnessARATarget::hasPendingInvalidation() const
{
    const std::scoped_lock lock (asyncMutex);
    return (pendingUpdates & (PENDING_ADOPT_MODIFICATION_STATE | PENDING_INPUT_INVALIDATED)) != 0;
}

bool LoudnessARATarget::isTaskRunning() const
{
    const std::scoped_lock lock (loaderMutex);
    return loaderTask != ARA_TARGET_TASK_NONE;
}

// The flag is set under the same mutex in which handleAsyncUpdate counts itself in, so an update
// either sees destroyed and leaves, or is already counted. The wait releases the mutex, which lets
// a running update count itself off.
void LoudnessARATarget::endUpdates()
{
    std::unique_lock lock (updateRunMutex);
    destroyed = true;
    cancelPendingUpdate();
    // On the message thread no other update can be running; one that destroys its own target
    // would wait for itself.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        updateRunEnded.wait (lock, [this] { return updatesRunning == 0; });
}

void LoudnessARATarget::handleAsyncUpdate()
{
    {
        const std::scoped_lock lock (updateRunMutex);
        if (destroyed)
            return;
        ++updatesRunning;
    }
    // Counted off also when the work throws (a thread that cannot be started), so that a
    // destroying thread never waits for an update that is gone.
    struct RunEnd
    {
        LoudnessARATarget& target;
        ~RunEnd()
        {
            // Notified under the lock: the destroying thread may free the target once it has it.
            const std::scoped_lock lock (target.updateRunMutex);
            --target.updatesRunning;
            target.updateRunEnded.notify_all();
        }
    } runEnd { *this };
    runPendingUpdates();
}

void LoudnessARATarget::runPendingUpdates()
{
    finishLoadingThread();
    int bits = 0;
    {
        const std::scoped_lock lock (asyncMutex);
        if (activeLoads != 0)
            return;
        // Taken in one go, so a bit that a handler below sets belongs to the next update. The
        // modification's state and parameters are adopted before the input is invalidated and
        // playback refreshed, and the dispatch comes last so that it reports the outcome of all of
        // them.
        bits = std::exchange (pendingUpdates, 0);
        deferredInputChange = false;
    }
    if ((bits & PENDING_ADOPT_MODIFICATION_STATE) != 0)
        adoptModificationState();
    if ((bits & PENDING_ADOPT_MODIFICATION_PARAMETERS) != 0)
        adoptModificationParameters();
    if ((bits & PENDING_INPUT_INVALIDATED) != 0)
        handleInputInvalidated();
    if ((bits & PENDING_REFRESH_PLAYBACK) != 0)
        refreshPlayback();
    if ((bits & PENDING_STATE_CHANGE) != 0)
        dispatchStateChange();
}

void LoudnessARATarget::dispatchStateChange()
{
    auto state = getARATargetState();
    ARATargetState previous;
    ARATargetStage currentStage;
    {
        const std::scoped_lock lock (targetMutex);
        previous = std::exchange (lastNotifiedState, state);
        currentStage = stage;
    }
    // A target that was never started reports nothing.
    if (currentStage == ARA_TARGET_STAGE_NONE && state.stage == ARA_TARGET_STAGE_NONE && previous.stage == ARA_TARGET_STAGE_NONE)
        return;
    const bool changed = previous.stage != state.stage || ! parameterStatesEqual (previous.parameters, state.parameters)
                         || ! parameterStatesEqual (previous.committedParameters, state.committedParameters);
    if (! changed)
        return;
    {
        const std::scoped_lock lock (targetMutex);
        lastStateChangeTime = std::chrono::steady_clock::now();
    }
    propagateStateChange();
    notifyContentChanged();
}

// Marks the commit outdated when an edit departs from it. The flag is not taken back here: a value
// moved from 3 to 5 and back to 3 leaves inputChanged set. With no audio loaded the flag is not
// touched here and the change goes to handleUnloadedParameterChange.
void LoudnessARATarget::parametersChanged()
{
    {
        const std::scoped_lock lock (targetMutex);
        if (restoring)
            return;
    }
    notifyStateChanged();
    if (audioFile.getState() == AUDIO_FILE_STATE_EMPTY)
    {
        handleUnloadedParameterChange();
        return;
    }
    juce::ValueTree committed;
    {
        const std::scoped_lock lock (targetMutex);
        if (stage == ARA_TARGET_STAGE_STARTED && ! inputChanged)
            committed = committedParameters;
    }
    if (! committed.isValid())
        return;
    // Trees are compared on the message thread only; elsewhere a change counts as a change.
    if (isMessageThread() && parameterStatesEqual (committed, createCurrentParameterTree()))
        return;
    const std::scoped_lock lock (targetMutex);
    inputChanged = true;
}

// ---- Processor binding and the task thread --------------------------------------------------------

void LoudnessARATarget::attachProcessor (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor* editor)
{
    auto* previousEngine = processor.getEngine();
    const auto previousParameters = previousEngine != nullptr
                                        ? LoudnessStateSerializationBase<1> (previousEngine, &processor).createParameterStateTree()
                                        : juce::ValueTree();
    engine.setProcessor (&processor);
    // The editor is updated first because its control surface, widget set and range sliders are
    // read back from it below.
    if (editor != nullptr)
        editor->updateInterfaces (&engine, &processor, &audioFile, editor);

    auto interfaces = processor.getInterfaces();
    interfaces.engine = &engine;
    interfaces.processor = &processor;
    interfaces.audioFile = &audioFile;
    interfaces.editor = editor;
    const auto* shown = editor != nullptr ? &editor->getInterfaces() : nullptr;
    interfaces.controlSurface = shown != nullptr ? shown->controlSurface : nullptr;
    interfaces.widgetSet = shown != nullptr ? shown->widgetSet : nullptr;
    interfaces.rangeSliders = shown != nullptr ? shown->rangeSliders : nullptr;
    processor.setInterfaces (interfaces);

    // Only the first attachment copies the previous engine's settings; afterwards the target keeps
    // its own, also when another target was shown in between. Attaching to the engine already in
    // use copies nothing.
    if (! parametersInitialised && previousEngine != &engine)
    {
        engine.adoptEngineStateFrom (previousEngine);
        parametersInitialised = true;
    }
    processor.publishParameterValuesToHostGuarded (previousParameters);
    if (previousEngine != nullptr && previousEngine->getMaxBlockSize() > 0 && audioFile.getState() == AUDIO_FILE_STATE_EMPTY)
        processor.prepareEngine (processor.getSampleRate(), previousEngine->getMaxBlockSize());
}

// ---- Parameter trees ----------------------------------------------------------------------------

juce::ValueTree LoudnessARATarget::removeTransientParameters (const juce::ValueTree& tree)
{
    auto copy = tree.createCopy();
    for (const auto& id : getTransientParameterIds())
        copy.removeProperty (id, nullptr);
    return copy;
}

// Two invalid trees are equal, an invalid and a valid one are not. Equal property counts plus each
// name of the first found in the second rule out extras on either side: a, b against a, c fails at
// b. Only properties are compared, not child trees.
bool LoudnessARATarget::parameterStatesEqual (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (! a.isValid() || ! b.isValid())
        return a.isValid() == b.isValid();
    const auto first = removeTransientParameters (a);
    const auto second = removeTransientParameters (b);
    if (first.getNumProperties() != second.getNumProperties())
        return false;
    for (int i = 0; i < first.getNumProperties(); ++i)
    {
        const auto id = first.getPropertyName (i);
        if (! second.hasProperty (id) || ! (first.getProperty (id) == second.getProperty (id)))
            return false;
    }
    return true;
}

juce::ValueTree LoudnessARATarget::completedCommittedTree (const juce::ValueTree& committed, const juce::ValueTree& current)
{
    // A parameter the committed tree lacks (or holds no finite value for, which no engine could
    // have rendered with) was committed with the value it has now, as a restore leaves a
    // parameter its state lacks; a tree that misses it would stay stale for ever.
    auto complete = current.createCopy();
    const auto finite = withoutNonFiniteProperties (committed);
    // Names the current tree does not know are dropped. Current a=1, b=2 with committed a=5, c=3
    // gives a=5, b=2.
    for (int i = 0; i < finite.getNumProperties(); ++i)
        if (const auto id = finite.getPropertyName (i); complete.hasProperty (id))
            complete.setProperty (id, finite.getProperty (id), nullptr);
    return complete;
}

juce::ValueTree LoudnessARATarget::withoutNonFiniteProperties (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return tree;
    auto copy = tree.createCopy();
    // Runs backwards because removing a property moves the later ones down an index; forwards, the
    // next one would be skipped.
    for (int i = copy.getNumProperties(); --i >= 0;)
        if (const auto id = copy.getPropertyName (i); ! std::isfinite ((double) copy.getProperty (id)))
            copy.removeProperty (id, nullptr);
    return copy;
}
