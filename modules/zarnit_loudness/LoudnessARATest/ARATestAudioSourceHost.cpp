/*
 * Keeps one file reader behind readMutex, so opening a file and reading its samples never overlap,
 * and answers property queries from the values copied at the last successful open.
 */
#include "zarnit_loudness/LoudnessARATest/ARATestAudioSourceHost.h"

bool ARATestAudioSourceHost::open (juce::AudioFormatManager& formatManager, const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (readMutex);
    reader.reset (formatManager.createReaderFor (file));
    // A failed open leaves no reader, so readSamples then refuses, while the layout, counts and
    // rate keep their earlier values.
    if (reader == nullptr)
        return false;
    channelLayout = reader->getChannelLayout();
    channelCount = (int) reader->numChannels;
    sampleCount = reader->lengthInSamples;
    sampleRate = reader->sampleRate;
    return true;
}

PluginARAAudioSourceProperties ARATestAudioSourceHost::getProperties (const char* name, const char* persistentID) const
{
    return { sizeof (PluginARAAudioSourceProperties), name, persistentID, sampleCount, sampleRate, channelCount, false };
}

bool ARATestAudioSourceHost::readSamples (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const std::lock_guard<std::mutex> lock (readMutex);
    if (reader == nullptr || numSamples < 0 || numSamples > buffer.getNumSamples())
        return false;
    // The smaller channel count bounds the pointers used: a mono file fills only the first channel
    // of a stereo buffer.
    return reader->read (buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), (int) reader->numChannels), 0,
                         numSamples);
}
