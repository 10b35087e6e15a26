#pragma once

#include "zarnit_loudness/ara/ARAHostSourceReader.h"

#include <vector>

class LoudnessARATarget;

// An audio source's host samples with the frozen renders of the given targets laid over them,
// in list order (a later target wins where several have one): what a target that depends on
// frozen material reads. Same format as the source's host reader.
class ARACommittedSourceReader : public juce::AudioFormatReader
{
public:
    ARACommittedSourceReader (LoudnessARAAudioSource& source, std::vector<LoudnessARATarget*> overlayTargets);

    // The host read (false when it fails), then each target's committed render over what it covers.
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    ARAHostSourceReader hostReader;
    std::vector<LoudnessARATarget*> overlays;
    std::vector<float*> channels;
};
