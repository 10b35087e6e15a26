#pragma once

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/platform/PluginTrace.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class LoudnessARAAudioSource;
class LoudnessARADocument;
class LoudnessARAPlaybackRegion;
class LoudnessARAArchiveWriter;

// What an audio modification keeps of a frozen clip so that it survives saving and reopening:
// the clip's state, the stretch of the source its clips cover and how many results were loaded
// or adopted since the modification was made.
struct ARATargetArchiveRecord
{
    ARATargetState state;
    // Kept only when copied from a modification this one was cloned from.
    juce::MemoryBlock analysis;
    // Source samples, end exclusive; start == end: no range recorded.
    int64_t sourceRangeStart = 0;
    int64_t sourceRangeEnd = 0;
    int32_t generation = 0;

    // A stage other than NONE, or analysis bytes.
    bool holdsResult() const noexcept { return state.stage != ARA_TARGET_STAGE_NONE || ! analysis.isEmpty(); }
};

// The product's ARA audio modification: the host's version of an audio source that its clips
// play. It is never a target the user selects, but it owns the clip-level result that the
// document archive stores (the persistent result): when a clip is frozen the clip's state and
// the covered source range are recorded here; after a reopen or an edit the modification renders
// that result again from its source on its task thread, and clips whose own audio is not ready
// play it.
//
// resultMutex guards the persistent result and activeRangeMutex the loaded range; both are leaf
// locks, never held while calling into a clip, a track or a thread of the target. Model calls
// run on the message thread; renderRegionFromResult on the audio thread.
class LoudnessARAAudioModification : public PluginTrace<LoudnessARAAudioModification>,
                                     public LoudnessARATarget,
                                     public PluginARAAudioModification,
                                     private PluginARAAudioModificationListener
{
public:
    // A clone starts with an independent copy of the persistent result of the modification it
    // was cloned from, when that is one of the product's in the same document.
    LoudnessARAAudioModification (PluginARAAudioSource* audioSource, PluginARAAudioModificationHostRef hostRef,
                                  const PluginARAAudioModification* optionalModificationToClone);
    ~LoudnessARAAudioModification() override;

    using LoudnessARATarget::getName;
    LoudnessARADocument* getLoudnessDocument() const noexcept;
    LoudnessARAAudioSource* getLoudnessAudioSource() const noexcept;

    // ---- Persistent result (any thread) -------------------------------------------------------
    // The recorded range cut to the source; the whole source when none is recorded.
    juce::Range<int64_t> getPersistentSourceRange() const;
    int64_t getPersistentAnalysisStateSize() const;
    int32_t getResultGeneration() const;
    // Acquire read of the flag that the result's writers release.
    bool hasPersistentResult() const noexcept { return persistentResultHeld.load (std::memory_order_acquire); }
    ARATargetArchiveRecord getPersistentResult() const;
    // Replaces state, analysis and range; the generation stays.
    void setPersistentResult (const ARATargetArchiveRecord& record);
    // At the end of an edit: a range its clips now cover replaces the recorded one when the
    // record holds a result; true when it did.
    bool recordSourceRange (juce::Range<int64_t> range);
    // The record's parameters (a copy), else the source's persistent parameters.
    juce::ValueTree createPersistentParameterState() const;

    // ---- Clips (message thread) -------------------------------------------------------------------
    // The hull of the clips' spans in source samples, cut to the source; empty when none plays.
    juce::Range<int64_t> computeSourceRange() const;
    // The state of the started clip (other than the one left out) whose state changed last; an
    // empty state when there is none.
    ARATargetState getLatestPlaybackRegionState (const LoudnessARAPlaybackRegion* leftOut) const;
    // After a successful Freeze of the clip: its state and the covered range become the result.
    void updateFromPlaybackRegion (LoudnessARAPlaybackRegion& clip);
    // An archive entry's result.
    void restorePersistentResult (const ARATargetState& state, juce::Range<int64_t> range, juce::MemoryBlock analysis);
    // The modification entry's body after its ID: range start and length, then the state.
    bool writePersistentResult (LoudnessARAArchiveWriter& writer) const;

    // ---- Reload and playback of the result (LoudnessARAAudioModificationResult.cpp) --------------
    // Message thread: the reload on the task thread when the result can be rebuilt now.
    bool startLoading (LoudnessAudioProcessor* processor);
    // Message thread: the clip's fresh frozen render taken over instead of a second render.
    bool adoptPlaybackRegionRender (LoudnessARAPlaybackRegion& clip);
    // Audio thread, with this target's engine mutex and render mutex held: the clip's part of
    // the block from the loaded result. True when handled (also when nothing of it plays here).
    bool renderRegionFromResult (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                 const juce::AudioPlayHead::PositionInfo& positionInfo, LoudnessARAPlaybackRegion& clip);

    // ---- Target operations --------------------------------------------------------------------
    bool isReady() const override { return ready.load(); }
    // The result must be rebuilt (an edit or a source change invalidated it).
    bool isLoadPending() const noexcept { return reloadNeeded.load(); }
    void refreshPlayback() override;
    bool getSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const override;
    std::vector<LoudnessARATarget*> getDependencyTargets() const override;
    void discardLoadedAudio() override { stopTaskAndUnload(); }
    void handleInputInvalidated() override;
    void invalidateDependentTargets() override;
    void setCommittedSourceRange (juce::Range<int64_t> range) override;
    bool getCommittedSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const override;
    void notifyContentChanged() override;
    void handleTaskFailure() override { resetCommittedStage(); }

    // The render's intermediate buffers and the locks the clips' fall-back takes.
    std::mutex& getRenderMutex() noexcept { return taskMutex; }
    std::mutex& getEngineMutex() noexcept { return unloadMutex; }

private:
    struct LoadJob;
    bool runPersistentLoad (const LoadJob& job);

    // The record's committed parameters (else its parameters) applied to the own engine.
    void applyPersistentStateToTarget();
    void restorePlaybackRegionStates (const LoudnessARAPlaybackRegion* leftOut);
    // The state a clone or a joining clip takes: a started clip's state when it agrees with the
    // record's stage, else the record's; deep copies.
    ARATargetState chooseSharedState (const ARATargetState& recordState, const ARATargetState& clipState) const;
    void bumpGeneration();
    int64_t getSourceSampleCount() const noexcept;
    juce::Range<int64_t> cutToSource (int64_t start, int64_t end) const noexcept;

    // PluginARAAudioModificationListener (its own modification).
    void didAddPlaybackRegionToAudioModification (PluginARAAudioModification*, PluginARAPlaybackRegion* region) override;

    mutable std::mutex resultMutex;
    ARATargetArchiveRecord persistentResult;
    std::atomic<bool> persistentResultHeld { false };

    mutable std::mutex activeRangeMutex;
    juce::Range<int64_t> activeRange;

    // The render's intermediate buffers; guarded by the engine (unload) mutex.
    LoudnessARARenderScratch renderScratch;
};
