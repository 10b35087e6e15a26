#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"

#include <mutex>
#include <sstream>
#include <string>

void LoudnessARATest::runARASourceRateTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Source Rate", "source-rate");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto& instance = clip.processor;
    // Always another rate than the source's.
    const double hostRate = clip.sampleRate == 44100.0 ? 48000.0 : 44100.0;

    const auto expectSourceRate = [&] (const std::string& label)
    {
        const float engineRate = audioSourceTarget->getLoudness().getSampleRate();
        std::ostringstream text;
        text << label << " analyzes the Source at its samples' rate: engine=" << engineRate << " (source " << clip.sampleRate
             << ", host " << hostRate << ")";
        LOUDNESS_ARA_TEST_EXPECT (engineRate == (float) clip.sampleRate, text.str());
    };
    const auto expectOwnFilePlayback = [&] (const std::string& label)
    {
        LOUDNESS_ARA_TEST_EXPECT (instance.getPlaybackState().getPreparedFile() != &audioSourceTarget->getAudioFile(),
                                  label + " leaves the instance's own file playback alone");
    };

    runOnMessageThreadAndWait ([&]
    {
        instance.setARATargetAttached (audioSourceTarget);
        instance.prepareToPlay (hostRate, clip.blockSize);
    });
    auto archive = std::make_unique<LoudnessARATestArchive>();
    // The instance ends detached and at the source's rate again, also after a failed check.
    const juce::ScopeGuard restoreInstance { [&]
    {
        archive.reset();
        runOnMessageThreadAndWait ([&]
        {
            instance.setARATargetAttached (nullptr);
            instance.prepareToPlay (clip.sampleRate, clip.blockSize);
        });
    } };

    startARATargetWhenReady (instance, audioSourceTarget);
    expectSourceRate ("started Source");
    expectOwnFilePlayback ("started Source");
    commitARATargetWhenReady (instance, audioSourceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    expectSourceRate ("frozen Source");
    expectOwnFilePlayback ("frozen Source");

    LOUDNESS_ARA_TEST_EXPECT (clip.save (*archive), "clip.save(archive)");
    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (*archive), "clip.reopen(archive)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    expectOwnFilePlayback ("reopened frozen Source");

    // The record goes, the attachment stays: the engine and file interfaces remain the Source's.
    runOnMessageThreadAndWait ([&] { instance.forgetARATargetAttached(); });
    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (*archive), "clip.reopen(archive)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    expectOwnFilePlayback ("frozen Source reopened with no target attached");
}
