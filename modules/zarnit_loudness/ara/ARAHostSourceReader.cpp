#include "zarnit_loudness/ara/ARAHostSourceReader.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"

ARAHostSourceReader::ARAHostSourceReader (LoudnessARAAudioSource& sourceToRead)
    : juce::AudioFormatReader (nullptr, "ARAHostSource"), source (sourceToRead)
{
    sampleRate = source.getSampleRate();
    numChannels = (unsigned int) juce::jmax (0, (int) source.getChannelCount());
    lengthInSamples = juce::jmax<juce::int64> (0, source.getSampleCount());
    bitsPerSample = 32;
    usesFloatingPointData = true;
    channelTable.resize (numChannels);
    source.registerReader (this);
}

ARAHostSourceReader::~ARAHostSourceReader()
{
    // The host reader goes while this reader is still registered: a withdrawal of access that
    // misses it in the source's list must not return while its host reader lives. The two locks
    // are taken one after the other, as the source takes them the other way round.
    {
        const std::scoped_lock lock (readerMutex);
        accessEnabled = false;
        destroyHostReader();
    }
    source.unregisterReader (this);
}

void ARAHostSourceReader::destroyHostReader()
{
    if (hostReader != nullptr)
        source.getDocumentController().destroyAudioReader (std::exchange (hostReader, nullptr));
}

void ARAHostSourceReader::setAccessEnabled (bool enabled)
{
    const std::scoped_lock lock (readerMutex);
    accessEnabled = enabled;
    if (! enabled)
        destroyHostReader();
}

bool ARAHostSourceReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    if (destChannels == nullptr || numDestChannels < 1 || numSamples < 1)
        return true;

    const std::scoped_lock lock (readerMutex);
    if (accessEnabled)
    {
        if (hostReader == nullptr)
            hostReader = source.getDocumentController().createAudioReaderForSource (source, false);
        if (hostReader != nullptr)
        {
            // The host fills every channel of the source; channels the caller did not ask for
            // land in the scratch.
            for (size_t channel = 0; channel < channelTable.size(); ++channel)
            {
                auto* destination = (int) channel < numDestChannels ? destChannels[channel] : nullptr;
                if (destination == nullptr && scratch.size() < (size_t) numSamples)
                    scratch.resize ((size_t) numSamples);
                channelTable[channel] = destination != nullptr
                                            ? static_cast<void*> (reinterpret_cast<float*> (destination) + startOffsetInDestBuffer)
                                            : static_cast<void*> (scratch.data());
            }
            return source.getDocumentController().readAudioSamples (hostReader, startSampleInFile, numSamples, channelTable.data());
        }
    }

    for (int channel = 0; channel < numDestChannels; ++channel)
        if (destChannels[channel] != nullptr)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer, numSamples);
    return false;
}
