#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <set>
#include <vector>

// A loaded file made of several parts (a mixed track of the ARA build): stretches of the loaded
// samples that belong to part sources, and parts that mix their sources' own buffers. Empty for
// an ordinary file.
class LoudnessAudioFileParts
{
public:
    struct Buffer
    {
        juce::AudioBuffer<float> samples;
        bool isClear = true;
    };

    struct Segment
    {
        int64_t key = 0;
        int64_t start = 0; // file samples, end exclusive
        int64_t end = 0;
    };

    struct Source
    {
        int64_t key = 0;
        Buffer unprocessed;
        Buffer processed;
    };

    struct Part
    {
        int64_t start = 0;
        int64_t end = 0;
        std::vector<Source> sources;
    };

    // A reader that can describe its material as parts.
    class Reader : public juce::AudioFormatReader
    {
    public:
        using juce::AudioFormatReader::AudioFormatReader;
        virtual bool fillParts (LoudnessAudioFileParts& parts) = 0;
    };

    bool isEmpty() const noexcept { return segments.empty() && parts.empty(); }
    void clear();
    // Releases the buffers of every source of every part.
    void resetBuffers();

    // Clears the list; a parts reader then fills it (false when it fails), any other reader
    // leaves it empty.
    bool take (juce::AudioFormatReader& reader);

    // Fills count samples of output from offset with the enabled keys' material of the timeline
    // stretch that starts at start: the loaded samples of their segments, and each part's sources
    // mixed from their processed or unprocessed buffers (a part replaces what lies under it).
    // samplesAreClear marks a loaded buffer that holds only silence. Allocation-free.
    void render (juce::AudioBuffer<float>& output, int offset, int64_t start, int count,
                 const juce::AudioBuffer<float>& samples, bool samplesAreClear, const std::set<int64_t>& enabledKeys,
                 bool processed) const;

    // Gives every source of each part its share of the part's render: its unprocessed audio
    // times the gain the render laid over the part (rendered as the gain on a unit signal),
    // channel by channel up to the smaller channel count, pairwise by part index. A source
    // whose input is clear, or of a part without a gain, keeps no processed buffer.
    void storeRenderBuffers (const std::vector<juce::AudioBuffer<float>>& gains);
    // Moves the processed buffers of another list into this one, pairwise by part and source
    // index up to the shorter list; the other list's buffers are left empty.
    void takeRenderBuffers (LoudnessAudioFileParts& other);

    std::vector<Segment> segments;
    std::vector<Part> parts;
};
