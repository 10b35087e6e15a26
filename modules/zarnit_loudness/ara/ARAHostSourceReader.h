#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>
#include <vector>

class LoudnessARAAudioSource;

// Reads an audio source's samples from the host through the ARA audio access, as 32-bit float
// samples, so that the product's audio-file pipeline can open host material like a file. The
// host reader is made on the first read and destroyed when the host withdraws sample access (the
// source switches its registered readers off first) or with this reader.
//
// Used on a target's task or loader thread; the reader mutex serialises reads with the access
// changes that come from the message thread.
class ARAHostSourceReader : public juce::AudioFormatReader
{
public:
    // Registers with the source, which gives it the current access state.
    explicit ARAHostSourceReader (LoudnessARAAudioSource& source);
    ~ARAHostSourceReader() override;

    // Off destroys the host reader; reads then give zeros and false until access returns.
    void setAccessEnabled (bool enabled);

    // Fills numSamples samples of every destination channel from the host (float pointers). A
    // null destination, no channels or no samples succeed at once; false without access or when
    // the host's read fails.
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    void destroyHostReader();

    LoudnessARAAudioSource& source;
    std::mutex readerMutex;
    PluginARAAudioReaderHostRef hostReader = nullptr;
    bool accessEnabled = false;
    std::vector<void*> channelTable;
    std::vector<float> scratch;
};
