/*
 * Keeps a target's playback states and renders its audio through them block by block. playbackMap
 * holds, for a processor, a main state shared by its registered owners and separate states for
 * renderers that need their own. Taking a state out of the map needs prepareMutex and then
 * targetMutex, in that order, so a thread holding prepareMutex can go on using a state after
 * letting targetMutex go. For a block, renderPlaybackBlock has syncPlaybackPosition check whether
 * it continues the last one, renders from the file, and records where the next block should start.
 */
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include "zarnit_common/ara/PluginARAAudioSource.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <limits>

// The playback map (one playback state per processor that plays the target, and states of
// renderers that need their own) and the real-time render through those states.

namespace
{
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

int64_t saturatingAdd (int64_t a, int64_t b)
{
    // Only a positive b can pass the upper limit: int64Max - 100 plus 512 gives int64Max.
    if (b > 0 && a > int64Max - b)
        return int64Max;
    return a + b;
}

// Two missing layouts count as the same; a missing one and a set one do not.
bool sameChannelSet (const std::optional<juce::AudioChannelSet>& a, const std::optional<juce::AudioChannelSet>& b)
{
    return a.has_value() == b.has_value() && (! a.has_value() || *a == *b);
}

bool isPositiveRate (double rate)
{
    return std::isfinite (rate) && rate > 0.0;
}
} // namespace

// ---- The map --------------------------------------------------------------------------------------

LoudnessAudioFilePlaybackState& LoudnessARATarget::createPlaybackState (LoudnessAudioProcessor* processor)
{
    // The caller holds targetMutex. The states sit behind unique_ptr, so references to them stay
    // valid when the map changes around them.
    auto& entry = playbackMap[processor];
    if (entry.main == nullptr)
        entry.main = std::make_unique<LoudnessAudioFilePlaybackState> (*processor);
    return *entry.main;
}

// The main state is created in both cases. An owner with a state of its own is not entered in the
// owners, so it does not keep the entry alive in removePlaybackOwner.
LoudnessAudioFilePlaybackState& LoudnessARATarget::findOrCreatePlaybackStateLocked (LoudnessAudioProcessor* processor,
                                                                                   const void* owner, bool own)
{
    auto& main = createPlaybackState (processor);
    auto& entry = playbackMap[processor];
    if (! own)
    {
        entry.owners.insert (owner != nullptr ? owner : processor);
        return main;
    }
    auto& state = entry.rendererStates[owner];
    if (state == nullptr)
        state = std::make_unique<LoudnessAudioFilePlaybackState> (*processor);
    return *state;
}

LoudnessAudioFilePlaybackState& LoudnessARATarget::acquirePlaybackState (LoudnessAudioProcessor* processor, const void* owner,
                                                                        bool own)
{
    const std::scoped_lock preparing (prepareMutex);
    return getPlaybackStateWhilePreparing (processor, owner, own);
}

// The caller holds prepareMutex, so the state cannot be removed between the lookup and its
// preparation; targetMutex covers only the lookup. While the audio file is empty the state comes
// back unprepared.
LoudnessAudioFilePlaybackState& LoudnessARATarget::getPlaybackStateWhilePreparing (LoudnessAudioProcessor* processor,
                                                                                  const void* owner, bool own)
{
    jassert (processor != nullptr);
    LoudnessAudioFilePlaybackState* state = nullptr;
    {
        const std::scoped_lock lock (targetMutex);
        state = &findOrCreatePlaybackStateLocked (processor, owner, own);
    }
    if (! state->getPreparedFormat().isPrepared())
        preparePlaybackStateUnlocked (processor, *state, false);
    return *state;
}

LoudnessAudioFilePlaybackState& LoudnessARATarget::getPlaybackState (LoudnessAudioProcessor* processor, const void* owner)
{
    return acquirePlaybackState (processor, owner, false);
}

LoudnessAudioFilePlaybackState& LoudnessARATarget::getRendererPlaybackState (LoudnessAudioProcessor* processor,
                                                                             const void* owner)
{
    return acquirePlaybackState (processor, owner, true);
}

// Outside offline renders this returns null instead of waiting for another thread's preparation.
// findPrepared has three outcomes: true for a prepared state, false with a null state when another
// thread holds it, and false with a state that still has to be prepared here.
LoudnessAudioFilePlaybackState* LoudnessARATarget::findRenderPlaybackState (LoudnessAudioProcessor* processor, const void* owner,
                                                                           bool own)
{
    if (processor == nullptr)
        return nullptr;
    // An offline render may wait for a preparation.
    if (processor->isNonRealtime())
        return &acquirePlaybackState (processor, owner, own);
    const auto findPrepared = [&] (LoudnessAudioFilePlaybackState*& state) {
        const std::scoped_lock lock (targetMutex);
        state = &findOrCreatePlaybackStateLocked (processor, owner, own);
        LoudnessAudioFilePlaybackState::PreparedFormat prepared;
        // A state held by another thread is being prepared.
        if (! state->tryGetPreparedFormat (prepared))
            state = nullptr;
        return state != nullptr && prepared.isPrepared();
    };
    LoudnessAudioFilePlaybackState* state = nullptr;
    if (findPrepared (state) || state == nullptr)
        return state;
    // Unprepared: prepared here unless another thread prepares this target's states now. Found
    // again under the preparation mutex, which keeps the state from going meanwhile.
    const std::unique_lock preparing (prepareMutex, std::try_to_lock);
    if (! preparing.owns_lock())
        return nullptr;
    if (findPrepared (state) || state == nullptr)
        return state;
    preparePlaybackStateUnlocked (processor, *state, false);
    return state;
}

LoudnessAudioFilePlaybackState* LoudnessARATarget::findPlaybackState (LoudnessAudioProcessor* processor)
{
    const std::scoped_lock lock (targetMutex);
    const auto found = playbackMap.find (processor);
    return found != playbackMap.end() ? found->second.main.get() : nullptr;
}

bool LoudnessARATarget::isLastPlaybackOwner (LoudnessAudioProcessor* processor, const void* owner) const
{
    const std::scoped_lock lock (targetMutex);
    const auto found = playbackMap.find (processor);
    if (found == playbackMap.end())
        return false;
    const auto& owners = found->second.owners;
    // An entry without owners also counts as the last one, since it may hold nothing but renderer
    // states. With owners {A}, A is the last; with {A, B} it is not.
    return owners.empty() || (owners.size() == 1 && *owners.begin() == (owner != nullptr ? owner : processor));
}

void LoudnessARATarget::forgetPlaybackOwner (const void* owner)
{
    // Declared before the lock and so destroyed after it: the states are freed once prepareMutex
    // has been released.
    std::vector<std::unique_ptr<LoudnessAudioFilePlaybackState>> forgotten;
    const std::scoped_lock preparing (prepareMutex);
    {
        const std::scoped_lock lock (targetMutex);
        for (auto& [processor, entry] : playbackMap)
            if (const auto found = entry.rendererStates.find (owner); found != entry.rendererStates.end())
            {
                forgotten.push_back (std::move (found->second));
                entry.rendererStates.erase (found);
            }
    }
}

LoudnessAudioProcessor* LoudnessARATarget::findFirstPlaybackProcessor() const
{
    return playbackMap.empty() ? nullptr : playbackMap.begin()->first;
}

// The caller holds prepareMutex and targetMutex. Only the main state is handed back; renderer
// states still in the entry are destroyed with it.
std::unique_ptr<LoudnessAudioFilePlaybackState> LoudnessARATarget::extractPlaybackState (LoudnessAudioProcessor* processor)
{
    const auto found = playbackMap.find (processor);
    if (found == playbackMap.end())
        return nullptr;
    auto state = std::move (found->second.main);
    playbackMap.erase (found);
    return state;
}

// Takes no lock itself. collectPlaybackStates calls it under targetMutex, so a callback passed
// there must not lock that mutex again.
void LoudnessARATarget::forEachPlaybackState (
    const std::function<void (LoudnessAudioProcessor*, LoudnessAudioFilePlaybackState&)>& call)
{
    for (auto& [processor, entry] : playbackMap)
    {
        if (entry.main != nullptr)
            call (processor, *entry.main);
        for (auto& [owner, state] : entry.rendererStates)
            if (state != nullptr)
                call (processor, *state);
    }
}

// A null processor collects the states of all processors. The pointers are used after targetMutex
// is released, so callers hold prepareMutex for as long as they need them.
std::vector<LoudnessAudioFilePlaybackState*> LoudnessARATarget::collectPlaybackStates (const LoudnessAudioProcessor* processor)
{
    std::vector<LoudnessAudioFilePlaybackState*> states;
    const std::scoped_lock lock (targetMutex);
    forEachPlaybackState ([&states, processor] (LoudnessAudioProcessor* owner, LoudnessAudioFilePlaybackState& state) {
        if (processor == nullptr || owner == processor)
            states.push_back (&state);
    });
    return states;
}

LoudnessAudioProcessor* LoudnessARATarget::getCurrentProcessor() const
{
    const std::scoped_lock lock (targetMutex);
    return currentProcessor;
}

// ---- Renderer hooks -------------------------------------------------------------------------------

void LoudnessARATarget::addPlaybackOwner (LoudnessAudioProcessor* processor, double sampleRate, const void* owner)
{
    engine.setProcessor (processor);
    // Once the parameters are initialised, a further processor no longer replaces them here.
    if (processor != nullptr && ! parametersInitialised)
    {
        engine.adoptEngineStateFrom (&processor->getLoudness());
        parametersInitialised = true;
    }
    const bool loaded = audioFile.getState() != AUDIO_FILE_STATE_EMPTY;
    {
        const std::scoped_lock lock (targetMutex);
        araTargetSampleRate = sampleRate;
        if (! loaded)
            inputChanged = true;
    }
    if (processor == nullptr)
        return;
    {
        const std::scoped_lock preparing (prepareMutex);
        auto& state = getPlaybackStateWhilePreparing (processor, owner != nullptr ? owner : processor, false);
        // The lookup above prepares only a state that was unprepared. This call also catches an
        // existing one whose processor has changed its rate or layout since.
        if (loaded)
            preparePlaybackStateUnlocked (processor, state, false);
        const std::scoped_lock lock (targetMutex);
        currentProcessor = processor;
    }
    refreshPlayback();
}

void LoudnessARATarget::resetExtractedState (std::unique_ptr<LoudnessAudioFilePlaybackState>& state)
{
    if (state != nullptr && audioFile.getState() != AUDIO_FILE_STATE_EMPTY)
        audioFile.resetPlaybackState (*state);
}

// Loader and task are stopped before the entry goes, because a load job keeps a reference to the
// processor's playback state while it works. The entry leaves the map only with its last owner,
// and a task stopped here is restarted at the very end, when the engine has its new processor.
void LoudnessARATarget::removePlaybackOwner (LoudnessAudioProcessor* processor, const void* owner)
{
    stopLoadingThread (processor);
    // Asked before the owner is erased, since the answer also decides whether the task must stop
    // first.
    const bool last = isLastPlaybackOwner (processor, owner);
    bool restart = false;
    if (last && editorTaskRunning)
    {
        stopTaskThread();
        restart = true;
    }

    std::unique_ptr<LoudnessAudioFilePlaybackState> extracted;
    std::unique_lock preparing (prepareMutex);
    {
        const std::scoped_lock lock (targetMutex);
        const auto found = playbackMap.find (processor);
        if (found != playbackMap.end())
        {
            auto& owners = found->second.owners;
            const bool wasOwner = owners.erase (owner != nullptr ? owner : processor) > 0;
            if (owners.empty() && (wasOwner || last))
                extracted = extractPlaybackState (processor);
        }
    }
    // Out of the map: no preparation can reach the state any more.
    preparing.unlock();
    // The entry went: its processor no longer plays this target.
    if (extracted != nullptr)
    {
        resetExtractedState (extracted);
        if (engine.getProcessor() == processor)
            engine.setProcessor (nullptr);
        if (last)
        {
            // A processor still in the map becomes the current one and the engine's; with none
            // left the current one becomes null.
            LoudnessAudioProcessor* next = nullptr;
            {
                const std::scoped_lock lock (targetMutex);
                next = currentProcessor = findFirstPlaybackProcessor();
            }
            if (next != nullptr)
                engine.setProcessor (next);
        }
        // No renderer prepares this target any more.
        const std::scoped_lock lock (targetMutex);
        if (playbackMap.empty())
            araTargetSampleRate = 0.0;
    }
    if (restart)
        restartPlaybackTask();
}

// Unlike removePlaybackOwner, this takes out the processor's whole entry, however many owners it
// has. If the loader works for this processor, or the processor is null, the load is ended as well
// and its completion runs within this call.
void LoudnessARATarget::detachProcessor (LoudnessAudioProcessor* processor)
{
    if (processor == nullptr || getLoaderProcessor() == processor)
    {
        stopLoadingThread (nullptr);
        finishLoadingThread();
    }
    bool restart = false;
    if (editorTaskRunning && (getTaskProcessor() == processor || engine.getProcessor() == processor))
    {
        stopTaskThread();
        restart = true;
    }
    else if (findPlaybackState (processor) == nullptr && getCurrentProcessor() != processor
             && engine.getProcessor() != processor)
        return;

    std::unique_ptr<LoudnessAudioFilePlaybackState> extracted;
    LoudnessAudioProcessor* next = nullptr;
    {
        const std::scoped_lock preparing (prepareMutex);
        const std::scoped_lock lock (targetMutex);
        extracted = extractPlaybackState (processor);
        next = findFirstPlaybackProcessor();
        if (currentProcessor == processor)
            currentProcessor = next;
    }
    resetExtractedState (extracted);
    if (engine.getProcessor() == processor)
        engine.setProcessor (next);
    if (restart)
        restartPlaybackTask();
}

void LoudnessARATarget::preparePlaybackState (LoudnessAudioProcessor* processor, LoudnessAudioFilePlaybackState& state,
                                              bool force)
{
    const std::scoped_lock preparing (prepareMutex);
    preparePlaybackStateUnlocked (processor, state, force);
}

void LoudnessARATarget::preparePlaybackStateUnlocked (LoudnessAudioProcessor* processor, LoudnessAudioFilePlaybackState& state,
                                                    bool force)
{
    if (processor == nullptr || audioFile.getState() == AUDIO_FILE_STATE_EMPTY)
        return;
    std::optional<juce::AudioChannelSet> desired = engine.getChannelSet();
    if (! desired.has_value())
    {
        // The side with more channels decides: one input and two outputs give a stereo layout.
        const int larger = std::max (processor->getMainBusNumInputChannels(), processor->getMainBusNumOutputChannels());
        // A processor without buses yet plays the file's own channels.
        if (const int count = larger >= 1 ? larger : audioFile.numChannels; count >= 1)
            desired = juce::AudioChannelSet::canonicalChannelSet (count);
    }
    const auto prepared = state.getPreparedFormat();
    // Without force, a state is prepared again only when its rate, layout or file no longer
    // matches, so repeated calls cost little.
    const bool needed = force || prepared.rate != processor->getSampleRate() || ! sameChannelSet (prepared.layout, desired)
                        || prepared.file != &audioFile;
    if (needed)
        audioFile.preparePlaybackSource (state, desired);
}

void LoudnessARATarget::prepareLoadedTargetPlaybackStates()
{
    if (audioFile.getState() == AUDIO_FILE_STATE_EMPTY)
        return;
    const bool frozen = shouldPlayFrozenRender();
    const std::scoped_lock preparing (prepareMutex);
    struct Prepared
    {
        LoudnessAudioProcessor* processor;
        LoudnessAudioFilePlaybackState* state;
        bool played;
    };
    // The pointers are copied out so that targetMutex is free during the preparations;
    // prepareMutex, held throughout, keeps the states in the map.
    std::vector<Prepared> states;
    {
        const std::scoped_lock lock (targetMutex);
        for (auto& [processor, entry] : playbackMap)
        {
            if (entry.main != nullptr)
                states.push_back ({ processor, entry.main.get(), entry.mainPlayedByRenderer });
            for (auto& [owner, state] : entry.rendererStates)
                if (state != nullptr)
                    states.push_back ({ processor, state.get(), true });
        }
    }
    for (const auto& [processor, state, played] : states)
    {
        preparePlaybackStateUnlocked (processor, *state, false);
        // A state only registered, never played, stays without a context (it would level nothing).
        if ((played || state->isActive()) && ! frozen)
            engine.applyStateLocked (state->ownContext);
    }
}

void LoudnessARATarget::handOverEngineSettings (LoudnessAudioFilePlaybackState& state)
{
    const std::scoped_lock preparing (prepareMutex);
    {
        // Before the target is loaded, its load lays the context out.
        const std::scoped_lock lock (targetMutex);
        // Only a main state can match. A renderer's own state needs no mark, since
        // prepareLoadedTargetPlaybackStates treats those as played anyway.
        for (auto& [processor, entry] : playbackMap)
            if (entry.main.get() == &state)
                entry.mainPlayedByRenderer = true;
    }
    if (audioFile.getState() == AUDIO_FILE_STATE_EMPTY || shouldPlayFrozenRender())
        return;
    engine.applyStateLocked (state.ownContext);
}

void LoudnessARATarget::resetPlayback (LoudnessAudioProcessor* processor)
{
    if (audioFile.getState() == AUDIO_FILE_STATE_EMPTY)
        return;
    const std::scoped_lock preparing (prepareMutex);
    for (auto* state : collectPlaybackStates (processor))
    {
        audioFile.resetPlaybackState (*state);
        // Forced, because rate, layout and file may be the same as before the reset, and the
        // comparison would then skip the preparation.
        preparePlaybackStateUnlocked (processor, *state, true);
    }
}

// ---- Real-time render ------------------------------------------------------------------------------

void LoudnessARATarget::tryLockRender (std::unique_lock<std::mutex>& lock)
{
    lock = std::unique_lock<std::mutex> (taskMutex, std::try_to_lock);
    // While an editor task runs, a missed block is expected and asks for no refresh.
    if (lock.owns_lock() || editorTaskRunning)
        return;
    // A load or an unload holds the target: the model rebuilds what this block misses.
    deferredInputChange = true;
    requestPlaybackRefresh();
}

LoudnessARATarget::PlaybackBlockRange LoudnessARATarget::getPlaybackBlockRange (
    LoudnessAudioProcessor* processor, int blockLength, const juce::AudioPlayHead::PositionInfo* position)
{
    if (audioFile.getState() < AUDIO_FILE_STATE_READY)
        return {};
    PlaybackBlockRange range;
    range.fileRate = audioFile.sampleRate;
    range.targetRate = araTargetSampleRate.load();
    // The rate set by addPlaybackOwner comes first, then the processor's, then the file's.
    if (range.targetRate <= 0.0)
        range.targetRate = processor != nullptr && processor->getSampleRate() > 0.0 ? processor->getSampleRate() : range.fileRate;
    if (range.fileRate <= 0.0 || range.targetRate <= 0.0)
        return {};
    const auto samples = position != nullptr ? position->getTimeInSamples() : juce::Optional<int64_t>();
    range.start = samples.hasValue() ? *samples : 0;
    // The max keeps the end from lying before the start if the block length is negative.
    range.end = std::max (range.start, saturatingAdd (range.start, blockLength));
    return range;
}

// Rounds both ends of the block up with the same formula, so neighbouring blocks share their edge
// without gap or overlap. With source [0, 96000), modification [48000, 72000) and playback
// [100000, 148000) the ratio is 0.5: block [100000, 100003) gives [48000, 48002) and block
// [100003, 100006) gives [48002, 48003).
juce::Range<int64_t> LoudnessARATarget::mapPlaybackRangeToSource (juce::Range<int64_t> source, juce::Range<int64_t> modification,
                                                                  juce::Range<int64_t> playback, juce::Range<int64_t> block)
{
    if (source.isEmpty() || modification.isEmpty() || playback.isEmpty() || block.isEmpty())
        return {};
    const int64_t lo = std::max (playback.getStart(), block.getStart());
    const int64_t hi = std::min (playback.getEnd(), block.getEnd());
    if (lo >= hi)
        return {};
    const double ratio = (double) modification.getLength() / (double) playback.getLength();
    if (! std::isfinite (ratio) || ratio <= 0.0)
        return {};
    const auto offset = [&] (int64_t t) {
        const double value = std::ceil ((double) (t - playback.getStart()) * ratio);
        return (int64_t) std::clamp (value, 0.0, (double) modification.getLength());
    };
    const int64_t a = offset (lo), b = offset (hi);
    const int64_t start = std::max (source.getStart(), modification.getStart() + a);
    // A block that maps outside the source gives an empty range at its start, not a reversed one.
    const int64_t end = std::max (start, std::min (source.getEnd(), modification.getStart() + std::max (a, b)));
    return { start, end };
}

// Rounds to the nearest sample: 512 samples from 48000 to 44100 are 470.4 and give 470. Counts or
// rates that are not positive give 0.
int64_t LoudnessARATarget::scaleSampleCount (int64_t count, double fromRate, double toRate)
{
    if (count <= 0 || ! isPositiveRate (fromRate) || ! isPositiveRate (toRate))
        return 0;
    const double scaled = (double) count * toRate / fromRate;
    // The limit is 2^63, the first value int64_t cannot hold; rounding it to an integer would
    // overflow.
    if (! std::isfinite (scaled) || scaled >= 9223372036854775808.0)
        return int64Max;
    return std::llround (scaled);
}

double LoudnessARATarget::getPlaybackRateRatio (int64_t a, int64_t b, double rateA, double rateB)
{
    const int64_t difference = a > b ? a - b : b - a;
    // At equal rates, a difference of up to two samples is no stretch: 48001 against 48000 gives
    // exactly 1.0, while 48003 against 48000 gives 1.0000625.
    if (rateA == rateB && difference <= 2)
        return 1.0;
    return (double) a / (double) b;
}

void LoudnessARATarget::syncPlaybackPosition (LoudnessAudioFilePlaybackState& state, int64_t sourceStart,
                                              int64_t filePosition, double targetRate, double fileRate)
{
    const bool frozen = shouldPlayFrozenRender();
    const bool plain = ! frozen && engine.getPreparedInputCount() == 0;
    // A block continues the last one only if both positions are the ones renderPlaybackBlock
    // recorded and the play mode is the same. Then nothing is reset, and resampler and engine run
    // on.
    const bool discontinuity = ! state.synced || state.lastSourcePosition != sourceStart
                               || state.lastFilePosition != filePosition || state.lastFrozen != frozen
                               || state.lastPlain != plain;
    if (! discontinuity)
        return;

    state.outputPosition = -1;
    state.lastFrozen = frozen;
    state.lastPlain = plain;
    state.synced = true;
    // Renders stand where their sources stand, and the instance reports no latency: the block at
    // a file position plays that position. Live, the engine's delay is worked off before the
    // block (the engine levels the file before the playback's resampler, so it is counted in
    // file samples): the engine starts one latency before the position, where a frozen render
    // made from the file's start has run for as long, and everything it puts out before the
    // position is dropped.
    const int64_t readPosition = std::max<int64_t> (filePosition, 0);
    const bool live = ! frozen && ! plain;
    const int64_t latency = std::max (0, engine.getProcessingLatencySamples());
    // With a latency of 2048 file samples, a live start at 10000 reads from 7952. A start at 1000
    // reads from 0, since nothing lies before the file.
    const int64_t startPosition = live ? std::max<int64_t> (0, readPosition - latency) : readPosition;
    // The host's position decides: a seek still pending from a load must not move it.
    state.requestedPosition.store (-1);
    state.setNextReadPosition (startPosition);
    state.resetResampler();
    state.setARAPlayMode (frozen, plain);
    // Set again only after a render, so the block after a refused one starts afresh.
    state.lastSourcePosition = state.lastFilePosition = -1;
    state.outputPosition = (int32_t) std::min<int64_t> (readPosition, std::numeric_limits<int32_t>::max());

    if (live)
    {
        // Only the leader restores the checkpoint; other states that share the scratch do not
        // repeat it. This is why renderPlaybackBlock settles the leader before it calls this
        // method.
        if (state.scratchLeader)
            engine.restoreHistogramCheckpoint();
        // The feed restarts first: restarting it after the preparation would drop the windows
        // that the preparation fills from the blocks before the position.
        engine.channelFeedStart (state.ownContext);
        engine.prepareSideContext (state.ownContext, startPosition);
        engine.resetContextLearnState (state.ownContext);
        state.holdOwnContext = true;
        // The lead-in and the engine's own delay are both dropped: for the start at 10000 above,
        // 2048 + 2048 = 4096 file samples. The skip is counted at the target rate, so a 48000 file
        // played at 44100 skips 3763.
        const int64_t skip = scaleSampleCount (saturatingAdd (readPosition - startPosition, latency), fileRate, targetRate);
        state.latencyToSkip = (int) std::min<int64_t> (skip, std::numeric_limits<int>::max());
        return;
    }
    state.latencyToSkip = 0;
}

// sourceStart counts samples at the target rate and filePosition at the file's rate; first and
// last index the output. On false the output has not been touched, so the caller must deal with
// it.
bool LoudnessARATarget::renderPlaybackBlock (juce::AudioBuffer<float>& output, LoudnessARARenderScratch& scratch,
                                             LoudnessAudioFilePlaybackState& state, int first, int last, int64_t sourceStart,
                                             double targetRate, double fileRate, int64_t filePosition)
{
    ++scratch.blockCounter;
    // One state leads among those that share the scratch. Another takes over on its next block
    // once it has rendered later than the leader: if A rendered at 3 and B at 4, and A then stops,
    // B's next block finds 3 < 4 and leads.
    if (scratch.leader == nullptr || scratch.leaderStamp < state.blockStamp || scratch.leader == &state)
    {
        scratch.leader = &state;
        state.scratchLeader = true;
    }
    else
        state.scratchLeader = false;
    state.blockStamp = scratch.blockCounter;
    if (state.scratchLeader)
        scratch.leaderStamp = state.blockStamp;

    syncPlaybackPosition (state, sourceStart, filePosition, targetRate, fileRate);

    const int64_t available = audioFile.lengthInSamples;
    const int n = last - first;
    if (sourceStart < 0 || n <= 0 || filePosition < 0 || filePosition >= available || ! isPositiveRate (targetRate)
        || ! isPositiveRate (fileRate))
        return false;

    // The largest count whose file span still fits what the file holds.
    const int64_t room = available - filePosition;
    int low = 0, high = n;
    while (low < high)
    {
        // Rounded up, so that low = mid always moves on and the search ends. With 100 file samples
        // left, a 44100 target and a 48000 file, 92 samples span 100 and fit, 93 span 101 and do
        // not, so the count is 92.
        const int mid = low + (high - low + 1) / 2;
        if (scaleSampleCount (mid, targetRate, fileRate) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    const int count = low;
    if (count == 0)
        return false;

    const auto& layout = state.getPreparedLayout();
    // The rows follow the layout the state was prepared for, which may differ from the output's
    // channels.
    const int rows = std::max (layout.has_value() ? layout->size() : output.getNumChannels(), 1);
    scratch.buffer.setSize (rows, count, false, false, true);
    scratch.buffer.clear();
    juce::AudioBuffer<float> block (scratch.buffer.getArrayOfWritePointers(), rows, 0, count);

    engine.setPlaybackState (3);
    audioFile.renderARABlock (state, block);
    // Where the next block continues: a block that starts there is no discontinuity. Callers
    // scale each block's start to the file on its own, so the next file position is this one
    // moved by the difference of the two scaled starts; this one plus the scaled count rounds
    // differently between rates and would restart the live engine every few blocks.
    state.lastSourcePosition = saturatingAdd (sourceStart, count);
    // For a 44100 target and a 48000 file, a 512-sample block at 1000 moves the file position by
    // 1646 - 1088 = 558, where the scaled count alone would give 557.
    state.lastFilePosition = saturatingAdd (filePosition, scaleSampleCount (state.lastSourcePosition, targetRate, fileRate)
                                                              - scaleSampleCount (sourceStart, targetRate, fileRate));

    // An AudioBuffer made over existing memory does not start out as cleared, so this is true only
    // when renderARABlock cleared the block itself.
    const bool silent = block.hasBeenCleared();
    // A stereo render on four outputs fills the first two and clears the others. Samples between
    // first + count and last keep what they held.
    for (int i = 0; i < output.getNumChannels(); ++i)
    {
        // A mono render plays on the first two channels.
        const int row = i < rows ? i : (rows == 1 && i == 1 ? 0 : -1);
        if (! silent && row >= 0)
            output.copyFrom (i, first, block, row, 0, count);
        else if (! output.hasBeenCleared())
            output.clear (i, first, count);
    }
    return true;
}

// Copies only the part of the request that lies in the committed range. For a range of [1000,
// 5000), 200 samples asked from 900 fill the destination from index 100 with the first 100 samples
// of the render; the rest of the destination is not written here.
bool LoudnessARATarget::readCommittedRender (float* const* destinations, int channelCount, int64_t sourceStart, int count)
{
    if (getARATargetStage() != ARA_TARGET_STAGE_STARTED || count <= 0)
        return false;
    LoudnessARATarget* source = nullptr;
    juce::Range<int64_t> range;
    if (! getCommittedSourceRange (source, range) || source == nullptr)
        return false;
    // Offsets into the range are used as offsets into the render, which holds only when both have
    // the same length and rate.
    if (audioFile.getRenderedLength() != range.getLength() || audioFile.sampleRate != source->getSourceSampleRate())
        return false;
    const auto wanted = juce::Range<int64_t> (sourceStart, saturatingAdd (sourceStart, count)).getIntersectionWith (range);
    if (wanted.isEmpty())
        return false;
    return audioFile.readARARender (destinations, channelCount, (int) (wanted.getStart() - sourceStart),
                                    wanted.getStart() - range.getStart(), (int) wanted.getLength());
}

// The caller keeps the returned lock for the whole block, as it holds off a
// LoudnessARATargetLoadScope. If the lock is not owned, a load is under way and the buffer is
// already silent.
std::shared_lock<std::shared_mutex> LoudnessARATarget::beginRenderBlock (juce::AudioBuffer<float>& buffer,
                                                                         const juce::AudioPlayHead::PositionInfo& positionInfo)
{
    // Noted before the lock is tried, so blocks that go silent during a load also count as
    // playback.
    if (positionInfo.getIsPlaying())
        lastPlaybackTime.store (juce::Time::getMillisecondCounter());
    std::shared_lock<std::shared_mutex> shared (loadLock, std::try_to_lock);
    if (! shared.owns_lock())
        buffer.clear();
    return shared;
}
