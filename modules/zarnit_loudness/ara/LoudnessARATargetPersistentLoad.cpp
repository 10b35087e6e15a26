/*
 * Rebuilds a target's audio, and its processing result where there was one, from a reader.
 * runTrackLoadJob fetches the processor's playback state, runs loadPersistentTarget on it and
 * marks the target ready only on success. At the started stage the file is first processed with
 * the current parameters; if the committed ones are stale, recommitAfterLoad replaces that render
 * with one made by a temporary engine and file. The steps share one progress callback, which ends
 * them on a cancel.
 */
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessParameterStateLoader.h"

// A target's audio loaded again in the background (a reopened document, a rebuilt track, clip
// or modification) and brought back to its stage; a committed target plays the frozen result of
// its committed parameters even when the current ones have changed since.

LoudnessARATarget::PersistentTargetLoadResult LoudnessARATarget::loadPersistentTarget (LoudnessAudioFilePlaybackState& state,
                                                                                       juce::AudioFormatReader& reader,
                                                                                       const juce::MemoryBlock&,
                                                                                       ARATargetStage loadStage)
{
    PersistentTargetLoadResult result;
    const bool stale = isCommittedStateStale();
    // Unusable readers are turned away before the target's file takes over their format. An engine
    // block size of 0 is raised to 1 for the check.
    if (PluginAudioFileData::checkReaderFormat (reader, std::max (engine.getBlocksize(), 1), -1).isNotEmpty()
        || reader.lengthInSamples < 1 || reader.sampleRate <= 0.0)
        return result;
    audioFile.adoptReaderFormat (state, reader);
    const auto progress = makeTaskProgress();

    bool ok = audioFile.openARASource (reader, progress);
    if (ok)
        ok = loadStage == ARA_TARGET_STAGE_STARTED ? audioFile.performARAProcessing (state, progress, false)
                                                   : audioFile.reanalyzeARA (state, progress);
    if (ok && loadStage == ARA_TARGET_STAGE_STARTED)
        ok = recommitAfterLoad (state, reader, stale, progress);
    result.ok = ok && ! taskCancel;
    return result;
}

bool LoudnessARATarget::recommitAfterLoad (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader, bool stale,
                                           const ProgressFunction& progress)
{
    // The processing just done used the current parameters, so when nothing is stale a commit of
    // them is enough.
    if (! stale)
    {
        commitCurrentParameters();
        return true;
    }
    juce::ValueTree committed;
    {
        const std::scoped_lock lock (targetMutex);
        // A ValueTree handle shares its data, so a deep copy is taken; the long render then needs
        // no targetMutex.
        committed = committedParameters.createCopy();
    }
    if (! renderCommittedResult (state, reader, committed, progress))
        return false;
    {
        // The committed render plays; a commit of the current parameters is pending.
        const std::scoped_lock lock (targetMutex);
        stage = ARA_TARGET_STAGE_STARTED;
        inputChanged = true;
    }
    notifyStateChanged();
    return true;
}

bool LoudnessARATarget::renderCommittedResult (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                                               const juce::ValueTree& committed, const ProgressFunction& progress)
{
    // Declared in this order, destroyed as the state, the file, then the engine on every path.
    Loudness temporaryEngine;
    PluginAudioParameterState::applyModeAndLatencyRanges (temporaryEngine);
    temporaryEngine.resetParams (true, true, 0, nullptr);
    temporaryEngine.adoptEngineStateFrom (&engine);
    temporaryEngine.setProcessor (engine.getProcessor());
    temporaryEngine.setARATarget (true);
    // The committed parameters are loaded last, so neither the reset nor the state adopted from
    // the target's engine can overwrite them.
    LoudnessParameterStateLoader::loadParameterState (withoutNonFiniteProperties (committed), &temporaryEngine);
    temporaryEngine.notifyParametersChanged();

    LoudnessAudioFile temporaryFile;
    temporaryFile.setEngine (&temporaryEngine, nullptr);
    temporaryFile.autoFade = false;
    LoudnessAudioFilePlaybackState temporaryState (state.getProcessor());

    temporaryFile.adoptReaderFormat (temporaryState, reader);
    if (! temporaryFile.openARASource (reader, progress) || ! temporaryFile.performARAProcessing (temporaryState, progress, false))
        return false;

    auto render = temporaryFile.takeRenderedBuffer();
    const int64_t length = audioFile.lengthInSamples;
    // The render may be longer than the file but not shorter: for a length of 1000, 1024 samples
    // pass and 999 fail. Until this check has passed, the target's file keeps the render it had.
    if (render.getNumSamples() < 1 || render.getNumSamples() < length || temporaryFile.lengthInSamples != length)
        return false;
    audioFile.adoptARARender (std::move (render), temporaryFile.parts);
    audioFile.copyCompensationFrom (temporaryFile);
    return true;
}

bool LoudnessARATarget::runTrackLoadJob (LoudnessAudioProcessor* processor, juce::AudioFormatReader& reader,
                                         ARATargetStage loadStage)
{
    if (processor == nullptr)
        return false;
    auto& state = getPlaybackState (processor, processor);
    const auto result = loadPersistentTarget (state, reader, {}, loadStage);
    if (! result.ok)
        return false;
    // The flags change only after success, so a failed or cancelled load leaves reloadNeeded as it
    // was.
    reloadNeeded = false;
    ready = true;
    prepareLoadedTargetPlaybackStates();
    return true;
}
