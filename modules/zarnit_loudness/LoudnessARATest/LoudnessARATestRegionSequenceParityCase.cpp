/*
 * Checks that an ARA region sequence, a track playing two slices of one source with silence
 * between them, renders like a plain file of those slices, within a small tolerance. The test cuts
 * the slices, writes them as a reference file and describes them to an ARA document as two
 * playback regions. One lambda loads and renders the reference without ARA; the other optimises,
 * commits, stores, plays, stops and restores the track. Each returns a block-wise and a direct
 * render, and the end compares these four buffers. The track must be committed before it is
 * stored.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/LoudnessARATest/ARATestCaseSupport.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>

namespace
{
// The two ways one engine's audio is read back. Keeping both lets the test tell a difference in
// the levelled audio from one that arises in block-wise playback.
struct SequenceRenderResult
{
    // Filled block by block through the playback call, over the file length rounded up to whole
    // host blocks.
    juce::AudioBuffer<float> render;
    juce::AudioBuffer<float> direct;
};

// Largest absolute sample over all channels. A buffer still flagged as cleared, such as one that
// nothing was rendered into, gives 0 without a scan.
float getSequencePeak (const juce::AudioBuffer<float>& buffer)
{
    return buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (0, buffer.getNumSamples());
}

// The greatest difference of b[j] against a[j] over the channels and samples both hold, and where
// it first occurs.
struct SampleDelta
{
    float peak = 0.0f;
    int sample = 0;
    int channel = 0;
};
// Scans channel by channel and replaces the record only on a strictly greater difference, so a tie
// keeps the earlier position: differences of 0.1, 0.3, 0.3 in channel 0 report sample 1. Buffers
// with nothing in common give a peak of 0, so a size mismatch does not show in the result.
SampleDelta getSampleDelta (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    SampleDelta delta;
    const int channels = std::min (a.getNumChannels(), b.getNumChannels());
    const int samples = std::min (a.getNumSamples(), b.getNumSamples());
    for (int channel = 0; channel < channels; ++channel)
        for (int sample = 0; sample < samples; ++sample)
            if (const float d = std::abs (a.getSample (channel, sample) - b.getSample (channel, sample)); d > delta.peak)
                delta = { d, sample, channel };
    return delta;
}
} // namespace

// The timing mode goes to the reference engine, the track's engine and the sibling's engine alike;
// a mode applied to one of them alone would make the renders incomparable.
void LoudnessARATest::runARARegionSequenceParityTest (LoudnessTimingMode timingMode)
{
    // Both timing modes store and restore the same persistent IDs: never two runs at once.
    const auto caseLock = lockARACase (__func__);

    constexpr size_t regionCount = 2;
    // A block counts as audible above 0.001 (-60 dBFS), and two renders count as equal below a
    // difference of 0.0001 (-80 dBFS), a tenth of that.
    constexpr float minRenderedPeak = 0.001f, maxAllowedDelta = 0.0001f;

    const auto source = openARASceneSource();
    expectARAStereoSource (source, 24);
    const auto sourceBuffer = readARASceneSource (source);

    // Two slices of the source with a silent gap between them on the timeline.
    const int64_t n = source.sampleCount;
    // Turns seconds into whole samples and drops the fraction: 0.45 s at 22050 Hz is 9922.5, hence
    // 9922.
    const auto rateTimes = [&] (double factor) { return (int64_t) (source.sampleRate * factor); };
    // Starts inside the source rather than at 0, so that a region whose source offset is ignored
    // renders other samples. With 480000 samples at 48000 Hz this is 480000 / 9 = 53333.
    const int64_t firstSliceStart = std::max<int64_t> (1024, n / 9);
    // The outer minimum wins over the lower bound: a slice never exceeds a quarter of the source,
    // even if that is less than 6144 samples. In the example min (120000, max (6144, 21600)) gives
    // 21600, and the second slice min (96000, max (5120, 14400)) gives 14400.
    const int64_t firstSliceLength = std::min (n / 4, std::max<int64_t> (6144, rateTimes (0.45)));
    const int64_t secondSliceLength = std::min (n / 5, std::max<int64_t> (5120, rateTimes (0.3)));
    // Leaves at least 4096 source samples between the slices, so that they neither touch nor
    // overlap: 53333 + 21600 + 4096 = 79029 in the example.
    const int64_t secondSliceStartMin = firstSliceStart + firstSliceLength + 4096;
    const int64_t secondSliceStartMax = n - secondSliceLength - 2048;
    // Aims at the middle of the source and moves only as far as the two limits demand: max (79029,
    // min (463552, 240000)) is 240000. If the source is too short for both limits the lower one
    // wins, and the check below that compares them fails.
    const int64_t secondSliceStart = std::max (secondSliceStartMin, std::min (secondSliceStartMax, n / 2));
    // The gap on the timeline is independent of the distance in the source. In the example it is
    // 4800 samples, so the second slice starts at 26400 on the timeline but at 240000 in the
    // source, and mixing up the two positions cannot go unnoticed.
    const int64_t timelineGap = std::max<int64_t> (3072, rateTimes (0.1));
    const int64_t secondPlaybackStart = firstSliceLength + timelineGap;
    const int64_t sequenceSampleCount = secondPlaybackStart + secondSliceLength;
    // Both slices must span several host blocks; otherwise the block-wise renders would hardly
    // cross a block boundary within a slice.
    LOUDNESS_ARA_TEST_EXPECT (firstSliceLength > hostBlockSize * 4LL, "firstSliceLength > blockSize * 4LL");
    LOUDNESS_ARA_TEST_EXPECT (secondSliceLength > hostBlockSize * 3LL, "secondSliceLength > blockSize * 3LL");
    LOUDNESS_ARA_TEST_EXPECT (secondSliceStartMax > secondSliceStartMin, "secondSliceStartMax > secondSliceStartMin");
    LOUDNESS_ARA_TEST_EXPECT (secondSliceStart > (firstSliceStart + firstSliceLength), "secondSliceStart > (firstSliceStart + firstSliceLength)");
    LOUDNESS_ARA_TEST_EXPECT ((secondSliceStart + secondSliceLength) <= source.sampleCount,
                              "(secondSliceStart + secondSliceLength) <= sourceSampleCount");

    // The same two slices as one file: what the engine without ARA levels.
    juce::AudioBuffer<float> sequenceBuffer (source.channelCount, (int) sequenceSampleCount);
    // A new JUCE buffer has undefined contents. The copies below leave the gap untouched, so it is
    // silent only because of this call.
    sequenceBuffer.clear();
    for (int channel = 0; channel < source.channelCount; ++channel)
    {
        sequenceBuffer.copyFrom (channel, 0, sourceBuffer, channel, (int) firstSliceStart, (int) firstSliceLength);
        sequenceBuffer.copyFrom (channel, (int) secondPlaybackStart, sourceBuffer, channel, (int) secondSliceStart, (int) secondSliceLength);
    }
    const auto sequenceFile = writeARASceneFile (sequenceBuffer, source);

    // Declared before the document and therefore destroyed after it, so the document never
    // outlives the host object it was opened with.
    ARATestAudioSourceHost audioSourceHost;
    LoudnessARATestDocument document ("ARA Region Sequence Parity Document");
    openARASceneDocument (audioSourceHost, source.file, document);

    // The persistent IDs here and in the modification properties are repeated in the restore
    // filter further down; change them in both places, or the filter no longer names the archived
    // objects.
    const auto sourceProperties = audioSourceHost.getProperties ("ARA Region Sequence Source", "zarnit-ara-region-sequence-source");
    const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                        "ARA Region Sequence Modification",
                                                                        "zarnit-ara-region-sequence-modification" };
    // Each region gets its start in the source, its length and its start on the timeline, in
    // seconds. In the example region A is 1.111, 0.45 and 0.0, region B 5.0, 0.3 and 0.55.
    std::array<PluginARAPlaybackRegionProperties, regionCount> regionProperties {
        makeARAPlaybackRegionProperties ("ARA Region Sequence Playback Region A", firstSliceStart / source.sampleRate,
                                         firstSliceLength / source.sampleRate, 0.0),
        makeARAPlaybackRegionProperties ("ARA Region Sequence Playback Region B", secondSliceStart / source.sampleRate,
                                         secondSliceLength / source.sampleRate, secondPlaybackStart / source.sampleRate)
    };
    LoudnessARATestDocument::HostToken modificationToken;
    std::array<LoudnessARATestDocument::HostToken, regionCount> regionTokens;
    // All objects are created within one edit, each from the reference made before it. A null
    // reference skips what depends on it, and the checks after the edit then name the first object
    // that is missing.
    document.edit ([&]
    {
        document.createAudioSource ("ARA Region Sequence Parity Context", "ARA Region Sequence Parity", audioSourceHost, sourceProperties);
        if (document.audioSourceRef != nullptr)
            document.audioModificationRef = document.createModification (modificationProperties, modificationToken);
        if (document.audioModificationRef != nullptr)
            for (size_t region = 0; region < regionCount; ++region)
                document.playbackRegionRefs.push_back (
                    document.createClip (document.audioModificationRef, regionProperties[region], regionTokens[region]));
    });
    LOUDNESS_ARA_TEST_EXPECT (document.musicalContextRef != nullptr, "document.musicalContextRef != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (document.regionSequenceRef != nullptr, "document.regionSequenceRef != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (document.audioSourceRef != nullptr, "document.audioSourceRef != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (document.audioModificationRef != nullptr, "document.audioModificationRef != nullptr");
    for (const auto playbackRegionRef : document.playbackRegionRefs)
        LOUDNESS_ARA_TEST_EXPECT (playbackRegionRef != nullptr, "playbackRegionRef != nullptr");

    // In ARA a plug-in may read a source's samples only while the host has enabled access, so this
    // has to precede the optimise task that loads the track.
    document.enableAudioSourceSamplesAccess (true);
    auto& controller = *PluginARADocumentController::fromRef (document.documentControllerRef);
    // The cast gives null if the controller holds another type under this reference, which is why
    // the pointer is checked before its engine and file are taken below.
    auto* regionSequenceTarget = dynamic_cast<LoudnessARARegionSequence*> (controller.getRegionSequence (document.regionSequenceRef));
    auto* audioSourceTarget = findARASceneTargets (document).audioSource;
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget != nullptr, "regionSequenceTarget != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->getPlaybackRegions().size() == regionCount,
                              "regionSequenceTarget->getPlaybackRegions().size() == regionCount");
    // The track's own engine and file are taken once and used through commit, stop, restore and
    // discard, so the code below relies on the target keeping the same two objects all that time.
    auto* targetLoudness = &regionSequenceTarget->getLoudness();
    auto& trackFile = regionSequenceTarget->getAudioFile();

    // Produces the reference: a processor of its own loads the written file as one range from 0 to
    // the end of the second slice, analyses it and renders it at the source's rate, so no
    // resampling enters the comparison.
    const auto renderNonARA = [&]
    {
        LoudnessAudioProcessor processor ("ZarnitTest");
        processor.setRateAndBufferSizeDetails (source.sampleRate, hostBlockSize);
        auto* loudness = &processor.getLoudness();
        configureARAParityEngine (*loudness, timingMode, source.sampleRate);
        prepareARATestEngine (*loudness, source.layout, source.sampleRate, hostBlockSize);
        auto* audioFile = &processor.getAudioFileObject();
        // Set before the load. A fade on the reference alone would show up as a difference from
        // the track.
        audioFile->autoFade = false;
        std::unique_ptr<juce::AudioFormatReader> sequenceReader (m_formatManager.createReaderFor (sequenceFile->getFile()));
        LOUDNESS_ARA_TEST_EXPECT (sequenceReader != nullptr, "sequenceReader != nullptr");
        auto& playbackState = processor.getPlaybackState();
        // The load runs on the message thread while this thread waits, so the objects captured by
        // reference stay alive for it and the checks that follow see its finished result.
        runOnMessageThreadAndWait ([&]
        { audioFile->loadARA (playbackState, sequenceReader.get(), juce::Range<int64_t> (0, sequenceSampleCount), true); });
        LOUDNESS_ARA_TEST_EXPECT (audioFile->isFileLoaded(), "audioFile->isFileLoaded()");
        LOUDNESS_ARA_TEST_EXPECT (audioFile->lengthInSamples == sequenceSampleCount, "audioFile->lengthInSamples == sequenceSampleCount");
        LOUDNESS_ARA_TEST_EXPECT (loudness->isAnalyzed(), "loudness->isAnalyzed()");
        LOUDNESS_ARA_TEST_EXPECT (audioFile->getRenderedLength() > 0, "audioFile->getRenderedLength() > 0");
        runOnMessageThreadAndWait ([&] { audioFile->startPlayback (playbackState, 0); });

        SequenceRenderResult result;
        // The length is rounded up to whole blocks, so the render may run past the end of the
        // file: with blocks of 512, 40800 samples become 80 blocks or 40960 samples. The track's
        // render is rounded the same way, which keeps both the same size.
        result.render = renderInBlocks (source.channelCount, roundUpToHostBlocks (audioFile->lengthInSamples), hostBlockSize,
                                        [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo&)
                                        { audioFile->renderARABlock (playbackState, block); });
        result.direct = renderARAAudioFileDirect (*audioFile, playbackState, source.channelCount);
        // The reader is declared after the processor and so is destroyed before it. Closing the
        // audio here happens while both still exist.
        runOnMessageThreadAndWait ([&] { processor.closeAttachedAudio(); });
        return result;
    };

    const std::vector<PluginARAAudioSourceRef> storedSources { document.audioSourceRef };
    const std::vector<PluginARAAudioModificationRef> storedModifications { document.audioModificationRef };
    LoudnessARATestArchive sequenceArchive;
    // Position of the first byte of the track section's tag, found while the archive is read back
    // and used later to damage that byte. It stays -1 until then, and is checked before it serves
    // as an index.
    int64_t regionSequenceMagicOffset = -1;

    // Takes the track through its whole life. The returned buffers come from the freshly optimised
    // track, before it is stopped; the restored track is compared with them in here and is not
    // returned.
    const auto renderARA = [&]
    {
        LoudnessAudioProcessor processor ("ZarnitTest");
        LoudnessAudioProcessor siblingProcessor ("ZarnitTest");
        for (auto* each : { &processor, &siblingProcessor })
            each->setRateAndBufferSizeDetails (source.sampleRate, hostBlockSize);
        // The track must forget both processors before they go, however the lambda ends.
        struct Detach
        {
            LoudnessARATarget& target;
            LoudnessAudioProcessor& first;
            LoudnessAudioProcessor& second;
            // The guard is declared after both processors, so its destructor runs before theirs.
            // On the normal way out it runs after the two owners have already been removed.
            ~Detach()
            {
                target.detachProcessor (&second);
                target.detachProcessor (&first);
            }
        } detach { *regionSequenceTarget, processor, siblingProcessor };

        // The reference is kept for starting playback and for the direct render further down, so
        // the processor has to stay attached to the track until both are done.
        auto& playbackState = regionSequenceTarget->getPlaybackState (&processor, nullptr);
        // Registered with a null owner token; the removal at the end has to pass the same token.
        regionSequenceTarget->addPlaybackOwner (&processor, source.sampleRate, nullptr);
        copyARAParameterRanges (targetLoudness, &processor.getLoudness());
        configureARAParityEngine (*targetLoudness, timingMode, source.sampleRate);
        prepareARATestEngine (*targetLoudness, source.layout, source.sampleRate, hostBlockSize);
        regionSequenceTarget->addPlaybackOwner (&siblingProcessor, source.sampleRate, nullptr);
        // The track's engine and the sibling's both take their ranges from the first processor's
        // engine, in each case before the test settings are applied.
        copyARAParameterRanges (&siblingProcessor.getLoudness(), &processor.getLoudness());
        configureARAParityEngine (siblingProcessor.getLoudness(), timingMode, source.sampleRate);

        runOnMessageThreadAndWait ([&] { processor.runARATargetTaskNow (regionSequenceTarget, ARA_TARGET_TASK_OPTIMIZE); });
        LOUDNESS_ARA_TEST_EXPECT (trackFile.isFileLoaded(),
                                  "regionSequenceTarget->getAudioFile().isFileLoaded()");
        // The track's length includes the gap: 26400 + 14400 = 40800 samples in the example, not
        // the 36000 of the two slices alone.
        LOUDNESS_ARA_TEST_EXPECT (trackFile.lengthInSamples == sequenceSampleCount,
                                  "regionSequenceTarget->getAudioFile().lengthInSamples == sequenceSampleCount");
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness->isAnalyzed(), "targetLoudness->isAnalyzed()");
        // Carries the result out of the lambda; it can be read right after the call because the
        // call waits. The commit comes before the store, as the archive is expected to bring the
        // track back in its committed state.
        bool committed = false;
        runOnMessageThreadAndWait ([&] { committed = processor.commitARATargetNow (regionSequenceTarget); });
        LOUDNESS_ARA_TEST_EXPECT (committed, "committed");
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->hasCommittedARAState(), "regionSequenceTarget->hasCommittedARAState()");

        // The archive of source and modification carries the track's section after their entries.
        const auto storeFilter = makeARAStoreObjectsFilter (storedSources, storedModifications);
        const bool storedSequenceArchive = document.store (sequenceArchive, &storeFilter);
        LOUDNESS_ARA_TEST_EXPECT (storedSequenceArchive, "storedSequenceArchive");
        {
            // The last argument makes the stream read the archive's bytes in place, without a
            // copy, so they must not change while it exists. The surrounding braces end it before
            // the archive is used again.
            juce::MemoryInputStream archiveStream (sequenceArchive.bytes.data(), sequenceArchive.bytes.size(), false);
            LoudnessARAArchiveReader archiveReader (archiveStream);
            const auto [sourceCount, modificationCount] = readARAArchiveHeader (archiveReader);
            // Steps over each entry by its stored size without reading its content. With one
            // source and one modification that is two blocks, after which the reader stands at the
            // track section.
            for (int entry = 0; entry < sourceCount + modificationCount; ++entry)
            {
                int64_t entryEndPosition = 0;
                LOUDNESS_ARA_TEST_EXPECT (archiveReader.beginSizedBlock (entryEndPosition), "archiveReader.beginSizedBlock(entryEndPosition)");
                LOUDNESS_ARA_TEST_EXPECT (archiveReader.endSizedBlock (entryEndPosition), "archiveReader.endSizedBlock(entryEndPosition)");
            }
            // Taken before the tag is read, since reading moves the position on.
            regionSequenceMagicOffset = archiveReader.getPosition();
            uint32_t regionSequenceMagic = 0;
            int32_t archivedRegionSequenceCount = 0;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readUInt32 (regionSequenceMagic), "archiveReader.readUInt32(regionSequenceMagic)");
            LOUDNESS_ARA_TEST_EXPECT (regionSequenceMagic == LoudnessARAArchiveFormat::regionSequenceMagic,
                                      "regionSequenceMagic == LoudnessARAArchiveFormat::regionSequenceMagic");
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt (archivedRegionSequenceCount), "archiveReader.readInt(archivedRegionSequenceCount)");
            LOUDNESS_ARA_TEST_EXPECT (archivedRegionSequenceCount == 1, "archivedRegionSequenceCount == 1");
        }
        // Without modifications there is no track section at all.
        {
            const auto sourceOnlyStoreFilter = makeARAStoreObjectsFilter (storedSources, {});
            LoudnessARATestArchive sourceOnlyArchive;
            LOUDNESS_ARA_TEST_EXPECT (document.store (sourceOnlyArchive, &sourceOnlyStoreFilter),
                                      "document.store(sourceOnlyArchive, sourceOnlyStoreFilter)");
            juce::MemoryInputStream sourceOnlyStream (sourceOnlyArchive.bytes.data(), sourceOnlyArchive.bytes.size(), false);
            LoudnessARAArchiveReader sourceOnlyArchiveReader (sourceOnlyStream);
            const auto [sourceOnlySourceCount, sourceOnlyModificationCount] = readARAArchiveHeader (sourceOnlyArchiveReader);
            LOUDNESS_ARA_TEST_EXPECT (sourceOnlySourceCount == 1, "sourceOnlySourceCount == 1");
            LOUDNESS_ARA_TEST_EXPECT (sourceOnlyModificationCount == 0, "sourceOnlyModificationCount == 0");
            for (int entry = 0; entry < sourceOnlySourceCount; ++entry)
            {
                int64_t entryEndPosition = 0;
                LOUDNESS_ARA_TEST_EXPECT (sourceOnlyArchiveReader.beginSizedBlock (entryEndPosition),
                                          "sourceOnlyArchiveReader.beginSizedBlock(entryEndPosition)");
                LOUDNESS_ARA_TEST_EXPECT (sourceOnlyArchiveReader.endSizedBlock (entryEndPosition),
                                          "sourceOnlyArchiveReader.endSizedBlock(entryEndPosition)");
            }
            // After the single source block the reader must stand at the very end. Even a section
            // that announced zero tracks would leave bytes behind it and fail here.
            LOUDNESS_ARA_TEST_EXPECT (sourceOnlyArchiveReader.getPosition() == static_cast<int64_t> (sourceOnlyArchive.bytes.size()),
                                      "sourceOnlyArchiveReader.getPosition() == static_cast<int64_t>(sourceOnlyArchive.bytes.size())");
        }

        // A second owner of the committed track plays it too once it has caught up.
        juce::AudioBuffer<float> preparedBlock (source.channelCount, hostBlockSize);
        juce::AudioPlayHead::PositionInfo preparedPlayHead;
        preparedPlayHead.setIsPlaying (true);
        // Renders one block at a given timeline position and returns its peak. The shared buffer
        // is cleared first, or samples left from the previous call could pass for rendered ones.
        const auto renderTrackBlock = [&] (LoudnessAudioProcessor& trackProcessor, int64_t timelineSample)
        {
            preparedPlayHead.setTimeInSamples (timelineSample);
            preparedBlock.clear();
            regionSequenceTarget->renderBlock (&trackProcessor, preparedBlock, preparedPlayHead, nullptr);
            return getSequencePeak (preparedBlock);
        };
        int64_t preparedStateRenderOffset = -1;
        float primaryPreparedPeak = 0.0f;
        // Looks for the first audible block, as the source may begin its slice quietly. Only
        // blocks wholly inside the first slice are tried: with 21600 samples and blocks of 512, k
        // runs from 0 to 41, since 42 blocks end at 21504. If none is loud enough the offset stays
        // -1.
        for (int64_t k = 0; k * hostBlockSize + hostBlockSize <= firstSliceLength; ++k)
        {
            primaryPreparedPeak = renderTrackBlock (processor, k * hostBlockSize);
            if (primaryPreparedPeak > minRenderedPeak)
            {
                preparedStateRenderOffset = k * hostBlockSize;
                break;
            }
        }
        float siblingPreparedPeak = 0.0f;
        if (preparedStateRenderOffset >= 0)
        {
            regionSequenceTarget->resetPlayback (&siblingProcessor);
            // The sibling plays every block from 0 up to and including the one found, in the same
            // order as the first processor, instead of jumping there. Each pass overwrites the
            // peak, so the value checked is that of the last block.
            for (int64_t position = 0; position <= preparedStateRenderOffset; position += hostBlockSize)
                siblingPreparedPeak = renderTrackBlock (siblingProcessor, position);
        }
        // All values go into one text, so whichever check fails also shows whether the sibling was
        // rendered at all: with an offset of -1 it was not.
        std::ostringstream preparedText;
        preparedText << "preparedStateRenderOffset=" << preparedStateRenderOffset << ", primaryPreparedPeak=" << primaryPreparedPeak
                     << ", siblingPreparedPeak=" << siblingPreparedPeak << ", minRenderedPeak=" << minRenderedPeak;
        LOUDNESS_ARA_TEST_EXPECT (preparedStateRenderOffset >= 0, preparedText.str());
        LOUDNESS_ARA_TEST_EXPECT (primaryPreparedPeak > minRenderedPeak, preparedText.str());
        LOUDNESS_ARA_TEST_EXPECT (siblingPreparedPeak > minRenderedPeak, preparedText.str());

        // The search above has moved this playback state on; both renders below are to start at
        // sample 0.
        runOnMessageThreadAndWait ([&] { trackFile.startPlayback (playbackState, 0); });
        const int renderSampleCount = roundUpToHostBlocks (trackFile.lengthInSamples);
        // Used twice, before the stop and after the restore, so that both renders have the same
        // length and block positions.
        const auto renderTrack = [&]
        {
            return renderInBlocks (source.channelCount, renderSampleCount, hostBlockSize,
                                   [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                                   { regionSequenceTarget->renderBlock (&processor, block, position, nullptr); });
        };
        SequenceRenderResult result;
        result.render = renderTrack();
        result.direct = renderARAAudioFileDirect (trackFile, playbackState, source.channelCount);

        // Stopped, then restored: a damaged track section restores nothing of it, the intact one
        // the committed track, which renders the committed samples again.
        stopARATargets (processor, { regionSequenceTarget });
        // Ready does not mean loaded: a stopped track is ready while its file is closed. The
        // checks after the restores therefore look at the file as well.
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isReady(), "regionSequenceTarget->isReady()");
        LOUDNESS_ARA_TEST_EXPECT (trackFile.isFileClosed(),
                                  "regionSequenceTarget->getAudioFile().isFileClosed()");
        const std::vector<const char*> restoredSourceIDs { "zarnit-ara-region-sequence-source" };
        const std::vector<const char*> restoredModificationIDs { "zarnit-ara-region-sequence-modification" };
        const auto restoreFilter = makeARARestoreObjectsFilter (restoredSourceIDs, restoredModificationIDs);
        const auto restoreSequenceArchive = [&] (LoudnessARATestArchive& archive) { return document.restore (archive, &restoreFilter); };

        // A copy, because the intact archive is still needed for the second restore.
        auto corruptSequenceArchive = sequenceArchive;
        const bool tagInside = regionSequenceMagicOffset >= 0
                               && static_cast<size_t> (regionSequenceMagicOffset) < corruptSequenceArchive.bytes.size();
        LOUDNESS_ARA_TEST_EXPECT (tagInside, "regionSequenceMagicOffset < corruptSequenceArchive.bytes.size()");
        // Flips all eight bits of the tag's first byte, so the tag is wrong whatever that byte
        // was: 0x41 becomes 0xbe, for instance. The source and modification entries in front of it
        // stay as stored.
        corruptSequenceArchive.bytes[(size_t) regionSequenceMagicOffset] ^= 0xff;
        // The restore as a whole is still expected to succeed: an unreadable track section costs
        // the track its audio, not the source and modification their state.
        LOUDNESS_ARA_TEST_EXPECT (restoreSequenceArchive (corruptSequenceArchive), "restoreSequenceArchive(corruptSequenceArchive)");
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isReady(), "regionSequenceTarget->isReady()");
        LOUDNESS_ARA_TEST_EXPECT (trackFile.isFileClosed(),
                                  "regionSequenceTarget->getAudioFile().isFileClosed()");

        const bool restoredSequenceArchive = restoreSequenceArchive (sequenceArchive);
        LOUDNESS_ARA_TEST_EXPECT (restoredSequenceArchive, "restoredSequenceArchive");
        // The track's audio need not be there when the restore returns, so the test waits before
        // it looks at the file.
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
        LOUDNESS_ARA_TEST_EXPECT (trackFile.isFileLoaded(),
                                  "regionSequenceTarget->getAudioFile().isFileLoaded()");
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->hasCommittedARAState(), "regionSequenceTarget->hasCommittedARAState()");
        // Without the reset the render would carry on from the earlier playback instead of
        // starting afresh at sample 0.
        regionSequenceTarget->resetPlayback (&processor);
        const float restoredRenderMaxDelta = getRenderDelta (renderTrack(), 0, result.render, renderSampleCount).peak;
        LOUDNESS_ARA_TEST_EXPECT (restoredRenderMaxDelta < maxAllowedDelta,
                                  "restoredRenderMaxDelta=" + formatARATestFixed (restoredRenderMaxDelta));

        // Discarding must take the analysis and the optimised state along with the file; otherwise
        // the engine would keep results for audio that is no longer loaded.
        regionSequenceTarget->discardLoadedAudio();
        LOUDNESS_ARA_TEST_EXPECT (trackFile.isFileClosed(),
                                  "regionSequenceTarget->getAudioFile().isFileClosed()");
        LOUDNESS_ARA_TEST_EXPECT (! targetLoudness->isAnalyzed(), "!targetLoudness->isAnalyzed()");
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness->getOptimizationState() != Loudness::OPTIMIZATION_OPTIMIZED,
                                  "targetLoudness->getOptimizationState() != Loudness::OPTIMIZATION_OPTIMIZED");
        regionSequenceTarget->removePlaybackOwner (&siblingProcessor, nullptr);
        regionSequenceTarget->removePlaybackOwner (&processor, nullptr);
        trackFile.unloadFiles (nullptr);
        return result;
    };

    // The track through ARA levels exactly like the file of its two slices, aligned on the timeline.
    const auto nonARA = renderNonARA();
    const auto ara = renderARA();
    const auto& nonARARender = nonARA.render;
    const auto& araRender = ara.render;
    const auto& nonARADirectRender = nonARA.direct;
    const auto& araDirectRender = ara.direct;
    // The sizes are compared first because getSampleDelta looks only at the part both buffers
    // hold: a render that ended too early could otherwise pass.
    LOUDNESS_ARA_TEST_EXPECT (nonARARender.getNumChannels() == araRender.getNumChannels(),
                              "nonARARender.getNumChannels() == araRender.getNumChannels()");
    LOUDNESS_ARA_TEST_EXPECT (nonARARender.getNumSamples() == araRender.getNumSamples(),
                              "nonARARender.getNumSamples() == araRender.getNumSamples()");
    LOUDNESS_ARA_TEST_EXPECT (nonARADirectRender.getNumChannels() == araDirectRender.getNumChannels(),
                              "nonARADirectRender.getNumChannels() == araDirectRender.getNumChannels()");
    LOUDNESS_ARA_TEST_EXPECT (nonARADirectRender.getNumSamples() == araDirectRender.getNumSamples(),
                              "nonARADirectRender.getNumSamples() == araDirectRender.getNumSamples()");

    // Guards against an empty success: two silent renders would differ by 0 and satisfy every
    // comparison below.
    const float renderedPeak = getSequencePeak (araRender);
    const auto render = getSampleDelta (nonARARender, araRender);
    const float directMaxDelta = getSampleDelta (nonARADirectRender, araDirectRender).peak;
    // Comparing block-wise with direct output within each engine narrows a failure down: if this
    // delta alone is too large, the block-wise playback of the track is the place to look, not its
    // levelling.
    const float processVsDirectMaxDelta = getSampleDelta (araRender, araDirectRender).peak;
    const float nonARAProcessVsDirectMaxDelta = getSampleDelta (nonARARender, nonARADirectRender).peak;
    // Goes into the failure text and decides nothing. A small delta at an offset other than 0,
    // next to a large renderMaxDelta, points to audio shifted in time rather than levelled
    // differently.
    const auto bestOffset = findBestRenderOffset (nonARARender, araRender);
    LOUDNESS_ARA_TEST_EXPECT (renderedPeak > minRenderedPeak, "renderedPeak > minRenderedPeak");
    std::ostringstream comparisonText;
    comparisonText << "renderMaxDelta=" << render.peak << ", directMaxDelta=" << directMaxDelta
                   << ", processVsDirectMaxDelta=" << processVsDirectMaxDelta
                   << ", nonARAProcessVsDirectMaxDelta=" << nonARAProcessVsDirectMaxDelta << ", maxAllowedDelta=" << maxAllowedDelta
                   << ", sample=" << render.sample << ", channel=" << render.channel << ", bestOffset=" << bestOffset.offset
                   << ", bestOffsetDelta=" << bestOffset.peak << ", renderSampleCount=" << nonARARender.getNumSamples();
    for (const float delta : { render.peak, directMaxDelta, processVsDirectMaxDelta, nonARAProcessVsDirectMaxDelta })
        LOUDNESS_ARA_TEST_EXPECT (delta < maxAllowedDelta, comparisonText.str());
}
