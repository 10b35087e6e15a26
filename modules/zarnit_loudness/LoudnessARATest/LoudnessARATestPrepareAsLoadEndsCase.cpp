#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/file/LoudnessAudioFilePlaybackState.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
constexpr int registrations = 2000;
}

// A host prepares an instance (a renderer registers it as playback owner) on its own thread at
// the moment the source's load ends on the target's task thread: the registration must neither
// be lost nor keep the source's rate, whatever the interleaving.
void LoudnessARATest::runARAPrepareAsLoadEndsTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Prepare As Load Ends", "prepare-as-load-ends");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto* audioSourceTarget = clip.audioSourceTarget;
    startARATargetWhenReady (clip.processor, audioSourceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().getState() >= AUDIO_FILE_STATE_READY,
                              "audioSourceTarget->getAudioFile()->isFileLoaded()");

    // Another rate than the source's, so that a state prepared at the source's rate shows.
    const double hostSampleRate = clip.sampleRate == 44100.0 ? 48000.0 : 44100.0;
    LoudnessAudioProcessor secondProcessor ("ZarnitTest");
    secondProcessor.setRateAndBufferSizeDetails (hostSampleRate, 1024);
    const int ownerToken = 0;
    const void* owner = &ownerToken;

    std::atomic<bool> running { true };
    // The step that ends a load, under the mutex a load holds, as fast as it can go.
    std::thread loadEndThread ([&running, audioSourceTarget]
    {
        while (running.load())
        {
            const std::lock_guard<std::mutex> loadLock (audioSourceTarget->getRenderMutex());
            audioSourceTarget->exchangeReloadNeeded (false);
            audioSourceTarget->exchangeReadyFlag (true);
            audioSourceTarget->prepareLoadedTargetPlaybackStates();
        }
    });
    const auto stopLoadEnds = [&]
    {
        running.store (false);
        if (loadEndThread.joinable())
            loadEndThread.join();
    };
    // The processor goes off the target before it is destroyed, on every way out.
    struct Leave
    {
        std::function<void()> stop;
        LoudnessARATarget* target;
        LoudnessAudioProcessor& processor;
        ~Leave()
        {
            stop();
            target->detachProcessor (&processor);
        }
    } leave { stopLoadEnds, audioSourceTarget, secondProcessor };

    for (int registration = 0; registration < registrations; ++registration)
    {
        audioSourceTarget->addPlaybackOwner (&secondProcessor, hostSampleRate, owner);
        audioSourceTarget->removePlaybackOwner (&secondProcessor, owner);
    }
    stopLoadEnds();

    audioSourceTarget->addPlaybackOwner (&secondProcessor, hostSampleRate, owner);
    auto* playbackState = audioSourceTarget->findPlaybackState (&secondProcessor);
    LOUDNESS_ARA_TEST_EXPECT (playbackState != nullptr, "playbackState != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (playbackState->getPreparedFile() == &audioSourceTarget->getAudioFile(),
                              "playbackState->rendersFile(*audioSourceTarget->getAudioFile())");
    LOUDNESS_ARA_TEST_EXPECT (playbackState->getPreparedRate() == hostSampleRate, "playbackState->getSampleRate() == hostSampleRate");
}
