/*
 * Renders one host source through plain file playback and through an ARA audio source target, and
 * compares the two outputs and the ranges measured on the way. Both renders run at the source's
 * own rate and at a second one, and each returns its samples, latency and ranges in the same
 * result type. The closing loop shifts the plain render by its latency and holds the differences
 * within tolerances. The ARA render also checks previews, a timeline jump and two processors at
 * once, and it unloads the shared target at the end so that the next rate starts afresh.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/LoudnessARATest/ARATestCaseSupport.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/metering/LoudnessRangeRecord.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

namespace
{
// What one render leaves behind for the comparison. The latency is kept as the engine reports it,
// before any conversion to the playback rate.
struct ParityRenderResult
{
    juce::AudioBuffer<float> render;
    // Indexed by loudness type. Entries whose type does not occur in loudnessTypeOrder stay 0 in
    // both results and so add no difference.
    std::array<float, 12> sourceCacheLow {};
    std::array<float, 12> sourceCacheHigh {};
    int latency = 0;
};

// The visual range the analysis left in the engine, per loudness type over all channels.
void readSourceCacheRanges (const Loudness& engine, ParityRenderResult& result)
{
    for (const int type : Loudness::loudnessTypeOrder)
    {
        result.sourceCacheLow[(size_t) type] = getTypeRangeMin (engine.measuredRanges, type, -1);
        result.sourceCacheHigh[(size_t) type] = getTypeRangeMax (engine.measuredRanges, type, -1);
    }
}

// The greatest magnitude over the channels in [start, start + count); a cleared buffer has none.
float getParityPeak (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    return buffer.hasBeenCleared() || count <= 0 ? 0.0f : buffer.getMagnitude (start, count);
}

// Upper limits for the absolute difference between two samples, as linear values rather than
// decibels.
struct ParityTolerance
{
    float peak, mean, rms;
};
} // namespace

void LoudnessARATest::runARAAudioSourceParityTest (LoudnessTimingMode timingMode)
{
    // Both timing modes play the same host source through one target: never two runs at once.
    const auto caseLock = lockARACase (__func__);

    constexpr int previewPosition = 2085;
    constexpr int timelineRestartSampleCount = 4096;
    // A linear 0.001 is -60 dB relative to full scale. A render has to rise above it to count as
    // sounding.
    constexpr float minRenderedPeak = 0.001f;

    // Deep mode needs more than its look-ahead of material after the latency: the loop three times.
    const auto source = openARASceneSource (timingMode == TIMING_MODE_DEEP);
    expectARAStereoSource (source, 12);

    ARATestAudioSourceHost audioSourceHost;
    LoudnessARATestDocument document ("ARA Audio Source Parity Document");
    openARASceneDocument (audioSourceHost, source.file, document);
    const auto properties = audioSourceHost.getProperties ("ARA Audio Source Parity Source", "zarnit-ara-audio-source-parity-source");
    // The duration is in seconds: 480000 samples at 48000 Hz make a clip of 10 s, so the clip
    // covers the whole source.
    createARASourceClip (document, audioSourceHost, properties, (double) source.sampleCount / source.sampleRate);
    LOUDNESS_ARA_TEST_EXPECT (document.audioSourceRef != nullptr, "document.audioSourceRef != nullptr");
    const auto scene = findARASceneTargets (document);
    auto* audioSourceTarget = scene.audioSource;
    auto* playbackRegionTarget = scene.playbackRegion;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget != nullptr, "playbackRegionTarget != nullptr");
    // An ARA plug-in may read a source's samples only while the host has enabled access, so this
    // has to precede the loads below.
    document.enableAudioSourceSamplesAccess (true);
    auto* targetLoudness = &audioSourceTarget->getLoudness();

    // Produces the reference: a processor of its own loads the file and plays it from sample 0,
    // with no ARA target involved. Nothing carries over to the next rate, because the processor
    // lives and dies inside the call.
    const auto renderNonARA = [&] (double playbackSampleRate)
    {
        LoudnessAudioProcessor processor ("ZarnitTest");
        processor.setRateAndBufferSizeDetails (playbackSampleRate, hostBlockSize);
        auto& loudness = processor.getLoudness();
        configureARAParityEngine (loudness, timingMode, playbackSampleRate);
        prepareARATestEngine (loudness, source.layout, playbackSampleRate, hostBlockSize);
        auto* audioFile = &processor.getAudioFileObject();
        audioFile->autoFade = false;
        runOnMessageThreadAndWait ([&] { processor.loadAudioFiles ({ source.file.getFullPathName() }); });
        LOUDNESS_ARA_TEST_EXPECT (audioFile->isFileLoaded(), "audioFile->isFileLoaded()");
        LOUDNESS_ARA_TEST_EXPECT (audioFile->lengthInSamples == source.sampleCount, "audioFile->lengthInSamples == sourceSampleCount");
        auto& playbackState = processor.getPlaybackState();
        runOnMessageThreadAndWait ([&] { audioFile->startPlayback (playbackState, 0); });

        ParityRenderResult result;
        // The file length is converted to the playback rate and rounded up to whole blocks. For
        // 480000 samples at 48000 Hz played at 44100 Hz that is 441000, and with blocks of 1024 it
        // becomes 431 blocks or 441344 samples.
        const int renderSampleCount = roundUpToHostBlocks (
            (int64_t) std::ceil (audioFile->lengthInSamples * playbackSampleRate / source.sampleRate));
        result.render = renderInBlocks (source.channelCount, renderSampleCount, hostBlockSize,
                                        [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo&)
                                        { audioFile->renderARABlock (playbackState, block); });
        // Latency and ranges are taken while the file is still attached, before closeAttachedAudio
        // below.
        result.latency = loudness.getProcessingLatencySamples();
        readSourceCacheRanges (loudness, result);
        runOnMessageThreadAndWait ([&] { processor.closeAttachedAudio(); });
        return result;
    };

    // Renders through the shared target. Unlike the reference, the engine here outlives the call,
    // so the set-up first clears what an earlier rate left, and the tail takes everything down
    // again.
    const auto renderARA = [&] (double playbackSampleRate)
    {
        LoudnessAudioProcessor processor ("ZarnitTest");
        processor.setRateAndBufferSizeDetails (playbackSampleRate, hostBlockSize);
        auto& playbackState = audioSourceTarget->getPlaybackState (&processor, nullptr);
        // The reset has to come before the ranges and the parity settings, or it would wipe them
        // out again.
        targetLoudness->resetParameters (true, true, 1);
        copyARAParameterRanges (targetLoudness, &processor.getLoudness());
        configureARAParityEngine (*targetLoudness, timingMode, playbackSampleRate);
        prepareARATestEngine (*targetLoudness, source.layout, playbackSampleRate, hostBlockSize);

        const bool resampled = std::abs (playbackSampleRate - source.sampleRate) > 1.0;
        // Slow host reads keep the resampled load in flight for the first preview.
        audioSourceHost.readDelayMs.store (resampled ? 10 : 0);
        // Zeroed before the owner is added, so that the count checked further down covers the
        // readers of this pass alone.
        audioSourceHost.readerCreateCount.store (0);
        audioSourceTarget->addPlaybackOwner (&processor, playbackSampleRate, nullptr);

        // The dry source at the preview play-head, interpolated linearly to the playback rate.
        const int64_t regionStart = playbackRegionTarget->getStartInPlaybackSamples (playbackSampleRate);
        const int64_t regionEnd = std::max (regionStart, playbackRegionTarget->getEndInPlaybackSamples (playbackSampleRate));
        // Source samples per playback sample, taken from the region's length on the timeline. A
        // source of 480000 samples over a region of 441000 gives about 1.0884; at equal rates it
        // is 1.
        const double ratio = (double) source.sampleCount / (double) (regionEnd - regionStart);
        const auto sourceReadOffset = (int64_t) std::floor (ratio * previewPosition);
        // Reaches from the first needed sample to the right neighbour of the last. With a ratio of
        // 1.0884 the preview starts at 2269.39, so the offset is 2269; the last position is
        // 3382.86, and 3382 - 2269 + 2 gives 1115 samples. The 1023 is the last index of a block
        // of 1024, so a larger hostBlockSize would make the loop below read past the end.
        const int sourceReadLength = (int) ((int64_t) std::floor (ratio * 1023 + ratio * previewPosition) - sourceReadOffset + 2);
        juce::AudioBuffer<float> sourceBlock (source.channelCount, sourceReadLength);
        LOUDNESS_ARA_TEST_EXPECT (source.reader->read (&sourceBlock, 0, sourceReadLength, sourceReadOffset, true, true),
                                  "sourceReader->read(&sourceBlock, 0, sourceReadLength, sourceReadOffset, true, true)");
        juce::AudioBuffer<float> referenceBlock (source.channelCount, hostBlockSize);
        for (int channel = 0; channel < source.channelCount; ++channel)
            for (int j = 0; j < hostBlockSize; ++j)
            {
                // The position inside sourceBlock. In the example above j = 0 gives t = 0.39, so u
                // is 0 and the result takes 0.61 of s0 and 0.39 of s1. At equal rates t is whole
                // and s0 passes through unchanged.
                const double t = j * ratio + ratio * previewPosition - (double) sourceReadOffset;
                const int u = (int) std::floor (t);
                const float s0 = sourceBlock.getSample (channel, u);
                const float s1 = sourceBlock.getSample (channel, u + 1);
                referenceBlock.setSample (channel, j, s0 + (s1 - s0) * (float) (t - u));
            }

        juce::AudioPlayHead::PositionInfo previewPlayHead;
        previewPlayHead.setIsPlaying (true);
        previewPlayHead.setTimeInSamples (previewPosition);
        juce::AudioBuffer<float> previewBlock (source.channelCount, hostBlockSize);
        // While the target cannot level, a realtime render is silent and an offline one the dry
        // source.
        const auto checkRealtimePreview = [&] (const std::string& label)
        {
            previewBlock.clear();
            renderARAAudioSourceBlock (audioSourceTarget, &processor, previewBlock, previewPlayHead);
            const float realtimePreviewPeak = getParityPeak (previewBlock, 0, hostBlockSize);
            LOUDNESS_ARA_TEST_EXPECT (realtimePreviewPeak == 0.0f,
                                      label + " realtimePreviewPeak=" + formatARATestFixed (realtimePreviewPeak));
            // The processor is offline for this one render and set back at once, because the later
            // renders are meant to run in realtime mode.
            processor.setNonRealtime (true);
            renderARAAudioSourceBlock (audioSourceTarget, &processor, previewBlock, previewPlayHead);
            processor.setNonRealtime (false);
            const float previewDelta = getRenderDelta (previewBlock, 0, referenceBlock, hostBlockSize).peak;
            // The limit of 0.000001 is -120 dB, which leaves room for rounding in the
            // interpolation but not for any levelling.
            LOUDNESS_ARA_TEST_EXPECT (previewDelta <= 0.000001f, label + " previewDelta=" + formatARATestFixed (previewDelta));
        };
        if (resampled)
        {
            // Runs just in the resampled pass, where the slow reads hold the load open. The delay
            // is lifted straight afterwards so that the wait below does not drag on.
            checkRealtimePreview ("loading");
            audioSourceHost.readDelayMs.store (0);
        }
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
        // A resampled load is expected to create two host readers, a load at the source's own rate
        // one.
        LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.readerCreateCount.load() == (resampled ? 2 : 1),
                                  "audioSourceHost.readerCreateCount.load() == (resampled ? 2 : 1)");
        // The same expectations once the load is done but the target is held: silence in realtime,
        // the dry source offline.
        runWhileThreadWaits (audioSourceTarget, [&] { checkRealtimePreview ("loaded and locked"); });

        auto& audioFile = audioSourceTarget->getAudioFile();
        runOnMessageThreadAndWait ([&] { processor.runARATargetTaskNow (audioSourceTarget, ARA_TARGET_TASK_OPTIMIZE); });
        LOUDNESS_ARA_TEST_EXPECT (audioFile.isFileLoaded(),
                                  "audioSourceTarget->getAudioFile().isFileLoaded()");
        // The render length below is worked out from this value. If it differed from the source's
        // length, the two renders could end up with different sample counts and not be comparable.
        LOUDNESS_ARA_TEST_EXPECT (audioFile.lengthInSamples == source.sampleCount,
                                  "audioSourceTarget->getAudioFile().lengthInSamples == sourceSampleCount");
        runOnMessageThreadAndWait ([&] { audioFile.startPlayback (playbackState, 0); });

        ParityRenderResult result;
        const int renderSampleCount = roundUpToHostBlocks (
            (int64_t) std::ceil (audioFile.lengthInSamples * playbackSampleRate / source.sampleRate));
        // Shared by the full render and the timeline jump, so both go through the same path and
        // differ just in the play-head position.
        const auto renderSourceBlock = [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
        { renderARAAudioSourceBlock (audioSourceTarget, &processor, block, position); };
        result.render = renderInBlocks (source.channelCount, renderSampleCount, hostBlockSize, renderSourceBlock);
        // Read right after the full render, before the jump and the second processor touch the
        // engine.
        result.latency = targetLoudness->getProcessingLatencySamples();
        readSourceCacheRanges (*targetLoudness, result);

        // A jump to a later timeline position: the target's position follows the timeline and
        // the blocks there are not silent.
        int timelineRestartOffset = 2560;
        float timelineRestartReferencePeak = 0.0f;
        bool restartWindowFound = false;
        // 6656 is 2560 + 4096, the first window's start plus its length, so the guard and the loop
        // condition agree on the shortest usable render. The search moves one host block at a time
        // and takes the first window that sounds, since a jump into a silent passage would prove
        // nothing.
        if (renderSampleCount > 6656)
            for (int window = 2560; window + timelineRestartSampleCount < renderSampleCount; window += hostBlockSize)
                if (const float peak = getParityPeak (result.render, window, timelineRestartSampleCount); peak > minRenderedPeak)
                {
                    timelineRestartOffset = window;
                    timelineRestartReferencePeak = peak;
                    restartWindowFound = true;
                    break;
                }
        std::ostringstream referenceText;
        referenceText << "playbackSampleRate=" << playbackSampleRate << ", timelineRestartReferencePeak=" << timelineRestartReferencePeak
                      << ", minRenderedPeak=" << minRenderedPeak;
        // If no window sounds, the offset is still 2560 and the reference peak 0, and this check
        // reports it.
        LOUDNESS_ARA_TEST_EXPECT (restartWindowFound, referenceText.str());
        LOUDNESS_ARA_TEST_EXPECT (timelineRestartOffset + timelineRestartSampleCount < renderSampleCount,
                                  "timelineRestartOffset + timelineRestartSampleCount < renderSampleCount");
        float timelineRestartPeak = 0.0f;
        juce::AudioBuffer<float> restartBlock (source.channelCount, hostBlockSize);
        juce::AudioPlayHead::PositionInfo restartPlayHead;
        restartPlayHead.setIsPlaying (true);
        // Held by reference, so each read in the loop sees the position that the block just
        // rendered has left.
        auto& rendererState = audioSourceTarget->getRendererPlaybackState (&processor, playbackRegionTarget);
        for (int offset = timelineRestartOffset; offset < timelineRestartOffset + timelineRestartSampleCount; offset += hostBlockSize)
        {
            restartPlayHead.setTimeInSamples (offset);
            restartBlock.clear();
            renderSourceBlock (restartBlock, restartPlayHead);
            // Counted in playback samples, also when the source has another rate: after a block of
            // 1024 at 2560 the next position has to be 3584.
            const int64_t loadedTargetPlaybackOffsetNext = rendererState.lastSourcePosition;
            std::ostringstream offsetText;
            offsetText << "playbackSampleRate=" << playbackSampleRate << ", timelineSampleOffset=" << offset
                       << ", loadedTargetPlaybackOffsetNext=" << loadedTargetPlaybackOffsetNext;
            LOUDNESS_ARA_TEST_EXPECT (loadedTargetPlaybackOffsetNext == offset + hostBlockSize, offsetText.str());
            timelineRestartPeak = std::max (timelineRestartPeak, getParityPeak (restartBlock, 0, hostBlockSize));
        }
        std::ostringstream restartText;
        restartText << "playbackSampleRate=" << playbackSampleRate << ", timelineRestartOffset=" << timelineRestartOffset
                    << ", timelineRestartPeak=" << timelineRestartPeak << ", timelineRestartReferencePeak=" << timelineRestartReferencePeak
                    << ", minRenderedPeak=" << minRenderedPeak;
        // The peak is gathered over the whole window, so one quiet block is allowed as long as
        // another one sounds.
        LOUDNESS_ARA_TEST_EXPECT (timelineRestartPeak > minRenderedPeak, restartText.str());

        // Two processors render the target at the same instant.
        {
            LoudnessAudioProcessor secondProcessor ("ZarnitTest");
            secondProcessor.setRateAndBufferSizeDetails (playbackSampleRate, hostBlockSize);
            // The second processor joins as a further owner of the same target. It lives in this
            // inner scope, so it has to be detached again before the scope closes.
            audioSourceTarget->addPlaybackOwner (&secondProcessor, playbackSampleRate, &secondProcessor);
            juce::AudioBuffer<float> firstTrack (source.channelCount, timelineRestartSampleCount);
            juce::AudioBuffer<float> secondTrack (source.channelCount, timelineRestartSampleCount);
            juce::AudioPlayHead::PositionInfo firstPlayHead, secondPlayHead;
            for (auto* playHead : { &firstPlayHead, &secondPlayHead })
            {
                playHead->setIsPlaying (true);
                playHead->setTimeInSamples (timelineRestartOffset);
            }
            // A starting gate: each thread reports ready and then spins until the flag rises.
            // Without it the first render could be over before the second thread had started, and
            // the two would never overlap.
            std::atomic<int> readyCount { 0 };
            std::atomic<bool> startFlag { false };
            const auto renderTrack = [&] (LoudnessAudioProcessor* trackProcessor, juce::AudioBuffer<float>& track,
                                          const juce::AudioPlayHead::PositionInfo& playHead)
            {
                ++readyCount;
                while (! startFlag.load())
                    std::this_thread::yield();
                track.clear();
                renderARAAudioSourceBlock (audioSourceTarget, trackProcessor, track, playHead);
            };
            // std::thread copies its arguments, so the buffers go in by std::ref; they and the
            // play heads have to stay alive until both joins.
            std::thread firstThread (renderTrack, &processor, std::ref (firstTrack), std::cref (firstPlayHead));
            std::thread secondThread (renderTrack, &secondProcessor, std::ref (secondTrack), std::cref (secondPlayHead));
            while (readyCount.load() < 2)
                std::this_thread::yield();
            startFlag = true;
            firstThread.join();
            secondThread.join();
            const float firstTrackPeak = getParityPeak (firstTrack, 0, timelineRestartSampleCount);
            const float secondTrackPeak = getParityPeak (secondTrack, 0, timelineRestartSampleCount);
            std::ostringstream concurrentText;
            concurrentText << "playbackSampleRate=" << playbackSampleRate << ", concurrentRenderOffset=" << timelineRestartOffset
                           << ", firstTrackPeak=" << firstTrackPeak << ", secondTrackPeak=" << secondTrackPeak
                           << ", minRenderedPeak=" << minRenderedPeak;
            // Both tracks merely have to sound. They are not compared with each other or with the
            // full render.
            LOUDNESS_ARA_TEST_EXPECT (firstTrackPeak > minRenderedPeak, concurrentText.str());
            LOUDNESS_ARA_TEST_EXPECT (secondTrackPeak > minRenderedPeak, concurrentText.str());

            // Takes the second owner away, registers the first again and rewinds playback to 0, so
            // the target is back with one processor before the tear-down.
            audioSourceTarget->removePlaybackOwner (&secondProcessor, nullptr);
            audioSourceTarget->addPlaybackOwner (&processor, playbackSampleRate, nullptr);
            runOnMessageThreadAndWait ([&] { audioFile.startPlayback (playbackState, 0); });
            // Comes before the end of the scope destroys secondProcessor, so the target does not
            // keep a processor that is gone.
            audioSourceTarget->detachProcessor (&secondProcessor);
        }

        // The file, the analysis and the optimization all have to be gone afterwards. Otherwise
        // the next rate could play a result that was worked out for this one.
        audioSourceTarget->discardLoadedAudio();
        LOUDNESS_ARA_TEST_EXPECT (audioFile.isFileClosed(),
                                  "audioSourceTarget->getAudioFile().isFileClosed()");
        LOUDNESS_ARA_TEST_EXPECT (! targetLoudness->isAnalyzed(), "!targetLoudness->isAnalyzed()");
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness->getOptimizationState() != Loudness::OPTIMIZATION_OPTIMIZED,
                                  "targetLoudness->getOptimizationState() != Loudness::OPTIMIZATION_OPTIMIZED");
        // The processor is local while the target lives on, so it gives up its ownership and is
        // detached before the return destroys it.
        audioSourceTarget->removePlaybackOwner (&processor, nullptr);
        audioFile.unloadFiles (nullptr);
        audioSourceTarget->detachProcessor (&processor);
        return result;
    };

    // Picks a rate that differs from the source's by more than 1 Hz: 44100 for a 48000 Hz source,
    // 48000 for one at 44100 or 96000. The loop thus makes one pass without resampling and one
    // with it.
    const double secondPlaybackRate = std::abs (source.sampleRate - 48000.0) <= 1.0 ? 44100.0 : 48000.0;
    for (const double playbackSampleRate : { source.sampleRate, secondPlaybackRate })
    {
        const auto nonARA = renderNonARA (playbackSampleRate);
        const auto ara = renderARA (playbackSampleRate);
        const auto& nonARARender = nonARA.render;
        const auto& araRender = ara.render;
        // The sample loop below indexes both buffers with the channel count of the plain render,
        // so their shapes have to match first.
        LOUDNESS_ARA_TEST_EXPECT (nonARARender.getNumChannels() == araRender.getNumChannels(),
                                  "nonARARender.getNumChannels() == araRender.getNumChannels()");
        LOUDNESS_ARA_TEST_EXPECT (nonARARender.getNumSamples() == araRender.getNumSamples(),
                                  "nonARARender.getNumSamples() == araRender.getNumSamples()");

        const bool resampled = std::abs (playbackSampleRate - source.sampleRate) > 1.0;
        // The audible length without the rounding to whole blocks, so that the filler at the end
        // of the last block stays out of the comparison.
        const auto contentSampleCount = (int) std::ceil ((double) source.sampleCount * playbackSampleRate / source.sampleRate);
        // The file render without ARA sounds the engine's delay late (the engine counts it in
        // samples of the file it levels); the ARA render plays every sample where it stands.
        const auto levelerLatency = (int) std::lround (std::max (0, nonARA.latency) * playbackSampleRate / source.sampleRate);
        // With 441000 content samples and a shift of 4410 this leaves 436590. The highest index
        // read from the plain render is then 440999, still inside its content.
        const int compareSampleCount = std::max (0, contentSampleCount - levelerLatency);
        // At equal rates the shift is a whole number of samples. With resampling it is rounded and
        // can be off by up to half a sample, which alone makes steep passages differ, so the wider
        // limits apply.
        const auto tolerance = resampled ? ParityTolerance { 0.15f, 0.003f, 0.01f } : ParityTolerance { 0.01f, 0.001f, 0.0025f };
        LOUDNESS_ARA_TEST_EXPECT (compareSampleCount > hostBlockSize, "compareSampleCount > blockSize");
        std::ostringstream latencyText;
        latencyText << "playbackSampleRate=" << playbackSampleRate << ", nonARALatency=" << nonARA.latency
                    << ", araLatency=" << ara.latency;
        // The raw latencies are compared at equal rates alone; with resampling they are just
        // reported.
        LOUDNESS_ARA_TEST_EXPECT (resampled || nonARA.latency == ara.latency, latencyText.str());
        // In deep mode more than eight seconds must remain after the shift, which is more than
        // 384000 samples at 48000 Hz.
        if (timingMode == TIMING_MODE_DEEP)
            LOUDNESS_ARA_TEST_EXPECT (compareSampleCount > static_cast<int> (playbackSampleRate * 8.0),
                                      "compareSampleCount > static_cast<int>(playbackSampleRate * 8.0)");

        float sourceCacheMaxDelta = 0.0f;
        for (size_t type = 0; type < 12; ++type)
            sourceCacheMaxDelta = std::max ({ sourceCacheMaxDelta, std::abs (nonARA.sourceCacheLow[type] - ara.sourceCacheLow[type]),
                                              std::abs (nonARA.sourceCacheHigh[type] - ara.sourceCacheHigh[type]) });
        // Two silent renders would agree perfectly, so the ARA render has to prove that it sounds
        // within the compared stretch.
        const float renderedPeak = getParityPeak (araRender, 0, compareSampleCount);

        // The place of the greatest difference is kept for the report. The sample index counts in
        // the ARA render; the matching sample of the plain one lies levelerLatency further on.
        float peakDelta = 0.0f;
        int sample = 0, channel = 0;
        double deltaSum = 0.0, deltaSquares = 0.0;
        for (int c = 0; c < nonARARender.getNumChannels(); ++c)
            for (int j = 0; j < compareSampleCount; ++j)
            {
                const float d = std::abs (nonARARender.getSample (c, levelerLatency + j) - araRender.getSample (c, j));
                if (d > peakDelta)
                {
                    peakDelta = d;
                    sample = j;
                    channel = c;
                }
                // Summed in double, because several hundred thousand small terms would lose
                // precision in a float.
                deltaSum += d;
                deltaSquares += (double) d * d;
            }
        const double n = (double) nonARARender.getNumChannels() * compareSampleCount;
        // With nothing to compare, the mean and rms become infinite and fail the limits, where a
        // plain 0 would have passed.
        const double meanDelta = n < 1.0 ? std::numeric_limits<double>::infinity() : deltaSum / n;
        const double rmsDelta = n < 1.0 ? std::numeric_limits<double>::infinity() : std::sqrt (deltaSquares / n);

        std::ostringstream peakText;
        peakText << "renderedPeak=" << renderedPeak << ", compareSampleCount=" << compareSampleCount
                 << ", contentSampleCount=" << contentSampleCount << ", levelerLatency=" << levelerLatency
                 << ", nonARALatency=" << nonARA.latency;
        LOUDNESS_ARA_TEST_EXPECT (renderedPeak > minRenderedPeak, peakText.str());
        std::ostringstream parityText;
        parityText << "playbackSampleRate=" << playbackSampleRate << ", peakDelta=" << peakDelta << "/" << tolerance.peak
                   << ", meanDelta=" << meanDelta << "/" << tolerance.mean << ", rmsDelta=" << rmsDelta << "/" << tolerance.rms
                   << ", sample=" << sample << ", channel=" << channel << ", compareSampleCount=" << compareSampleCount
                   << ", effectiveLatency=" << levelerLatency << ", nonARALatency=" << nonARA.latency << ", araLatency=" << ara.latency
                   << ", sourceCacheMaxDelta=" << sourceCacheMaxDelta;
        // All four limits have to hold together. The one for the measured ranges is the same at
        // both rates, as resampled playback must not change what the analysis found.
        LOUDNESS_ARA_TEST_EXPECT (peakDelta <= tolerance.peak && meanDelta <= tolerance.mean && rmsDelta <= tolerance.rms
                                      && sourceCacheMaxDelta <= 0.0001f,
                                  parityText.str());
    }
}
