/*
 * Serves an audio source's samples with frozen renders written over them, by reading from the host
 * and then passing the same float buffers to each target in turn. The pointer table is a member
 * reused by every read, so reads on one instance must not run at the same time.
 */
#include "zarnit_loudness/ara/ARACommittedSourceReader.h"

#include "zarnit_loudness/ara/LoudnessARATarget.h"

ARACommittedSourceReader::ARACommittedSourceReader (LoudnessARAAudioSource& source, std::vector<LoudnessARATarget*> overlayTargets)
    : juce::AudioFormatReader (nullptr, "ARACommittedSource"), hostReader (source), overlays (std::move (overlayTargets))
{
    sampleRate = hostReader.sampleRate;
    numChannels = hostReader.numChannels;
    lengthInSamples = hostReader.lengthInSamples;
    bitsPerSample = hostReader.bitsPerSample;
    usesFloatingPointData = hostReader.usesFloatingPointData;
}

bool ARACommittedSourceReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                            juce::int64 startSampleInFile, int numSamples)
{
    // The host goes first because its samples would otherwise overwrite the renders. If it fails,
    // no render is applied.
    if (! hostReader.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
        return false;
    if (overlays.empty() || destChannels == nullptr || numDestChannels < 1 || numSamples < 1)
        return true;
    // The targets get no start offset, so it is added to the pointers here; channels the caller
    // left null stay null.
    channels.resize ((size_t) numDestChannels);
    for (int channel = 0; channel < numDestChannels; ++channel)
        channels[(size_t) channel] = destChannels[channel] != nullptr
                                         ? reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer
                                         : nullptr;
    for (auto* target : overlays)
        if (target != nullptr)
            target->readCommittedRender (channels.data(), numDestChannels, startSampleInFile, numSamples);
    return true;
}
