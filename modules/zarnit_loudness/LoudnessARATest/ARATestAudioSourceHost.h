#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>

// The test host's side of one audio source: the samples of a test file, and switches that let a
// case make the host's reads slow, failing or counted while the plug-in's threads read. Its
// address is the audio source's host reference. It must outlive the audio source that refers
// to it. Cases set the switches and counters directly (atomic stores) from their own thread.
struct ARATestAudioSourceHost
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioChannelSet channelLayout;
    int channelCount = 0;
    int64_t sampleCount = 0;
    double sampleRate = 0.0;

    std::atomic<int> readerCreateCount { 0 }; // audio readers ever created for this source
    std::atomic<int> liveReaderCount { 0 };   // created and not yet destroyed
    std::atomic<int> readDelayMs { 0 };       // > 0: every read sleeps this long first
    std::atomic<bool> failReads { false };    // every read delivers silence and reports failure
    std::atomic<bool> countAccesses { false }; // reader creations and reads count in accessCount
    std::atomic<int> accessCount { 0 };
    std::mutex readMutex;                     // serialises the reads from the file reader

    // Opens the file through the format manager (replacing the previous reader, also by none) and
    // takes its layout, channel count, length and rate. False when no reader could be made.
    bool open (juce::AudioFormatManager& formatManager, const juce::File& file);

    // The source's properties for the plug-in; the texts must outlive the call that passes them.
    PluginARAAudioSourceProperties getProperties (const char* name, const char* persistentID) const;

    // The first numSamples samples of the file into the buffer; false without a reader or when
    // the read fails.
    bool readSamples (juce::AudioBuffer<float>& buffer, int numSamples);

    PluginARAAudioSourceHostRef getHostRef() noexcept { return reinterpret_cast<PluginARAAudioSourceHostRef> (this); }
};
