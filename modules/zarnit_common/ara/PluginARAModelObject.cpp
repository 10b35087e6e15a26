/*
 * Builds the model objects and turns their times in seconds into sample positions. Each
 * constructor stores its parent and host reference and takes the document controller from that
 * parent; it joins no parent's list and sets no properties, so a new object still has its default
 * values. The playback region's sample getters all go through one rounding function, which keeps
 * starts and ends on the same grid.
 */
#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARAAudioSource.h"
#include "zarnit_common/ara/PluginARADocument.h"
#include "zarnit_common/ara/PluginARAMusicalContext.h"
#include "zarnit_common/ara/PluginARAPlaybackRegion.h"
#include "zarnit_common/ara/PluginARARegionSequence.h"

#include <cmath>

int64_t pluginARASamplePositionAtTime (double seconds, double sampleRate) noexcept
{
    // Below the int64_t maximum of about 9.22e18, so the cast at the end stays in range.
    constexpr double limit = 4.0e18;
    // Adding 0.5 before floor sends halves upwards for negative times too: 2.5 gives 3 and -2.5
    // gives -2.
    const double position = std::floor (seconds * sampleRate + 0.5);
    // Must come before the clamp and the cast, as converting NaN to an integer is undefined. A
    // product that overflows to infinity also gives 0, not the limit.
    if (! std::isfinite (position))
        return 0;
    return (int64_t) juce::jlimit (-limit, limit, position);
}

// The owner must not be null: it is dereferenced for the base class.
PluginARAMusicalContext::PluginARAMusicalContext (PluginARADocument* owner, PluginARAMusicalContextHostRef ref)
    : PluginARAModelObject (owner->getDocumentController()), document (owner), hostRef (ref)
{
}

PluginARARegionSequence::PluginARARegionSequence (PluginARADocument* owner, PluginARARegionSequenceHostRef ref)
    : PluginARAModelObject (owner->getDocumentController()), document (owner), hostRef (ref)
{
}

PluginARAAudioSource::PluginARAAudioSource (PluginARADocument* owner, PluginARAAudioSourceHostRef ref)
    : PluginARAModelObject (owner->getDocumentController()), document (owner), hostRef (ref)
{
}

PluginARAAudioModification::PluginARAAudioModification (PluginARAAudioSource* source, PluginARAAudioModificationHostRef ref,
                                                        const PluginARAAudioModification*)
    : PluginARAModelObject (source->getDocumentController()), audioSource (source), hostRef (ref)
{
}

PluginARAPlaybackRegion::PluginARAPlaybackRegion (PluginARAAudioModification* modification,
                                                  PluginARAPlaybackRegionHostRef ref)
    : PluginARAModelObject (modification->getDocumentController()), audioModification (modification), hostRef (ref)
{
}

int64_t PluginARAPlaybackRegion::getStartInAudioModificationSamples() const noexcept
{
    return pluginARASamplePositionAtTime (startInModificationTime, audioModification->getAudioSource()->getSampleRate());
}

int64_t PluginARAPlaybackRegion::getEndInAudioModificationSamples() const noexcept
{
    // Rounds the summed end, not start and duration apart. At rate 10, a start of 0.14 and a
    // duration of 0.14 give 1 and 3; rounding each part would end at 2.
    return pluginARASamplePositionAtTime (getEndInAudioModificationTime(),
                                          audioModification->getAudioSource()->getSampleRate());
}

int64_t PluginARAPlaybackRegion::getStartInPlaybackSamples (double sampleRate) const noexcept
{
    return pluginARASamplePositionAtTime (startInPlaybackTime, sampleRate);
}

int64_t PluginARAPlaybackRegion::getEndInPlaybackSamples (double sampleRate) const noexcept
{
    return pluginARASamplePositionAtTime (getEndInPlaybackTime(), sampleRate);
}

juce::Range<int64_t> PluginARAPlaybackRegion::getSampleRange (double sampleRate) const noexcept
{
    const auto start = getStartInPlaybackSamples (sampleRate);
    // An end before the start gives an empty range at the start: 100 and 90 become 100 to 100.
    return { start, juce::jmax (start, getEndInPlaybackSamples (sampleRate)) };
}
