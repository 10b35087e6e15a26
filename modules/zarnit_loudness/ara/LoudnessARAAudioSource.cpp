/*
 * Runs the life of a source: it joins the document, follows the host's notifications, loads the
 * audio on the task thread and passes changes on to the modifications, clips and tracks that
 * depend on it. A notification usually ends in clearCommittedRender followed by refreshPlayback,
 * which starts runLoadJob. The clearing has to come first, because refreshPlayback returns at once
 * while ready is set. The analysis record has its own mutex and can outlive the loaded audio,
 * which lets an archived analysis survive a reload.
 */
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"
#include "zarnit_common/ara/PluginARAPlaybackRegion.h"
#include "zarnit_common/ara/PluginARARegionSequence.h"
#include "zarnit_loudness/ara/ARAHostSourceReader.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

LoudnessARAAudioSource::LoudnessARAAudioSource (PluginARADocument* document, PluginARAAudioSourceHostRef hostRef)
    : PluginARAAudioSource (document, hostRef)
{
    if (auto* loudnessDocument = getLoudnessDocument())
    {
        // The source joins the document's objects before the targets are refreshed, so that the
        // refresh can find it; the destructor removes it before refreshing for the same reason.
        loudnessDocument->addObject (this);
        loudnessDocument->refreshARATargets();
    }
    // The source listens to itself: the host's notifications about it arrive through the listener
    // methods at the end of this class.
    addListener (this);
}

LoudnessARAAudioSource::~LoudnessARAAudioSource()
{
    endUpdates();
    stopLoadingThread (nullptr);
    if (auto* loudnessDocument = getLoudnessDocument())
    {
        loudnessDocument->removeObject (this);
        loudnessDocument->refreshARATargets();
    }
    removeListener (this);
    // The load job captures this object and uses its members, so the task must have ended before
    // they are destroyed.
    stopTaskThread();
}

LoudnessARADocument* LoudnessARAAudioSource::getLoudnessDocument() const noexcept
{
    return LoudnessARADocument::of (getDocument());
}

// ---- Host readers ---------------------------------------------------------------------------------

void LoudnessARAAudioSource::registerReader (ARAHostSourceReader* reader)
{
    // The state is applied under the list mutex, so an access change cannot slip in between.
    const std::scoped_lock lock (readerListMutex);
    readers.push_back (reader);
    reader->setAccessEnabled (sampleAccessEnabled);
}

void LoudnessARAAudioSource::unregisterReader (ARAHostSourceReader* reader)
{
    const std::scoped_lock lock (readerListMutex);
    // setSampleAccessEnabled walks the list under the same mutex, so once this returns no access
    // change can reach the reader and it may be destroyed.
    pluginARARemoveAll (readers, reader);
}

void LoudnessARAAudioSource::setSampleAccessEnabled (bool enabled)
{
    const std::scoped_lock lock (readerListMutex);
    // The flag and the listed readers change under one lock. A reader registering at the same
    // moment is either already in the list for the loop or picks up the new flag afterwards.
    sampleAccessEnabled = enabled;
    for (auto* reader : readers)
        reader->setAccessEnabled (enabled);
}

// ---- Persistent analysis record ---------------------------------------------------------------------

void LoudnessARAAudioSource::storeAnalysisRecord (juce::MemoryBlock bytes, bool pending)
{
    // Emptied first, so a call without bytes leaves no valid or pending flag behind from an
    // earlier record.
    analysisRecord = {};
    if (bytes.isEmpty())
        return;
    analysisRecord.bytes = std::move (bytes);
    analysisRecord.sampleRate = getSampleRate();
    analysisRecord.sampleCount = getSampleCount();
    analysisRecord.channelCount = getChannelCount();
    analysisRecord.analysisValid = true;
    analysisRecord.analysisPending = pending;
}

bool LoudnessARAAudioSource::hasAnalysisRecord() const
{
    const std::scoped_lock lock (resultMutex);
    return ! analysisRecord.bytes.isEmpty();
}

void LoudnessARAAudioSource::updateDisplayName()
{
    // Qualified because the class brings in the target's getName, which would otherwise be the one
    // called.
    const auto& hostName = PluginARAAudioSource::getName();
    setName ((hostName.isNotEmpty() ? hostName : juce::String ("Unknown")).toStdString());
}

void LoudnessARAAudioSource::clearCommittedRender (bool clearAnalysisRecord)
{
    // The job is stopped before the locks are taken, so this does not wait for the render mutex
    // until a whole load has finished.
    stopTaskThread();
    if (clearAnalysisRecord)
    {
        const std::scoped_lock lock (resultMutex);
        analysisRecord = {};
    }
    // Both mutexes are locked in one step that cannot deadlock. renderBlock holds the engine mutex
    // throughout, so it cannot see ready still set while the audio is being dropped.
    const std::scoped_lock lock (taskMutex, unloadMutex);
    ready = false;
    // The base version is named on purpose: this class's override calls clearCommittedRender and
    // would recurse.
    LoudnessARATarget::discardLoadedAudio();
}

// ---- Loading -------------------------------------------------------------------------------------------

void LoudnessARAAudioSource::refreshPlayback()
{
    auto* processor = getCurrentProcessor();
    if (processor == nullptr || ! isSampleAccessEnabled() || ready.load() || deferUpdateWhileLoading (PENDING_REFRESH_PLAYBACK))
        return;
    std::unique_lock<std::mutex> lock;
    tryLockRender (lock);
    // Asked again under the lock, because a job may have finished or access may have gone between
    // the first test and the locking.
    if (! lock.owns_lock() || editorTaskRunning.load() || ready.load() || ! isSampleAccessEnabled())
        return;
    startTaskThread (lock, processor, {}, [this, processor] { return runLoadJob (processor); });
}

bool LoudnessARAAudioSource::runLoadJob (LoudnessAudioProcessor* processor)
{
    const auto loadStage = getARATargetStage();
    // Read before loading and handed to recommitAfterLoad, so the load itself cannot change the
    // answer.
    const bool stale = isCommittedStateStale();
    const bool levelled = loadStage == ARA_TARGET_STAGE_STARTED || loadStage == ARA_TARGET_STAGE_REQUESTED;
    // Reading takes a third of the reported progress when an analysis follows.
    const double readShare = levelled ? 1.0 / 3.0 : 1.0;

    ARAHostSourceReader reader (*this);
    auto& state = getPlaybackState (processor, nullptr);
    audioFile.adoptReaderFormat (state, reader);

    auto& controller = getDocumentController();
    const auto report = [this, &controller] (double value) {
        controller.notifyAudioSourceAnalysisProgress (this, PLUGIN_ARA_ANALYSIS_UPDATED, (float) value);
    };
    controller.notifyAudioSourceAnalysisProgress (this, PLUGIN_ARA_ANALYSIS_STARTED, 0.0f);
    // Reading comes first, and each later step runs only if the one before it succeeded. A started
    // source is processed and then recommitted, a requested one is only analysed again, and at
    // other stages the audio alone is loaded.
    bool ok = audioFile.openARASource (reader, makeTaskProgress (report, readShare, false));
    if (ok && loadStage == ARA_TARGET_STAGE_STARTED)
        ok = audioFile.performARAProcessing (state, makeTaskProgress (report, readShare, true), true)
             && recommitAfterLoad (state, reader, stale, makeTaskProgress (report, readShare, true));
    else if (ok && loadStage == ARA_TARGET_STAGE_REQUESTED)
        ok = audioFile.reanalyzeARA (state, makeTaskProgress (report, readShare, true));
    // Sent after failure and cancellation too, so the host sees an end for each analysis it was
    // told had started.
    controller.notifyAudioSourceAnalysisProgress (this, PLUGIN_ARA_ANALYSIS_COMPLETED, 1.0f);

    // A cancelled job counts as failed even when its last step reported success.
    if (! ok || taskCancel.load())
    {
        ready = false;
        return false;
    }
    // An unstarted source keeps its audio for playback; its engine has nothing to level.
    if (! levelled)
        releaseEngine();
    reloadNeeded = false;
    ready = true;
    prepareLoadedTargetPlaybackStates();
    return true;
}

// ---- Target operations ------------------------------------------------------------------------------

void LoudnessARAAudioSource::restartPlaybackTask()
{
    // Only audio without a ready result is dropped. A ready source passes through unchanged, since
    // refreshPlayback then returns at once.
    if (audioFile.getState() != AUDIO_FILE_STATE_EMPTY && ! ready.load())
        clearCommittedRender (false);
    refreshPlayback();
}

bool LoudnessARAAudioSource::getSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const
{
    // An empty source returns false and leaves both outputs untouched. The range's end is
    // exclusive: 48000 samples give 0 to 48000.
    if (getSampleCount() < 1)
        return false;
    source = const_cast<LoudnessARAAudioSource*> (this);
    range = { 0, getSampleCount() };
    return true;
}

void LoudnessARAAudioSource::handleInputInvalidated()
{
    if (deferUpdateWhileLoading (PENDING_INPUT_INVALIDATED))
        return;
    // The analysis goes together with the audio, since it described the old input. Dependents are
    // invalidated before the source starts to load again.
    clearCommittedRender (true);
    invalidateDependentTargets();
    refreshPlayback();
}

std::vector<LoudnessARATarget*> LoudnessARAAudioSource::getModificationTargets() const
{
    std::vector<LoudnessARATarget*> targets;
    for (auto* modification : getAudioModifications())
        pluginARAAddOnce (targets, dynamic_cast<LoudnessARATarget*> (modification));
    return targets;
}

std::vector<LoudnessARATarget*> LoudnessARAAudioSource::getClipTargets() const
{
    std::vector<LoudnessARATarget*> targets;
    for (auto* modification : getAudioModifications())
        for (auto* clip : modification->getPlaybackRegions())
            pluginARAAddOnce (targets, dynamic_cast<LoudnessARATarget*> (clip));
    return targets;
}

std::vector<LoudnessARATarget*> LoudnessARAAudioSource::getTrackTargets() const
{
    std::vector<LoudnessARATarget*> targets;
    for (auto* modification : getAudioModifications())
        for (auto* clip : modification->getPlaybackRegions())
            pluginARAAddOnce (targets, dynamic_cast<LoudnessARATarget*> (clip->getRegionSequence()));
    return targets;
}

void LoudnessARAAudioSource::invalidateDependentTargets()
{
    // Goes downstream, from modifications to clips to tracks, so a target is told after those it
    // may take its audio from.
    for (auto* target : getModificationTargets())
        target->handleInputInvalidated();
    for (auto* target : getClipTargets())
        target->handleInputInvalidated();
    for (auto* target : getTrackTargets())
        target->handleInputInvalidated();
}

void LoudnessARAAudioSource::releaseTargetAudio()
{
    // Calls this class's override, so the analysis record is emptied too before the load starts
    // again.
    discardLoadedAudio();
    refreshPlayback();
}

void LoudnessARAAudioSource::notifyContentChanged()
{
    auto& controller = getDocumentController();
    if (controller.acceptsContentNotices())
        controller.notifyAudioSourceContentChanged (this, PLUGIN_ARA_CONTENT_EVERYTHING_UNCHANGED);
    for (auto* target : getModificationTargets())
        target->notifyContentChanged();
}

// ---- Host notifications -------------------------------------------------------------------------------

void LoudnessARAAudioSource::willUpdateAudioSourceProperties (PluginARAAudioSource*, const PluginARAAudioSourceProperties& properties)
{
    // The getters still return the old values here, so this is the last moment to compare. A mere
    // rename leaves all three equal and causes no reload.
    propertiesChanged = properties.sampleRate != getSampleRate() || properties.sampleCount != getSampleCount()
                        || properties.channelCount != getChannelCount();
}

void LoudnessARAAudioSource::didUpdateAudioSourceProperties (PluginARAAudioSource*)
{
    updateDisplayName();
    // The exchange resets the flag, so one format change invalidates the input once.
    if (std::exchange (propertiesChanged, false))
        handleInputInvalidated();
    if (auto* loudnessDocument = getLoudnessDocument())
        loudnessDocument->refreshARATargets();
}

void LoudnessARAAudioSource::didUpdateAudioSourceContent (PluginARAAudioSource*, uint32_t)
{
    bool firstAfterRestore = false;
    {
        // The lock must end with this block: handleInputInvalidated can empty the record, which
        // takes the same mutex again.
        const std::scoped_lock lock (resultMutex);
        firstAfterRestore = analysisRecord.analysisValid && analysisRecord.analysisPending && ! analysisRecord.bytes.isEmpty();
        // Cleared in either case, so the exception covers one update after a restore; the next one
        // invalidates as usual.
        analysisRecord.analysisPending = false;
    }
    if (! firstAfterRestore)
    {
        handleInputInvalidated();
        return;
    }
    // The archived analysis describes this content: keep it, load the audio again.
    clearCommittedRender (false);
    refreshPlayback();
}

void LoudnessARAAudioSource::willEnableAudioSourceSamplesAccess (PluginARAAudioSource*, bool enable)
{
    if (enable)
        return;
    // Every read of the host must end before the host withdraws access.
    stopTaskThread();
    for (auto* target : getModificationTargets())
        target->stopTaskThread();
    for (auto* target : getClipTargets())
    {
        // A clip without a running task reads nothing from the host, so it is left alone and keeps
        // its audio.
        if (! target->isEditorTaskThreadRunning())
            continue;
        target->stopTaskThread();
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
            clip->dropLoadedAudioIfNotReady();
    }
    for (auto* target : getTrackTargets())
        target->stopTaskThread();
    // Readers are switched off only after the jobs have ended, so no job loses access in the
    // middle of a read.
    setSampleAccessEnabled (false);
}

void LoudnessARAAudioSource::didEnableAudioSourceSamplesAccess (PluginARAAudioSource*, bool enable)
{
    if (! enable)
        return;
    // Must come before the refreshes: the readers their jobs create take this state when they
    // register.
    setSampleAccessEnabled (true);
    for (auto* target : getModificationTargets())
        if (! target->isReady())
            target->refreshPlayback();
    for (auto* target : getClipTargets())
        target->refreshPlayback();
    for (auto* target : getTrackTargets())
        if (! target->isReady())
            target->refreshPlayback();
    if (audioFile.getState() >= AUDIO_FILE_STATE_READY && ready.load())
        return;
    if (getCurrentProcessor() != nullptr)
    {
        // Lowered because restartPlaybackTask keeps ready audio and would otherwise load nothing.
        ready = false;
        restartPlaybackTask();
    }
}

void LoudnessARAAudioSource::willDestroyAudioSource (PluginARAAudioSource*)
{
    // Processors and editors forget the source before it goes, as they forget a clip.
    if (auto* loudnessDocument = getLoudnessDocument())
        loudnessDocument->notifyWillDestroyARATarget (this);
}
