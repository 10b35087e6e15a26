/*
 * Holds the audio of a run in whole buffers: readInputs fills them, process renders them block by
 * block into outputBuffer, and writeOutput saves the part that lines up with the input. mainInfo
 * ties the steps together, since it gives the writer its format, the processor its setup and the
 * output its length. The order is therefore readInputs, openOutput, process, writeOutput, with the
 * same latency given to the last two.
 */
#include "zarnit_common/capture/PluginCaptureAudioFile.h"

#include <limits>

namespace
{
    constexpr int streamBufferBytes = 16384;
    // AudioBuffer sizes and positions are ints, so every length has to stay within 32 signed bits.
    constexpr int64_t maxSamples = std::numeric_limits<int32_t>::max();

    int paddedLength (int length, int blockSize)
    {
        // Rounds up to whole blocks, in 64 bits so that the sum cannot overflow: 1000 samples in
        // blocks of 512 become 1024, and 1024 stays 1024.
        return length <= 0 ? 0 : (int) (((int64_t) length + blockSize - 1) / blockSize * blockSize);
    }
}

PluginCaptureAudioFile::PluginCaptureAudioFile() = default;

PluginCaptureAudioFile::~PluginCaptureAudioFile()
{
    writer.reset();
}

juce::File PluginCaptureAudioFile::resolvePath (const juce::String& path)
{
    // getChildFile returns an absolute path as it is, so the working folder matters only for
    // relative ones.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::Result PluginCaptureAudioFile::readInputs (const PluginCaptureOptions& options, int loopCount)
{
    // Audio from an earlier read is released before the memory check, and a sidechain from that
    // read cannot leak into this run.
    mainInfo = sidechainInfo = {};
    mainBuffer.setSize (0, 0);
    sidechainBuffer.setSize (0, 0);
    outputBuffer.setSize (0, 0);
    if (loopCount < 1)
        return juce::Result::fail ("The loop count must be at least 1 (it is " + juce::String (loopCount) + ")");

    // Both headers first: nothing is allocated before the whole run is known to fit.
    std::unique_ptr<juce::AudioFormatReader> main, side;
    if (auto opened = openInput (options.inputPath, loopCount, mainInfo, main); opened.failed())
        return opened;
    if (! options.sidechainPath.empty())
    {
        if (auto opened = openInput (options.sidechainPath, loopCount, sidechainInfo, side); opened.failed())
            return opened;
        // Both inputs are read at the same sample position in process and nothing resamples them,
        // so different rates would drift apart.
        if (! (sidechainInfo.sampleRate == mainInfo.sampleRate))
            return juce::Result::fail ("Capture main and sidechain files must have the same sample rate.");
    }
    // The main input, its render and the sidechain, each held whole as floats.
    const double bytes = 4.0 * ((double) mainInfo.numChannels * mainInfo.numSamples * 2.0
                                + (double) sidechainInfo.numChannels * mainInfo.numSamples);
    // A stereo input of 1,000,000 samples needs 16,000,000 bytes for itself and its render, and a
    // mono sidechain adds 4,000,000.
    if (auto memory = PluginAudioInputGate::checkMemory (bytes, "the render of " + juce::String (options.inputPath)); memory.failed())
        return memory;

    if (auto read = readInput (*main, options.inputPath, loopCount, mainInfo, mainBuffer); read.failed())
        return read;
    // side is null when no sidechain path was given; sidechainInfo then keeps zero channels, which
    // process takes to mean no sidechain.
    if (side != nullptr)
        return readInput (*side, options.sidechainPath, loopCount, sidechainInfo, sidechainBuffer);
    return juce::Result::ok();
}

juce::Result PluginCaptureAudioFile::openInput (const std::string& path, int loopCount, InputInfo& info,
                                                std::unique_ptr<juce::AudioFormatReader>& reader)
{
    if (path.empty())
        return juce::Result::fail ("No input file given (--inputPath).");
    const auto file = resolvePath (path);
    auto opened = PluginAudioInputGate::open (file, inputLimits);
    if (opened.reader == nullptr)
        return juce::Result::fail ("Cannot read the audio file " + file.getFullPathName() + ": " + opened.error);
    reader = std::move (opened.reader);

    const int64_t length = reader->lengthInSamples;
    if (length == 0)
        return juce::Result::fail ("The audio file " + file.getFullPathName() + " holds no samples: there is nothing to render");
    // The product is formed in 64 bits before it is narrowed: 30,000,000 samples fit 71 times
    // (2,130,000,000) but not 72 times (2,160,000,000).
    if (length * loopCount > maxSamples)
        return juce::Result::fail ("The input is too long (more than 2147483647 samples with the loop count): "
                                   + file.getFullPathName());
    info.numSamples = (int32_t) (length * loopCount);
    info.numChannels = (int32_t) reader->numChannels;
    info.sampleRate = reader->sampleRate;
    info.channelLayout = reader->getChannelLayout();
    return juce::Result::ok();
}

juce::Result PluginCaptureAudioFile::readInput (juce::AudioFormatReader& reader, const std::string& path, int loopCount,
                                                const InputInfo& info, juce::AudioBuffer<float>& buffer)
{
    const auto file = resolvePath (path);
    try
    {
        buffer.setSize (info.numChannels, info.numSamples);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("Not enough memory for the input " + file.getFullPathName());
    }
    // Divides exactly, because openInput set numSamples to the file length times this same
    // loopCount.
    const int length = info.numSamples / loopCount;
    if (! reader.read (buffer.getArrayOfWritePointers(), info.numChannels, 0, length))
        return juce::Result::fail ("Cannot read the audio file " + file.getFullPathName() + ": "
                                   + PluginAudioInputGate::describeReadFailure (reader));
    // Checked before the repeats are made, so each file sample is tested once and the copies need
    // no test.
    if (auto finite = PluginAudioInputGate::checkFinite (buffer, length); finite.failed())
        return juce::Result::fail ("Cannot use the audio file " + file.getFullPathName() + ": " + finite.getErrorMessage());
    // Later passes are copied from the first: with 100 samples and three loops, pass 1 fills 100
    // to 199 and pass 2 fills 200 to 299.
    for (int r = 1; r < loopCount; ++r)
        for (int c = 0; c < info.numChannels; ++c)
            buffer.copyFrom (c, r * length, buffer, c, 0, length);
    return juce::Result::ok();
}

juce::Result PluginCaptureAudioFile::openOutput (const juce::String& path)
{
    // A writer from an earlier call still holds a stream on the old temporary file, so it is
    // closed before output is opened again.
    writer.reset();
    const auto target = resolvePath (path);
    if (auto opened = output.open (target); opened.failed())
        return juce::Result::fail ("Cannot write the output file " + target.getFullPathName() + ": " + opened.getErrorMessage());
    auto stream = std::make_unique<juce::FileOutputStream> (output.getTemporaryFile(), streamBufferBytes);
    if (! stream->openedOk())
        return juce::Result::fail ("Cannot write the output file " + target.getFullPathName() + ": "
                                   + stream->getStatus().getErrorMessage());
    juce::WavAudioFormat wav;
    // The rate and channel count come from mainInfo, so readInputs must have succeeded before
    // this.
    writer.reset (wav.createWriterFor (stream.get(), mainInfo.sampleRate, (unsigned int) mainInfo.numChannels, 32, {}, 0));
    // When the format is refused, the unique_ptr still owns the stream and closes it on return.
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
    // The processor's output lags by latency samples, so that many extra input samples are needed
    // to push the end of the sound out. Requiring room for one more block keeps the padded length
    // and the loop's position within int.
    const int64_t extended = (int64_t) mainInfo.numSamples + latency;
    if (extended + blockSize > maxSamples)
        return juce::Result::fail ("The input is too long to process.");
    // 1000 samples with a latency of 64 in blocks of 256 give 1064, padded to 1280, which is five
    // blocks.
    const int length = paddedLength ((int) extended, blockSize);
    try
    {
        // The old samples are kept and the added tail is cleared, so the processor is fed silence
        // after the input.
        mainBuffer.setSize (mainInfo.numChannels, length, true, true);
        // Starting from a copy of the input is what leaves unprocessed input in the blocks after
        // an early stop.
        outputBuffer.makeCopyOf (mainBuffer);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("Not enough memory to render the input");
    }

    // This call also disables the buses beyond the main ones, so the sidechain bus can be set up
    // only after it.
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
        try
        {
            // Brings the sidechain to the main input's padded length: a longer one is cut, a
            // shorter one runs on as silence.
            sidechainBuffer.setSize (sidechainInfo.numChannels, length, true, true);
        }
        catch (const std::bad_alloc&)
        {
            return juce::Result::fail ("Not enough memory to render the sidechain");
        }
    }
    processor.prepareToPlay (mainInfo.sampleRate, blockSize);

    // Wide enough for all buses at once: a stereo input with a mono sidechain and a stereo output
    // needs three channels.
    juce::AudioBuffer<float> block (std::max ({ processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(),
                                                mainInfo.numChannels }),
                                    blockSize);
    juce::MidiBuffer midi;
    const int mainChannels = std::min (mainInfo.numChannels, block.getNumChannels());
    for (int position = 0; position < length; position += blockSize)
    {
        // The block still holds the previous output, which would otherwise be fed back in on
        // channels that receive no input.
        block.clear();
        for (int c = 0; c < mainChannels; ++c)
            block.copyFrom (c, 0, mainBuffer, c, position, blockSize);
        if (sidechain)
        {
            // The bus buffer refers to the block's own channels, so copying into it fills the
            // block.
            auto bus = processor.getBusBuffer (block, true, 1);
            for (int c = 0; c < std::min (bus.getNumChannels(), sidechainInfo.numChannels); ++c)
                bus.copyFrom (c, 0, sidechainBuffer, c, position, blockSize);
        }
        const BlockInfo info { position, latency, (float) (position / mainInfo.sampleRate) };
        // Called ahead of processBlock so that parameter changes made here already apply to this
        // block. On a stop, neither processBlock nor after runs for it.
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
    // Skipping the first latency samples undoes the delay: with 1000 samples and a latency of 64,
    // samples 64 to 1063 are written. A latency larger than the one given to process could run
    // past the buffer.
    const bool written = mainInfo.numSamples == 0
                         || writer->writeFromAudioSampleBuffer (outputBuffer, latency, mainInfo.numSamples);
    if (! written || ! writer->flush())
        return juce::Result::fail ("Failed to write " + output.getTarget().getFullPathName());
    // The writer has to close the temporary file before commit puts it in the target's place.
    writer.reset();
    return output.commit();
}
