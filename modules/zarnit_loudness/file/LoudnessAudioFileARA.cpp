/*
 * Turns a target's audio into a levelled copy in three steps: samples are read into `samples`, the
 * analysis fills the engine's histograms, and the render pulls blocks through the engine into a
 * buffer that replaces `renderedBuffer`. The load, audition and render entries run their share of
 * these steps inside runARATask, which puts the engine's channel set back afterwards. Offline
 * passes and real-time playback share renderARABlock, and the engine's exportRendering flag tells
 * it which of the two is calling. `renderedBufferLock` guards the finished render, the engine's
 * `historyLock` its histograms, and the playback state's `renderLock` the block rendering.
 */
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/file/LoudnessAudioFile.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

// The ARA build's pipeline of the offline file: a target's host audio read into memory,
// analysed, and rendered into a frozen result kept in memory. The engine's histogram checkpoint
// is taken after every analysis and restored after every render, so that renders leave the
// analysis histograms as they were.

namespace
{
    // The export-rendering flag for the length of a render, cleared on every way out.
    struct ExportRenderingScope
    {
        // While the flag is set, renderARABlock waits for the playback's lock where a real-time
        // block would give up, and pullARABlock bypasses the resampler.
        explicit ExportRenderingScope (Loudness& e) : engine (e) { engine.exportRendering.store (true); }
        ~ExportRenderingScope()
        {
            // The end-of-input flag is cleared along with the export flag, so a tail flag raised
            // during the render cannot reach the live blocks after it.
            engine.endOfInput.store (false);
            engine.exportRendering.store (false);
        }
        Loudness& engine;
    };

    // Squeezes a step's own 0..1 progress into a slice of the whole: with offset 0.5 and scale
    // 0.5, p = 0.4 is reported as 0.7. The callback's false, meaning cancel, passes through
    // unchanged, and a null callback counts as "go on".
    LoudnessAudioFile::ProgressFunction mapProgress (const LoudnessAudioFile::ProgressFunction& progress, double offset,
                                                     double scale)
    {
        return [progress, offset, scale] (double p) { return progress == nullptr || progress (offset + p * scale); };
    }

    // Adapts the callback to the engine's float signature; a null callback again never cancels.
    std::function<bool (float)> asEngineProgress (const LoudnessAudioFile::ProgressFunction& progress)
    {
        return [progress] (float p) { return progress == nullptr || progress ((double) p); };
    }

    // Two absent layouts count as equal, an absent and a present one as different. The has_value
    // comparison comes first, so neither optional is dereferenced while empty.
    bool sameChannelSet (const std::optional<juce::AudioChannelSet>& a, const std::optional<juce::AudioChannelSet>& b)
    {
        return a.has_value() == b.has_value() && (! a.has_value() || *a == *b);
    }
}

//==============================================================================
bool LoudnessAudioFile::runARATask (LoudnessAudioFilePlaybackState& playback, const juce::String& title,
                                    const std::function<bool (PluginProgressWindow&)>& job)
{
    // Taken before the job runs, because the render and the engine preparation inside it may
    // switch the engine to the file's own layout.
    const auto savedChannelSet = engine->getChannelSet();
    PluginProgressWindow progress (title, progressSink, lookAndFeelManager);
    const bool result = progress.run ([&] { return job (progress); });
    // Runs whether the job succeeded, failed or was cancelled, so the playback source and the
    // engine both return to the layout they had before.
    preparePlaybackSource (playback, savedChannelSet);
    engine->setChannelSet (savedChannelSet);
    return result;
}

// Loads the part of the range that lies inside the reader, then analyses it and, with `render`
// set, freezes it too. The old audio is unloaded before the range is checked, so a false result
// does not mean that the earlier audio is still there.
bool LoudnessAudioFile::loadARA (LoudnessAudioFilePlaybackState& playback, juce::AudioFormatReader* reader,
                                 juce::Range<int64_t> range, bool render)
{
    if (reader == nullptr || engine == nullptr)
        return false;
    unloadFiles (&playback);
    // The range is clipped to the reader: -100..5000 on a reader of 4800 samples becomes 0..4800,
    // a count of 4800. A range wholly outside ends with a count of zero or less and is refused
    // below.
    const int64_t start = std::max<int64_t> (range.getStart(), 0);
    const int64_t end = std::min<int64_t> (range.getEnd(), reader->lengthInSamples);
    const int64_t count = end - start;
    // The later steps lean on these limits: `count` is narrowed to 32 bits below, and readARARange
    // keeps its channel pointers in an array of `maxChannels` entries.
    if (count <= 0 || count > maxSamples || reader->numChannels < 1 || reader->numChannels > (unsigned int) maxChannels
        || reader->sampleRate <= 0.0)
        return false;
    saveEngineSettings();

    return runARATask (playback, "loading audio source ...", [&] (PluginProgressWindow& progress) {
        stopPlayback (playback, false);
        playback.requestedPosition.store (0);
        setFileState (AUDIO_FILE_STATE_LOADING);
        engine->notifyStateChanged();

        // The shape fields must be set before the read and the analysis, which take their sizes
        // from them and not from the reader.
        numChannels = (int32_t) reader->numChannels;
        sampleRate = reader->sampleRate;
        lengthInSamples = (int32_t) count;
        channelLayout = reader->getChannelLayout();
        prepareEngine (playback);
        playback.updateEndPosition (engine->getProcessingLatencySamples());

        // The last argument is true only when the clipped range covers the reader from its first
        // to its last sample.
        if (! readARARange (playback, progress, *reader, start, start == 0 && count == reader->lengthInSamples))
        {
            failARALoad();
            return false;
        }
        // Reading reports the first half of the progress bar, so the work after it maps to the
        // second half: p = 0.5 shows as 0.75.
        const auto second = [&progress] (double p) { return progress.setProgress (0.5 + p * 0.5); };
        if (render)
        {
            progress.setStatusMessage ("analyzing and rendering frozen audio ...");
            return performARAProcessing (playback, second, true);
        }
        progress.setStatusMessage ("analyzing audio ...");
        return reanalyzeARA (playback, second);
    });
}

// Fills `samples` block by block from `start` in the reader, and returns false on cancel, on a
// failed read or when the padded length is too large. Parts are taken only for a whole reader; for
// a partial range the list stays empty, and performARARender then produces no part shares.
bool LoudnessAudioFile::readARARange (LoudnessAudioFilePlaybackState&, PluginProgressWindow& progress,
                                      juce::AudioFormatReader& reader, int64_t start, bool wholeReader)
{
    const int blockSize = std::max (engine->getBlocksize(), 1);
    // Rounds up to whole engine blocks: 1000 samples at a block size of 512 give 1511 / 512 = 2
    // blocks, so 1024 samples. The sum is done in 64 bits so that a length near the 32-bit limit
    // cannot overflow before the check.
    const int64_t padded = ((int64_t) lengthInSamples + blockSize - 1) / blockSize * blockSize;
    if (padded > maxSamples)
        return false;
    // The buffer keeps its allocation while the shape stays.
    if (samples.getNumChannels() != numChannels || samples.getNumSamples() != (int) padded)
        samples.setSize (numChannels, (int) padded);
    // A kept allocation still holds the previous audio. Without this the padding behind the last
    // sample would carry old sound into the engine.
    samples.clear();

    progress.setStatusMessage ("reading audio samples ...");
    for (int position = 0; position < lengthInSamples; position += blockSize)
    {
        if (! progress.setProgress (lengthInSamples < 1 ? 0.0 : position * 0.5 / lengthInSamples))
            return false;
        const int n = std::min (lengthInSamples - position, blockSize);
        // Entries past `numChannels` stay null. The pointers already include `position`, while the
        // reader's own position also needs `start`.
        float* destinations[maxChannels] {};
        for (int channel = 0; channel < numChannels; ++channel)
            destinations[channel] = samples.getWritePointer (channel, position);
        if (! reader.read (destinations, numChannels, start + position, n))
            return false;
    }
    parts.clear();
    return ! wholeReader || parts.take (reader);
}

// Ends a failed load for observers: the optimisation state goes back to idle and listeners are
// told. Neither the file state nor the buffers are touched here.
void LoudnessAudioFile::failARALoad()
{
    engine->setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_IDLE);
    engine->notifyStateChanged();
}

// Analyses and freezes the audio already held in `samples`. Nothing is read, so the processing
// gets the whole progress bar.
bool LoudnessAudioFile::loadARA (LoudnessAudioFilePlaybackState& playback)
{
    if (! hasARASourceAudio())
        return false;
    return runARATask (playback, "loading audio source ...", [&] (PluginProgressWindow& progress) {
        progress.setStatusMessage ("analyzing and rendering frozen audio ...");
        return performARAProcessing (playback, [&progress] (double p) { return progress.setProgress (p); }, true);
    });
}

// Analyses the held audio without rendering it, for listening through the live engine.
bool LoudnessAudioFile::auditionARA (LoudnessAudioFilePlaybackState& playback)
{
    if (! hasARASourceAudio())
        return false;
    return runARATask (playback, "starting audio source ...", [&] (PluginProgressWindow& progress) {
        progress.setStatusMessage ("analyzing audio ...");
        return reanalyzeARA (playback, [&progress] (double p) { return progress.setProgress (p); });
    });
}

// Renders with the analysis as it stands: the histograms are not measured again, so an analysis
// has to come first for the result to reflect this audio.
bool LoudnessAudioFile::renderARA (LoudnessAudioFilePlaybackState& playback)
{
    if (! hasARASourceAudio())
        return false;
    return runARATask (playback, "freezing audio ...", [&] (PluginProgressWindow& progress) {
        progress.setStatusMessage ("rendering frozen audio ...");
        return performARARender (playback, [&progress] (double p) { return progress.setProgress (p); });
    });
}

// Reads samples and parts without analysing or rendering them. The null check stands first in the
// condition, so the block size of 0 chosen for a missing engine never reaches readSamples.
bool LoudnessAudioFile::openARASource (juce::AudioFormatReader& reader, const ProgressFunction& progress)
{
    setSampleBuffer ({});
    const int blockSize = engine != nullptr ? std::max (engine->getBlocksize(), 1) : 0;
    if (engine == nullptr || ! readSamples (reader, blockSize, progress) || ! parts.take (reader))
    {
        if (engine != nullptr)
            failARALoad();
        return false;
    }
    return true;
}

// `samples` may be longer than `lengthInSamples` because of the block padding, so the sizes are
// compared with >= and not for equality. The entry points check this first, and it turns false
// once the source samples have been released.
bool LoudnessAudioFile::hasARASourceAudio() const
{
    return engine != nullptr && numChannels >= 1 && lengthInSamples >= 1 && sampleRate > 0.0
           && samples.getNumChannels() >= numChannels && samples.getNumSamples() >= lengthInSamples;
}

//==============================================================================
bool LoudnessAudioFile::analyzeARA (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress, bool allTypes)
{
    stopPlayback (playback, false);
    playback.requestedPosition.store (0);

    // An engine with no prepared inputs is first configured for the file's channels and rate; the
    // check below still prepares it in full if the layout or the rate differs.
    if (engine->getPreparedInputCount() == 0)
        engine->reconfigure (numChannels, numChannels, sampleRate, false);
    // The rates are compared as floats, so a difference too small for a float, such as 44100.0001
    // against 44100, does not prepare the engine again.
    if (engine->getPreparedInputCount() != numChannels || ! sameChannelSet (engine->getChannelSet(), channelLayout)
        || (float) engine->getSampleRate() != (float) sampleRate)
        prepareEngine (playback);

    setFileState (AUDIO_FILE_STATE_LOADING);
    engine->notifyStateChanged();
    {
        // The lock covers the reset alone and is released before the long analysis starts.
        const std::scoped_lock lock (engine->historyLock);
        engine->history.getLoudnessHistograms().resetAll();
    }
    const bool analysed = analyzeLoudness (playback, asEngineProgress (progress), allTypes);
    {
        // This block runs after a cancelled analysis as well, so the measurement flags end up the
        // same either way: only the output measurement stays active. The analysis result is
        // returned after it.
        const std::scoped_lock lock (engine->historyLock);
        auto& histograms = engine->history.getLoudnessHistograms();
        LoudnessDistribution distribution (engine);
        histograms.fitDistributions (distribution, engine->getDistributionSettings(), &engine->measurementRecords[0]);
        for (int type = 0; type < MEASUREMENT_TYPE_COUNT; ++type)
            histograms.setMeasurementActive (type, type == MEASUREMENT_TYPE_OUTPUT);
    }
    return analysed;
}

// Analysis without a render. The checkpoint is taken only after the distributions are fitted, so a
// later restore brings back the finished analysis and not a half-filled one.
bool LoudnessAudioFile::reanalyzeARA (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress)
{
    if (! hasARASourceAudio() || ! analyzeARA (playback, progress, false))
        return false;
    engine->checkpointHistograms();
    setFileState (AUDIO_FILE_STATE_READY);
    engine->notifyStateChanged();
    return true;
}

// Analysis fills the first half of the progress and the render the second, so p = 0.5 in each
// shows as 0.25 and 0.75. A failed analysis skips the render, so storeARARender is not reached.
bool LoudnessAudioFile::performARAProcessing (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress,
                                              bool allTypes)
{
    if (! analyzeARA (playback, mapProgress (progress, 0.0, 0.5), allTypes))
    {
        engine->notifyStateChanged();
        return false;
    }
    const bool rendered = performARARender (playback, mapProgress (progress, 0.5, 0.5));
    engine->notifyStateChanged();
    return rendered;
}

//==============================================================================
bool LoudnessAudioFile::performARARender (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress)
{
    const int blockSize = engine != nullptr ? engine->getBlocksize() : 0;
    if (! hasARASourceAudio() || blockSize <= 0)
        return false;
    if (! sameChannelSet (engine->getChannelSet(), channelLayout))
        engine->setChannelSet (channelLayout);

    playback.useOwnContext = false;
    // The passes level the whole source themselves, whatever the state last played in real time
    // (a frozen state would replay the old render, or silence once it is gone; a renderer's parts
    // only its clips); the next real-time block chooses its play mode again.
    playback.playRendered = playback.playDry = playback.partsMode = false;
    playback.synced = false;
    // Created only after the early checks; from here on every return, cancelled passes included,
    // clears the flags through the destructor.
    const ExportRenderingScope rendering (*engine);

    // Has the padded length of `samples`, but the passes write only `lengthInSamples` of it. The
    // rest stays zero and renderedLengthLocked hides it from readers.
    juce::AudioBuffer<float> output (numChannels, samples.getNumSamples());
    output.clear();
    juce::AudioBuffer<float> block (numChannels, blockSize);

    // With compensation learning the first pass only measures and the second renders with the
    // learned gain; without it a single pass does the work.
    const int passes = engine->getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN) ? 2 : 1;
    const bool withParts = ! parts.parts.empty() && engine->isNormalOutput();
    // The part shares count as one more pass in the progress: two passes and parts give 2/3 for
    // the passes and 1/3 for the shares, one pass and parts give 1/2 each.
    const double split = withParts ? (double) passes / (passes + 1) : 1.0;

    // The final pass has index 1 with learning and 0 without. Index 0 makes renderARAPass take the
    // histogram checkpoint, so the single pass has to carry it too.
    const bool rendered = renderCompensated ([&] (bool measuring) {
        return renderARAPass (playback, progress, output, block, measuring ? 0 : passes - 1, passes, split);
    });
    if (! rendered)
        return false;

    std::vector<juce::AudioBuffer<float>> partsOutput;
    if (withParts && ! renderARAParts (playback, partsOutput, mapProgress (progress, split, 1.0 - split)))
        return false;
    // The last point at which a cancel leaves the previous render in place; the next step replaces
    // it.
    if (progress != nullptr && ! progress (1.0))
        return false;

    storeARARender (std::move (output), partsOutput);
    preparePlaybackSource (playback, channelLayout);
    if (playback.getState() != AUDIO_FADE_STATE_IDLE)
    {
        playback.setState (AUDIO_FADE_STATE_IDLE);
        engine->notifyStateChanged();
    }
    playback.requestedPosition.store (0);

    // Fresh meters for the live playback that follows. A full meter rebuild would also rebuild
    // the history's histogram sets, which no checkpoint can restore: the render would wipe the
    // analysis it must leave as it was.
    engine->channelFeedStart (engine->getContextHolder());
    // Returns to the checkpoint that pass 0 took before its first block, dropping what the passes
    // and the part shares added since. It comes after the feed restart so that nothing here alters
    // the histograms after it.
    engine->restoreHistogramCheckpoint();
    return true;
}

// Renders the file once from its start into `output`. Both passes overwrite the same buffer, so
// only the last one's audio remains.
bool LoudnessAudioFile::renderARAPass (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress,
                                       juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& block, int passIndex,
                                       int passes, double split)
{
    preparePlaybackSource (playback, channelLayout);
    // No real read position equals -1, so the first renderARABlock takes the start as a jump and
    // restarts the channel feed.
    playback.expectedPosition = -1;
    playback.positionMarkers[0] = playback.positionMarkers[1] = -1;
    if (autoFade && playback.getState() != AUDIO_FADE_STATE_IDLE)
        startFadeOut (playback);
    playback.requestedPosition.store (0);
    // renderARABlock throws this many output samples away before it keeps any, which lines up
    // output sample 0 with file sample 0.
    playback.latencyToSkip = std::max (0, engine->getProcessingLatencySamples());

    engine->setPlaybackState (3);
    engine->channelFeedStart (engine->getContextHolder());
    {
        const std::scoped_lock lock (engine->historyLock);
        engine->history.prepare (true, false);
    }
    engine->resetContextLearnState (engine->getContextHolder());
    // The second pass starts from the histograms the first one started from; otherwise the
    // measuring pass would influence the audible one.
    if (passIndex == 0)
        engine->checkpointHistograms();
    else
        engine->restoreHistogramCheckpoint();

    const int blockSize = block.getNumSamples();
    // Blocks are rendered at full size and only the last copy is cut: 1000 samples in blocks of
    // 512 copy 512 and then 488.
    for (int f = 0; f < lengthInSamples; f += blockSize)
    {
        // Halfway through the second of two passes with a split of 2/3 this reports (0.5 + 1) *
        // 2/3 / 2 = 0.5.
        if (progress != nullptr && ! progress (((double) f / lengthInSamples + passIndex) * split / passes))
            return false;
        block.clear();
        renderARABlock (playback, block);
        const int n = std::min (lengthInSamples - f, blockSize);
        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, f, block, c, 0, n);
    }
    return true;
}

// Runs the engine over the file once more with a signal of ones beside the file's audio, and cuts
// what comes out into one buffer per part. The part list must not be empty, which the caller has
// checked.
bool LoudnessAudioFile::renderARAParts (LoudnessAudioFilePlaybackState& playback,
                                        std::vector<juce::AudioBuffer<float>>& partsOutput, const ProgressFunction& progress)
{
    const int latency = std::max (0, engine->getProcessingLatencySamples());
    const int blockSize = std::max (engine->getBlocksize(), 1);
    partsOutput.clear();
    for (const auto& part : parts.parts)
    {
        // A part whose end lies before its start gets an empty buffer instead of a negative size.
        partsOutput.emplace_back (numChannels, (int) std::max<int64_t> (part.end - part.start, 0));
        partsOutput.back().clear();
    }

    // The playback's own context is used here, so the passes' main context is not disturbed by a
    // second run.
    auto& side = playback.ownContext;
    engine->setPlaybackState (3);
    engine->prepareSideContext (side, 0);
    engine->resetContextLearnState (side);
    engine->channelFeedStart (side);

    // One engine block at a time: stream sample m stands for file position m - latency.
    const int64_t total = std::min<int64_t> (parts.parts.back().end, lengthInSamples) + latency;
    juce::AudioBuffer<float> input (numChannels, blockSize);
    juce::AudioBuffer<float> processing (numChannels, blockSize);
    for (int64_t m = 0; m < total; m += blockSize)
    {
        if (progress != nullptr && ! progress ((double) m / (double) total))
            return false;
        input.clear();
        // With 1024 samples and blocks of 512, m = 512 gives 512 and m = 1024 gives 0. The copy is
        // then skipped and the input stays silent, with no read past the buffer.
        const int available = (int) std::clamp<int64_t> (samples.getNumSamples() - m, 0, blockSize);
        for (int c = 0; c < numChannels && available > 0; ++c)
            input.copyFrom (c, 0, samples, c, (int) m, available);
        // Refilled for every block, because process writes its result over the ones.
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (processing.getWritePointer (c), 1.0f, blockSize);
        // Past the file's end the blocks feed silence through the whole chain, as the render pass
        // does there, so the shares add up to the whole result up to its last sample.
        engine->process (side, false, numChannels, numChannels, processing, input, processing, m, false);

        // With a latency of 100 and blocks of 512, the first block covers file positions -100 to
        // 412. A part starting at 0 takes 412 samples from offset 100 of the block, and the next
        // block continues at 412. Overlapping parts each get their own copy.
        const int64_t first = m - latency, last = first + blockSize;
        for (size_t p = 0; p < parts.parts.size(); ++p)
        {
            const auto& part = parts.parts[p];
            const int64_t a = std::max (first, part.start), b = std::min (last, part.end);
            if (b <= a)
                continue;
            for (int c = 0; c < numChannels; ++c)
                partsOutput[p].copyFrom (c, (int) (a - part.start), processing, c, (int) (a - first), (int) (b - a));
        }
    }
    return true;
}

//==============================================================================
void LoudnessAudioFile::renderARABlock (LoudnessAudioFilePlaybackState& playback, juce::AudioBuffer<float>& block)
{
    const int count = block.getNumSamples();
    if (count <= 0 || engine == nullptr)
        return;
    // An offline render owns the state; the audio thread only tries it and plays silence meanwhile.
    std::unique_lock lock (playback.renderLock, std::defer_lock);
    if (engine->exportRendering.load())
        lock.lock();
    else if (! lock.try_lock())
    {
        block.clear();
        return;
    }

    // -1 stands for no request, while 0 is a real request for the start. The position goes to the
    // resampler when it is engaged, since playback then pulls through it.
    if (const int32_t requested = playback.takeRequestedPosition (playback.requestedPosition); requested != -1)
    {
        if (playback.resamplerEngaged)
            playback.resampler->setSourcePosition (requested);
        else
            playback.setNextReadPosition (requested);
    }

    // A changed layout or device rate prepares the source again (allocates: this happens after a
    // format change only, never in steady playback). An engine without a layout of its own keeps
    // the one its target chose for the processor, or a mono file would lose its second channel.
    const auto layout = engine->getChannelSet().has_value() ? engine->getChannelSet() : playback.playbackLayout;
    if (! sameChannelSet (layout, playback.playbackLayout) || playback.getProcessor().getSampleRate() != playback.playbackRate)
    {
        // The lock is released around the preparation, so state read from `playback` before this
        // point may have changed when it is taken again.
        lock.unlock();
        preparePlaybackSource (playback, layout);
        lock.lock();
    }
    playback.updateEndPosition (engine->getProcessingLatencySamples());

    // Any gap between the last block's end and this one's start counts as a jump: a seek, a loop
    // or the -1 set by renderARAPass. The shared output histogram is cleared only when the
    // engine's main context is playing, and a held own context runs on across the jump.
    if (playback.getNextReadPosition() != playback.expectedPosition)
    {
        if (! playback.useOwnContext)
        {
            const std::scoped_lock history (engine->historyLock);
            engine->history.getLoudnessHistograms().clear (engine->getLoudnessType(), MEASUREMENT_TYPE_OUTPUT);
        }
        if (! (playback.useOwnContext && playback.holdOwnContext))
            engine->channelFeedStart (playback.liveContext (*engine));
        playback.jumped = true;
    }

    // The engine's delay: its first output samples stand before the file's start.
    while (playback.latencyToSkip > 0)
    {
        const int n = std::min (playback.latencyToSkip, count);
        pullARABlock (playback, block, n);
        playback.latencyToSkip -= n;
    }
    block.clear();
    pullARABlock (playback, block, count);

    if (playback.getNextReadPosition() >= playback.getTotalLength() && playback.isActive())
    {
        // The rewind is only requested here; the next block carries it out and then sees it as a
        // jump.
        if (engine->getBool (PLUGIN_PARAM_BOOL_PLAYBACK_LOOP))
            playback.requestedPosition.store (0);
        else
        {
            // The host owns a plug-in's transport: the playback only ends its fade.
            playback.setState (AUDIO_FADE_STATE_IDLE);
            playback.requestedPosition.store (0);
        }
    }
    playback.applyFade (block, 0, count, playback.getFadeLength(), playback.getProcessor().isNonRealtime());
    // Recorded after the last pull, so the next block compares against the true end of this one.
    // The hold flag lasts for a single block.
    playback.expectedPosition = playback.getNextReadPosition();
    playback.holdOwnContext = false;
}

void LoudnessAudioFile::pullARABlock (LoudnessAudioFilePlaybackState& playback, juce::AudioBuffer<float>& block, int count)
{
    // Offline renders read the playback state directly, so the frozen audio keeps the file's own
    // rate whatever the device runs at.
    juce::PositionableAudioSource& source = (engine->exportRendering.load() || ! playback.resamplerEngaged)
                                                ? static_cast<juce::PositionableAudioSource&> (playback)
                                                : *playback.resampler;
    const bool direct = playback.channelMap.empty()
                        || (playback.channelMapIsIdentity && block.getNumChannels() == playback.fileChannelCount);
    for (int done = 0; done < count;)
    {
        // A mapped pull is limited by the mapping's capacity: 512 samples at a capacity of 200 go
        // as 200, 200 and 112. The minimum of 1 keeps the loop moving when the capacity is 0.
        const int n = direct ? count - done : std::min (count - done, std::max (playback.renderCapacity(), 1));
        if (direct)
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, done, n));
        else
            playback.renderMapped (source, block, done, n);
        done += n;
    }
}

//==============================================================================
bool LoudnessAudioFile::readARARender (float* const* destinations, int channelCount, int destStart, int64_t sourceStart,
                                       int count)
{
    const std::shared_lock lock (renderedBufferLock);
    // A request is served whole or refused: with 1000 rendered samples, a start of 600 and a count
    // of 500 return false and write nothing.
    if (sourceStart < 0 || count <= 0 || destStart < 0 || sourceStart + count > renderedLengthLocked())
        return false;
    // Destination channels beyond the render's own are left as they were, so the caller has to
    // clear or fill them.
    const int channels = std::min (renderedBuffer.getNumChannels(), channelCount);
    for (int c = 0; c < channels; ++c)
        if (destinations[c] != nullptr)
            juce::FloatVectorOperations::copy (destinations[c] + destStart, renderedBuffer.getReadPointer (c, (int) sourceStart),
                                               count);
    return true;
}

// The caller must hold `renderedBufferLock`. The cap cuts off the block padding: a buffer of 1024
// samples for a file of 1000 reports 1000.
int64_t LoudnessAudioFile::renderedLengthLocked() const
{
    return renderedBuffer.getNumSamples() > 0 ? std::min<int64_t> (renderedBuffer.getNumSamples(), lengthInSamples) : 0;
}

// Takes the lock itself, so code already holding it must call renderedLengthLocked instead.
int64_t LoudnessAudioFile::getRenderedLength()
{
    const std::shared_lock lock (renderedBufferLock);
    return renderedLengthLocked();
}

// Counts the whole allocation, padding included: 2 channels of 1024 floats are 8192 bytes.
int64_t LoudnessAudioFile::getRenderMemorySize()
{
    const std::shared_lock lock (renderedBufferLock);
    return (int64_t) renderedBuffer.getNumChannels() * renderedBuffer.getNumSamples() * (int64_t) sizeof (float);
}

void LoudnessAudioFile::storeARARender (juce::AudioBuffer<float> render, const std::vector<juce::AudioBuffer<float>>& partGains)
{
    // Playback reads the render and the shares under the same lock.
    const std::scoped_lock lock (renderedBufferLock);
    renderedBuffer = std::move (render);
    parts.storeRenderBuffers (partGains);
}

// Only this object's lock is taken, so the caller must make sure that nobody else is using
// `renderedParts` meanwhile.
void LoudnessAudioFile::adoptARARender (juce::AudioBuffer<float> render, LoudnessAudioFileParts& renderedParts)
{
    const std::scoped_lock lock (renderedBufferLock);
    renderedBuffer = std::move (render);
    parts.takeRenderBuffers (renderedParts);
}

juce::AudioBuffer<float> LoudnessAudioFile::takeRenderedBuffer()
{
    const std::scoped_lock lock (renderedBufferLock);
    auto taken = std::move (renderedBuffer);
    // Leaves a defined empty buffer behind the move, so later reads see a length of 0 and are
    // refused.
    renderedBuffer.setSize (0, 0);
    return taken;
}

bool LoudnessAudioFile::readARASourceSamples (juce::AudioBuffer<float>& buffer, int64_t start, int count)
{
    if (! hasARASourceAudio() || start < 0 || count <= 0 || buffer.getNumSamples() < count
        || start + count > lengthInSamples)
        return false;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // A mono file feeds the first two channels of the buffer, so it plays on both sides of a
        // stereo pair. Other channels the file lacks are cleared.
        const int from = c < numChannels ? c : (numChannels == 1 && c == 1 ? 0 : -1);
        if (from >= 0)
            buffer.copyFrom (c, 0, samples, from, (int) start, count);
        else
            buffer.clear (c, 0, count);
    }
    return true;
}

// Takes over another file's finished render together with its shape. The copy is made under the
// other file's lock and checked before anything here is unloaded, so a missing or short render
// leaves this file unchanged.
bool LoudnessAudioFile::copyARARenderFrom (LoudnessAudioFilePlaybackState& playback, LoudnessAudioFile& other)
{
    juce::AudioBuffer<float> copy;
    {
        const std::shared_lock lock (other.renderedBufferLock);
        if (other.lengthInSamples > 0 && other.renderedBuffer.getNumSamples() >= other.lengthInSamples)
            copy.makeCopyOf (other.renderedBuffer);
    }
    if (other.lengthInSamples <= 0 || copy.getNumSamples() == 0 || engine == nullptr)
        return false;
    unloadFiles (&playback);
    numChannels = other.numChannels;
    lengthInSamples = other.lengthInSamples;
    sampleRate = other.sampleRate;
    channelLayout = other.channelLayout;
    prepareEngine (playback);
    setSampleBuffer (std::move (copy));
    copyCompensationFrom (other);
    clearARARender();
    setFileState (AUDIO_FILE_STATE_READY);
    engine->notifyStateChanged();
    return true;
}

void LoudnessAudioFile::copyCompensationFrom (const LoudnessAudioFile& other)
{
    if (engine == nullptr || other.engine == nullptr || ! other.engine->getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN))
        return;
    engine->getLevelerFeature().exportCompensationMeasurements = other.engine->getLevelerFeature().exportCompensationMeasurements;
    // The gain the other render learned is the one its audio carries: a rebuild that measured
    // under other settings must not leave its own value beside that render.
    auto& learned = engine->getGlobalCorrectionLearnState();
    const auto& measured = other.engine->getGlobalCorrectionLearnState();
    // The values are atomics and are loaded one by one, so the pair is not copied as a single
    // step.
    learned.liveGainDeltaDb = measured.liveGainDeltaDb.load();
    learned.appliedGainDeltaDb = measured.appliedGainDeltaDb.load();
}

// Despite its name this keeps `renderedBuffer` and, once a render exists, frees the source
// samples, the parts' unprocessed audio and the timeline. Without a render it returns at once, so
// the only audio is not lost. Afterwards hasARASourceAudio is false, and a new analysis or render
// needs the source read again.
void LoudnessAudioFile::clearARARender()
{
    if (! hasRenderedBuffer())
        return;
    samples.setSize (0, 0);
    for (auto& part : parts.parts)
        for (auto& source : part.sources)
        {
            source.unprocessed.samples.setSize (0, 0);
            source.unprocessed.isClear = true;
        }
    if (engine != nullptr)
    {
        const std::scoped_lock lock (engine->timelineLock);
        engine->timeline.clear();
    }
}

// Only source audio counts as memory here: a render on its own, in the empty state, does not make
// this true.
bool LoudnessAudioFile::holdsARAAudio() const
{
    return getState() != AUDIO_FILE_STATE_EMPTY || getMemorySize() > 0;
}

void LoudnessAudioFile::closeARAAudio()
{
    // Samples read for plain playback are held without an analysis, in the empty state: they go too.
    if (! holdsARAAudio())
        return;
    if (getState() != AUDIO_FILE_STATE_EMPTY)
        setFileState (AUDIO_FILE_STATE_EMPTY);
    samples.setSize (0, 0);
    parts.clear();
    setSampleBuffer ({});
    if (engine != nullptr)
    {
        const std::scoped_lock lock (engine->timelineLock);
        engine->timeline.clear();
    }
}

// Adds up the source samples and the parts' unprocessed copies. The render is left to
// getRenderMemorySize, so the two sums do not overlap.
int64_t LoudnessAudioFile::getMemorySize() const
{
    const auto bytes = [] (const juce::AudioBuffer<float>& b) {
        return (int64_t) b.getNumChannels() * b.getNumSamples() * (int64_t) sizeof (float);
    };
    int64_t total = bytes (samples);
    for (const auto& part : parts.parts)
        for (const auto& source : part.sources)
            total += bytes (source.unprocessed.samples);
    return total;
}

#endif
