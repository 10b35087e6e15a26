#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include <memory>

bool writeFileCheckFixture (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, bool,
                            const juce::AudioChannelSet& layout)
{
    // A FileOutputStream appends to an existing file: start from an empty one.
    if (file.exists() && ! file.deleteFile())
        return false;

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (stream->failedToOpen())
        return false;

    const auto channels = layout.size() > 0 ? layout : juce::AudioChannelSet::canonicalChannelSet (buffer.getNumChannels());
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, channels, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now

    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
