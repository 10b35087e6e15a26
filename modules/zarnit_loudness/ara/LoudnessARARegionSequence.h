#pragma once

#include "zarnit_common/ara/PluginARARegionSequence.h"
#include "zarnit_common/platform/PluginTrace.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveEntries.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <atomic>
#include <mutex>
#include <vector>

class LoudnessARAArchiveWriter;
class LoudnessARADocument;
class LoudnessARAPlaybackRegion;
class PluginARAPlaybackRegion;

// The product's ARA region sequence: one host track, and the "Track" target of the editor. It
// registers the clips that lie on it with the document, so that they become selectable targets,
// and levels the track as one timeline of its clips: a frozen track plays its result in one
// piece, loaded again from the mixed clips whenever it was invalidated, and a track without a
// result renders a host block as the sum of its clips. Its state lives in a stored track record
// that the document archive writes and that a restore matches to live tracks by their clips.
//
// The record mutex guards the stored record; it is a leaf lock.
// Host notifications arrive on the message thread inside host edits; renderBlock runs on the
// audio thread and never waits for a load (the load lock and the render mutex are only tried).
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

    // Audio thread: the track's part of the block among the renderer's regions (all of its clips
    // when the list is null): its loaded result, else the sum of its clips. Silence while a loader
    // holds the track, while it renders, and while a track with a stored result has none loaded.
    void renderBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                      const juce::AudioPlayHead::PositionInfo& positionInfo,
                      const std::vector<PluginARAPlaybackRegion*>* rendererRegions);

    // The display name from the host's properties: the track's name, else "Unknown".
    void updateDisplayName();

    // The clips a track load mixes, at the rate it reads them and the widest channel count.
    struct RegionSegments
    {
        std::vector<PluginARAPlaybackRegion*> clips;
        double sampleRate = 0.0;
        int channelCount = 0;
    };
    // Every clip of the track with its audio source, read at rate (the target's rate when not
    // positive, else the first clip's source rate); empty as soon as a clip has no source or the
    // rate or channel count is not positive.
    RegionSegments collectRegionSegments (double rate) const;
    // The track has clips, and the host lets every clip's source be read.
    bool hasSampleAccess() const;
    // Loads the stored result again on the task thread: the mixed clips levelled at the record's
    // stage. False when the track has no stored result for its live clips, no sample access, a
    // result already, or a task running. Message thread.
    bool startLoading (LoudnessAudioProcessor* processor);

    // ---- Track records (message thread) ----------------------------------------------------------
    // Name, order index and the clips in canonical order; empty (never persisted) as soon as a
    // clip has no modification ID, times that are not finite, no length or a transformation.
    ARAArchiveEntry buildTrackRecord() const;
    // -1 when the record's clips are not the live ones, else 2 x (names equal) + (order equal).
    int matchScore (const ARAArchiveEntry& record) const;
    // Name, clips and order index of a stored record that holds a result, else an empty record.
    ARAArchiveEntry copyStoredTrackRecord() const;
    // Acquire read of the flag the record's writers release.
    bool hasPersistentRecord() const noexcept { return persistentRecordHeld.load (std::memory_order_acquire); }
    void storeRecord (const ARAArchiveEntry& record);
    // A restored record matched to this track: it replaces the stored one and its state the
    // track's.
    void restoreRecord (ARAArchiveEntry record);
    // After a successful Freeze of the track: the live record with the track's state.
    void updateRecordFromTarget();
    // At the end of an edit: a stored record that holds a result follows the live clips; true
    // when it changed.
    bool followLiveClips();
    // The archive's track record; false unless the stored record holds a result that still
    // matches the live clips.
    bool writeTrackRecord (LoudnessARAArchiveWriter& writer) const;

    // ---- Target operations --------------------------------------------------------------------
    bool isReady() const override { return ! hasPersistentRecord() || ready.load(); }
    bool hasAudioToProcess() const override { return ! collectRegionSegments (0.0).clips.empty(); }
    void refreshPlayback() override;
    // The hull of the clips' source spans; false unless they all play one source.
    bool getSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const override;
    std::vector<LoudnessARATarget*> getDependencyTargets() const override;
    void discardLoadedAudio() override { stopTaskAndUnload(); }
    void handleInputInvalidated() override;
    bool isARATargetActive() const override { return getARATargetStage() != ARA_TARGET_STAGE_NONE || hasPersistentRecord(); }
    // The clips, sorted by their start on the track; names that occur more than once get their
    // start appended ("Take · 00:01:05").
    std::vector<LoudnessARATargetSegment> getTargetSegments() const override;
    void notifyContentChanged() override;

private:
    struct LoadJob;
    bool runLoadJob (const LoadJob& job);
    // The loaded result over the part of the block that the renderer's clips of this track cover;
    // false when none is loaded or nothing could be rendered. Holds the render and engine mutexes.
    bool renderTrackBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                           const juce::AudioPlayHead::PositionInfo& positionInfo,
                           const std::vector<PluginARAPlaybackRegion*>& regions);

    // PluginARARegionSequenceListener (its own track).
    void didUpdateRegionSequenceProperties (PluginARARegionSequence*) override;
    void didAddPlaybackRegionToRegionSequence (PluginARARegionSequence*, PluginARAPlaybackRegion* region) override;
    void willRemovePlaybackRegionFromRegionSequence (PluginARARegionSequence*, PluginARAPlaybackRegion* region) override;

    mutable std::mutex recordMutex;
    ARAArchiveEntry storedRecord;
    std::atomic<bool> persistentRecordHeld { false };

    // One clip's block before it is added to the track's; guarded by the engine (unload) mutex.
    juce::AudioBuffer<float> clipBuffer;
    // The loaded result's render scratch; guarded by the render mutex.
    LoudnessARARenderScratch renderScratch;
};
