/*
 * Mixes the enabled material of a multi-part timeline into an output buffer and looks after the
 * processed audio of its sources. storeRenderBuffers() derives that audio from the unprocessed
 * buffers and the gains, takeRenderBuffers() moves it between two lists, and render() reads it
 * back. Each buffer's isClear flag travels with its samples and must be kept in step with them,
 * because render() skips a buffer by that flag alone.
 */
#include "zarnit_loudness/file/LoudnessAudioFileParts.h"

namespace
{
    void copyRange (juce::AudioBuffer<float>& output, int offset, const juce::AudioBuffer<float>& from, int64_t fromStart,
                    int count, bool add)
    {
        // The source range is taken whole or not at all: with 100 samples in the source, a start
        // of 90 and a count of 20 copy nothing and leave the output as it was. The output range is
        // not checked, so the caller must make sure it fits.
        if (count <= 0 || fromStart < 0 || fromStart + count > from.getNumSamples())
            return;
        const int channels = std::min (output.getNumChannels(), from.getNumChannels());
        for (int c = 0; c < channels; ++c)
        {
            if (add)
                output.addFrom (c, offset, from, c, (int) fromStart, count);
            else
                output.copyFrom (c, offset, from, c, (int) fromStart, count);
        }
    }
}

void LoudnessAudioFileParts::clear()
{
    segments.clear();
    parts.clear();
}

// Keys, ranges and the parts themselves stay, so the list can be given new buffers afterwards.
void LoudnessAudioFileParts::resetBuffers()
{
    for (auto& part : parts)
        for (auto& source : part.sources)
            for (Buffer* buffer : { &source.unprocessed, &source.processed })
            {
                buffer->samples.setSize (0, 0);
                buffer->isClear = true;
            }
}

void LoudnessAudioFileParts::storeRenderBuffers (const std::vector<juce::AudioBuffer<float>>& gains)
{
    for (size_t p = 0; p < parts.size(); ++p)
        for (auto& source : parts[p].sources)
        {
            const auto& input = source.unprocessed;
            auto& output = source.processed;
            if (p >= gains.size() || input.isClear)
            {
                output.samples.setSize (0, 0);
                output.isClear = true;
                continue;
            }
            // Passing true reuses the memory already allocated when it is large enough.
            output.samples.makeCopyOf (input.samples, true);
            const int channels = std::min (output.samples.getNumChannels(), gains[p].getNumChannels());
            const int length = std::min (output.samples.getNumSamples(), gains[p].getNumSamples());
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::multiply (output.samples.getWritePointer (c), gains[p].getReadPointer (c),
                                                       length);
            // Whatever the gain does not cover becomes silent instead of staying at its
            // unprocessed level. For a stereo source of 1000 samples and a mono gain of 800, this
            // clears samples 800 to 999 in both channels, and the loop below clears the first 800
            // of the second channel.
            output.samples.clear (length, output.samples.getNumSamples() - length);
            for (int c = channels; c < output.samples.getNumChannels(); ++c)
                output.samples.clear (c, 0, length);
            output.isClear = false;
        }
}

void LoudnessAudioFileParts::takeRenderBuffers (LoudnessAudioFileParts& other)
{
    for (size_t p = 0; p < parts.size() && p < other.parts.size(); ++p)
    {
        auto& mine = parts[p].sources;
        auto& theirs = other.parts[p].sources;
        for (size_t s = 0; s < mine.size() && s < theirs.size(); ++s)
        {
            // The samples are moved, not copied, and the flag is taken over before the other side
            // is reset. Sources beyond the shorter list keep what they had.
            mine[s].processed.samples = std::move (theirs[s].processed.samples);
            mine[s].processed.isClear = theirs[s].processed.isClear;
            theirs[s].processed.samples.setSize (0, 0);
            theirs[s].processed.isClear = true;
        }
    }
}

bool LoudnessAudioFileParts::take (juce::AudioFormatReader& reader)
{
    clear();
    if (auto* partsReader = dynamic_cast<Reader*> (&reader))
        return partsReader->fillParts (*this);
    return true;
}

void LoudnessAudioFileParts::render (juce::AudioBuffer<float>& output, int offset, int64_t start, int count,
                                     const juce::AudioBuffer<float>& samples, bool samplesAreClear,
                                     const std::set<int64_t>& enabledKeys, bool processed) const
{
    if (count <= 0)
        return;
    // The whole request is cleared before it is clamped, so stretches outside the loaded samples
    // come out silent. With start -100, count 512 and a long file, from is 0 and to is 412, and
    // material begins 100 samples after offset.
    output.clear (offset, count);
    const int64_t from = std::max<int64_t> (start, 0);
    const int64_t to = std::min<int64_t> (samples.getNumSamples(), start + count);
    if (to <= from)
        return;

    for (const auto& segment : segments)
    {
        if (enabledKeys.count (segment.key) == 0 || samplesAreClear)
            continue;
        const int64_t a = std::max (from, segment.start), b = std::min (to, segment.end);
        if (b > a)
            copyRange (output, offset + (int) (a - start), samples, a, (int) (b - a), false);
    }

    for (const auto& part : parts)
    {
        const int64_t a = std::max (from, part.start), b = std::min (to, part.end);
        if (b <= a)
            continue;
        // A part with no enabled source is passed over and leaves the segments below it audible.
        // One enabled source is enough to replace them, even with silence if its buffer is clear.
        bool anyEnabled = false;
        for (const auto& source : part.sources)
            anyEnabled = anyEnabled || enabledKeys.count (source.key) != 0;
        if (! anyEnabled)
            continue;

        const int at = offset + (int) (a - start);
        output.clear (at, (int) (b - a));
        // The first usable source overwrites and later ones add. Since the stretch was just
        // cleared, adding still gives the right sum if copyRange() rejected the first source's
        // range.
        bool first = true;
        for (const auto& source : part.sources)
        {
            const Buffer& buffer = processed ? source.processed : source.unprocessed;
            if (enabledKeys.count (source.key) == 0 || buffer.isClear)
                continue;
            // Source buffers hold the part's stretch from its start.
            copyRange (output, at, buffer.samples, a - part.start, (int) (b - a), ! first);
            first = false;
        }
    }
}
