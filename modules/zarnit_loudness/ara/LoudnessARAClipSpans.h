#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

class PluginARAPlaybackRegion;

// Host times of a clip as sample spans, and the mapping between a clip's timeline and the source
// samples it plays. Host times arrive unchecked: every conversion is floor (t x rate + 0.5)
// saturated to the int64 range, and a time or rate that gives no finite position makes the span
// empty instead of an undefined conversion.

// [r(start x rate), r(max (end, start) x rate)), positions limited to +-4e18; empty when either
// position is not finite.
juce::Range<int64_t> getARASampleSpan (double startSeconds, double endSeconds, double sampleRate) noexcept;

// Where a clip plays on a timeline of playbackRate, and which source samples it plays.
struct LoudnessARAClipSpans
{
    juce::Range<int64_t> clip;         // playback samples
    juce::Range<int64_t> modification; // source samples
};

// Both spans; the modification span is empty when the clip has no modification or source.
LoudnessARAClipSpans getARAClipSpans (const PluginARAPlaybackRegion& clip, double playbackRate) noexcept;

// The part of the block (playback samples) in which the clip plays the source samples of
// activeRange: activeRange clamped to the modification span, scaled by clip length /
// modification length (each end rounded up and clamped to [0, clip length]) and placed at the
// clip start. Empty when any span is empty or the scale is not finite and positive.
juce::Range<int64_t> mapClipInterval (juce::Range<int64_t> block, const LoudnessARAClipSpans& spans,
                                      juce::Range<int64_t> activeRange) noexcept;

// A source sample distance in playback samples at the clip's scale, rounded up and clamped to
// [0, clip length]; 0 when the scale is not finite and positive.
int64_t scaleToClip (int64_t sourceSamples, const LoudnessARAClipSpans& spans) noexcept;

// Source samples per timeline sample: exactly 1 when the rates are equal and the lengths agree
// within the rate ratio + 1 (rounding of the host's times), otherwise the length ratio.
double computeReadStep (int64_t sourceLength, int64_t timelineLength, double sourceRate, double timelineRate) noexcept;

// Whether a clip plays its source at the source's own speed at this playback rate: the
// modification length at the playback rate is the clip length within the rate ratio + 1.
bool isARAClipUnstretched (const LoudnessARAClipSpans& spans, double playbackRate, double sourceRate) noexcept;
