#include "zarnit_common/capture/PluginCaptureAudioFile.h"

#include <limits>

namespace
{
    constexpr int streamBufferBytes = 16384;
    constexpr int64_t maxSamples = std::numeric_limits<int32_t>::max();

    int paddedLength (int length, int blockSize)
    {
        return length <= 0 ? 0 : (int) (((int64_t) length + blockSize - 1) / blockSize * blockSize);
    }
}

PluginCaptureAudioFile::PluginCaptureAudioFile()
{
    formatManager.registerBasicFormats();
}

PluginCaptureAudioFile::~PluginCaptureAudioFile()
{
    writer.reset();
}

juce::File PluginCaptureAudioFile::resolvePath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::Result PluginCaptureAudioFile::readInputs (const PluginCaptureOptions& options, int loopCount)
{
    sidechainInfo = {};
    sidechainBuffer.setSize (0, 0);
    outputBuffer.setSize (0, 0);
    if (auto result = readInput (options.inputPath, loopCount, mainInfo, mainBuffer); result.failed())
        return result;
    if (options.sidechainPath.empty())
        return juce::Result::ok();
    if (auto result = readInput (options.sidechainPath, loopCount, sidechainInfo, sidechainBuffer); result.failed())
        return result;
    if (! (sidechainInfo.sampleRate == mainInfo.sampleRate))
        return juce::Result::fail ("Capture main and sidechain files must have the same sample rate.");
    return juce::Result::ok();
}

juce::Result PluginCaptureAudioFile::readInput (const juce::String& path, int loopCount, InputInfo& info,
                                                juce::AudioBuffer<float>& buffer)
{
    info = {};
    buffer.setSize (0, 0);
    if (path.isEmpty())
        return juce::Result::fail ("No input file given (--inputPath).");
    const auto file = resolvePath (path);
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formatManager.createReaderFor (file) : nullptr);
    if (reader == nullptr)
        return juce::Result::fail ("Cannot read the audio file " + file.getFullPathName());

    const int64_t repetitions = std::max (loopCount, 0);
    const int64_t length = reader->lengthInSamples;
    if (length < 0 || length * repetitions > maxSamples)
        return juce::Result::fail ("The input is too long (more than 2147483647 samples with the loop count): "
                                   + file.getFullPathName());
    info.numSamples = (int32_t) (length * repetitions);
    info.numChannels = (int32_t) reader->numChannels;
    info.sampleRate = reader->sampleRate;
    info.channelLayout = reader->getChannelLayout();
    try
    {
        buffer.setSize (info.numChannels, info.numSamples);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("Not enough memory for the input " + file.getFullPathName());
    }
    buffer.clear();
    for (int64_t r = 0; r < repetitions; ++r)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), info.numChannels, (int) (r * length), (int) length);
        if (! reader->read (view.getArrayOfWritePointers(), info.numChannels, 0, (int) length))
            return juce::Result::fail ("Cannot read the audio file " + file.getFullPathName());
    }
    return juce::Result::ok();
}

juce::Result PluginCaptureAudioFile::openOutput (const juce::String& path)
{
    writer.reset();
    temporary.reset();
    target = resolvePath (path);
    temporary = std::make_unique<juce::TemporaryFile> (target);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary->getFile(), streamBufferBytes);
    if (! stream->openedOk())
        return juce::Result::fail ("Cannot write the output file " + target.getFullPathName() + ": "
                                   + stream->getStatus().getErrorMessage());
    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), mainInfo.sampleRate, (unsigned int) mainInfo.numChannels, 32, {}, 0));
    if (writer == nullptr)
        return juce::Result::fail ("Cannot write the output file " + target.getFullPathName() + " (unsupported format)");
    stream.release(); // the writer owns it now
    return juce::Result::ok();
}

juce::Result PluginCaptureAudioFile::process (juce::AudioProcessor& processor, int latency, int blockSize,
                                              const BlockProcessor& processBlock, const BeforeBlock& before,
                                              const AfterBlock& after)
{
    if (mainInfo.numChannels < 1 || mainInfo.sampleRate <= 0.0 || blockSize < 1 || latency < 0)
        return juce::Result::fail ("Nothing to process: no channels, no sample rate or no block size.");
    const int64_t extended = (int64_t) mainInfo.numSamples + latency;
    if (extended + blockSize > maxSamples)
        return juce::Result::fail ("The input is too long to process.");
    const int length = paddedLength ((int) extended, blockSize);
    mainBuffer.setSize (mainInfo.numChannels, length, true, true);
    outputBuffer.makeCopyOf (mainBuffer);

    processor.setPlayConfigDetails (mainInfo.numChannels, mainInfo.numChannels, mainInfo.sampleRate, blockSize);
    const bool sidechain = sidechainInfo.numChannels > 0;
    if (sidechain)
    {
        auto layout = processor.getBusesLayout();
        if (layout.inputBuses.size() < 2)
            return juce::Result::fail ("This program has no sidechain input: --sidechainPath cannot be used.");
        layout.inputBuses.getReference (1) = sidechainInfo.channelLayout.value_or (
            juce::AudioChannelSet::canonicalChannelSet (sidechainInfo.numChannels));
        if (! processor.setBusesLayout (layout))
            return juce::Result::fail ("The sidechain's channel layout is not supported.");
        sidechainBuffer.setSize (sidechainInfo.numChannels, length, true, true);
    }
    processor.prepareToPlay (mainInfo.sampleRate, blockSize);

    juce::AudioBuffer<float> block (std::max ({ processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(),
                                                mainInfo.numChannels }),
                                    blockSize);
    juce::MidiBuffer midi;
    const int mainChannels = std::min (mainInfo.numChannels, block.getNumChannels());
    for (int position = 0; position < length; position += blockSize)
    {
        block.clear();
        for (int c = 0; c < mainChannels; ++c)
            block.copyFrom (c, 0, mainBuffer, c, position, blockSize);
        if (sidechain)
        {
            auto bus = processor.getBusBuffer (block, true, 1);
            for (int c = 0; c < std::min (bus.getNumChannels(), sidechainInfo.numChannels); ++c)
                bus.copyFrom (c, 0, sidechainBuffer, c, position, blockSize);
        }
        const BlockInfo info { position, latency, (float) (position / mainInfo.sampleRate) };
        if (before != nullptr && ! before (info))
            break;
        processBlock (block, midi, position);
        if (after != nullptr)
            after (info);
        for (int c = 0; c < mainChannels; ++c)
            outputBuffer.copyFrom (c, position, block, c, 0, blockSize);
    }
    return juce::Result::ok();
}

juce::Result PluginCaptureAudioFile::writeOutput (int latency)
{
    if (writer == nullptr)
        return juce::Result::fail ("No output file is open.");
    const bool written = mainInfo.numSamples == 0
                         || writer->writeFromAudioSampleBuffer (outputBuffer, latency, mainInfo.numSamples);
    if (! written || ! writer->flush())
        return juce::Result::fail ("Failed to write " + target.getFullPathName());
    writer.reset();
    if (! temporary->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Failed to replace " + target.getFullPathName());
    temporary.reset();
    return juce::Result::ok();
}
