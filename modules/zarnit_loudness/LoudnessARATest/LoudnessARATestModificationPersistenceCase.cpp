/*
 * The case takes the frozen result of one clip through the stages it has in its audio
 * modification: commit, move, trim, return, store, restore and clone. The first committed render
 * is kept as the reference for later ones, and the raw source shows that processing took place.
 * The steps build on each other: a new placement is written to regionProperties and then sent as
 * an edit, the store follows the return to the full slice, and the restore reads the archive
 * filled by the store. At the end a setting is changed on the clone while the original must stay
 * as it was.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/LoudnessARATest/ARATestCaseSupport.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>

namespace
{
// The greatest sample difference of a against b over b's channels and the shorter length.
float peakRenderDelta (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return LoudnessARATest::getRenderDelta (a, 0, b, std::min (a.getNumSamples(), b.getNumSamples())).peak;
}
} // namespace

void LoudnessARATest::runARAAudioModificationPersistenceTest()
{
    // Its frozen renders and archive entries are compared bit for bit: no second run beside it.
    const auto caseLock = lockARACase (__func__);

    constexpr int blockSize = 1024;
    // All positions are in samples. With the longest slice of 32768 the clip covers 2048 up to
    // 34816 of the source; trimmed, it covers 5120 up to 32768.
    constexpr int64_t sliceStart = 2048, movedPlaybackStart = 5120, trimHead = 3072, trimTail = 2048, trimmedPlaybackStart = 9216;
    constexpr float maximumRenderDelta = 0.0001f;

    const auto source = openARASceneSource();
    const auto& sourceReader = source.reader;
    const int sourceChannelCount = source.channelCount;
    const double sourceSampleRate = source.sampleRate;
    // Whole blocks only, at most 32768 samples: a source of 30000 samples leaves 27952 after
    // sliceStart, which is 27 blocks or 27648 samples.
    const int64_t sliceLength = std::min<int64_t> (32768, (source.sampleCount - sliceStart) / blockSize * blockSize);
    LOUDNESS_ARA_TEST_EXPECT (sourceChannelCount == 2, "sourceChannelCount == 2");
    LOUDNESS_ARA_TEST_EXPECT (sourceSampleRate > 0.0, "sourceSampleRate > 0.0");
    // Sixteen blocks are 16384 samples, so at least 11264 are left once head and tail, together
    // 5120, are trimmed.
    LOUDNESS_ARA_TEST_EXPECT (sliceLength >= blockSize * 16LL, "sliceLength >= blockSize * 16LL");
    const int64_t trimmedSliceStart = sliceStart + trimHead;
    const int64_t trimmedSliceLength = sliceLength - trimHead - trimTail;

    ARAScene sceneObjects (*this, "ARA Modification Persistence Document", source.file);
    // The three names refer to the members of sceneObjects and not to copies of them.
    auto& [audioSourceHost, processor, document] = sceneObjects;

    const auto audioSourceProperties = audioSourceHost.getProperties ("ARA Modification Persistence Source",
                                                                      "zarnit-ara-modification-persistence-source");
    const PluginARAAudioModificationProperties audioModificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                             "ARA Modification Persistence Edit",
                                                                             "zarnit-ara-modification-persistence-edit" };
    const PluginARAAudioModificationProperties cloneProperties { sizeof (PluginARAAudioModificationProperties),
                                                                 "ARA Modification Persistence Clone",
                                                                 "zarnit-ara-modification-persistence-clone" };
    // Not const, because setPlacement rewrites its times and updateARARegionPlacement sends the
    // same struct again.
    auto regionProperties = makeARAPlaybackRegionProperties ("ARA Modification Persistence Region", sliceStart / sourceSampleRate,
                                                             sliceLength / sourceSampleRate, 0.0);
    LoudnessARATestDocument::HostToken modificationToken, regionToken, cloneToken;
    createARAClipScene (document, audioSourceHost, "ARA Modification Persistence Context", "ARA Modification Persistence Sequence",
                        audioSourceProperties, audioModificationProperties, regionProperties, modificationToken, regionToken);
    expectARAClipScene (document);

    // In ARA a plug-in may read source samples only while the host grants access, so this comes
    // before the wait for the source.
    document.enableAudioSourceSamplesAccess (true);
    auto& controller = *PluginARADocumentController::fromRef (document.documentControllerRef);
    const auto scene = findARASceneTargets (document);
    auto* audioSourceTarget = scene.audioSource;
    auto* audioModificationTarget = scene.audioModification;
    auto* playbackRegionTarget = scene.playbackRegion;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget != nullptr, "audioModificationTarget != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget != nullptr, "playbackRegionTarget != nullptr");
    // The list type is spelled out so that the pointers convert to their common base. The owners
    // added here are removed at the end of the function, in reverse order.
    for (auto* target : std::initializer_list<LoudnessARATarget*> { audioSourceTarget, audioModificationTarget, playbackRegionTarget })
        target->addPlaybackOwner (&processor, sourceSampleRate, nullptr);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    // Renders the clip over its present place on the timeline. Index 0 of the buffer is the clip's
    // first sample wherever it stands, so renders from different placements can be compared index
    // by index.
    const auto renderARARegionPlayback = [&]
    {
        // Both targets are reset first, so that a render does not carry on from the playback state
        // of the one before.
        playbackRegionTarget->resetPlayback (&processor);
        audioModificationTarget->resetPlayback (&processor);
        // Adding a half before the floor rounds to the nearest sample. A time that comes back from
        // seconds as 5119.9999 gives 5120, where plain truncation would give 5119.
        const auto start = (int64_t) std::floor (playbackRegionTarget->getStartInPlaybackTime() * sourceSampleRate + 0.5);
        const auto end = (int64_t) std::floor (playbackRegionTarget->getEndInPlaybackTime() * sourceSampleRate + 0.5);
        return renderInBlocks (sourceChannelCount, (int) (end - start), blockSize,
                               [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                               { playbackRegionTarget->renderBlock (&processor, block, position); },
                               start);
    };
    const auto updateARARegionPlacement = [&]
    {
        // Property updates belong inside an edit in ARA. The struct is passed as it stands, so
        // setPlacement must be called first.
        document.edit ([&]
        {
            document.interfaceStruct->updatePlaybackRegionProperties (document.documentControllerRef, document.playbackRegionRef,
                                                                         &regionProperties);
        });
    };
    // The placement change arrives while a load holds the clip, as one of the clip's own loads
    // would: the clip must put it off until the load ends.
    const auto updateARARegionPlacementDuringLoad = [&]
    {
        bool deferred = false;
        {
            const LoudnessARATargetLoadScope load (*playbackRegionTarget);
            updateARARegionPlacement();
            // Read while the load scope still holds the clip: once the scope ends, the clip may
            // take up the change and clear the flag.
            deferred = playbackRegionTarget->hasDeferredInputChange();
        }
        return deferred;
    };
    const auto setPlacement = [&] (int64_t startInModification, int64_t length, int64_t startInPlayback)
    {
        // Sample positions become seconds by floating-point division. Both durations come from the
        // same length, so the clip is moved or trimmed but not stretched.
        regionProperties.startInModificationTime = startInModification / sourceSampleRate;
        regionProperties.durationInModificationTime = length / sourceSampleRate;
        regionProperties.startInPlaybackTime = startInPlayback / sourceSampleRate;
        regionProperties.durationInPlaybackTime = length / sourceSampleRate;
    };
    const auto sliceRange = juce::Range<int64_t>::withStartAndLength (sliceStart, sliceLength);
    const auto trimmedRange = juce::Range<int64_t>::withStartAndLength (trimmedSliceStart, trimmedSliceLength);
    const auto expectSliceRange = [&]
    {
        // The full slice is expected after the commit, after the move and again after the return
        // from the trim, so the three places share this check.
        LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->getPersistentSourceRange() == sliceRange,
                                  "audioModificationTarget->getPersistentSourceRange() == juce::Range<int64_t>::withStartAndLength(sliceStart, sliceLength)");
    };

    // Commit: the modification keeps the frozen clip's result over exactly the clip's slice.
    auto& regionLoudness = playbackRegionTarget->getLoudness();
    // The settings are written before the commit, so the frozen render is made with them.
    regionLoudness.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) blockSize);
    regionLoudness.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    regionLoudness.setInt (PLUGIN_PARAM_INT_TIMING_MODE, TIMING_MODE_TRADITIONAL);
    regionLoudness.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
    // The threshold has one parameter for dBFS and one for LUFS; the loudness type in use decides
    // which of them gets the -48.
    regionLoudness.setFloat (regionLoudness.isDbfsLoudnessType (regionLoudness.getLoudnessType()) ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS
                                                                                                   : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS,
                             -48.0f);
    regionLoudness.setFloat (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS, 4.0f);
    regionLoudness.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0);
    regionLoudness.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 0);
    // Called once after the last setting, so the change is reported for the whole set.
    regionLoudness.notifyParametersChanged();
    bool committed = false;
    // The call is waited for, so committed is written before it is read below.
    runOnMessageThreadAndWait ([&] { committed = processor.commitARATargetNow (playbackRegionTarget); });
    LOUDNESS_ARA_TEST_EXPECT (committed, "committed");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    expectSliceRange();
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->getAudioFile().isFileLoaded(),
                              "audioModificationTarget->getAudioFile().isFileLoaded()");

    juce::AudioBuffer<float> rawSource (sourceChannelCount, (int) sliceLength);
    // Fills the buffer from index 0 with sliceLength samples that start at sliceStart in the
    // source. This is the material before processing, against which the committed render is held.
    LOUDNESS_ARA_TEST_EXPECT (sourceReader->read (&rawSource, 0, static_cast<int> (sliceLength), sliceStart, true, true),
                              "sourceReader->read(&rawSource, 0, static_cast<int>(sliceLength), sliceStart, true, true)");
    const auto committedRender = renderARARegionPlayback();
    const float committedPeak = committedRender.getMagnitude (0, committedRender.getNumSamples());
    const float processedDelta = peakRenderDelta (committedRender, rawSource);
    std::ostringstream committedText;
    committedText << "committedPeak=" << committedPeak << ", processedDelta=" << processedDelta;
    // The peak rules out a silent render, and the next check rules out one that equals the raw
    // source. Without both, comparing later renders with this one would prove little.
    LOUDNESS_ARA_TEST_EXPECT (committedPeak > 0.001f, committedText.str());
    LOUDNESS_ARA_TEST_EXPECT (processedDelta > maximumRenderDelta, committedText.str());

    // Move: the frozen result stays valid and plays the same samples.
    setPlacement (sliceStart, sliceLength, movedPlaybackStart);
    updateARARegionPlacement();
    // The position was sent as seconds and must come back as exactly 5120 samples.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getStartInPlaybackSamples (sourceSampleRate) == movedPlaybackStart,
                              "playbackRegionTarget->getStartInPlaybackSamples(sourceSampleRate) == movedPlaybackStart");
    // Start and length within the modification are unchanged and only the playback start differs,
    // so the frozen result must still be ready right after the edit, without a wait.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->isFrozenResultReady(), "playbackRegionTarget->isFrozenResultReady()");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->isReady(), "audioModificationTarget->isReady()");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    expectSliceRange();
    // The moved render starts at 5120 on the timeline, but both buffers begin with the clip's
    // first sample, so no offset is needed.
    const float movedDelta = peakRenderDelta (committedRender, renderARARegionPlayback());
    LOUDNESS_ARA_TEST_EXPECT (movedDelta <= maximumRenderDelta, "movedDelta=" + formatARATestFixed (movedDelta));

    // Trim during a load: deferred, then the persistent range narrows and the trimmed clip plays
    // the committed samples of that range.
    setPlacement (trimmedSliceStart, trimmedSliceLength, trimmedPlaybackStart);
    const bool trimDeferred = updateARARegionPlacementDuringLoad();
    LOUDNESS_ARA_TEST_EXPECT (trimDeferred, "trimDeferred");
    // The deferred change can be taken up only after the load scope has ended, so the state below
    // is checked once the flag has cleared.
    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return ! playbackRegionTarget->hasDeferredInputChange(); }),
                              "waitForARACondition([&] { return !playbackRegionTarget->hasDeferredInputChange(); })");
    // The trimmed clip must have no file of its own open; what it plays is compared below with the
    // samples kept by the modification.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed(),
                              "playbackRegionTarget->getAudioFile().isFileClosed()");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getStartInAudioModificationSamples() == sliceStart + trimHead,
                              "playbackRegionTarget->getStartInAudioModificationSamples() == sliceStart + trimHead");
    // With the longest slice this is 2048 + 32768 - 2048 = 32768, and the start above is 2048 +
    // 3072 = 5120.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getEndInAudioModificationSamples() == sliceStart + sliceLength - trimTail,
                              "playbackRegionTarget->getEndInAudioModificationSamples() == sliceStart + sliceLength - trimTail");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getStartInPlaybackSamples (sourceSampleRate) == trimmedPlaybackStart,
                              "playbackRegionTarget->getStartInPlaybackSamples(sourceSampleRate) == trimmedPlaybackStart");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->getPersistentSourceRange() == trimmedRange,
                              "audioModificationTarget->getPersistentSourceRange() == juce::Range<int64_t>::withStartAndLength(trimmedSliceStart, trimmedSliceLength)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    // The narrowed range must still count as a current commit, not as one that has to be made
    // again.
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->isCommitCurrent(), "audioModificationTarget->isCommitCurrent()");
    const auto trimmedRender = renderARARegionPlayback();
    juce::AudioBuffer<float> trimmedSource (sourceChannelCount, (int) trimmedSliceLength);
    LOUDNESS_ARA_TEST_EXPECT (sourceReader->read (&trimmedSource, 0, static_cast<int> (trimmedSliceLength), trimmedSliceStart, true, true),
                              "sourceReader->read(&trimmedSource, 0, static_cast<int>(trimmedSliceLength), trimmedSliceStart, true, true)");
    // Copies the modification's committed samples for the trimmed range, to be held against what
    // the clip itself plays.
    const auto trimmedCommitted = copyCommittedARARender (audioModificationTarget, sourceChannelCount, trimmedSliceStart,
                                                          (int) trimmedSliceLength);
    const float trimmedDelta = peakRenderDelta (trimmedCommitted, trimmedRender);
    const float trimmedProcessedDelta = peakRenderDelta (trimmedRender, trimmedSource);
    std::ostringstream trimmedText;
    trimmedText << "trimmedDelta=" << trimmedDelta << ", trimmedProcessedDelta=" << trimmedProcessedDelta;
    // The check has two sides: the trimmed clip must match the committed samples and must differ
    // from the source, so playing unprocessed audio would fail it.
    LOUDNESS_ARA_TEST_EXPECT (trimmedDelta <= maximumRenderDelta && trimmedProcessedDelta > maximumRenderDelta, trimmedText.str());

    // Back to the first placement: the first committed samples again.
    setPlacement (sliceStart, sliceLength, 0);
    updateARARegionPlacement();
    // The range must widen again to the full slice. The render comparison below spans the head and
    // tail that were trimmed, so those committed samples must come back as well.
    expectSliceRange();
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    const float resetPlacementDelta = peakRenderDelta (committedRender, renderARARegionPlayback());
    LOUDNESS_ARA_TEST_EXPECT (resetPlacementDelta <= maximumRenderDelta, "resetPlacementDelta=" + formatARATestFixed (resetPlacementDelta));

    // Store only the modification: one entry with its ID, slice and committed flag.
    const std::vector<PluginARAAudioModificationRef> storedModifications { document.audioModificationRef };
    // The empty first list asks for no audio sources, which the archive header must confirm below
    // with a count of 0.
    const auto storeFilter = makeARAStoreObjectsFilter ({}, storedModifications);
    LoudnessARATestArchive archive;
    // The durations are only reported in the message texts; no limit is set on them. Unsigned
    // subtraction gives the right span even if the millisecond counter wraps to zero in between.
    const uint32_t storeStart = juce::Time::getMillisecondCounter();
    const bool stored = document.store (archive, &storeFilter);
    const uint32_t storeDurationMs = juce::Time::getMillisecondCounter() - storeStart;
    std::ostringstream storeText;
    storeText << "stored=" << stored << ", archiveBytes=" << archive.bytes.size() << ", storeDurationMs=" << storeDurationMs;
    LOUDNESS_ARA_TEST_EXPECT (stored, storeText.str());
    LOUDNESS_ARA_TEST_EXPECT (archive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::headerBytes),
                              "archive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::headerBytes)");
    {
        // The false makes the stream read archive.bytes in place instead of copying it, so the
        // bytes must outlive the stream and stay unchanged meanwhile.
        juce::MemoryInputStream archiveStream (archive.bytes.data(), archive.bytes.size(), false);
        LoudnessARAArchiveReader archiveReader (archiveStream);
        const auto [archivedSourceCount, archivedModificationCount] = readARAArchiveHeader (archiveReader);
        LOUDNESS_ARA_TEST_EXPECT (archivedSourceCount == 0, "archivedSourceCount == 0");
        LOUDNESS_ARA_TEST_EXPECT (archivedModificationCount == 1, "archivedModificationCount == 1");
        int64_t entryEndPosition = 0;
        std::string archivedPersistentID;
        // The start values of -1 cannot pass the checks below, so a field that was not read shows
        // up.
        int64_t archivedSourceRangeStart = -1, archivedSourceRangeLength = -1;
        int32_t archivedCommitted = -1;
        // The fields are read in the order they stand in the entry: ID, slice start, slice length,
        // committed flag. A change to that order in the archive has to be made here too.
        LOUDNESS_ARA_TEST_EXPECT (archiveReader.beginSizedBlock (entryEndPosition), "archiveReader.beginSizedBlock(entryEndPosition)");
        LOUDNESS_ARA_TEST_EXPECT (archiveReader.readString (archivedPersistentID), "archiveReader.readString(archivedPersistentID)");
        LOUDNESS_ARA_TEST_EXPECT (archivedPersistentID == audioModificationProperties.persistentID,
                                  "archivedPersistentID == audioModificationProperties.persistentID");
        LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt64 (archivedSourceRangeStart), "archiveReader.readInt64(archivedSourceRangeStart)");
        LOUDNESS_ARA_TEST_EXPECT (archivedSourceRangeStart == sliceStart, "archivedSourceRangeStart == sliceStart");
        LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt64 (archivedSourceRangeLength), "archiveReader.readInt64(archivedSourceRangeLength)");
        LOUDNESS_ARA_TEST_EXPECT (archivedSourceRangeLength == sliceLength, "archivedSourceRangeLength == sliceLength");
        LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt (archivedCommitted), "archiveReader.readInt(archivedCommitted)");
        LOUDNESS_ARA_TEST_EXPECT (archivedCommitted == 1, "archivedCommitted == 1");
        // Hands back the end position filled in by beginSizedBlock, which closes the entry after
        // the fields read here.
        LOUDNESS_ARA_TEST_EXPECT (archiveReader.endSizedBlock (entryEndPosition), "archiveReader.endSizedBlock(entryEndPosition)");
    }

    // Stop, then restore the one entry: the result is back inside the edit, and the rebuild opens
    // one host reader only.
    stopARATargets (processor, { playbackRegionTarget });
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed(),
                              "playbackRegionTarget->getAudioFile().isFileClosed()");
    // The result must be gone before the restore, or the checks after it could pass on what was
    // left from the commit.
    LOUDNESS_ARA_TEST_EXPECT (! audioModificationTarget->hasPersistentResult(), "!audioModificationTarget->hasPersistentResult()");
    // The store filter took object references; the restore filter takes persistent IDs, which are
    // what the archive entry holds.
    const std::vector<const char*> restoredModificationIDs { audioModificationProperties.persistentID };
    const auto restoreFilter = makeARARestoreObjectsFilter ({}, restoredModificationIDs);
    // Readers created earlier must not count toward the single one expected after the rebuild.
    audioSourceHost.readerCreateCount.exchange (0);
    const uint32_t restoreStart = juce::Time::getMillisecondCounter();
    // The edit is opened and closed by hand instead of through document.edit, so the result can be
    // looked at between the restore and endEditing.
    document.interfaceStruct->beginEditing (document.documentControllerRef);
    const bool restored = document.interfaceStruct->restoreObjectsFromArchive (document.documentControllerRef, archive.getReaderRef(),
                                                                                  &restoreFilter);
    const bool committedBeforeEndEditing = audioModificationTarget->hasPersistentResult();
    document.interfaceStruct->endEditing (document.documentControllerRef);
    // The processor is added as owner again before the wait for the rebuild, with the same sample
    // rate as at the start.
    audioModificationTarget->addPlaybackOwner (&processor, sourceSampleRate, nullptr);
    const uint32_t restoreQueueDurationMs = juce::Time::getMillisecondCounter() - restoreStart;
    LOUDNESS_ARA_TEST_EXPECT (restored, "restored");
    LOUDNESS_ARA_TEST_EXPECT (committedBeforeEndEditing, "committedBeforeEndEditing");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    // Restoring the modification must not open a file for the clip itself.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed(),
                              "playbackRegionTarget->getAudioFile().isFileClosed()");
    const uint32_t rebuildStart = juce::Time::getMillisecondCounter();
    // Having the result back is checked above without a wait; being ready to play comes only with
    // the rebuild, so that is waited for here.
    const bool rebuilt = waitForARACondition ([&] { return audioModificationTarget->isReady(); });
    const uint32_t rebuildDurationMs = juce::Time::getMillisecondCounter() - rebuildStart;
    // The rebuild marks the modification ready before its task lets go of the target, and a
    // block rendered until then is silent: the render below waits for the task to end.
    syncWithARATargetLocks ({ audioModificationTarget });
    std::ostringstream restoreText;
    restoreText << "restored=" << restored << ", restoreQueueDurationMs=" << restoreQueueDurationMs
                << ", rebuildDurationMs=" << rebuildDurationMs;
    LOUDNESS_ARA_TEST_EXPECT (rebuilt, restoreText.str());
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->getAudioFile().isFileLoaded(),
                              "audioModificationTarget->getAudioFile().isFileLoaded()");
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.readerCreateCount.load() == 1, "audioSourceHost.readerCreateCount.load() == 1");
    // The clip still has the full slice placed at 0, so the restored render lines up with the
    // first committed one over its whole length.
    const float restoredDelta = peakRenderDelta (committedRender, renderARARegionPlayback());
    std::ostringstream restoredText;
    restoredText << "restoredDelta=" << restoredDelta << ", maximumRestoredDelta=" << maximumRenderDelta;
    LOUDNESS_ARA_TEST_EXPECT (restoredDelta <= maximumRenderDelta, restoredText.str());

    // Clone: the clone copies the result; a setting changed on the clone drops the clone's alone.
    document.edit ([&]
    {
        // The address of cloneToken is passed as the host reference of the clone, so the token
        // must live as long as that reference is in use.
        document.clonedAudioModificationRef = document.interfaceStruct->cloneAudioModification (
            document.documentControllerRef, document.audioModificationRef,
            reinterpret_cast<PluginARAAudioModificationHostRef> (&cloneToken), &cloneProperties);
    });
    LOUDNESS_ARA_TEST_EXPECT (document.clonedAudioModificationRef != nullptr, "document.clonedAudioModificationRef != nullptr");
    // The cast gives null if the object is of another class, which the next check catches before
    // the pointer is used.
    auto* clonedModification = dynamic_cast<LoudnessARAAudioModification*> (
        controller.getAudioModification (document.clonedAudioModificationRef));
    LOUDNESS_ARA_TEST_EXPECT (clonedModification != nullptr, "clonedModification != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (clonedModification->hasPersistentResult(), "clonedModification->hasPersistentResult()");
    LOUDNESS_ARA_TEST_EXPECT (clonedModification->getPersistentSourceRange() == audioModificationTarget->getPersistentSourceRange(),
                              "clonedModification->getPersistentSourceRange() == audioModificationTarget->getPersistentSourceRange()");
    LOUDNESS_ARA_TEST_EXPECT (clonedModification->getPersistentAnalysisStateSize() == audioModificationTarget->getPersistentAnalysisStateSize(),
                              "clonedModification->getPersistentAnalysisStateSize() == audioModificationTarget->getPersistentAnalysisStateSize()");

    // One parameter serves as a probe: changed on the clone alone, it shows whether the two
    // modifications share their settings.
    const juce::Identifier probeParameterID (getFloatParameterId (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS));
    auto cloneState = clonedModification->createPersistentParameterState();
    const float originalProbeValue = static_cast<float> (audioModificationTarget->createPersistentParameterState().getProperty (probeParameterID));
    // Lowered by 1 but not below -70: -40 gives -41, and -69.5 gives -70.
    const float clonedProbeValue = std::max (originalProbeValue - 1.0f, -70.0f);
    cloneState.setProperty (probeParameterID, (double) clonedProbeValue, nullptr);
    // The clone is given its own range again with a changed setting, an empty middle member and no
    // stage. It must take the setting but give up its result, which was made with the old one.
    clonedModification->restorePersistentResult ({ cloneState, {}, ARA_TARGET_STAGE_NONE }, clonedModification->getPersistentSourceRange(), {});
    LOUDNESS_ARA_TEST_EXPECT (! clonedModification->hasPersistentResult(), "!clonedModification->hasPersistentResult()");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    // Exact comparison works because a float widened to double and cast back keeps its value.
    LOUDNESS_ARA_TEST_EXPECT (static_cast<float> (clonedModification->createPersistentParameterState().getProperty (probeParameterID)) == clonedProbeValue,
                              "static_cast<float>(clonedModification->createPersistentParameterState().getProperty(probeParameterID)) == clonedProbeValue");
    LOUDNESS_ARA_TEST_EXPECT (static_cast<float> (audioModificationTarget->createPersistentParameterState().getProperty (probeParameterID)) == originalProbeValue,
                              "static_cast<float>(audioModificationTarget->createPersistentParameterState().getProperty(probeParameterID)) == originalProbeValue");

    // The owners go in the reverse of the order in which they were added: clip, then modification,
    // then source.
    for (auto* target : std::initializer_list<LoudnessARATarget*> { playbackRegionTarget, audioModificationTarget, audioSourceTarget })
        target->removePlaybackOwner (&processor, nullptr);
}
