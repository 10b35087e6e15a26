/*
 * Checks that the audio files used by other tests have the properties those tests depend on:
 * length, layout, loudness, gaps of silence and matching channels. Each case opens a file by name,
 * reads it whole into a float buffer and inspects the samples directly or through libebur128,
 * which serves as an independent loudness meter.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
std::unique_ptr<juce::AudioFormatReader> openTestAudio (const char* name)
{
    static juce::AudioFormatManager formats;
    // The manager is static and outlives the call, so the formats are registered only on the first
    // use.
    if (formats.getNumKnownFormats() == 0)
        formats.registerBasicFormats();
    // The caller owns the reader. It is null when the file cannot be opened, which is why the
    // cases assert on it before use.
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (juce::File (ZARNIT_TEST_AUDIO_DIR).getChildFile (name)));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// libebur128's reading of the given channels (as left, right, ...), integrated and the loudest
// momentary window.
struct Reference
{
    double integrated = 0.0;
    // Starts at minus infinity so that the first momentary reading replaces it.
    double maxMomentary = -HUGE_VAL;
};

Reference measure (const juce::AudioBuffer<float>& buffer, double rate, std::initializer_list<int> channels)
{
    auto* state = ebur128_init ((unsigned) channels.size(), (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_M);
    // Holds 4800 interleaved frames and is reused for each chunk.
    std::vector<float> frames (channels.size() * 4800);
    Reference reference;
    for (int start = 0; start < buffer.getNumSamples(); start += 4800)
    {
        // The last chunk may be shorter. Only n frames are passed on, so old samples further along
        // the buffer are not measured.
        const int n = std::min (4800, buffer.getNumSamples() - start);
        // The slot is the place in the given list, not the channel number in the file, so { 3 } is
        // measured as a lone left channel.
        int slot = 0;
        for (const int c : channels)
        {
            for (int i = 0; i < n; ++i)
                frames[(size_t) i * channels.size() + (size_t) slot] = buffer.getSample (c, start + i);
            ++slot;
        }
        ebur128_add_frames_float (state, frames.data(), (size_t) n);
        double momentary = 0.0;
        // The momentary window is read once per 4800 frames, so the maximum is taken over those
        // positions, not over each sample.
        if (ebur128_loudness_momentary (state, &momentary) == EBUR128_SUCCESS)
            reference.maxMomentary = std::max (reference.maxMomentary, momentary);
    }
    ebur128_loudness_global (state, &reference.integrated);
    ebur128_destroy (&state);
    return reference;
}
}

TEST (TestAudioTest, PinkNoiseReadsMinusTwentyLufs)
{
    const auto reader = openTestAudio ("pink-noise-5s-stereo.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 5 * 44100);
    // The tolerance is in LU, on the integrated loudness of both channels together.
    EXPECT_NEAR (measure (readAll (*reader), reader->sampleRate, { 0, 1 }).integrated, -20.0, 0.2);
}

TEST (TestAudioTest, DrumLoopsHitLoudBetweenDigitalSilence)
{
    for (const auto* name : { "drum-loop-130bpm.wav", "drum-loop-130bpm-stereo.wav" })
    {
        const auto reader = openTestAudio (name);
        ASSERT_NE (reader, nullptr) << name;
        const auto loop = readAll (*reader);
        // Only channel 0 is measured, so the stereo file gains nothing from its second channel.
        EXPECT_GT (measure (loop, reader->sampleRate, { 0 }).maxMomentary, -20.0) << name;

        // Gaps of exact zeros between the hits, and hits in every quarter of the loop.
        int gaps = 0;
        for (int i = 0, run = 0; i < loop.getNumSamples(); ++i)
        {
            run = loop.getSample (0, i) == 0.0f ? run + 1 : 0;
            // A gap is counted at the moment its run reaches 1000 zeros, so a run of 5000 still
            // adds one and a run of 999 adds none.
            gaps += run == 1000 ? 1 : 0;
        }
        EXPECT_GE (gaps, 10) << name;
        // Integer division may leave up to three samples at the end unchecked.
        const int quarter = loop.getNumSamples() / 4;
        for (int q = 0; q < 4; ++q)
            EXPECT_GT (loop.getMagnitude (0, q * quarter, quarter), 0.1f) << name << ", quarter " << q;
    }
}

// A case swaps the stereo twin for the mono loop and must see the length change as well.
TEST (TestAudioTest, MonoDrumLoopIsTheStereoTwinsFirstChannelCutShort)
{
    const auto mono = openTestAudio ("drum-loop-130bpm.wav");
    const auto stereo = openTestAudio ("drum-loop-130bpm-stereo.wav");
    ASSERT_NE (mono, nullptr);
    ASSERT_NE (stereo, nullptr);
    // The strict comparison proves the length change and also keeps the loop below inside the
    // stereo buffer.
    ASSERT_LT (mono->lengthInSamples, stereo->lengthInSamples);
    const auto monoLoop = readAll (*mono);
    const auto stereoLoop = readAll (*stereo);
    for (int i = 0; i < monoLoop.getNumSamples(); ++i)
        ASSERT_EQ (monoLoop.getSample (0, i), stereoLoop.getSample (0, i)) << i;
}

TEST (TestAudioTest, SurroundFileIsSevenPointOneWithTheLfeAtIndexThree)
{
    const auto reader = openTestAudio ("surround-7.1.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 8u);
    EXPECT_EQ (reader->getChannelLayout(), juce::AudioChannelSet::create7point1());
    EXPECT_EQ (reader->getChannelLayout().getChannelIndexForType (juce::AudioChannelSet::LFE), 3);

    const auto surround = readAll (*reader);
    for (int c = 0; c < 8; ++c)
    {
        // Each channel is measured alone and so gets the weight of a left channel. Measured
        // together, libebur128 would leave out index 3 by default, and a silent LFE would go
        // unnoticed. Silence reads as minus infinity and fails the lower bound.
        const double loudness = measure (surround, reader->sampleRate, { c }).integrated;
        EXPECT_GT (loudness, -80.0) << c;
        EXPECT_LT (loudness, 0.0) << c;
    }
}
