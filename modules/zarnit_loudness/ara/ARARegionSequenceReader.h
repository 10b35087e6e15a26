#pragma once

#include "zarnit_loudness/file/LoudnessAudioFileParts.h"

#include <array>
#include <memory>
#include <vector>

class ARAHostSourceReader;
class LoudnessARAAudioSource;
class LoudnessARATarget;
class PluginARAPlaybackRegion;

// A whole track as one timeline at a given rate: the track's clips mixed from their sources'
// host audio, resampled linearly, with the frozen renders of each clip's source, modification
// and the clip itself laid over the host audio. As a parts reader it also lists the stretches
// where clips overlap, each with every covering clip's own audio.
//
// Clips with a transformation (stretch, fades) take no part; the timeline starts at the
// earliest clip and ends at the latest clip end. Used on one task thread at a time.
class ARARegionSequenceReader : public LoudnessAudioFileParts::Reader
{
public:
    ARARegionSequenceReader (double sampleRate, int channelCount, const std::vector<PluginARAPlaybackRegion*>& clips);
    ~ARARegionSequenceReader() override;

    // Clears the requested span and mixes every clip into it; samples past the end stay silent.
    // False when a clip's host read fails or its positions are not finite.
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // With two or more clips: one list segment per clip and one part per stretch between clip
    // boundaries that at least two clips cover, with each covering clip's audio (read in chunks of
    // 65536 samples). False when a read fails.
    bool fillParts (LoudnessAudioFileParts& parts) override;

    juce::int64 getTimelineStart() const noexcept { return timelineStart; }

    // The key of a clip's parts and segments: what a playback state's enabled keys name.
    static int64_t getPartKey (const PluginARAPlaybackRegion* clip) noexcept
    {
        return (int64_t) reinterpret_cast<intptr_t> (clip);
    }

private:
    struct SourceEntry
    {
        LoudnessARAAudioSource* source = nullptr;
        std::unique_ptr<ARAHostSourceReader> reader;
        juce::AudioBuffer<float> cache; // host samples of the last window, from cacheStart
        juce::int64 cacheStart = 0;
        int cacheLength = 0;
        juce::AudioBuffer<float> output;
    };

    struct Segment
    {
        PluginARAPlaybackRegion* clip = nullptr;
        SourceEntry* entry = nullptr;
        juce::int64 playbackStart = 0, playbackEnd = 0; // reader samples
        juce::int64 sourceStart = 0, sourceLength = 0;  // source samples
        std::array<LoudnessARATarget*, 3> overlays {};  // source, modification, clip
    };

    // Adds the segment's audio over the timeline block [blockStart, blockStart + count) to the
    // destination channels from offset.
    bool mixSegment (Segment& segment, float* const* destination, int channelCount, int offset, juce::int64 blockStart,
                     int count);
    // The source window [first, first + length) into the entry's output buffer.
    bool fillWindow (SourceEntry& entry, juce::int64 first, int length);
    // The segment's frozen renders over the output window, a later target over an earlier one.
    void applyOverlays (Segment& segment, juce::int64 first, int length);

    std::vector<std::unique_ptr<SourceEntry>> sources;
    std::vector<Segment> segments;
    juce::int64 timelineStart = 0;
};
