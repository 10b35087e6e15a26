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

// Starts, seeks and stops from another thread against the fades the audio thread runs, with the
// hand-over the playback uses: a requested position is taken only once its fade-out is over, and
// blocks are pulled only while playback is active. The level (the fade's gain on a signal of
// ones) never moves by more than one fade step from one sample to the next, across blocks
// included, and a position is only ever taken in silence: a lost or restarted fade would click.
// A command's statements (fade, then playing flag or position) take far less than a device
// block: the audio thread starts no block while one is under way, but the block it is in the
// middle of runs against it.
TEST (PlaybackFadeStress, StopsAndSeeksAgainstFadesNeverClick)
{
    constexpr int fadeLength = 96;
    constexpr int block = 32;
    constexpr int rounds = 10000;
    constexpr float step = 1.0f / (float) fadeLength;
    constexpr float tolerance = step + 1.0e-5f;

    PluginAudioFileFilterState fade;
    std::atomic<bool> playing { false };
    std::atomic<int32_t> requested { -1 };
    std::atomic<bool> running { true };
    std::atomic<bool> commanding { false };
    std::atomic<uint64_t> blocks { 0 };
    std::atomic<int> clicks { 0 };
    std::atomic<int> seeks { 0 };
    std::string firstClick;

    std::thread audio ([&] {
        juce::AudioBuffer<float> ones (1, block);
        float last = 0.0f; // the level of the sample heard last (silence while not playing)
        const auto click = [&] (const std::string& what) {
            if (clicks.fetch_add (1) == 0)
                firstClick = what;
        };
        while (running.load())
        {
            while (commanding.load())
                std::this_thread::yield();
            if (! playing.load() && fade.getState() == AUDIO_FADE_STATE_IDLE)
            {
                if (last > tolerance)
                    click ("playback ended at level " + std::to_string (last));
                last = 0.0f;
            }
            else
            {
                if (fade.takeRequestedPosition (requested) != -1)
                {
                    seeks.fetch_add (1);
                    if (last > tolerance)
                        click ("a position was taken at level " + std::to_string (last));
                }
                juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, block);
                fade.applyFade (ones, 0, block, fadeLength, playing.load());
                for (int i = 0; i < block; ++i)
                {
                    const float level = ones.getSample (0, i);
                    if (std::abs (level - last) > tolerance)
                        click ("a step from " + std::to_string (last) + " to " + std::to_string (level));
                    last = level;
                }
            }
            blocks.fetch_add (1);
        }
    });

    // Waits until the audio thread has pulled n more blocks.
    const auto waitBlocks = [&] (int n) {
        const auto target = blocks.load() + (uint64_t) n;
        while (blocks.load() < target)
            std::this_thread::yield();
    };
    const auto command = [&] (auto&& statements) {
        commanding.store (true);
        statements();
        commanding.store (false);
    };
    juce::Random random (72);
    for (int round = 0; round < rounds && clicks.load() == 0; ++round)
    {
        // Start: from silence when stopped; a playing stream goes on.
        command ([&] {
            if (! playing.load())
                fade.beginFadeIn();
            playing.store (true);
        });
        // Anywhere in the fade-in, its last block and the block after it included.
        waitBlocks (random.nextInt (fadeLength / block + 2));
        if (random.nextBool())
            command ([&] {
                fade.beginFadeOut (fadeLength, PluginAudioFileFilterState::FadeOutEnd::fadeIn); // seek
                requested.store (round);
            });
        else
            command ([&] {
                fade.beginFadeOut (fadeLength, PluginAudioFileFilterState::FadeOutEnd::stop); // stop
                playing.store (false);
            });
        waitBlocks (random.nextInt (fadeLength / block + 2));
    }
    running.store (false);
    audio.join();
    EXPECT_EQ (clicks.load(), 0) << firstClick;
    EXPECT_GT (seeks.load(), 0);
}
