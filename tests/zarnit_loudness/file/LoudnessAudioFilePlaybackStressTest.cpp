#include "FileTestFixture.h"

#include <atomic>
#include <thread>

// An audio thread that pulls blocks the way a host does (not while the processor is suspended,
// under its callback lock) while the message thread starts, seeks, stops, re-prepares and
// reloads the playback: nothing tears, and the output stays finite. Meant for ThreadSanitizer.
TEST_F (FileTestFixture, PlaybackSurvivesControlFromAnotherThread)
{
    const auto path = writeFile ("programme.wav", makeProgrammeBuffer (2, 2 * 48000, 48000.0, 59, -10.0));
    ASSERT_TRUE (load (path));

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), deviceBlock);
        juce::MidiBuffer midi;
        while (running.load())
        {
            const juce::ScopedLock lock (processor->getCallbackLock());
            if (processor->isSuspended())
                continue;
            block.clear();
            processor->processBlock (block, midi);
            for (int c = 0; c < block.getNumChannels(); ++c)
                if (! std::isfinite (block.getMagnitude (c, 0, deviceBlock)))
                    finite.store (false);
            blocks.fetch_add (1);
        }
    });

    for (int round = 0; round < 6; ++round)
    {
        file().startPlayback (playback(), round * 4800);
        juce::Thread::sleep (20);
        file().seekPlayback (playback(), 24000);
        juce::Thread::sleep (20);
        processor->refreshAudioFilePlayback();
        file().stopPlayback (playback(), round % 2 == 0);
        if (round == 3)
        {
            ASSERT_TRUE (load (path));
        }
    }
    running.store (false);
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());
}
