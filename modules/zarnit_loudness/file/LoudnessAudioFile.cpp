/*
 * Loads one audio file completely into memory, has the engine measure its loudness and leaves it
 * ready for playback, or returns everything to empty. loadFiles drops the previous file, saves the
 * engine settings and runs readAndAnalyzeFile as a progress job. That job opens and checks the
 * reader, stores its format, prepares the engine, reads the samples and ends in analyzeLoudness,
 * the step that marks the file ready. The analysis overwrites engine settings, so they must be
 * saved before it; unloadFiles puts them back.
 */
#include "zarnit_loudness/file/LoudnessAudioFile.h"

#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/file/LoudnessScopedSuspend.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <iostream>

namespace
{
    constexpr const char* productName = "Zarnit Corvalen";
    constexpr int captionLimit = 75;

}

LoudnessAudioFile::~LoudnessAudioFile()
{
    // There is no playback to reset here, but a file that is not empty still writes its saved
    // settings to the engine. The engine must therefore outlive this object, or setEngine must
    // have cleared the pointer.
    unloadFiles (nullptr);
}

void LoudnessAudioFile::setFileState (AudioFileState state)
{
    // The release store pairs with the acquire load in isPlayable: an audio thread that reads true
    // also sees the samples and format written before it. LOADING and EMPTY both store false.
    playable.store (state == AUDIO_FILE_STATE_READY || state == AUDIO_FILE_STATE_EXPORTING, std::memory_order_release);
    setState (state);
}

//==============================================================================
bool LoudnessAudioFile::loadFiles (LoudnessAudioFilePlaybackState& playback, const juce::StringArray& files,
                                   bool replaceSelection)
{
    // Must come before saveEngineSettings: it restores the user's settings, which would otherwise
    // be saved with the values the last analysis forced. It also runs before the chooser, so
    // cancelling the chooser leaves no file loaded.
    unloadFiles (&playback);
    if (engine == nullptr)
        return false;
    // The job switches the engine to the file's layout. This copy brings the earlier layout back
    // afterwards and serves as the playback's device layout.
    const auto savedChannelSet = engine->getChannelSet();

    PluginProgressWindow progress ("loading audio source ...", progressSink, lookAndFeelManager);
    saveEngineSettings();
    getFormatManager();

    juce::StringArray chosen = files;
    if (replaceSelection && files.isEmpty())
    {
        if (! progress.hasWindow())
        {
            // No chooser may be shown: unattended runs say what is missing instead.
            failLoad (progress, "Error: No audio file given");
            return false;
        }
        chosen = chooseFiles();
        if (chosen.isEmpty())
            return false;
    }
    // Stored before anything is read, so the selection stays known even when the load fails.
    if (replaceSelection)
        fileList = chosen;
    if (chosen.isEmpty())
        return false;

    const juce::String path = chosen[0];
    setCaption (juce::File (path).getFileName());

    bool result = false;
    {
        // Lives to the end of this block, so it covers the job as well as the playback source and
        // channel set that are put back after it.
        const LoudnessScopedSuspend suspend (playback.getProcessor());
        result = progress.run ([&] {
            try
            {
                return readAndAnalyzeFile (playback, progress, path, replaceSelection);
            }
            catch (const std::bad_alloc&)
            {
                // The buffers and the analysis follow the file's length.
                failLoad (progress, "Error: Not enough memory to load the file");
                // Comes after the message, because unloading gives back the partly filled buffers
                // and returns the state to empty, which makes preparePlaybackSource below do
                // nothing.
                unloadFiles (&playback);
                return false;
            }
        });
        preparePlaybackSource (playback, savedChannelSet);
        engine->setChannelSet (savedChannelSet);
    }

    // The file name was already shown before the job, so a failed or cancelled load has to return
    // to the product name.
    if (! result)
        setCaption (std::nullopt);
    return result;
}

juce::StringArray LoudnessAudioFile::chooseFiles()
{
    if (fileChooser != nullptr)
        return fileChooser();
    juce::String wildcard = getFormatManager().getWildcardForAllFormats();
    if (wildcard.trim().isEmpty())
        wildcard = "*";
    juce::FileChooser chooser ("Select an audio file", {}, wildcard);
    juce::StringArray paths;
    // Cancelling leaves the list empty, which loadFiles takes as a quiet false without an error
    // text.
    if (chooser.browseForFileToOpen())
        paths.add (chooser.getResult().getFullPathName());
    return paths;
}

void LoudnessAudioFile::reportStatus (PluginProgressWindow* progress, const juce::String& text)
{
    // A progress object with neither window nor sink would show the text to nobody, so that case
    // falls through to stderr.
    if (progress != nullptr && (progress->hasWindow() || progressSink != nullptr))
        progress->setStatusMessage (text);
    else if (progressSink != nullptr)
        progressSink->setStatus (text);
    else
        std::cerr << text << std::endl; // an unattended run: nobody else would see it
}

// Blocks the calling thread while a window is open, polling every 10 ms, and returns at once
// without one. Whatever a caller does after it waits for the user.
bool LoudnessAudioFile::showError (PluginProgressWindow& progress, const juce::String& text)
{
    reportStatus (&progress, text);
    // The message stays up until the user closes the window.
    while (progress.hasWindow() && progress.setProgress (1.0))
        juce::Thread::sleep (10);
    return false;
}

// Reports and sets the engine idle, but leaves the file state and buffers alone; callers that need
// them cleared call unloadFiles themselves.
void LoudnessAudioFile::failLoad (PluginProgressWindow& progress, const juce::String& status)
{
    showError (progress, status);
    if (engine != nullptr)
    {
        engine->setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_IDLE);
        engine->notifyStateChanged();
    }
}

void LoudnessAudioFile::saveEngineSettings()
{
    savedEngineSettings.histogramHold = engine->getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD);
    savedEngineSettings.showStats = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_STATS);
    savedEngineSettings.liveMonitoring = engine->getBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING);
    savedEngineSettings.rasterType = engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
}

//==============================================================================
bool LoudnessAudioFile::readAndAnalyzeFile (LoudnessAudioFilePlaybackState& playback, PluginProgressWindow& progress,
                                            const juce::String& path, bool refreshAllMeters)
{
    // Playback has to stop before the format and samples it reads are replaced. The position
    // returns to 0 because the old one may lie beyond the new file's end.
    stopPlayback (playback, false);
    playback.requestedPosition.store (0);
    {
        const std::scoped_lock lock (engine->historyLock);
        engine->history.getLoudnessHistograms().resetAll();
    }
    // From here unloadFiles takes effect on the failure paths; in the empty state it would return
    // early and not restore the settings.
    setFileState (AUDIO_FILE_STATE_LOADING);
    engine->notifyStateChanged();

    const juce::File file (path);
    auto opened = PluginAudioInputGate::open (file, getInputLimits());
    std::unique_ptr<juce::AudioFormatReader> reader = std::move (opened.reader);
    if (reader == nullptr)
    {
        using Problem = PluginAudioInputGate::Problem;
        numChannels = 0;
        sampleRate = 0.0;
        const auto& why = opened.error;
        // Other reasons are put in brackets with a lower-case first letter: "File is empty" would
        // become "Error: Failed to read file (file is empty)".
        failLoad (progress, opened.problem == Problem::unreadable || opened.problem == Problem::unsupported
                                ? juce::String ("Error: Failed to read file (unsupported file type?)")
                            : opened.problem == Problem::format
                                ? "Error: " + why
                                : "Error: Failed to read file (" + why.substring (0, 1).toLowerCase() + why.substring (1) + ")");
        unloadFiles (&playback);
        return false;
    }

    const int blockSize = engine->getBlocksize();
    // Checked before adoptReaderFormat, so a refused file's format never reaches the engine.
    if (const auto refused = checkReaderFormat (*reader, blockSize, file.getSize()); refused.isNotEmpty())
    {
        failLoad (progress, refused);
        unloadFiles (&playback);
        return false;
    }

    adoptReaderFormat (playback, *reader);
    progress.setStatusMessage ("reading audio samples ...");
    // Drops the render of the previous file, which playback would otherwise prefer to the new
    // samples.
    setSampleBuffer ({});

    bool result = false;
    bool cancelled = false;
    // Remembers whether the user stopped the read, since a cancel and a broken file both end in
    // false.
    const auto readProgress = [&progress, &cancelled] (double fraction) {
        cancelled = ! progress.setProgress (fraction);
        return ! cancelled;
    };
    const bool read = readSamples (*reader, blockSize, readProgress);
    // The order matters: samples are checked only after a full read, and the parts are taken only
    // once that check has passed.
    const auto finite = read ? PluginAudioInputGate::checkFinite (samples, lengthInSamples) : juce::Result::ok();
    if (! read || finite.failed() || ! parts.take (*reader))
    {
        // A cancel says nothing; a file that breaks off or holds no numbers says so.
        if (finite.failed())
            failLoad (progress, "Error: " + finite.getErrorMessage());
        else if (! read && ! cancelled)
            failLoad (progress, "Error: Failed to read file (" + PluginAudioInputGate::describeReadFailure (*reader) + ")");
        engine->setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_IDLE);
        engine->notifyStateChanged();
    }
    else
    {
        progress.setStatusMessage ("analyzing loudness ...");
        result = analyzeLoudness (playback, progress, refreshAllMeters);
    }

    engine->notifyStateChanged();
    engine->setParamContext (PLUGIN_PARAM_KIND_FLOAT, -1);
    {
        // This also runs after a failed or cancelled analysis, so the histograms are fitted and
        // only the output type is left active either way.
        const std::scoped_lock lock (engine->historyLock);
        auto& histograms = engine->history.getLoudnessHistograms();
        LoudnessDistribution distribution (engine);
        histograms.fitDistributions (distribution, engine->getDistributionSettings(), &engine->measurementRecords[0]);
        for (int type = 0; type < MEASUREMENT_TYPE_COUNT; ++type)
            histograms.setMeasurementActive (type, type == MEASUREMENT_TYPE_OUTPUT);
    }
    return result;
}

PluginAudioInputGate::Limits LoudnessAudioFile::getInputLimits()
{
    PluginAudioInputGate::Limits limits;
    limits.maxChannels = maxChannels;
    limits.minSampleRate = Loudness::minSampleRate;
    limits.maxSampleRate = Loudness::maxSampleRate;
    limits.checkFormat = [] (double rate, int channels) { return Loudness::checkFormat (rate, channels); };
    return limits;
}

void LoudnessAudioFile::adoptReaderFormat (LoudnessAudioFilePlaybackState& playback, juce::AudioFormatReader& reader)
{
    numChannels = (int32_t) reader.numChannels;
    sampleRate = reader.sampleRate;
    // The length must already be known to fit: 32 bits hold 2147483647 samples, about 12.4 hours
    // at 48 kHz.
    lengthInSamples = (int32_t) reader.lengthInSamples;
    channelLayout = reader.getChannelLayout();
    // Reads the four fields set above. The end position follows it because the latency is that of
    // the engine prepared for this format.
    prepareEngine (playback);
    playback.updateEndPosition (engine->getProcessingLatencySamples());
}

void LoudnessAudioFile::prepareEngine (LoudnessAudioFilePlaybackState& playback)
{
    // The file's format was just set: the playback attaches to it even before the file counts as
    // loaded, so that its end position is already the file's.
    attachPlaybackSource (playback, channelLayout);
    engine->setChannelSet (channelLayout);
    const int blockSize = engine->getBlocksize();
    engine->prepare (sampleRate, blockSize, numChannels, numChannels);
    engine->reconfigure (numChannels, numChannels, sampleRate, true);
}

bool LoudnessAudioFile::analyzeLoudness (LoudnessAudioFilePlaybackState& playback, PluginProgressWindow& progress,
                                         bool refreshAllMeters)
{
    return analyzeLoudness (playback, progress.progressCallback(), refreshAllMeters);
}

bool LoudnessAudioFile::analyzeLoudness (LoudnessAudioFilePlaybackState& playback, const std::function<bool (float)>& progress,
                                         bool refreshAllMeters)
{
    {
        // Code that needs both locks must take them in this order to avoid a deadlock. They are
        // released before the long analysis starts.
        const std::scoped_lock timeline (engine->timelineLock);
        const std::scoped_lock history (engine->historyLock);
        engine->timeline.clear();
        engine->history.prepare (true, true);
    }
    // Hold and raster type are forced for the analysis and stay so until unloadFiles restores the
    // saved values.
    engine->setHistogramHold (true);
    engine->setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 1);
    engine->setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZING);
    engine->notifyStateChanged();

    if (! engine->analyzeFile (samples, progress))
    {
        // Nothing is in place after a failed analysis: the contour controls stay editable.
        resetPlaybackState (playback);
        engine->setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_IDLE);
        return false;
    }

    engine->setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
    if (refreshAllMeters)
        engine->updateDistributionRanges (LoudnessHistograms::allTypes);
    engine->applyThresholdLink();
    engine->setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 1);
    // Comes last, because it lets the audio thread use the file; the analysis and the threshold
    // link must be in place by then.
    setFileState (AUDIO_FILE_STATE_READY);
    return true;
}

void LoudnessAudioFile::unloadFiles (LoudnessAudioFilePlaybackState* playback)
{
    // Also protects the engine: before a first load the saved settings are only defaults and would
    // overwrite the user's.
    if (getState() == AUDIO_FILE_STATE_EMPTY)
        return;
    if (playback != nullptr)
        resetPlaybackState (*playback);
    // Clears the playable flag before the samples are released below. The file list is kept, so
    // the selection survives an unload.
    setFileState (AUDIO_FILE_STATE_EMPTY);
    if (engine != nullptr)
    {
        engine->setShowStats (savedEngineSettings.showStats);
        engine->setLiveMonitoring (savedEngineSettings.liveMonitoring);
        engine->setHistogramHold (savedEngineSettings.histogramHold);
        engine->setInt (PLUGIN_PARAM_INT_RASTER_TYPE, savedEngineSettings.rasterType);
    }
    samples.setSize (0, 0);
    parts.clear();
    setSampleBuffer ({});
}

void LoudnessAudioFile::setSampleBuffer (juce::AudioBuffer<float> buffer)
{
    // The exclusive lock keeps readers from seeing a half-replaced render, and the parts' buffers
    // are reset under it so that they do not outlast the render they belong to.
    const std::scoped_lock lock (renderedBufferLock);
    renderedBuffer = std::move (buffer);
    parts.resetBuffers();
}

bool LoudnessAudioFile::hasRenderedBuffer()
{
    const std::shared_lock lock (renderedBufferLock);
    return renderedBuffer.getNumSamples() > 0;
}

void LoudnessAudioFile::preparePlaybackSource (LoudnessAudioFilePlaybackState& playback,
                                               std::optional<juce::AudioChannelSet> layout)
{
    if (getState() != AUDIO_FILE_STATE_EMPTY)
        attachPlaybackSource (playback, layout);
}

void LoudnessAudioFile::attachPlaybackSource (LoudnessAudioFilePlaybackState& playback,
                                              std::optional<juce::AudioChannelSet> layout)
{
    auto& owner = playback.getProcessor();
    // Passes the device's rate and block size beside the file's own format, as the two rates may
    // differ. The values are those of this moment, so a change of either needs another call.
    playback.prepareSource (*this, layout, owner.getSampleRate(), channelLayout, sampleRate, numChannels, lengthInSamples,
                            owner.getBlockSize());
}

//==============================================================================
juce::String LoudnessAudioFile::makeCaption (std::optional<juce::String> text)
{
    if (! text.has_value())
        return productName;
    // The limit includes the dots: 80 characters become 72 plus 3, while exactly 75 stay whole.
    if (text->length() > captionLimit)
        return text->substring (0, captionLimit - 3) + "...";
    return *text;
}

void LoudnessAudioFile::setCaption (std::optional<juce::String> text)
{
    // Without a processor, an open editor or a document window around it the text is dropped, not
    // kept for an editor opened later.
    if (processor == nullptr)
        return;
    auto* editor = processor->getActiveEditor();
    if (editor == nullptr)
        return;
    if (auto* window = editor->findParentComponentOfClass<juce::DocumentWindow>())
        window->setName (makeCaption (std::move (text)));
}
