/*
 * Holds one clip as two independent intervals, one inside the audio modification and one on the
 * playback timeline. Only starts and durations are stored; ends and sample positions are computed
 * on each call, so they follow any change of the properties. The document controller, as a friend,
 * writes the fields and sends the notifications.
 */
#pragma once

#include "zarnit_common/ara/PluginARAListeners.h"
#include "zarnit_common/ara/PluginARAModelObject.h"

// A clip: a stretch of an audio modification placed on a region sequence's timeline. Times are
// seconds; sample positions are the nearest sample at the given rate (halves rounded up).
class PluginARAPlaybackRegion : public PluginARAModelObject, public PluginARAListenable<PluginARAPlaybackRegionListener>
{
public:
    PluginARAPlaybackRegion (PluginARAAudioModification* audioModification, PluginARAPlaybackRegionHostRef hostRef);

    PluginARAAudioModification* getAudioModification() const noexcept { return audioModification; }
    PluginARAPlaybackRegionHostRef getHostRef() const noexcept { return hostRef; }
    // Null until the controller has assigned a region sequence; the same holds for the musical
    // context below.
    PluginARARegionSequence* getRegionSequence() const noexcept { return regionSequence; }
    PluginARAMusicalContext* getMusicalContext() const noexcept { return musicalContext; }
    const juce::String& getName() const noexcept { return name; }
    const std::optional<PluginARAColour>& getColour() const noexcept { return colour; }
    uint32_t getTransformationFlags() const noexcept { return transformationFlags; }

    double getStartInAudioModificationTime() const noexcept { return startInModificationTime; }
    double getDurationInAudioModificationTime() const noexcept { return durationInModificationTime; }
    // Derived on each call: a start of 2.0 and a duration of 1.5 give 3.5.
    double getEndInAudioModificationTime() const noexcept { return startInModificationTime + durationInModificationTime; }
    double getStartInPlaybackTime() const noexcept { return startInPlaybackTime; }
    double getDurationInPlaybackTime() const noexcept { return durationInPlaybackTime; }
    double getEndInPlaybackTime() const noexcept { return startInPlaybackTime + durationInPlaybackTime; }

    // In samples of the audio source.
    int64_t getStartInAudioModificationSamples() const noexcept;
    // Uses the audio source's own sample rate, so the value changes if that rate does.
    int64_t getEndInAudioModificationSamples() const noexcept;
    // On a timeline of the given rate.
    int64_t getStartInPlaybackSamples (double sampleRate) const noexcept;
    int64_t getEndInPlaybackSamples (double sampleRate) const noexcept;
    // From the playback start to the playback end in samples, and never of negative length.
    juce::Range<int64_t> getSampleRange (double sampleRate) const noexcept;

private:
    friend class PluginARADocumentController;

    // A region stays with one audio modification for life, while its region sequence can be
    // replaced.
    PluginARAAudioModification* const audioModification;
    const PluginARAPlaybackRegionHostRef hostRef;
    PluginARARegionSequence* regionSequence = nullptr;
    PluginARAMusicalContext* musicalContext = nullptr;
    juce::String name;
    std::optional<PluginARAColour> colour;
    uint32_t transformationFlags = 0;
    // The two durations are separate fields and nothing here makes them equal, so do not use one
    // for the other.
    double startInModificationTime = 0.0, durationInModificationTime = 0.0;
    double startInPlaybackTime = 0.0, durationInPlaybackTime = 0.0;
};
