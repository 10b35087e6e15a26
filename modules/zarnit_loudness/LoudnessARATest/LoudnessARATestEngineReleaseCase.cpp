/*
 * Checks when ARA targets hold prepared engine channels, reading each count on the message thread.
 * The first part opens a clip document, starts the clip's and the track's target in turn, sees
 * channels appear, stops the target and sees the count return to zero. The second part builds a
 * document by hand, binds a processor to its controller, gives the clip to the playback renderer
 * and prepares the processor as a host would. From then on the processor's own engine and its
 * targets must show zero channels, even after the clip's target has been attached for a moment.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <mutex>

namespace
{
juce::File getStereoDrumLoopFile()
{
    // The path is relative to the working directory, so the tests have to run from the folder that
    // contains "test"; anywhere else the open check in the case fails.
    return juce::File::getCurrentWorkingDirectory().getChildFile ("test").getChildFile ("drum-loop-130bpm-stereo.wav");
}
} // namespace

// A target holds engine channels only while it is started: a stop gives them back, and a bound
// instance that the host prepares (or attaches to a clip without an editor) prepares none.
void LoudnessARATest::runARAEngineReleaseTest()
{
    const auto caseLock = lockARACase (__func__);

    // Starts at -1, which can't be mistaken for the expected zero: a read that never ran fails the
    // check. The lambda sets it back before each read for the same reason.
    int channels = -1;
    const auto expectNoEngine = [&channels] (LoudnessARATarget* target, const std::string& label)
    {
        channels = -1;
        runOnMessageThreadAndWait ([&] { channels = target->getLoudness().getPreparedInputCount(); });
        LOUDNESS_ARA_TEST_EXPECT (channels == 0, label + " holds no engine channels: channels=" + std::to_string (channels));
    };

    {
        // The braces end this document and its processor before the bound instance below is built,
        // so neither part can affect the other's counts.
        ARAClipDocument clip ("Engine Release", "engine-release");
        if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
            return;
        const std::pair<LoudnessARATarget*, const char*> startedTargets[] = { { clip.playbackRegionTarget, "PlaybackRegion" },
                                                                              { clip.regionSequenceTarget, "RegionSequence" } };
        for (const auto& [target, label] : startedTargets)
        {
            startARATargetWhenReady (clip.processor, target);
            // The target is captured through an initialiser because a plain capture of a
            // structured binding is not allowed before C++20.
            runOnMessageThreadAndWait ([&clip, target = target] { clip.processor.propagateARATargetChange (target); });
            // Without this check the zero after the stop would prove nothing, as the target might
            // never have held channels.
            LOUDNESS_ARA_TEST_EXPECT (target->getLoudness().getPreparedInputCount() > 0,
                                      "target->getLoudness().getPreparedInputCount() > 0");
            stopARATargets (clip.processor, { target });
            LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget }),
                                      "waitUntilARATargetsReady({ clip.audioSourceTarget })");
            expectNoEngine (target, std::string (label) + " after a stop");
        }
    }

    // Declared in reverse order of destruction: the document goes first, the source record last.
    ARATestAudioSourceHost audioSourceHost;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, getStereoDrumLoopFile()),
                              "audioSourceHost.open(m_formatManager, getStereoDrumLoopFile())");
    LoudnessAudioProcessor processor ("ZarnitTest");
    LoudnessARATestDocument document ("Engine Release Bound Document");
    LOUDNESS_ARA_TEST_EXPECT (document.interfaceStruct != nullptr && document.documentControllerRef != nullptr,
                              "document.interfaceStruct != nullptr && document.documentControllerRef != nullptr");

    // 7 is 1 + 2 + 4, three role bits; the same mask fills both role arguments of the bind.
    constexpr uint32_t allRoles = 7;
    bool bound = false;
    runOnMessageThreadAndWait ([&] { bound = processor.bindToARA (document.documentControllerRef, allRoles, allRoles) != nullptr; });
    LOUDNESS_ARA_TEST_EXPECT (bound && processor.getARADocument() != nullptr, "bound && processor.getARADocument() != nullptr");

    const auto sourceProperties = audioSourceHost.getProperties ("Engine Release Bound Source", "zarnit-engine-release-bound-source");
    // Both objects are made in one edit cycle, source first: createPlaybackRegion does nothing
    // without an audio source, so a refused source also leaves the region reference null and the
    // single check below catches both.
    document.edit ([&]
    {
        document.createAudioSource ("Engine Release Bound Context", "Engine Release Bound Sequence", audioSourceHost, sourceProperties);
        // Sample count over sample rate gives seconds, so the clip spans the whole source: 88200
        // samples at 44100 Hz would make a clip of 2.0 s.
        document.createPlaybackRegion ("Engine Release Bound Clip", (double) audioSourceHost.sampleCount / audioSourceHost.sampleRate);
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");

    document.enableAudioSourceSamplesAccess (true);
    auto* renderer = processor.getPlaybackRenderer();
    LOUDNESS_ARA_TEST_EXPECT (renderer != nullptr, "renderer != nullptr");
    renderer->addPlaybackRegion (document.playbackRegionRef);
    // The host takes the region back out of the renderer however the case ends.
    struct RemoveRegion
    {
        // Declared after the processor and the document, this object is destroyed before them, so
        // the renderer and the region still exist when the destructor takes the region out.
        LoudnessARAPlaybackRenderer& renderer;
        PluginARAPlaybackRegionRef region;
        ~RemoveRegion() { renderer.removePlaybackRegion (region); }
    } removeRegion { *renderer, document.playbackRegionRef };
    // JUCE's prepareToPlay does not store the rate and block size itself, so they are set first,
    // as a plug-in wrapper does.
    processor.setRateAndBufferSizeDetails (audioSourceHost.sampleRate, hostBlockSize);
    processor.prepareToPlay (audioSourceHost.sampleRate, hostBlockSize);

    // Gives null for a mode without targets, so that the three lookups can be checked together
    // before one is dereferenced.
    const auto firstTarget = [&processor] (ARATargetMode mode)
    {
        const auto& targets = processor.getARATargets (mode);
        return targets.empty() ? nullptr : targets.front();
    };
    auto* audioSourceTarget = firstTarget (ARA_TARGET_MODE_AUDIO_SOURCE);
    auto* playbackRegionTarget = firstTarget (ARA_TARGET_MODE_PLAYBACK_REGION);
    auto* regionSequenceTarget = firstTarget (ARA_TARGET_MODE_REGION_SEQUENCE);
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr && playbackRegionTarget != nullptr && regionSequenceTarget != nullptr,
                              "audioSourceTarget != nullptr && playbackRegionTarget != nullptr && regionSequenceTarget != nullptr");
    // The zero counts below only mean something once the source has loaded; before that they could
    // be zero just because nothing had happened yet.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    channels = -1;
    runOnMessageThreadAndWait ([&] { channels = processor.getLoudness().getPreparedInputCount(); });
    LOUDNESS_ARA_TEST_EXPECT (channels == 0, "bound instance's own engine holds no engine channels: channels=" + std::to_string (channels));

    expectNoEngine (playbackRegionTarget, "PlaybackRegion a prepared instance plays, not started");
    expectNoEngine (regionSequenceTarget, "RegionSequence a prepared instance plays, not started");
    expectNoEngine (audioSourceTarget, "AudioSource passing its cached samples through");

    float attachedSampleRate = 0.0f;
    // Attach, read and detach share one message-thread call, so no other message gets in between.
    // The sample rate starts at 0 and is read while attached, to show that attaching did reach the
    // clip's engine and that its zero channels are not the result of nothing having been done.
    runOnMessageThreadAndWait ([&]
    {
        processor.setARATargetAttached (playbackRegionTarget);
        attachedSampleRate = playbackRegionTarget->getLoudness().getSampleRate();
        processor.setARATargetAttached (nullptr);
    });
    expectNoEngine (playbackRegionTarget, "PlaybackRegion an editor shows with nothing loaded");
    // The engine reports a float, so the host's rate is narrowed before comparing; usual rates
    // such as 44100 and 48000 are exact in a float, which makes the equality sound.
    LOUDNESS_ARA_TEST_EXPECT (attachedSampleRate == static_cast<float> (audioSourceHost.sampleRate),
                              "attachedSampleRate == static_cast<float>(audioSourceHost.sampleRate)");
}
