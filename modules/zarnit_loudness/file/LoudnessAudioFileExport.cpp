#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_common/platform/PluginOutputFile.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/leveler/LoudnessCompensationLearning.h"
#include "zarnit_loudness/file/LoudnessAudioFile.h"
#include "zarnit_loudness/file/LoudnessAudioFileExportDialog.h"
#include "zarnit_loudness/file/LoudnessScopedSuspend.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <limits>

// Optimisation and export of the loaded file: the levelled file is rendered through the
// processor's block function and written as a 32-bit float WAV of the input's rate, channels and
// length. The file is written to a temporary file beside the target and renamed over it only
// after a successful flush, so a failed or cancelled export leaves an existing target as it was;
// only a regular file is ever replaced.

namespace
{
    constexpr int streamBufferBytes = 16384;

    juce::String firstLine (const juce::String& text)
    {
        return text.upToFirstOccurrenceOf ("\n", false, false);
    }

}

// One export's state, local to the job.
struct LoudnessAudioFile::ExportJob
{
    LoudnessAudioFilePlaybackState& playback;
    PluginProgressWindow& progress;
    juce::File target;
    float passCount = 2.0f;
    float passIndex = 0.0f;
    int numChannels = 0;
    int blockSize = 0;
    int latency = 0;      // the engine's real delay: the written file starts this far into the render
    int renderLength = 0; // lengthInSamples + latency, rounded up to whole blocks
    juce::AudioBuffer<float> output {};

    bool report (double fraction) { return progress.setProgress ((passIndex + fraction) / passCount); }
};

//==============================================================================
bool LoudnessAudioFile::optimize (LoudnessAudioFilePlaybackState&)
{
    if (getState() < AUDIO_FILE_STATE_READY || engine == nullptr)
        return false;
    PluginProgressWindow progress ("optimizing audio file ...", progressSink, lookAndFeelManager);
    progress.setStatusMessage ("optimizing loudness ...");
    return progress.run ([this, &progress] { return engine->startOptimizing (true, true, progress.progressCallback()); });
}

bool LoudnessAudioFile::exportFile (LoudnessAudioFilePlaybackState& playback, std::optional<juce::String> path, bool choose)
{
    if (getState() < AUDIO_FILE_STATE_READY || engine == nullptr)
        return false;
    if (choose && ! path.has_value())
    {
        if (! mayShowDialogs())
        {
            // Unattended runs name their target; nothing may ask.
            reportStatus (nullptr, "Error: No export file given");
            return false;
        }
        if (fileList.isEmpty())
            return false;
        if (fileList.size() >= 2)
            return exportBatch (playback);
        const auto chosen = exportChooser != nullptr ? exportChooser() : chooseExportFile();
        if (chosen.isEmpty())
            return false;
        path = chosen;
    }
    if (! path.has_value() || path->isEmpty())
        return false;
    if (choose)
        exportedFiles.clear();
    else
        exportedFiles.removeString (*path);

    PluginProgressWindow progress ("saving audio file ...", progressSink, lookAndFeelManager);
    auto& processor = playback.getProcessor();
    // No host or device block processes while the job drives the block function.
    const LoudnessScopedSuspend suspend (processor);
    const auto savedChannelSet = engine->getChannelSet();
    struct Restore
    {
        LoudnessAudioFile& file;
        LoudnessAudioFilePlaybackState& playback;
        std::optional<juce::AudioChannelSet> channelSet;
        ~Restore()
        {
            file.preparePlaybackSource (playback, channelSet);
            file.engine->setChannelSet (channelSet);
        }
    } restore { *this, playback, savedChannelSet };

    ExportJob job { playback, progress, juce::File (*path) };
    const bool result = progress.run ([this, &job] { return runExportJob (job); });
    if (result)
        exportedFiles.addIfNotAlreadyThere (*path);
    return result;
}

juce::String LoudnessAudioFile::chooseExportFile()
{
    juce::FileChooser chooser ("Select an audio file", {}, "*.wav");
    if (! chooser.browseForFileToSave (true))
        return {};
    return chooser.getResult().getFullPathName();
}

bool LoudnessAudioFile::mayShowDialogs() const
{
    return progressSink == nullptr && ! isCaptureMode() && ! isTestMode();
}

//==============================================================================
bool LoudnessAudioFile::exportBatch (LoudnessAudioFilePlaybackState& playback)
{
    const bool accepted = batchDialog != nullptr ? batchDialog() : LoudnessAudioFileExportDialog::show (*engine, processor);
    if (! accepted)
        return false;

    const auto settings = LoudnessGlobalSettings::getInstance().get();
    const auto folder = settings.exportDirectory.isNotEmpty() ? juce::File (settings.exportDirectory)
                                                              : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto pattern = settings.exportPattern;
    const auto selection = fileList;
    for (int i = 0; i < selection.size(); ++i)
    {
        const auto name = pattern.replace ("%filename%", juce::File (selection[i]).getFileNameWithoutExtension()) + ".wav";
        const auto target = folder.getChildFile (name);
        bool ok = target.getParentDirectory().createDirectory().wasOk();
        if (ok && i > 0)
            ok = loadFiles (playback, { selection[i] }, false) && optimize (playback);
        ok = ok && exportFile (playback, target.getFullPathName(), false);
        if (! ok)
        {
            unloadFiles (&playback);
            return false;
        }
    }
    // The last file stays loaded: it leads the selection, so a following batch exports the
    // loaded audio under its own name without reloading it.
    fileList.move (selection.size() - 1, 0);
    return true;
}

//==============================================================================
bool LoudnessAudioFile::runExportJob (ExportJob& job)
{
    engine->exportRendering.store (true);
    auto& processor = job.playback.getProcessor();
    if (job.playback.isActive())
    {
        processor.setNonRealtime (false);
        engine->notifyStateChanged();
    }
    job.playback.requestedPosition.store (0);
    job.playback.setState (AUDIO_FADE_STATE_IDLE);

    const int loudnessType = engine->getLoudnessType();
    {
        const std::scoped_lock lock (engine->timelineLock);
        const int channels = engine->getMeterChannelCount (loudnessType);
        for (int block = 0; block < engine->timeline.getBlockCount(); ++block)
            for (int channel = 0; channel < channels; ++channel)
                engine->timeline.getEntry (block, loudnessType, channel)[MEASUREMENT_TYPE_OUTPUT] =
                    -std::numeric_limits<float>::infinity();
    }
    {
        const std::scoped_lock lock (engine->historyLock);
        auto& histograms = engine->history.getLoudnessHistograms();
        histograms.setMeasurementActive (MEASUREMENT_TYPE_OUTPUT, true);
        histograms.clear (loudnessType, MEASUREMENT_TYPE_OUTPUT);
    }
    setFileState (AUDIO_FILE_STATE_EXPORTING);
    engine->notifyStateChanged();

    bool result = false;
    try
    {
        result = renderAndWrite (job);
    }
    catch (const std::bad_alloc&)
    {
        // The render's buffers follow the input's length; the target stays as it was.
        result = showExportError (job.progress, "Failed to export file\n\nNot enough memory.");
    }

    setFileState (AUDIO_FILE_STATE_READY);
    stopPlayback (job.playback, false);
    job.playback.requestedPosition.store (0);
    engine->notifyStateChanged();
    engine->setParamContext (PLUGIN_PARAM_KIND_FLOAT, -1);
    {
        const std::scoped_lock lock (engine->historyLock);
        const double now = engine->timeMs() * engine->historySampleRate() / 1000.0;
        engine->history.flushQueue (now, false);
        engine->history.flushGuardQueue (now, false);
        engine->history.getLoudnessHistograms().setMeasurementActive (MEASUREMENT_TYPE_OUTPUT, false);
    }
    engine->exportRendering.store (false);
    return result;
}

bool LoudnessAudioFile::renderAndWrite (ExportJob& job)
{
    PluginOutputFile staged;
    if (auto opened = staged.open (job.target); opened.failed())
        return showExportError (job.progress, "Failed to open file for writing\n\n" + firstLine (opened.getErrorMessage()));
    auto stream = std::make_unique<juce::FileOutputStream> (staged.getTemporaryFile(), streamBufferBytes);
    if (! stream->openedOk())
        return showExportError (job.progress, "Failed to open file for writing\n\n" + firstLine (stream->getStatus().getErrorMessage()));
    stream->setPosition (0);
    stream->truncate();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (channelLayout.has_value())
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, *channelLayout, 32, {}, 0));
    if (writer == nullptr)
        writer.reset (wav.createWriterFor (stream.get(), sampleRate,
                                           (unsigned int) (channelLayout.has_value() ? channelLayout->size() : numChannels),
                                           32, {}, 0));
    if (writer == nullptr)
    {
        const auto message = firstLine (stream->getStatus().getErrorMessage());
        return showExportError (job.progress, "Failed to export file\n\n"
                                                  + (message.isNotEmpty() ? message : "Failed to create writer (unsupported format/layout)."));
    }
    stream.release(); // the writer owns it now

    job.numChannels = (int) writer->getNumChannels();
    job.blockSize = std::max (engine->getBlocksize(), 1);
    preparePlaybackSource (job.playback, channelLayout);
    engine->setChannelSet (channelLayout);
    // Unprocessed audio must never stand under the target's name: a format the engine refuses
    // ends the export here.
    if (! engine->prepare (writer->getSampleRate(), job.blockSize, job.numChannels, job.numChannels))
        return showExportError (job.progress, "Failed to export file\n\n"
                                                  + Loudness::checkFormat (writer->getSampleRate(), job.numChannels).getErrorMessage());
    engine->reconfigure (job.numChannels, job.numChannels, writer->getSampleRate(), false);

    // The render runs on by the engine's delay so that the written file holds the whole levelled
    // input, aligned with it.
    job.latency = std::max (engine->getProcessingLatencySamples(), 0);
    const int64_t wanted = (int64_t) lengthInSamples + job.latency;
    const int64_t rounded = (wanted + job.blockSize - 1) / job.blockSize * job.blockSize;
    if (rounded > std::numeric_limits<int32_t>::max())
        return showExportError (job.progress, "Failed to export file\n\nThe file is too long.");
    job.renderLength = (int) rounded;
    job.passCount = engine->getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN) ? 3.0f : 2.0f;
    job.passIndex = 0.0f;
    try
    {
        job.output.setSize (job.numChannels, job.renderLength);
    }
    catch (const std::bad_alloc&)
    {
        return showExportError (job.progress, "Failed to export file\n\nNot enough memory.");
    }
    job.output.clear();

    if (! renderCompensated ([this, &job] (bool measuring) { return renderExportPass (job, measuring); }))
        return false;

    job.progress.setStatusMessage ("saving audio samples ...");
    for (int position = 0; position < lengthInSamples; position += job.blockSize)
    {
        if (! job.report ((double) position / (double) std::max (lengthInSamples, 1)))
            return false;
        const int count = std::min (job.blockSize, lengthInSamples - position);
        if (! writer->writeFromAudioSampleBuffer (job.output, job.latency + position, count))
            return failExportWrite (job, writer);
    }
    if (! writer->flush())
        return failExportWrite (job, writer);
    writer.reset();
    if (auto committed = staged.commit(); committed.failed())
        return showExportError (job.progress, "Failed to write file\n\n" + firstLine (committed.getErrorMessage()));
    return true;
}

bool LoudnessAudioFile::renderCompensated (const std::function<bool (bool)>& render)
{
    if (! engine->getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN))
        return render (false);

    auto& leveler = engine->getLevelerFeature();
    leveler.exportCompensationMeasurements.fill (0.0f);
    if (engine->isARATarget())
    {
        // Each Commit of an ARA target measures afresh: what an earlier Commit learned must not
        // change what this one renders.
        Corvalen::startCompensationLearn (leveler.getGlobalCorrectionLearnState(),
                                          engine->getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE));
        auto& processState = leveler.getProcessState();
        processState.targetConfig.globalCorrectionGainDeltaDb = 0.0f;
        processState.globalCorrectionConfig.gainDeltaDb = 0.0f;
    }
    leveler.exportMeasuring = true;
    bool measured = false;
    try
    {
        measured = render (true);
    }
    catch (...)
    {
        leveler.exportMeasuring = false;
        throw;
    }
    leveler.exportMeasuring = false;
    if (! measured)
        return false;

    float loudness = 0.0f;
    if (auto* meter = engine->getOutputMeter())
        loudness = leveler.getMeterLoudness (*meter, (int) meter->channels.size());
    leveler.exportCompensationMeasurements.fill (std::isfinite (loudness) ? loudness : 0.0f);
    return render (false);
}

bool LoudnessAudioFile::renderExportPass (ExportJob& job, bool measuring)
{
    engine->channelFeedStart (engine->getContextHolder());
    {
        const std::scoped_lock lock (engine->historyLock);
        engine->history.prepare (true, false);
    }
    stopPlayback (job.playback, false);
    job.playback.requestedPosition.store (0);
    job.progress.setStatusMessage (measuring ? "measuring export compensation ..." : "applying loudness optimization ...");

    auto& processor = job.playback.getProcessor();
    const int channels = std::max ({ processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), job.numChannels });
    juce::AudioBuffer<float> block (channels, job.blockSize);
    juce::MidiBuffer midi;

    // The blocks past the file's end feed silence and run the whole chain: the engine's delay
    // still holds the file's last samples, and they are levelled and limited like every other
    // sample (the tail flag, which would pass them with the output gain alone, stays clear).
    engine->endOfInput.store (false);
    const int fileChannels = std::min (job.numChannels, samples.getNumChannels());
    for (int start = 0; start < job.renderLength; start += job.blockSize)
    {
        if (! job.report ((double) start / (double) job.renderLength))
            return false;
        block.clear();
        // The file's audio of this block (zeros past its end) goes in; the levelled block comes out.
        const int available = std::clamp (lengthInSamples - start, 0, job.blockSize);
        for (int c = 0; c < fileChannels && available > 0; ++c)
            block.copyFrom (c, 0, samples, c, start, available);
        processor.processBlockImpl (block, midi, start, false, true);
        for (int c = 0; c < job.numChannels; ++c)
            job.output.copyFrom (c, start, block, c, 0, job.blockSize);
    }
    job.passIndex += 1.0f;
    return true;
}

bool LoudnessAudioFile::showExportError (PluginProgressWindow& progress, const juce::String& text)
{
    return showError (progress, "Error: " + text);
}

bool LoudnessAudioFile::failExportWrite (ExportJob& job, std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    writer.reset(); // closes the stream; the temporary file goes with the job
    return showExportError (job.progress, "Failed to write file\n\n" + job.target.getFullPathName());
}
