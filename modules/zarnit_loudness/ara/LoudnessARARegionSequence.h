#pragma once

#include "zarnit_common/ara/PluginARARegionSequence.h"
#include "zarnit_common/platform/PluginTrace.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <vector>

class LoudnessARADocument;
class LoudnessARAPlaybackRegion;
class PluginARAPlaybackRegion;

// The product's ARA region sequence: one host track, and the "Track" target of the editor. It
// registers the clips that lie on it with the document, so that they become selectable targets,
// and renders a host block as the sum of its clips.
//
// Host notifications arrive on the message thread inside host edits; renderBlock runs on the
// audio thread.
class LoudnessARARegionSequence : public PluginTrace<LoudnessARARegionSequence>,
                                  public LoudnessARATarget,
                                  public PluginARARegionSequence,
                                  private PluginARARegionSequenceListener
{
public:
    LoudnessARARegionSequence (PluginARADocument* document, PluginARARegionSequenceHostRef hostRef);
    ~LoudnessARARegionSequence() override;

    using LoudnessARATarget::getName;
    LoudnessARADocument* getLoudnessDocument() const noexcept;

    // Audio thread: the track's part of the block, the sum of its clips among the renderer's
    // regions (all of its clips when the list is null). Silence while a loader holds the track.
    void renderBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                      const juce::AudioPlayHead::PositionInfo& positionInfo,
                      const std::vector<PluginARAPlaybackRegion*>* rendererRegions);

    // The display name from the host's properties: the track's name, else "Unknown".
    void updateDisplayName();

    // ---- Target operations --------------------------------------------------------------------
    std::vector<LoudnessARATarget*> getDependencyTargets() const override;
    // The clips, sorted by their start on the track; names that occur more than once get their
    // start appended ("Take · 00:01:05").
    std::vector<LoudnessARATargetSegment> getTargetSegments() const override;
    void notifyContentChanged() override;

private:
    // PluginARARegionSequenceListener (its own track).
    void didUpdateRegionSequenceProperties (PluginARARegionSequence*) override;
    void didAddPlaybackRegionToRegionSequence (PluginARARegionSequence*, PluginARAPlaybackRegion* region) override;
    void willRemovePlaybackRegionFromRegionSequence (PluginARARegionSequence*, PluginARAPlaybackRegion* region) override;

    // One clip's block before it is added to the track's; guarded by the engine (unload) mutex.
    juce::AudioBuffer<float> clipBuffer;
};
