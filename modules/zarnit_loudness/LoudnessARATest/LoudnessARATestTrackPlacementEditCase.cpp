#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <array>
#include <mutex>
#include <sstream>

void LoudnessARATest::runARATrackPlacementEditTest (LoudnessTimingMode timingMode)
{
    // The two timing-mode runs never overlap: the document's persistent IDs are the same in both.
    static std::mutex caseMutex;
    const std::lock_guard<std::mutex> caseLock (caseMutex);

    constexpr int blockSize = 1024;
    constexpr size_t clipCount = 2;
    const auto sourceFile = getARADrumLoopFile (false);
    std::unique_ptr<juce::AudioFormatReader> sourceReader (m_formatManager.createReaderFor (sourceFile));
    LOUDNESS_ARA_TEST_EXPECT (sourceReader != nullptr, "sourceReader != nullptr");
    const int channelCount = (int) sourceReader->numChannels;
    const double sampleRate = sourceReader->sampleRate;
    const int sourceLength = (int) sourceReader->lengthInSamples;
    const auto layout = sourceReader->getChannelLayout();
    const int clipLength = sourceLength / 3072 * 1024;
    const int trackLength = 3 * clipLength;
    LOUDNESS_ARA_TEST_EXPECT (clipLength >= blockSize * 8, "clipLength >= blockSize * 8");
    ARATestAudioSourceHost audioSourceHost;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");

    LoudnessAudioProcessor processor ("ZarnitTest");
    LoudnessARATestDocument document ("ARA Track Placement Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    LOUDNESS_ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                              "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    const auto sourceProperties = audioSourceHost.getProperties ("ARA Track Placement Source", "zarnit-ara-track-placement-source");
    const char* const clipNames[clipCount] = { "ARA Placement Clip 1", "ARA Placement Clip 2" };
    const char* const modificationIDs[clipCount] = { "zarnit-ara-track-placement-modification-1",
                                                      "zarnit-ara-track-placement-modification-2" };
    const double clipSeconds = clipLength / sampleRate;
    std::array<PluginARAPlaybackRegionProperties, clipCount> clipProperties {
        makeARAPlaybackRegionProperties (clipNames[0], 0.0, clipSeconds, 0.0),
        makeARAPlaybackRegionProperties (clipNames[1], 2.0 * clipSeconds, clipSeconds, clipSeconds)
    };
    std::array<LoudnessARATestDocument::HostToken, clipCount> modificationTokens, clipTokens;
    LoudnessARATestDocument::HostToken addedClipToken;
    document.edit ([&]
    {
        document.createAudioSource ("ARA Track Placement Context", "ARA Track Placement Sequence", audioSourceHost, sourceProperties);
        if (document.audioSourceRef == nullptr)
            return;
        for (size_t clip = 0; clip < clipCount; ++clip)
        {
            const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                                clipNames[clip], modificationIDs[clip] };
            const auto modificationRef = documentControllerInterface->createAudioModification (
                documentControllerRef, document.audioSourceRef,
                reinterpret_cast<PluginARAAudioModificationHostRef> (&modificationTokens[clip]), &modificationProperties);
            if (modificationRef == nullptr)
                break;
            document.audioModificationRefs.push_back (modificationRef);
            clipProperties[clip].regionSequenceRef = document.regionSequenceRef;
            document.playbackRegionRefs.push_back (documentControllerInterface->createPlaybackRegion (
                documentControllerRef, modificationRef, reinterpret_cast<PluginARAPlaybackRegionHostRef> (&clipTokens[clip]),
                &clipProperties[clip]));
        }
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr,
                              "document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr");

    auto& controller = *PluginARADocumentController::fromRef (documentControllerRef);
    auto* audioSourceTarget = dynamic_cast<LoudnessARAAudioSource*> (controller.getAudioSource (document.audioSourceRef));
    auto* firstClipTarget = dynamic_cast<LoudnessARAPlaybackRegion*> (controller.getPlaybackRegion (document.playbackRegionRefs[0]));
    auto* regionSequenceTarget = firstClipTarget != nullptr
                                     ? dynamic_cast<LoudnessARARegionSequence*> (firstClipTarget->getRegionSequence())
                                     : nullptr;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr && regionSequenceTarget != nullptr,
                              "audioSourceTarget != nullptr && regionSequenceTarget != nullptr");
    std::array<LoudnessARAAudioModification*, clipCount> modificationTargets {};
    for (size_t clip = 0; clip < clipCount; ++clip)
        modificationTargets[clip] = dynamic_cast<LoudnessARAAudioModification*> (
            controller.getAudioModification (document.audioModificationRefs[clip]));

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (audioSourceTarget), static_cast<LoudnessARATarget*> (firstClipTarget),
                                       static_cast<LoudnessARATarget*> (regionSequenceTarget) })
        configureARATestProcessor (processor, target, layout, timingMode, (float) blockSize);
    for (auto* modification : modificationTargets)
        modification->addPlaybackOwner (&processor, sampleRate, nullptr);
    document.enableAudioSourceSamplesAccess (true);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    const auto renderTrack = [&]
    {
        return renderInBlocks (channelCount, trackLength, blockSize,
                               [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                               { regionSequenceTarget->renderBlock (&processor, block, position, nullptr); });
    };
    const auto getSettings = [] (LoudnessARATarget* target)
    { return std::array<float, 2> { target->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), 0.0f }; };

    startARATargetWhenReady (processor, regionSequenceTarget);
    commitARATarget (processor, regionSequenceTarget);
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isCommitCurrent(), "regionSequenceTarget->isCommitCurrent()");
    const auto frozenSettings = getSettings (regionSequenceTarget);
    const auto firstRender = renderTrack();

    // The track stays frozen through an edit of its clips, rebuilds, and a new freeze gives the rebuild.
    const auto expectTrackEdit = [&] (const std::string& label, const juce::AudioBuffer<float>& before)
    {
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->hasCommittedARAState(), label + " keeps the track frozen");
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isShownFrozen(), label + " shows the track frozen while it rebuilds");
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isCommitCurrent(), "regionSequenceTarget->isCommitCurrent()");
        const auto settings = getSettings (regionSequenceTarget);
        std::ostringstream message;
        message << label << " keeps the track's settings: " << settings[0] << ", " << settings[1] << " (frozen with "
                << frozenSettings[0] << ", " << frozenSettings[1] << ")";
        LOUDNESS_ARA_TEST_EXPECT (settings == frozenSettings, message.str());
        auto rebuilt = renderTrack();
        expectRenderDiffers (rebuilt, 0, before, trackLength, label + " rebuilt render versus the render before the edit", 0.01f);
        commitARATarget (processor, regionSequenceTarget);
        expectRenderMatches (renderTrack(), 0, rebuilt, trackLength, label + " frozen again versus rebuilt render");
        return rebuilt;
    };
    const auto sendSecondClip = [&] (const PluginARAPlaybackRegionProperties& properties)
    {
        document.edit ([&]
        { documentControllerInterface->updatePlaybackRegionProperties (documentControllerRef, document.playbackRegionRefs[1], &properties); });
    };

    // A new name changes nothing audible.
    auto renamed = clipProperties[1];
    renamed.name = "ARA Placement Clip 2 renamed";
    sendSecondClip (renamed);
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isReady() && regionSequenceTarget->isCommitCurrent(),
                              "regionSequenceTarget->isReady() && regionSequenceTarget->isCommitCurrent()");
    const float renamePeak = getRenderDelta (renderTrack(), 0, firstRender, trackLength).peak;
    LOUDNESS_ARA_TEST_EXPECT (renamePeak == 0.0f, "renamed clip keeps the track's frozen render: peakDelta=" + std::to_string (renamePeak));

    clipProperties[1].startInPlaybackTime = 2.0 * clipSeconds;
    sendSecondClip (clipProperties[1]);
    const auto movedRender = expectTrackEdit ("moved clip", firstRender);

    document.edit ([&] { documentControllerInterface->destroyPlaybackRegion (documentControllerRef, document.playbackRegionRefs[1]); });
    document.playbackRegionRefs[1] = nullptr;
    const auto removedRender = expectTrackEdit ("removed clip", movedRender);

    clipProperties[1].startInPlaybackTime = clipSeconds;
    document.edit ([&]
    {
        document.playbackRegionRefs[1] = documentControllerInterface->createPlaybackRegion (
            documentControllerRef, document.audioModificationRefs[1], reinterpret_cast<PluginARAPlaybackRegionHostRef> (&addedClipToken),
            &clipProperties[1]);
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRefs[1] != nullptr, "document.playbackRegionRefs[1] != nullptr");
    const auto addedRender = expectTrackEdit ("added clip", removedRender);
    expectRenderMatches (addedRender, 0, firstRender, trackLength, "clip added back at its first placement versus the first frozen render");

    const std::vector<PluginARAAudioSourceRef> sourceRefs { document.audioSourceRef };
    const std::vector<const char*> sourceIDs { sourceProperties.persistentID };
    const std::vector<const char*> modificationIDList (std::begin (modificationIDs), std::end (modificationIDs));
    const auto storeFilter = makeARAStoreObjectsFilter (sourceRefs, document.audioModificationRefs);
    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (document.store (archive, &storeFilter), "document.store(archive, storeFilter)");
    stopARATargets (processor, { regionSequenceTarget });
    LOUDNESS_ARA_TEST_EXPECT (! regionSequenceTarget->hasCommittedARAState(), "!regionSequenceTarget->hasCommittedARAState()");

    const auto restoreFilter = makeARARestoreObjectsFilter (sourceIDs, modificationIDList);
    LOUDNESS_ARA_TEST_EXPECT (document.restore (archive, &restoreFilter), "document.restore(archive, restoreFilter)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->hasCommittedARAState() && regionSequenceTarget->isCommitCurrent(),
                              "reopened track is frozen");
    expectRenderMatches (renderTrack(), 0, addedRender, trackLength, "reopened track versus the render before saving");

    for (auto* modification : modificationTargets)
        modification->removePlaybackOwner (&processor, nullptr);
    for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (audioSourceTarget), static_cast<LoudnessARATarget*> (firstClipTarget),
                                       static_cast<LoudnessARATarget*> (regionSequenceTarget) })
        target->removePlaybackOwner (&processor, nullptr);
}
