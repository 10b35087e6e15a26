/*
 * Generates seeded programme material, writes it through JUCE's format writers, reads files back
 * as floats and measures buffers with libebur128. A buffer can thus go to disk and back and be
 * compared with its source, or be measured as an independent reference. The functions share no
 * state; each works only from its arguments.
 */
#include "support/TestAudioFiles.h"

#include <ebur128.h>

#include <cmath>
#include <random>

bool writeTestAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                         TestAudioFormat format, int bitsPerSample)
{
    // A JUCE output stream on an existing file starts at its end, so an old file would otherwise
    // stay in front of the new data.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> audioFormat;
    juce::StringPairArray metadata;
    if (format == TestAudioFormat::flac)
        audioFormat = std::make_unique<juce::FlacAudioFormat>();
    else
        audioFormat = std::make_unique<juce::WavAudioFormat>();
    // The fixed time keeps the metadata equal from run to run; JUCE counts months from 0.
    if (format == TestAudioFormat::bwf)
        metadata = juce::WavAudioFormat::createBWAVMetadata ("generated programme", "zarnit tests", "test",
                                                             juce::Time (2026, 0, 1, 12, 0), 0, "");

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (
        stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, metadata, 0));
    if (writer == nullptr)
        return false;
    // The writer takes the stream over only when its creation succeeded; on the failure path
    // above, the unique_ptr still deletes it.
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> readTestAudioFile (const juce::File& file, double* sampleRate, int* bitsPerSample,
                                            bool* floatingPoint)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // The optional outputs keep their old values in this case.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    if (bitsPerSample != nullptr)
        *bitsPerSample = (int) reader->bitsPerSample;
    if (floatingPoint != nullptr)
        *floatingPoint = reader->usesFloatingPointData;
    return buffer;
}

// The seed fixes the result only while the order of the random draws stays the same: burst length,
// level step, then one sample per channel and frame. Reordering them changes the signal for every
// seed.
juce::AudioBuffer<float> makeProgrammeBuffer (int channels, int length, double sampleRate, uint32_t seed, double peakDb)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // JUCE leaves a new buffer's samples uninitialised, and the pauses are never written below.
    buffer.clear();
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::uniform_real_distribution<double> burstSeconds (0.4, 1.6);
    std::uniform_int_distribution<int> levelStep (0, 2);
    for (int position = 0; position < length;)
    {
        const int burst = (int) (burstSeconds (random) * sampleRate);
        // The steps 0, 1 and 2 lower the level by 0, 15 or 30 dB: a peakDb of -6 gives bursts at
        // -6, -21 or -36 dB.
        const double gain = std::pow (10.0, (peakDb - 15.0 * levelStep (random)) / 20.0);
        for (int i = position; i < std::min (length, position + burst); ++i)
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, (float) (std::round (gain * sample (random) * 32767.0) / 32768.0));
        position += burst + (int) (0.15 * sampleRate);
    }
    return buffer;
}

// Scans one channel after the other and replaces the result only for a strictly larger magnitude,
// so equal peaks keep the one met first. A silent or empty buffer gives 0.
int largestSampleAt (const juce::AudioBuffer<float>& buffer)
{
    int at = 0;
    float largest = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (c, i)) > largest)
            {
                largest = std::abs (buffer.getSample (c, i));
                at = i;
            }
    return at;
}

Ebur128Figures measureWithEbur128 (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int channels = buffer.getNumChannels();
    ebur128_state* state = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate,
                                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) channels * 4096);
    // Feeds blocks of up to 4096 frames: 10000 frames go in as 4096, 4096 and 1808. In stereo,
    // frame 1 of channel 1 lands at index 3.
    for (int start = 0; start < buffer.getNumSamples(); start += 4096)
    {
        const int n = std::min (4096, buffer.getNumSamples() - start);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = buffer.getSample (c, start + i);
        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
    }
    Ebur128Figures figures;
    ebur128_loudness_global (state, &figures.integrated);
    ebur128_loudness_range (state, &figures.range);
    double peak = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, (unsigned int) c, &channelPeak);
        peak = std::max (peak, channelPeak);
    }
    // The library reports the peak as a linear value, so 1.0 becomes 0 dB. The floor keeps the
    // logarithm finite: silence reads -240 dB.
    figures.truePeakDb = 20.0 * std::log10 (std::max (peak, 1e-12));
    ebur128_destroy (&state);
    return figures;
}
