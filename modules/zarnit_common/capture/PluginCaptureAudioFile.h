#pragma once

#include "zarnit_common/audiofile/PluginAudioInputGate.h"
#include "zarnit_common/capture/PluginCaptureOptions.h"
#include "zarnit_common/platform/PluginOutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The audio of a capture run: the main input (and optional sidechain) read whole and repeated by
// the loop count, processed block by block through a processor, and the output WAV (32-bit
// float, the input's rate and channels), written from the processor's delay on so that it is
// aligned with the input and exactly as long. The inputs pass the audio input gate with the
// caller's limits, and their buffers are checked against the machine's memory before they are
// allocated. The output goes to a temporary file beside the target that replaces it only after
// the final write and flush: a failed run leaves an existing output (or an input given as
// output) as it was, and only a regular file is ever replaced. Message thread.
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

    // What the inputs must fit (channels, rates, length, the processor's own format check).
    void setInputLimits (PluginAudioInputGate::Limits limits) { inputLimits = std::move (limits); }

    // Paths may be relative to the working folder. The results carry the reason of a failure.
    // An input without samples, or a loop count below 1, would render nothing and fails.
    juce::Result readInputs (const PluginCaptureOptions& options, int loopCount);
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
    juce::File getOutputFile() const { return output.getTarget(); }

private:
    juce::Result openInput (const std::string& path, int loopCount, InputInfo& info,
                            std::unique_ptr<juce::AudioFormatReader>& reader);
    juce::Result readInput (juce::AudioFormatReader& reader, const std::string& path, int loopCount, const InputInfo& info,
                            juce::AudioBuffer<float>& buffer);

    PluginAudioInputGate::Limits inputLimits;
    PluginOutputFile output; // before the writer: the writer closes first
    std::unique_ptr<juce::AudioFormatWriter> writer;
    InputInfo mainInfo, sidechainInfo;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer, outputBuffer;
};
