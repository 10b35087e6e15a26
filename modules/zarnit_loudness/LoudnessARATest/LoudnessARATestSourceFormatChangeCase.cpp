/*
 * Replaces the audio of a started stereo source with a mono file of another length and checks that
 * the source and its clip reload in the new format and stay started. Sample access is withdrawn,
 * the host swaps its file, the new properties go through an edit, and access is granted again;
 * that order keeps sample reading apart from the swap. The case then waits for both targets and
 * checks their channel counts and state, and for the source also its length.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <mutex>
#include <sstream>

namespace
{
// The mono drum loop under the working directory; its length differs from its stereo twin's.
constexpr const char* monoDrumLoopPath = "test/drum-loop-130bpm.wav";
} // namespace

void LoudnessARATest::runARASourceFormatChangeTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Source Format Change", "source-format-change");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL, false, false))
        return;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto& audioSourceHost = clip.audioSourceHost;
    auto& document = clip.document;
    // References, not copies, so the reads after the swap see the new format without fetching the
    // files again.
    const auto& sourceFile = audioSourceTarget->getAudioFile();
    const auto& clipFile = playbackRegionTarget->getAudioFile();

    startARATargetWhenReady (clip.processor, audioSourceTarget);
    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    // Both must have loaded the stereo audio first; otherwise a mono result would not prove a
    // change of format.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, playbackRegionTarget }),
                              "waitUntilARATargetsReady({ audioSourceTarget, playbackRegionTarget })");
    LOUDNESS_ARA_TEST_EXPECT (sourceFile.isFileLoaded() && sourceFile.numChannels == 2,
                              "audioSourceTarget->getAudioFile()->isFileLoaded() && audioSourceTarget->getAudioFile()->getChannelCount() == 2");
    LOUDNESS_ARA_TEST_EXPECT (clipFile.isFileLoaded() && clipFile.numChannels == 2,
                              "playbackRegionTarget->getAudioFile()->isFileLoaded() && playbackRegionTarget->getAudioFile()->getChannelCount() == 2");

    // The host takes sample access away outside an edit cycle and swaps the source's audio for
    // the mono file, of another length.
    document.interfaceStruct->enableAudioSourceSamplesAccess (document.documentControllerRef, document.audioSourceRef, false);
    // Set by hand because the access call above goes straight to the interface and not through the
    // document's own helper, which the later re-enable uses.
    document.samplesAccessEnabled = false;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, juce::File::getCurrentWorkingDirectory().getChildFile (monoDrumLoopPath)),
                              "audioSourceHost.open(m_formatManager, File::getCurrentWorkingDirectory().getChildFile(monoDrumLoopPath))");
    // clip.sampleCount still holds the stereo length, so with both differences present, stale data
    // shows up in the final check.
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.channelCount == 1 && audioSourceHost.sampleCount != clip.sampleCount,
                              "audioSourceHost.channelCount == 1 && audioSourceHost.sampleCount != clip.sampleCount");
    const auto sourceName = clip.name + " Source";
    // Passing the same audioSourceID keeps the identity of the existing source. The name is a
    // local string because its pointer has to stay valid through the edit.
    const auto properties = audioSourceHost.getProperties (sourceName.c_str(), clip.audioSourceID.c_str());
    document.edit ([&]
    {
        document.interfaceStruct->updateAudioSourceProperties (document.documentControllerRef, document.audioSourceRef, &properties);
    });
    // Access returns only after the edit has delivered the mono properties, so reading resumes
    // with the new channel count and length.
    document.enableAudioSourceSamplesAccess (true);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, playbackRegionTarget }),
                              "waitUntilARATargetsReady({ audioSourceTarget, playbackRegionTarget })");

    // Both stay started and come back in the new format; the clip keeps the range the host gave it.
    const bool sourceReady = audioSourceTarget->isReady();
    const int sourceChannels = sourceFile.numChannels;
    const int sourceSamples = sourceFile.lengthInSamples;
    const bool sourceStarted = audioSourceTarget->isARATargetActive();
    const bool clipLoaded = clipFile.isFileLoaded();
    const int clipChannels = clipFile.numChannels;
    const bool clipStarted = playbackRegionTarget->isARATargetActive();
    const bool sourceOk = sourceReady && sourceChannels == 1 && sourceSamples == audioSourceHost.sampleCount && sourceStarted;
    // The clip's length is left out of this check, and its closed flag appears only in the report.
    const bool clipOk = clipLoaded && clipChannels == 1 && clipStarted;
    std::ostringstream report;
    report << "after the format change: source ready=" << sourceReady << " channels=" << sourceChannels << " samples=" << sourceSamples
           << " (host " << audioSourceHost.sampleCount << ") started=" << sourceStarted << ", clip loaded=" << clipLoaded
           << " closed=" << clipFile.isFileClosed() << " channels=" << clipChannels << " started=" << clipStarted;
    LOUDNESS_ARA_TEST_EXPECT (sourceOk && clipOk, report.str());
}
