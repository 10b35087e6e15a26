/*
 * Turns clip times in seconds into half-open sample spans and maps source samples to the timeline
 * positions at which a clip plays them. getARAClipSpans builds the pair of spans, each at its own
 * rate, and scaleToClip and mapClipInterval then work from the ratio of their lengths, so a
 * stretched clip needs no further rate. No state is kept between calls, and unusable input comes
 * back as an empty range or 0.
 */
#include "zarnit_loudness/ara/LoudnessARAClipSpans.h"

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARAAudioSource.h"
#include "zarnit_common/ara/PluginARAPlaybackRegion.h"
#include "zarnit_common/host/PluginSaturatingCast.h"

#include <cmath>
#include <optional>

namespace
{
// Positions stay within +-4e18 so that the length of any span, and a span end plus a length,
// still fit an int64.
constexpr double positionLimit = 4.0e18;

// Halves round up: 0.5 s at 44101 Hz is 22050.5, and floor (22051.0) gives 22051.
std::optional<int64_t> samplePosition (double seconds, double sampleRate) noexcept
{
    const double position = std::floor (seconds * sampleRate + 0.5);
    // The test has to come before the clamp, which would turn an infinity into an ordinary limit
    // position.
    if (! std::isfinite (position))
        return std::nullopt;
    return saturatingInt64 (juce::jlimit (-positionLimit, positionLimit, position));
}

double clipScale (const LoudnessARAClipSpans& spans) noexcept
{
    // An empty modification span makes this a floating-point division by zero; the infinity or NaN
    // it gives is turned away by isUsableScale.
    return (double) spans.clip.getLength() / (double) spans.modification.getLength();
}

bool isUsableScale (double scale) noexcept
{
    return std::isfinite (scale) && scale > 0.0;
}
} // namespace

juce::Range<int64_t> getARASampleSpan (double startSeconds, double endSeconds, double sampleRate) noexcept
{
    const auto start = samplePosition (startSeconds, sampleRate);
    // An end before the start collapses onto the start. A NaN end has to be the first argument:
    // std::max then returns it, and samplePosition rejects it.
    const auto end = samplePosition (std::max (endSeconds, startSeconds), sampleRate);
    if (! start || ! end)
        return {};
    return { *start, std::max (*start, *end) };
}

LoudnessARAClipSpans getARAClipSpans (const PluginARAPlaybackRegion& clip, double playbackRate) noexcept
{
    LoudnessARAClipSpans spans;
    spans.clip = getARASampleSpan (clip.getStartInPlaybackTime(), clip.getEndInPlaybackTime(), playbackRate);
    const auto* modification = clip.getAudioModification();
    const auto* source = modification != nullptr ? modification->getAudioSource() : nullptr;
    // Modification times count at the source's rate: 2 s of a 48000 Hz source played at 96000 Hz
    // gives 96000 source samples and 192000 playback samples.
    if (source != nullptr)
        spans.modification = getARASampleSpan (clip.getStartInAudioModificationTime(), clip.getEndInAudioModificationTime(),
                                               source->getSampleRate());
    return spans;
}

int64_t scaleToClip (int64_t sourceSamples, const LoudnessARAClipSpans& spans) noexcept
{
    const double scale = clipScale (spans);
    if (! isUsableScale (scale))
        return 0;
    // With a clip of 500 samples over 1000 source samples the scale is 0.5: 101 gives ceil (50.5)
    // = 51, and 1200 gives 600, cut to 500.
    return juce::jlimit<int64_t> (0, spans.clip.getLength(), saturatingInt64 (std::ceil ((double) sourceSamples * scale)));
}

juce::Range<int64_t> mapClipInterval (juce::Range<int64_t> block, const LoudnessARAClipSpans& spans,
                                      juce::Range<int64_t> activeRange) noexcept
{
    if (block.isEmpty() || spans.clip.isEmpty() || spans.modification.isEmpty() || activeRange.isEmpty()
        || ! isUsableScale (clipScale (spans)))
        return {};
    const auto active = activeRange.getIntersectionWith (spans.modification);
    const auto origin = spans.modification.getStart();
    // Example: clip [1000, 1500), modification [2000, 3000) and active range [2200, 2600) give
    // offsets 200 and 600, scaled to 100 and 300. The active part plays in [1100, 1300), and a
    // block [1200, 1400) yields [1200, 1300).
    const auto start = std::max (block.getStart(), spans.clip.getStart() + scaleToClip (active.getStart() - origin, spans));
    // The outer max keeps the end from falling before the start when the block and the active part
    // do not meet.
    const auto end = std::max (start, std::min (block.getEnd(), spans.clip.getStart() + scaleToClip (active.getEnd() - origin, spans)));
    return { start, end };
}

double computeReadStep (int64_t sourceLength, int64_t timelineLength, double sourceRate, double timelineRate) noexcept
{
    const double rateRatio = timelineRate / sourceRate;
    // Equal rates allow a difference of 2 samples: 1000 source samples over 1002 step by exactly
    // 1, over 1003 by 1000 / 1003.
    if (sourceRate == timelineRate && std::abs (rateRatio * (double) sourceLength - (double) timelineLength) <= rateRatio + 1.0)
        return 1.0;
    return (double) sourceLength / (double) timelineLength;
}

bool isARAClipUnstretched (const LoudnessARAClipSpans& spans, double playbackRate, double sourceRate) noexcept
{
    const double rateRatio = playbackRate / sourceRate;
    // One source sample of rounding covers rateRatio playback samples, so the tolerance grows with
    // it: at ratio 2, 1000 source samples may fill 1997 to 2003 playback samples.
    return std::abs (rateRatio * (double) spans.modification.getLength() - (double) spans.clip.getLength()) <= rateRatio + 1.0;
}
