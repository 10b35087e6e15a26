/*
 * Checks that the state saved for a track finds its way back to the right track when an archive is
 * restored. One source and one modification are played by a clip on each of two tracks, which are
 * frozen at different levels and stored in three archives. The tracks are then stopped, changed
 * and restored several times, as saved, in pieces, reordered and renamed, and compared with the
 * levels noted when they were frozen. The steps share one document and one processor, and each
 * starts from the track names and orders the step before it left, so they cannot be moved freely.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <cmath>
#include <mutex>
#include <sstream>
#include <utility>

namespace
{
// An archive restored together with the filter it is restored with.
struct ArchiveRestore
{
    // Both pointers are borrowed. The archives and filters are locals of the test, declared before
    // the lambda that reads them.
    LoudnessARATestArchive* archive;
    const PluginARARestoreObjectsFilter* filter;
};
} // namespace

// Builds the document, freezes both tracks, stores the archives, and then runs the restore rounds
// through the lambdas below. The wanted levels are read back from the frozen tracks, so no
// expected number is written into the test.
void LoudnessARATest::runARATrackRestoreMatchingTest()
{
    // Runs never overlap: the document's persistent IDs are the same in every run.
    const auto caseLock = lockARACase (__func__);

    const auto sourceFile = getARADrumLoopFile (false);
    std::unique_ptr<juce::AudioFormatReader> sourceReader (m_formatManager.createReaderFor (sourceFile));
    LOUDNESS_ARA_TEST_EXPECT (sourceReader != nullptr, "sourceReader != nullptr");
    // This reader serves for the format data: rate, length and channel layout. The samples the
    // plug-in reads come through audioSourceHost, which opens the same file for itself.
    const double sourceSampleRate = sourceReader->sampleRate;
    const int sourceLength = (int) sourceReader->lengthInSamples;
    const auto sourceLayout = sourceReader->getChannelLayout();
    ARATestAudioSourceHost audioSourceHost;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");

    LoudnessAudioProcessor processor ("ZarnitTest");
    LoudnessARATestDocument document ("ARA Track Matching Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    LOUDNESS_ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                              "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    // Only the addresses of these tokens matter here. Each one is handed over as the host
    // reference of one object, so two objects must not share a token.
    LoudnessARATestDocument::HostToken secondTrackToken, modificationToken, firstClipToken, secondClipToken;
    // The persistent ID given here is used again for the restore filters, which name the source by
    // this string and not by its reference.
    const auto sourceProperties = audioSourceHost.getProperties ("ARA Track Matching Source", "zarnit-ara-track-matching-source");
    const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                        "ARA Track Matching Modification",
                                                                        "zarnit-ara-track-matching-modification" };
    // The division is done in double because the rate is a double. A file of 88200 samples at
    // 44100 Hz gives 2.0 seconds.
    const double sourceSeconds = sourceLength / sourceSampleRate;
    // One set of properties serves both clips. Just the track reference is changed between the two
    // creations, so both tracks play the same stretch of the same material.
    auto regionProperties = makeARAPlaybackRegionProperties ("ARA Track Matching Playback Region", 0.0, sourceSeconds, 0.0);
    // Nothing is asserted inside this edit. A failed creation leaves a null reference or an empty
    // list behind, and the check after the edit reports it.
    document.edit ([&]
    {
        document.createRegionSequence ("ARA Track Matching Context", "Drums");
        if (document.regionSequenceRef != nullptr)
            document.audioSourceRef = documentControllerInterface->createAudioSource (documentControllerRef, audioSourceHost.getHostRef(),
                                                                                      &sourceProperties);
        // Leaves the lambda and not the test, so the edit is still closed in the normal way.
        if (document.audioSourceRef == nullptr)
            return;
        // The track is described by a name and an order number, with no persistent ID like those
        // of the source and the modification. The restore rounds below vary exactly these two
        // values.
        const PluginARARegionSequenceProperties bassProperties { sizeof (PluginARARegionSequenceProperties), "Bass", 1,
                                                                 document.musicalContextRef, nullptr };
        // The second track is kept in the list, so regionSequenceRefs.front() means the second
        // track here, while regionSequenceRef means the first.
        document.regionSequenceRefs.push_back (documentControllerInterface->createRegionSequence (
            documentControllerRef, reinterpret_cast<PluginARARegionSequenceHostRef> (&secondTrackToken), &bassProperties));
        document.audioModificationRef = documentControllerInterface->createAudioModification (
            documentControllerRef, document.audioSourceRef, reinterpret_cast<PluginARAAudioModificationHostRef> (&modificationToken),
            &modificationProperties);
        if (document.regionSequenceRefs.front() == nullptr || document.audioModificationRef == nullptr)
            return;
        regionProperties.regionSequenceRef = document.regionSequenceRef;
        document.playbackRegionRef = documentControllerInterface->createPlaybackRegion (
            documentControllerRef, document.audioModificationRef, reinterpret_cast<PluginARAPlaybackRegionHostRef> (&firstClipToken),
            &regionProperties);
        // Moves the shared properties to the second track. The first clip has already been created
        // with the first track's reference.
        regionProperties.regionSequenceRef = document.regionSequenceRefs.front();
        document.playbackRegionRefs.push_back (documentControllerInterface->createPlaybackRegion (
            documentControllerRef, document.audioModificationRef, reinterpret_cast<PluginARAPlaybackRegionHostRef> (&secondClipToken),
            &regionProperties));
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRef != nullptr && ! document.playbackRegionRefs.empty()
                                  && document.playbackRegionRefs.front() != nullptr,
                              "document.playbackRegionRef != nullptr && !document.playbackRegionRefs.empty() && "
                              "document.playbackRegionRefs.front() != nullptr");

    auto& controller = *PluginARADocumentController::fromRef (documentControllerRef);
    auto* audioSourceTarget = dynamic_cast<LoudnessARAAudioSource*> (controller.getAudioSource (document.audioSourceRef));
    auto* audioModificationTarget = dynamic_cast<LoudnessARAAudioModification*> (controller.getAudioModification (document.audioModificationRef));
    auto* firstClip = dynamic_cast<LoudnessARAPlaybackRegion*> (controller.getPlaybackRegion (document.playbackRegionRef));
    auto* secondClip = dynamic_cast<LoudnessARAPlaybackRegion*> (controller.getPlaybackRegion (document.playbackRegionRefs.front()));
    // The tracks are reached through their clips, which also proves that each clip was placed on a
    // track. A null clip gives a null track, and the check below catches both.
    auto* firstTrack = firstClip != nullptr ? dynamic_cast<LoudnessARARegionSequence*> (firstClip->getRegionSequence()) : nullptr;
    auto* secondTrack = secondClip != nullptr ? dynamic_cast<LoudnessARARegionSequence*> (secondClip->getRegionSequence()) : nullptr;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr && audioModificationTarget != nullptr && firstClip != nullptr
                                  && secondClip != nullptr && firstTrack != nullptr && secondTrack != nullptr,
                              "audioSourceTarget != nullptr && audioModificationTarget != nullptr && firstClip != nullptr && "
                              "secondClip != nullptr && firstTrack != nullptr && secondTrack != nullptr");
    processor.setRateAndBufferSizeDetails (sourceSampleRate, 1024);
    // The modification is not in this list. It gets its playback owner by a separate call below,
    // and the end of the test removes it separately too.
    const std::vector<LoudnessARATarget*> configuredTargets { audioSourceTarget, firstClip, secondClip, firstTrack, secondTrack };
    for (auto* target : configuredTargets)
        configureARATestProcessor (processor, target, sourceLayout, TIMING_MODE_TRADITIONAL, 1024.0f);
    audioModificationTarget->addPlaybackOwner (&processor, sourceSampleRate, nullptr);
    // Under ARA the plug-in may read source samples only while the host has enabled access, so the
    // wait for the source has to come after this call.
    document.enableAudioSourceSamplesAccess (true);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    // Two tracks over the same material, frozen at different levels.
    const std::pair<const char*, LoudnessARARegionSequence*> tracks[] = { { "first track", firstTrack },
                                                                          { "second track", secondTrack } };
    float savedLevels[2] {};
    for (int index = 0; index < 2; ++index)
    {
        auto* track = tracks[index].second;
        startARATargetWhenReady (processor, track);
        // The first track is given 6.0f and the second 12.0f. With equal levels, a restore that
        // swapped the two tracks would go unnoticed.
        adjustARATargetLevel (&track->getLoudness(), (float) (index + 1) * 6.0f);
        commitARATarget (processor, track);
        // Read back after the commit, so the later comparison uses the value the engine really
        // holds and not the amount that was asked for.
        savedLevels[index] = track->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    }

    // The filters are made from these lists. They are named locals declared ahead of the filters,
    // so they outlive them.
    const std::vector<PluginARAAudioSourceRef> sourceRefs { document.audioSourceRef };
    const std::vector<PluginARAAudioModificationRef> modificationRefs { document.audioModificationRef };
    const std::vector<const char*> sourceIDs { sourceProperties.persistentID };
    const std::vector<const char*> modificationIDs { modificationProperties.persistentID };
    const auto storeFilter = makeARAStoreObjectsFilter (sourceRefs, modificationRefs);
    // The same content is also stored in two halves, one archive for the source and one for the
    // modification. No filter is given a track, so a track's state has to travel with these
    // objects.
    const auto sourceStoreFilter = makeARAStoreObjectsFilter (sourceRefs, {});
    const auto modificationStoreFilter = makeARAStoreObjectsFilter ({}, modificationRefs);
    const auto restoreFilter = makeARARestoreObjectsFilter (sourceIDs, modificationIDs);
    const auto sourceRestoreFilter = makeARARestoreObjectsFilter (sourceIDs, {});
    const auto modificationRestoreFilter = makeARARestoreObjectsFilter ({}, modificationIDs);
    LoudnessARATestArchive archive, sourceArchive, modificationArchive;
    // All three archives are written while both tracks are frozen and before any level is
    // disturbed. Storing later would save the state that the restore rounds set up as wrong.
    LOUDNESS_ARA_TEST_EXPECT (document.store (archive, &storeFilter), "document.store(archive, storeFilter)");
    LOUDNESS_ARA_TEST_EXPECT (document.store (sourceArchive, &sourceStoreFilter) && document.store (modificationArchive, &modificationStoreFilter),
                              "document.store(sourceArchive, sourceStoreFilter) && document.store(modificationArchive, modificationStoreFilter)");

    const PluginARAMusicalContextRef musicalContextRef = document.musicalContextRef;
    // Both tracks are updated within one edit, so swapped order numbers take effect together and
    // not one track at a time.
    const auto renameTracks = [&] (const char* firstName, int32_t firstOrder, const char* secondName, int32_t secondOrder)
    {
        const PluginARARegionSequenceProperties firstProperties { sizeof (PluginARARegionSequenceProperties), firstName, firstOrder,
                                                                  musicalContextRef, nullptr };
        const PluginARARegionSequenceProperties secondProperties { sizeof (PluginARARegionSequenceProperties), secondName, secondOrder,
                                                                   musicalContextRef, nullptr };
        document.edit ([&]
        {
            documentControllerInterface->updateRegionSequenceProperties (documentControllerRef, document.regionSequenceRef, &firstProperties);
            documentControllerInterface->updateRegionSequenceProperties (documentControllerRef, document.regionSequenceRefs.front(),
                                                                         &secondProperties);
        });
    };
    // Both tracks stopped and given an unsaved level, then the archives restored in one edit.
    const auto reopenTracks = [&] (std::initializer_list<ArchiveRestore> restores)
    {
        // Puts both tracks into a state that no archive holds. Without this, a restore that did
        // nothing would still find the frozen state and level of the previous round.
        for (const auto& entry : tracks)
        {
            auto* track = entry.second;
            stopARATargets (processor, { track });
            adjustARATargetLevel (&track->getLoudness(), -12.0f);
            // A precondition for the checks that follow: if a track is committed later on, the
            // restore must have done it.
            LOUDNESS_ARA_TEST_EXPECT (! track->hasCommittedARAState(), "!track->hasCommittedARAState()");
        }
        // Checked once the edit has ended, so that a failure leaves no edit open.
        std::vector<bool> restored;
        document.edit ([&]
        {
            // The archives are read in the order given, all within the same edit, so state split
            // over several of them is complete when the edit ends.
            for (const auto& restore : restores)
            {
                auto* archiveToRestore = restore.archive;
                const auto* filter = restore.filter;
                restored.push_back (documentControllerInterface->restoreObjectsFromArchive (documentControllerRef,
                                                                                              archiveToRestore->getReaderRef(), filter));
            }
        });
        for (const bool restoredArchive : restored)
            LOUDNESS_ARA_TEST_EXPECT (restoredArchive, "documentControllerInterface->restoreObjectsFromArchive(documentControllerRef, "
                                                       "archiveToRestore->getReaderRef(), filter)");
    };
    const auto expectTracksReopened = [&] (const std::string& label)
    {
        for (int index = 0; index < 2; ++index)
        {
            // The track object is the same in every round. Only its state is replaced, so the
            // pointers taken at the start are still the ones to ask.
            auto* track = tracks[index].second;
            const bool committed = track->hasCommittedARAState();
            const float level = track->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
            std::ostringstream text;
            text << label << ": the " << tracks[index].first << " reopens frozen with its own level: committed=" << committed
                 << ", level=" << level << " (saved " << savedLevels[index] << ")";
            // Being frozen is not enough, as the level must also be the track's own. With 6.0f and
            // 12.0f used above, a mix-up lies far outside this tolerance.
            LOUDNESS_ARA_TEST_EXPECT (committed && std::abs (level - savedLevels[index]) <= 0.0001f, text.str());
        }
        // Lets both tracks finish loading before the next round stops them again.
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ firstTrack, secondTrack }), "waitUntilARATargetsReady({ firstTrack, secondTrack })");
    };
    const auto expectTracksTakeNoSavedState = [&] (const std::string& label)
    {
        // Looks at the committed flag alone. The level is left out, as these rounds make no claim
        // about it.
        for (const auto& [trackLabel, track] : tracks)
            LOUDNESS_ARA_TEST_EXPECT (! track->hasCommittedARAState(), label + ": the " + trackLabel + " takes no saved state");
    };

    // The plain case: names and orders are unchanged since the archive was written.
    reopenTracks ({ { &archive, &restoreFilter } });
    expectTracksReopened ("Tracks as saved");
    // The modification's archive comes before the source's, the reverse of the order in which they
    // were stored. The tracks must come back whichever half is read first.
    reopenTracks ({ { &modificationArchive, &modificationRestoreFilter }, { &sourceArchive, &sourceRestoreFilter } });
    expectTracksReopened ("Tracks saved in an archive for each object");
    // The second archive repeats the modification that the first one already restored. Meeting the
    // same object twice in one edit must not undo or swap the tracks' state.
    reopenTracks ({ { &archive, &restoreFilter }, { &modificationArchive, &modificationRestoreFilter } });
    expectTracksReopened ("Tracks saved in two archives");
    // The names stay and the orders trade places. Bass was created with order 1, and now Drums has
    // it, so matching by order would give Drums the level of Bass. The check passes only if the
    // name decides.
    renameTracks ("Drums", 1, "Bass", 0);
    reopenTracks ({ { &archive, &restoreFilter } });
    expectTracksReopened ("Tracks reordered");
    // Now the names are new and the order numbers have moved as well, so nothing that describes a
    // track agrees with the archive. The restore call itself must still report success, since
    // reopenTracks checks its result.
    renameTracks ("Lead", 2, "Pad", 3);
    reopenTracks ({ { &archive, &restoreFilter } });
    expectTracksTakeNoSavedState ("Tracks renamed and reordered");
    // No restore runs after this rename. State left unmatched by the previous round must not
    // attach itself to the tracks once their old names return.
    renameTracks ("Drums", 0, "Bass", 1);
    expectTracksTakeNoSavedState ("Tracks renamed back after reopening");

    // Undoes the owner added by hand earlier, and the loop does the same for the configured
    // targets, while the processor and the document are both still alive.
    audioModificationTarget->removePlaybackOwner (&processor, nullptr);
    for (auto* target : configuredTargets)
        target->removePlaybackOwner (&processor, nullptr);
}
