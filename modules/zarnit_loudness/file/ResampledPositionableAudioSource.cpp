#include "zarnit_loudness/file/ResampledPositionableAudioSource.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    // The fewest source samples fed in one go: while the converters fill their delay line they
    // give nothing back, and a feed of single samples would cost one call per sample.
    constexpr int minimumFeed = 256;
    constexpr int maxIdleRefills = 256;
    // Silence that makes a converter forget its old signal, in source samples per unit of the
    // rate ratio (a decimating converter's filter spans more source samples); what the
    // converters were measured to need stays below a fifth of it.
    constexpr int flushPerRatio = 1024;
    // Periods longer than this cost too much silence at every seek: the output clock then
    // stands within one output sample of the new position instead of on it.
    constexpr int64_t maxClockPeriod = 4096;
    // The first runs of a new converter grow its buffers: runs of this many of the largest
    // feeds in one go leave them larger than any later block needs.
    constexpr int primingFeeds = 4;
    constexpr int primingRuns = 3;

    // Source samples q and output samples p with q / source rate = p / playback rate, both
    // whole, for rates in whole Hz; {0, 0} when there is no short such period.
    std::pair<int64_t, int64_t> findClockPeriod (double sourceRate, double playbackRate)
    {
        const auto from = (int64_t) std::llround (sourceRate), to = (int64_t) std::llround (playbackRate);
        if ((double) from != sourceRate || (double) to != playbackRate || from <= 0 || to <= 0)
            return { 0, 0 };
        const auto divisor = std::gcd (from, to);
        if (from / divisor > maxClockPeriod)
            return { 0, 0 };
        return { from / divisor, to / divisor };
    }

    soxr* createConverter (double fromRate, double toRate)
    {
        const soxr_io_spec_t io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec (SOXR_VHQ, SOXR_LINEAR_PHASE);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec (1);
        soxr_error_t error = nullptr;
        soxr* converter = soxr_create (fromRate, toRate, 1, &error, &io, &quality, &runtime);
        if (error != nullptr || converter == nullptr)
        {
            soxr_delete (converter);
            throw std::runtime_error (std::string ("sample-rate converter: ") + (error != nullptr ? error : "unknown error"));
        }
        return converter;
    }
}

ResampledPositionableAudioSource::ResampledPositionableAudioSource (juce::PositionableAudioSource& wrapped,
                                                                    double rate, int channelCount)
    : sourceRate (rate), numChannels (std::max (1, channelCount)), source (wrapped)
{
    outputPosition = source.getNextReadPosition();
    looping = source.isLooping();
}

ResampledPositionableAudioSource::~ResampledPositionableAudioSource()
{
    dropConverters();
}

juce::int64 ResampledPositionableAudioSource::convertPosition (juce::int64 value, double fromRate, double toRate)
{
    if (fromRate <= 0.0 || toRate <= 0.0 || fromRate == toRate)
        return value;
    return (juce::int64) std::llround ((double) value * toRate / fromRate);
}

bool ResampledPositionableAudioSource::resamplingLocked() const
{
    return playbackRate > 0.0 && playbackRate != sourceRate;
}

bool ResampledPositionableAudioSource::isResampling() const
{
    const std::scoped_lock guard (lock);
    return prepared && resamplingLocked();
}

int ResampledPositionableAudioSource::getMaxInputLength() const
{
    const std::scoped_lock guard (lock);
    return maxInputLength;
}

void ResampledPositionableAudioSource::prepareToPlay (int blockSize, double rate)
{
    const std::scoped_lock guard (lock);
    playbackRate = rate;
    const double ratio = rate > 0.0 ? sourceRate / rate : 1.0;
    maxInputLength = (int) std::max (2048.0, std::ceil ((double) std::max (2048, blockSize) * ratio));

    source.prepareToPlay (maxInputLength, sourceRate);
    dropConverters();
    if (resamplingLocked())
    {
        // Room for everything one feed can give back, with slack for the converter's rounding.
        const size_t outputCapacity = (size_t) std::ceil ((double) maxInputLength * rate / sourceRate) + 64;
        channels.resize ((size_t) numChannels);
        for (auto& channel : channels)
        {
            channel.converter = createConverter (sourceRate, rate);
            channel.input.assign ((size_t) maxInputLength, 0.0);
            channel.output.assign (outputCapacity, 0.0);
        }
        inputBuffer.setSize (numChannels, maxInputLength);
        std::tie (clockPeriod, clockPeriodOutput) = findClockPeriod (sourceRate, rate);
        flushLength = flushPerRatio * (int) std::ceil (std::max (1.0, ratio));

        const std::vector<double> silence ((size_t) maxInputLength * primingFeeds, 0.0);
        std::vector<double> given ((size_t) std::ceil ((double) silence.size() * rate / sourceRate) + 4096);
        for (auto& channel : channels)
            for (int run = 0; run < primingRuns; ++run)
                for (size_t consumed = 0; consumed < silence.size();)
                {
                    size_t inputDone = 0, outputDone = 0;
                    soxr_process (channel.converter, silence.data() + consumed, silence.size() - consumed, &inputDone,
                                  given.data(), given.size(), &outputDone);
                    consumed += inputDone;
                    if (&channel == &channels.front())
                        converterOutput += (int64_t) outputDone;
                    if (inputDone == 0 && outputDone == 0)
                        break;
                }
        converterInput = (int64_t) silence.size() * primingRuns;
    }
    else
    {
        inputBuffer.setSize (0, 0);
    }
    prepared = true;
    resetLocked();
}

void ResampledPositionableAudioSource::releaseResources()
{
    const std::scoped_lock guard (lock);
    source.releaseResources();
    dropConverters();
    inputBuffer.setSize (0, 0);
    maxInputLength = 0;
    prepared = false;
}

void ResampledPositionableAudioSource::dropConverters()
{
    for (auto& channel : channels)
        soxr_delete (channel.converter);
    channels.clear();
    outputRead = outputAvailable = 0;
    converterInput = converterOutput = outputToDrop = 0;
    clockPeriod = clockPeriodOutput = 0;
    flushLength = 0;
}

void ResampledPositionableAudioSource::restartConverters()
{
    outputRead = outputAvailable = 0;
    inputConsumed = 0;
    outputProduced = 0;
    if (channels.empty())
        return;

    int64_t silence = flushLength;
    if (clockPeriod > 0)
        silence += (clockPeriod - (converterInput + silence) % clockPeriod) % clockPeriod;
    for (auto& channel : channels)
        std::fill (channel.input.begin(), channel.input.end(), 0.0);
    while (silence > 0)
    {
        const int feed = (int) std::min<int64_t> (silence, maxInputLength);
        converterOutput += (int64_t) convert (feed);
        silence -= feed;
    }

    // The new signal's first sample stands at the converters' present input time.
    const int64_t start = clockPeriod > 0 ? converterInput / clockPeriod * clockPeriodOutput
                                          : (int64_t) std::llround ((double) converterInput * playbackRate / sourceRate);
    outputToDrop = std::max<int64_t> (start - converterOutput, 0);
}

void ResampledPositionableAudioSource::resetLocked()
{
    restartConverters();
    source.setNextReadPosition (convertPosition (outputPosition, playbackRate, sourceRate));
}

void ResampledPositionableAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;
    const std::scoped_lock guard (lock);

    if (! prepared)
        info.clearActiveBufferRegion();
    else if (resamplingLocked())
    {
        info.clearActiveBufferRegion();
        const juce::int64 remaining = convertPosition (source.getTotalLength(), sourceRate, playbackRate) - outputPosition;
        const int wanted = looping ? info.numSamples : (int) juce::jlimit<juce::int64> (0, info.numSamples, remaining);
        int idleRefills = 0;
        for (int filled = 0; filled < wanted;)
        {
            const int taken = drain (info, filled, wanted - filled);
            filled += taken;
            // A converter gives nothing back only while it fills its delay line, which a few
            // feeds cover; one that never answers must not hang the audio thread.
            if (taken == 0 && refill (wanted - filled) == 0 && ++idleRefills > maxIdleRefills)
                break;
        }
    }
    else
    {
        source.getNextAudioBlock (info);
        for (int channel = numChannels; channel < info.buffer->getNumChannels(); ++channel)
            info.buffer->clear (channel, info.startSample, info.numSamples);
    }
    outputPosition += info.numSamples;
}

int ResampledPositionableAudioSource::drain (const juce::AudioSourceChannelInfo& info, int offset, int wanted)
{
    const int taken = std::min (outputAvailable - outputRead, wanted);
    if (taken <= 0)
        return 0;
    const int copied = std::min (info.buffer->getNumChannels(), numChannels);
    for (int c = 0; c < copied; ++c)
    {
        const double* from = channels[(size_t) c].output.data() + outputRead;
        float* to = info.buffer->getWritePointer (c, info.startSample + offset);
        for (int i = 0; i < taken; ++i)
            to[i] = (float) from[i];
    }
    outputRead += taken;
    outputProduced += taken;
    return taken;
}

size_t ResampledPositionableAudioSource::convert (int count)
{
    size_t produced = 0;
    for (auto& channel : channels)
    {
        // The output room holds a whole feed's worth, so a run takes all of its input; the loop
        // only guards against a converter that stops early.
        size_t consumed = 0, written = 0;
        while (consumed < (size_t) count && written < channel.output.size())
        {
            size_t inputDone = 0, outputDone = 0;
            soxr_process (channel.converter, channel.input.data() + consumed, (size_t) count - consumed, &inputDone,
                          channel.output.data() + written, channel.output.size() - written, &outputDone);
            consumed += inputDone;
            written += outputDone;
            if (inputDone == 0 && outputDone == 0)
                break;
        }
        if (&channel == &channels.front())
            produced = written;
    }
    converterInput += count;
    return produced;
}

int ResampledPositionableAudioSource::refill (int wanted)
{
    const int64_t target = juce::jlimit<int64_t> (1, std::numeric_limits<int32_t>::max(), wanted + outputProduced);
    const int64_t needed = convertPosition (target, playbackRate, sourceRate) + 1 - inputConsumed;
    const int feed = (int) juce::jlimit<int64_t> (std::min (minimumFeed, maxInputLength), maxInputLength, needed);

    inputBuffer.clear();
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&inputBuffer, 0, feed));
    for (int c = 0; c < numChannels; ++c)
    {
        const float* samples = inputBuffer.getReadPointer (c);
        auto& input = channels[(size_t) c].input;
        for (int i = 0; i < feed; ++i)
            input[(size_t) i] = (double) samples[i];
    }

    const auto produced = (int64_t) convert (feed);
    converterOutput += produced;
    inputConsumed += feed;
    // What stands before the new signal after a seek is set aside.
    const int64_t dropped = std::min (outputToDrop, produced);
    outputToDrop -= dropped;
    outputRead = (int) dropped;
    outputAvailable = (int) produced;
    return (int) (produced - dropped);
}

void ResampledPositionableAudioSource::setNextReadPosition (juce::int64 position)
{
    const std::scoped_lock guard (lock);
    outputPosition = std::max<juce::int64> (position, 0);
    resetLocked();
}

void ResampledPositionableAudioSource::setSourcePosition (juce::int64 sourcePosition)
{
    const std::scoped_lock guard (lock);
    sourcePosition = std::max<juce::int64> (sourcePosition, 0);
    outputPosition = convertPosition (sourcePosition, sourceRate, playbackRate);
    restartConverters();
    source.setNextReadPosition (sourcePosition);
}

juce::int64 ResampledPositionableAudioSource::getNextReadPosition() const
{
    const std::scoped_lock guard (lock);
    return outputPosition;
}

juce::int64 ResampledPositionableAudioSource::getTotalLength() const
{
    const std::scoped_lock guard (lock);
    return convertPosition (source.getTotalLength(), sourceRate, playbackRate);
}

bool ResampledPositionableAudioSource::isLooping() const
{
    const std::scoped_lock guard (lock);
    return looping;
}

void ResampledPositionableAudioSource::setLooping (bool shouldLoop)
{
    const std::scoped_lock guard (lock);
    if (shouldLoop == looping)
        return;
    looping = shouldLoop;
    source.setLooping (shouldLoop);
    resetLocked();
}
