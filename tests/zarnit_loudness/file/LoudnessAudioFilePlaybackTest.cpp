#include "FileTestFixture.h"

#include "support/AllocationTrap.h"

#include <atomic>
#include <thread>

namespace
{
    class PlaybackTest : public FileTestFixture
    {
    protected:
        // Pulls total samples through the processor's block function in device blocks of floats
        // or doubles.
        template <typename Sample = float>
        static juce::AudioBuffer<float> pull (LoudnessAudioProcessor& p, int total, int block)
        {
            const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
            juce::AudioBuffer<Sample> device (channels, block);
            juce::AudioBuffer<float> output (p.getTotalNumOutputChannels(), total);
            juce::MidiBuffer midi;
            for (int done = 0; done < total; done += block)
            {
                const int n = std::min (block, total - done);
                juce::AudioBuffer<Sample> view (device.getArrayOfWritePointers(), channels, 0, n);
                // Device input that must not reach the output while the file plays.
                for (int c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::fill (view.getWritePointer (c), Sample (0.25), n);
                p.processBlock (view, midi);
                for (int c = 0; c < output.getNumChannels(); ++c)
                    for (int i = 0; i < n; ++i)
                        output.setSample (c, done + i, (float) view.getSample (c, i));
            }
            return output;
        }

        static void expectFadeGain (const juce::AudioBuffer<float>& ones, int from, int to, float startGain, float step,
                                    const char* what)
        {
            for (int i = from; i < to; ++i)
                ASSERT_NEAR (ones.getSample (0, i), startGain + step * (float) (i - from), 1.0e-4f) << what << " at " << i;
        }
    };
}

// The playback's output does not depend on the device's block size: a pre-roll with the carry it
// leaves, and blocks smaller and larger than the engine's, give the same samples; so does a
// device that works in doubles.
TEST_F (PlaybackTest, DeviceBlockSizeDoesNotChangeTheOutput)
{
    const auto path = writeFile ("programme.wav", makeProgrammeBuffer (2, 4 * 48000, 48000.0, 11, -10.0));
    constexpr int total = 3 * 48000;
    std::vector<juce::AudioBuffer<float>> outputs;
    for (const int block : { 64, 512, 1000, -512 }) // negative: doubles
    {
        const bool doubles = block < 0;
        LoudnessAudioProcessor p;
        prepareLikeADevice (p, deviceRate, std::abs (block));
        p.getAudioFileObject().setProgressSink (&progress.sink);
        ASSERT_TRUE (p.loadAudioFiles ({ path.getFullPathName() }));
        auto& audioFile = p.getAudioFileObject();
        audioFile.autoFade = false;
        audioFile.startPlayback (p.getPlaybackState(), 0);
        p.getPlaybackState().requestPreroll (-1);
        outputs.push_back (doubles ? pull<double> (p, total, -block) : pull (p, total, block));
        EXPECT_GT (outputs.back().getRMSLevel (0, 0, total), 0.001f) << block;
        EXPECT_NE (outputs.back().getSample (0, total - 1), 0.25f) << "device input leaked, block " << block;
    }
    for (size_t k = 1; k < outputs.size(); ++k)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (outputs[k].getSample (c, i), outputs[0].getSample (c, i)) << "run " << k << " channel " << c << " at " << i;
}

// After a pre-roll of one engine block, a short block shows its samples and keeps the rest of
// the block for the next call; the reported position leaves the carried samples out.
TEST_F (PlaybackTest, PrerollCarriesTheRestOfTheBlock)
{
    const auto path = writeFile ("programme.wav", makeProgrammeBuffer (2, 48000, 48000.0, 5, -10.0));
    ASSERT_TRUE (load (path));
    const int blockSize = engine().getBlocksize();
    const int count = blockSize / 3;
    playback().setNextReadPosition (0);
    playback().requestPreroll (-1);
    juce::AudioBuffer<float> block (2, count);
    playback().getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, count));
    EXPECT_EQ (playback().getNextReadPosition(), 2 * blockSize - (blockSize - count));
}

// Seeks snap to engine blocks; fades ramp linearly over trunc(0.15 x rate) samples and a
// fade-out that interrupts a fade-in starts from the level the fade-in reached.
TEST_F (PlaybackTest, SeeksAndFadesFollowTheirCounters)
{
    engine().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    engine().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 256.0f);
    ASSERT_EQ (engine().getBlocksize(), 256);
    file().seekPlayback (playback(), 1000);
    EXPECT_EQ (playback().requestedPosition.load(), 768) << "1000 snaps to 768 at block 256";

    constexpr int fadeLength = 7200; // 150 ms at 48 kHz

    PluginAudioFileFilterState fade;
    juce::AudioBuffer<float> ones (1, 1000);
    ones.clear();
    juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, 1000);
    fade.beginFadeIn();
    fade.applyFade (ones, 0, 1000, fadeLength, true);
    expectFadeGain (ones, 0, 1000, 0.0f, 1.0f / fadeLength, "fade-in");
    fade.beginFadeOut (fadeLength);
    EXPECT_EQ (fade.getFadeCounter(), 6200) << "fade-out from the fade-in's level";

    PluginAudioFileFilterState blocks;
    blocks.beginFadeIn();
    int count = 0;
    juce::AudioBuffer<float> block (1, 512);
    while (blocks.getState() == AUDIO_FADE_STATE_IN && count < 100)
    {
        juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, 512);
        blocks.applyFade (block, 0, 512, fadeLength, true);
        ++count;
    }
    EXPECT_EQ (count, 15) << "14 full ramps of 512 and one of 32";
    expectFadeGain (block, 32, 512, 1.0f, 0.0f, "the rest of the last fade-in block");

    const struct
    {
        bool keepPlaying;
        AudioFadeState after;
    } ends[] = { { true, AUDIO_FADE_STATE_IN }, { false, AUDIO_FADE_STATE_IDLE } };
    for (const auto& e : ends)
    {
        PluginAudioFileFilterState out;
        out.beginFadeOut (fadeLength);
        juce::AudioBuffer<float> all (1, fadeLength + 10);
        juce::FloatVectorOperations::fill (all.getWritePointer (0), 1.0f, fadeLength + 10);
        out.applyFade (all, 0, fadeLength + 10, fadeLength, e.keepPlaying);
        EXPECT_EQ (out.getState(), e.after) << e.keepPlaying;
        expectFadeGain (all, 0, fadeLength, 1.0f, -1.0f / fadeLength, "fade-out");
        expectFadeGain (all, fadeLength, fadeLength + 10, 0.0f, 0.0f, "after the fade-out");
    }
}

// A seek while playing fades out, moves, and fades in again; a stop fades out and ends idle,
// after which playback no longer counts as active; a stop while idle changes nothing.
TEST_F (PlaybackTest, SeekAndStopWhilePlaying)
{
    const auto path = writeFile ("programme.wav", makeProgrammeBuffer (2, 4 * 48000, 48000.0, 13, -10.0));
    ASSERT_TRUE (load (path));
    EXPECT_EQ (playback().getFadeLength(), 7200);
    file().stopPlayback (playback(), false);
    EXPECT_FALSE (playback().isActive());

    file().startPlayback (playback(), 0);
    EXPECT_EQ (playback().getState(), AUDIO_FADE_STATE_IN);
    pull (*processor, 8000, deviceBlock);
    EXPECT_EQ (playback().getState(), AUDIO_FADE_STATE_IDLE);

    file().seekPlayback (playback(), 96000);
    EXPECT_EQ (playback().getState(), AUDIO_FADE_STATE_OUT);
    pull (*processor, 7680, deviceBlock);
    EXPECT_EQ (playback().getState(), AUDIO_FADE_STATE_IN) << "fades in again";
    EXPECT_EQ (playback().requestedPosition.load(), 96000) << "the old position until its fade-out is over";
    pull (*processor, deviceBlock, deviceBlock);
    EXPECT_EQ (playback().requestedPosition.load(), -1) << "the block after the fade-out starts at the new position";
    EXPECT_EQ (playback().getNextReadPosition(), 96000 + deviceBlock);

    file().stopPlayback (playback(), false);
    EXPECT_TRUE (playback().isActive()) << "the fade-out is still to be heard";
    pull (*processor, 8000, deviceBlock);
    EXPECT_EQ (playback().getState(), AUDIO_FADE_STATE_IDLE);
    EXPECT_FALSE (playback().isActive());
}

// The map from the file's channels to the device's, and a stereo file heard on a mono device.
TEST_F (PlaybackTest, ChannelMapFollowsTheLayouts)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        std::optional<Set> file, device;
        std::vector<int32_t> map;
        bool identity;
    } cases[] = {
        { Set::stereo(), Set::stereo(), { 0, 1 }, true },
        { Set::mono(), Set::stereo(), { 0, 0 }, false },
        { Set::stereo(), Set::mono(), { -2 }, false },
        { Set::create5point1(), Set::stereo(), { 0, 1 }, false },
        { Set::stereo(), Set::create5point1(), { 0, 1, -1, -1, -1, -1 }, false },
        { std::nullopt, Set::stereo(), {}, false },
    };
    for (const auto& c : cases)
    {
        const int channels = c.file.has_value() ? c.file->size() : 2;
        playback().prepareSource (file(), c.device, deviceRate, c.file, deviceRate, channels, 1000, deviceBlock);
        EXPECT_EQ (playback().getChannelMap(), c.map) << (c.file ? c.file->getDescription() : "none");
        EXPECT_EQ (playback().isChannelMapIdentity(), c.identity);
    }

    const auto source = makeProgrammeBuffer (2, 48000, 48000.0, 17, -10.0);
    ASSERT_TRUE (load (writeFile ("stereo.wav", source)));
    file().preparePlaybackSource (playback(), Set::mono());
    file().autoFade = false;
    file().startPlayback (playback(), 0);
    playback().playDry = true;
    juce::AudioBuffer<float> mono (1, 4096);
    playback().renderBlock (mono, 0, 4096);
    const auto& loaded = file().samples;
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (mono.getSample (0, i), 0.5f * (loaded.getSample (0, i) + loaded.getSample (1, i))) << i;
}

// A file at the device's rate needs no converter; at another rate the converter is engaged and
// the playback still sounds.
TEST_F (PlaybackTest, ConverterOnlyForAnotherRate)
{
    const auto path = writeFile ("programme-44k.wav", makeProgrammeBuffer (2, 2 * 44100, 44100.0, 19, -10.0), 44100.0);
    for (const double rate : { 44100.0, 48000.0 })
    {
        LoudnessAudioProcessor p;
        prepareLikeADevice (p, rate, deviceBlock);
        p.getAudioFileObject().setProgressSink (&progress.sink);
        ASSERT_TRUE (p.loadAudioFiles ({ path.getFullPathName() }));
        EXPECT_EQ (p.getPlaybackState().isResamplerEngaged(), rate != 44100.0) << rate;
        p.getAudioFileObject().autoFade = false;
        p.getAudioFileObject().startPlayback (p.getPlaybackState(), 0);
        const auto output = pull (p, 48000, deviceBlock);
        EXPECT_GT (output.getRMSLevel (0, 0, 48000), 0.001f) << rate;
    }
}

// A device that plays a file of another rate takes each seek on its audio thread (once the seek's
// fade-out is over) and takes no memory for it, nor for the blocks around it. The file is played
// through once before: what the engine sizes when it first meets a signal is not the seeks'.
TEST_F (PlaybackTest, SeeksThroughTheConverterTakeNoMemoryOnTheAudioThread)
{
    const auto path = writeFile ("programme-44k.wav", makeProgrammeBuffer (2, 6 * 44100, 44100.0, 23, -10.0), 44100.0);
    ASSERT_TRUE (load (path));
    ASSERT_TRUE (playback().isResamplerEngaged());
    file().startPlayback (playback(), 0);
    pull (*processor, 6 * 48000, deviceBlock);

    constexpr int seeks = 100;
    std::atomic<bool> running { true };
    std::atomic<size_t> allocations { 0 };
    std::atomic<uint64_t> blocks { 0 };
    std::thread audio ([&] {
        const int channels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, deviceBlock);
        juce::MidiBuffer midi;
        const AllocationTrap trap;
        while (running.load())
        {
            processor->processBlock (block, midi);
            blocks.fetch_add (1);
        }
        allocations.store (trap.count());
    });

    juce::Random random (72);
    int taken = 0;
    for (int seek = 0; seek < seeks; ++seek)
    {
        file().seekPlayback (playback(), random.nextInt (5 * 44100));
        // Taken once no fade-out runs and nothing waits (a position looked at during the
        // fade-out goes back at once).
        const auto isTaken = [this] {
            return playback().getState() != AUDIO_FADE_STATE_OUT && playback().requestedPosition.load() == -1;
        };
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (! isTaken() && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        taken += isTaken() ? 1 : 0;
        // Into the fade-in at the new position before the next seek.
        const auto after = blocks.load() + 2;
        while (blocks.load() < after && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
    }
    running.store (false);
    audio.join();
    EXPECT_EQ (taken, seeks);
    EXPECT_EQ (allocations.load(), 0u);
}
