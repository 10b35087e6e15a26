/*
 * Presents a row of clips as one continuous audio file, whose sample 0 is the start of the
 * earliest usable clip. The constructor turns clips into segments and gives each distinct source
 * one host reader with its cache. Plain reads and the rendering of overlapping parts share one
 * path: find the source window a block needs, fill it from cache and host, lay frozen renders over
 * it, then add it to the destination with linear interpolation. Because that path adds,
 * destinations must be cleared first, and because clips of one source share its buffers, segments
 * must be mixed one after another.
 */
#include "zarnit_loudness/ara/ARARegionSequenceReader.h"

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARAPlaybackRegion.h"
#include "zarnit_loudness/ara/ARAHostSourceReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAClipSpans.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Long parts are rendered in pieces of this size, which keeps the source window loaded for each
// piece small.
constexpr int partChunkSamples = 65536;
// Buffer lengths are int, so longer spans are turned down before they are cast.
constexpr juce::int64 int32Limit = std::numeric_limits<int32_t>::max();

// Gives null for a clip that cannot be read as plain samples, including one with any
// transformation flag set. The negated rate test also rejects NaN.
LoudnessARAAudioSource* getUsableSource (const PluginARAPlaybackRegion* clip)
{
    if (clip == nullptr || clip->getTransformationFlags() != 0 || clip->getAudioModification() == nullptr)
        return nullptr;
    auto* source = dynamic_cast<LoudnessARAAudioSource*> (clip->getAudioModification()->getAudioSource());
    if (source == nullptr || ! (source->getSampleRate() > 0.0) || source->getSampleCount() < 1 || source->getChannelCount() < 1)
        return nullptr;
    return source;
}
} // namespace

ARARegionSequenceReader::ARARegionSequenceReader (double rate, int channelCount, const std::vector<PluginARAPlaybackRegion*>& clips)
    : LoudnessAudioFileParts::Reader (nullptr, "ARARegionSequence")
{
    sampleRate = rate;
    numChannels = (unsigned int) juce::jmax (0, channelCount);
    bitsPerSample = 32;
    usesFloatingPointData = true;

    juce::int64 timelineEnd = 0;
    for (auto* clip : clips)
    {
        auto* source = getUsableSource (clip);
        if (source == nullptr)
            continue;
        // The two spans count in different rates: a 2 s clip of a 44100 Hz source on a 48000 Hz
        // timeline has 96000 playback samples and 88200 source samples.
        const auto playback = getARASampleSpan (clip->getStartInPlaybackTime(), clip->getEndInPlaybackTime(), rate);
        const auto modification = getARASampleSpan (clip->getStartInAudioModificationTime(),
                                                    clip->getEndInAudioModificationTime(), source->getSampleRate());
        if (playback.isEmpty() || modification.isEmpty())
            continue;

        // Clips of the same source share one entry. Entries are held by unique_ptr, so the raw
        // pointers kept in the segments stay valid while the vector grows.
        auto found = std::find_if (sources.begin(), sources.end(), [source] (const auto& entry) { return entry->source == source; });
        if (found == sources.end())
        {
            auto entry = std::make_unique<SourceEntry>();
            entry->source = source;
            entry->reader = std::make_unique<ARAHostSourceReader> (*source);
            sources.push_back (std::move (entry));
            found = std::prev (sources.end());
        }
        // The overlay order is source, modification, clip, so the most specific render is written
        // last. A cast that fails leaves a null, which is skipped when the overlays are applied.
        segments.push_back ({ clip, found->get(), playback.getStart(), playback.getEnd(), modification.getStart(),
                              modification.getLength(),
                              { source, dynamic_cast<LoudnessARATarget*> (clip->getAudioModification()),
                                dynamic_cast<LoudnessARATarget*> (clip) } });
        // The segment is already in the list, so size 1 means the first usable clip, which sets
        // the bounds outright. Taking the minimum with an initial 0 would pin the start there:
        // clips at 48000 and 96000 must start the timeline at 48000.
        timelineStart = segments.size() == 1 ? playback.getStart() : std::min<juce::int64> (timelineStart, playback.getStart());
        timelineEnd = segments.size() == 1 ? playback.getEnd() : std::max<juce::int64> (timelineEnd, playback.getEnd());
    }
    lengthInSamples = timelineEnd - timelineStart;
}

ARARegionSequenceReader::~ARARegionSequenceReader() = default;

bool ARARegionSequenceReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                           juce::int64 startSampleInFile, int numSamples)
{
    if (destChannels == nullptr || numDestChannels < 1 || numSamples < 1)
        return true;
    auto* const* destination = reinterpret_cast<float* const*> (destChannels);
    const auto clear = [&] (int offset, int count) {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destination[channel] != nullptr)
                juce::FloatVectorOperations::clear (destination[channel] + offset, count);
    };

    // A read past the end succeeds with silence there. With length 1000, start 900 and 256 samples
    // asked for, all 256 are cleared and the count drops to 100; a start beyond the end drops it
    // to 0.
    if (lengthInSamples - startSampleInFile < numSamples)
    {
        clear (startOffsetInDestBuffer, numSamples);
        numSamples = (int) juce::jlimit<juce::int64> (0, numSamples, lengthInSamples - startSampleInFile);
        if (numSamples == 0)
            return true;
    }
    if (segments.empty())
        return true;

    clear (startOffsetInDestBuffer, numSamples);
    bool ok = true;
    // The call stands before the && so that the remaining segments are still mixed after one has
    // failed. Adding timelineStart turns the file position into a timeline position.
    for (auto& segment : segments)
        ok = mixSegment (segment, destination, numDestChannels, startOffsetInDestBuffer, startSampleInFile + timelineStart,
                         numSamples)
             && ok;
    return ok;
}

// Adds one clip's share of a block to the destination. blockStart is a timeline position and
// offset is where the block begins in the destination. A clip outside the block counts as success;
// false means an unusable segment or a failed host read.
bool ARARegionSequenceReader::mixSegment (Segment& segment, float* const* destination, int channelCount, int offset,
                                          juce::int64 blockStart, int count)
{
    if (segment.entry == nullptr || segment.playbackEnd <= segment.playbackStart || segment.sourceLength <= 0)
        return false;
    const auto overlap = juce::Range<juce::int64> (blockStart, blockStart + count)
                             .getIntersectionWith ({ segment.playbackStart, segment.playbackEnd });
    if (overlap.isEmpty())
        return true;

    auto& entry = *segment.entry;
    const auto sourceCount = entry.source->getSampleCount();
    const auto playbackLength = segment.playbackEnd - segment.playbackStart;
    // At equal rates a difference of up to 2 samples is taken as rounding of the two spans, and
    // the clip is copied one to one. Otherwise the ratio resamples it: 88200 / 96000 = 0.91875
    // source samples per output sample.
    const double step = entry.source->getSampleRate() == sampleRate && std::abs (segment.sourceLength - playbackLength) <= 2
                            ? 1.0
                            : (double) segment.sourceLength / (double) playbackLength;
    const auto outputCount = (int) overlap.getLength();
    const double firstPosition = (double) (overlap.getStart() - segment.playbackStart) * step + (double) segment.sourceStart;
    const double lastPosition = firstPosition + (double) (outputCount - 1) * step;
    if (! std::isfinite (step) || step <= 0.0 || ! std::isfinite (firstPosition) || ! std::isfinite (lastPosition))
        return false;

    // The window reaches one sample past the last position, for the right-hand neighbour in the
    // interpolation. Four samples from position 10 at step 0.5 end at 11.5 and need source samples
    // 10 to 12.
    const auto windowFirst = juce::jlimit<juce::int64> (0, sourceCount, (juce::int64) std::floor (firstPosition));
    const auto windowLast = juce::jlimit<juce::int64> (0, sourceCount - 1, (juce::int64) std::floor (lastPosition) + 1);
    // A block that starts past the source's end has windowFirst clamped to sourceCount, one above
    // windowLast, so there is nothing to add.
    if (windowLast < windowFirst)
        return true;
    if (windowLast - windowFirst + 1 > int32Limit)
        return false;
    const auto windowLength = (int) (windowLast - windowFirst + 1);
    if (! fillWindow (entry, windowFirst, windowLength))
        return false;
    // Renders are laid over in source samples, before interpolation, so they are resampled exactly
    // like the host audio.
    applyOverlays (segment, windowFirst, windowLength);

    const int sourceChannels = entry.output.getNumChannels();
    const auto outputOffset = offset + (int) (overlap.getStart() - blockStart);
    for (int channel = 0; channel < channelCount; ++channel)
    {
        // A mono source also feeds the second channel; other channels the source lacks get nothing
        // from it.
        const int sourceChannel = channel < sourceChannels ? channel : (sourceChannels == 1 && channel == 1 ? 0 : -1);
        if (sourceChannel < 0 || destination[channel] == nullptr)
            continue;
        // The window holds source samples [windowFirst, windowLast]; positions index into it.
        const float* window = entry.output.getReadPointer (sourceChannel);
        float* out = destination[channel] + outputOffset;
        for (int k = 0; k < outputCount; ++k)
        {
            // Computing each position from k keeps rounding from piling up and makes the last one
            // equal lastPosition, on which the window's size rests.
            const double position = firstPosition + (double) k * step;
            const auto index = (juce::int64) std::floor (position);
            if (index < 0 || index >= sourceCount)
                continue;
            const float sample = window[index - windowFirst];
            // The source's last sample has no neighbour and is held. Otherwise position 10.25
            // between 0.2 and 0.6 gives 0.25 * 0.4 + 0.2 = 0.3.
            const float next = index + 1 < sourceCount ? window[index + 1 - windowFirst] : sample;
            out[k] += (float) (position - (double) index) * (next - sample) + sample;
        }
    }
    return true;
}

// Fills entry.output with the window, taking its beginning from the previous window where they
// overlap. With 1000 to 1499 cached, a window of 500 from 1400 copies 100 samples and reads 400
// from 1500. A window that starts before the cache is read whole.
bool ARARegionSequenceReader::fillWindow (SourceEntry& entry, juce::int64 first, int length)
{
    const int channels = (int) entry.reader->numChannels;
    entry.output.setSize (channels, length, false, false, true);
    int cached = 0;
    if (first >= entry.cacheStart && first < entry.cacheStart + entry.cacheLength)
    {
        cached = (int) std::min<juce::int64> (length, entry.cacheStart + entry.cacheLength - first);
        for (int channel = 0; channel < channels; ++channel)
            entry.output.copyFrom (channel, 0, entry.cache, channel, (int) (first - entry.cacheStart), cached);
    }
    // On failure the cache and its bounds are left as they were, so they still describe the
    // earlier window.
    if (cached < length
        && ! entry.reader->readSamples (reinterpret_cast<int* const*> (entry.output.getArrayOfWritePointers()), channels, cached,
                                        first + cached, length - cached))
        return false;

    // The cache keeps host samples only: frozen renders are laid over the output afterwards.
    entry.cache.makeCopyOf (entry.output, true);
    entry.cacheStart = first;
    entry.cacheLength = length;
    return true;
}

void ARARegionSequenceReader::applyOverlays (Segment& segment, juce::int64 first, int length)
{
    auto* const* channels = segment.entry->output.getArrayOfWritePointers();
    for (auto* target : segment.overlays)
        if (target != nullptr)
            target->readCommittedRender (channels, segment.entry->output.getNumChannels(), first, length);
}

// Cuts the timeline at every clip edge and keeps the stretches where at least two clips sound,
// with each clip rendered separately. Clips at 0 to 100 and 60 to 200 give the edges 0, 60, 100
// and 200, and one part from 60 to 100. After a failed read, parts may hold only some of the
// result.
bool ARARegionSequenceReader::fillParts (LoudnessAudioFileParts& parts)
{
    parts.clear();
    // A single clip cannot overlap another, and the length limit keeps the int cast of each
    // stretch below in range. Both cases succeed with no parts.
    if (segments.size() < 2 || lengthInSamples > int32Limit)
        return true;

    std::vector<juce::int64> boundaries;
    for (const auto& segment : segments)
    {
        parts.segments.push_back (
            { getPartKey (segment.clip), segment.playbackStart - timelineStart, segment.playbackEnd - timelineStart });
        boundaries.push_back (segment.playbackStart);
        boundaries.push_back (segment.playbackEnd);
    }
    std::sort (boundaries.begin(), boundaries.end());
    // Edges shared by several clips must count once, or they would make stretches of length zero.
    boundaries.erase (std::unique (boundaries.begin(), boundaries.end()), boundaries.end());

    for (size_t b = 0; b + 1 < boundaries.size(); ++b)
    {
        const auto start = boundaries[b], end = boundaries[b + 1];
        const auto length = (int) (end - start);
        LoudnessAudioFileParts::Part part { start - timelineStart, end - timelineStart, {} };
        for (auto& segment : segments)
        {
            // No edge lies inside a stretch, so a clip covers it completely or not at all.
            if (segment.playbackStart > start || segment.playbackEnd < end)
                continue;
            LoudnessAudioFileParts::Source source;
            source.key = getPartKey (segment.clip);
            source.unprocessed.samples.setSize ((int) numChannels, length);
            source.unprocessed.samples.clear();
            auto* const* destination = source.unprocessed.samples.getArrayOfWritePointers();
            // Each piece is added at its own offset in the cleared buffer, and successive windows
            // can reuse the cached samples where they meet.
            for (int done = 0; done < length; done += partChunkSamples)
                if (! mixSegment (segment, destination, (int) numChannels, done, start + done, std::min (partChunkSamples, length - done)))
                    return false;
            source.unprocessed.isClear = false;
            part.sources.push_back (std::move (source));
        }
        if (part.sources.size() >= 2)
            parts.parts.push_back (std::move (part));
    }
    return true;
}
