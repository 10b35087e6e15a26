#pragma once

#include "zarnit_common/capture/PluginCaptureOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The audio of a capture run: the main input (and optional sidechain) read whole and repeated by
// the loop count, processed block by block through a processor, and the output WAV (32-bit
// float, the input's rate and channels), written from the processor's delay on so that it is
// aligned with the input and exactly as long. The output goes to a temporary file beside the
// target that replaces it only after the final write and flush: a failed run leaves an existing
// output (or an input given as output) as it was. Message thread.
class PluginCaptureAudioFile
{
public:
    struct InputInfo
    {
        int32_t numSamples = 0; // file length times the loop count
        int32_t numChannels = 0;
        double sampleRate = 0.0;
        std::optional<juce::AudioChannelSet> channelLayout;
    };

    struct ProcessingInfo
    {
        int32_t latency = 0;
        int32_t blockSize = 0;
    };

    struct BlockInfo
    {
        int32_t position = 0; // first sample of the block in the padded input
        int32_t latency = 0;
        float time = 0.0f;    // position / the main input's rate, seconds
    };

    using BlockProcessor = std::function<void (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int position)>;
    using BeforeBlock = std::function<bool (const BlockInfo&)>;
    using AfterBlock = std::function<void (const BlockInfo&)>;

    PluginCaptureAudioFile();
    ~PluginCaptureAudioFile();

    // Paths may be relative to the working folder. The results carry the reason of a failure.
    juce::Result readInputs (const PluginCaptureOptions& options, int loopCount);
    juce::Result readInput (const juce::String& path, int loopCount, InputInfo& info, juce::AudioBuffer<float>& buffer);
    juce::Result openOutput (const juce::String& path);
    // Runs every block through processBlock; a before-block callback that returns false stops
    // the loop (not a failure: the rest stays unprocessed input).
    juce::Result process (juce::AudioProcessor& processor, int latency, int blockSize, const BlockProcessor& processBlock,
                          const BeforeBlock& before, const AfterBlock& after);
    // Writes the main input's length from sample latency, flushes and replaces the target.
    juce::Result writeOutput (int latency);

    static juce::File resolvePath (const juce::String& path);

    const InputInfo& getMainInfo() const noexcept { return mainInfo; }
    const InputInfo& getSidechainInfo() const noexcept { return sidechainInfo; }
    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }
    bool hasOutput() const noexcept { return writer != nullptr; }
    juce::File getOutputFile() const { return target; }

private:
    juce::AudioFormatManager formatManager;
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary; // before the writer: the writer closes first
    std::unique_ptr<juce::AudioFormatWriter> writer;
    InputInfo mainInfo, sidechainInfo;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer, outputBuffer;
};
