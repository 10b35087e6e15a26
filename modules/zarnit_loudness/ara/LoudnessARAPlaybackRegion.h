#pragma once

#include "zarnit_common/ara/PluginARAPlaybackRegion.h"
#include "zarnit_common/platform/PluginTrace.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class LoudnessARAAudioSource;
class LoudnessARAAudioModification;
class LoudnessARADocument;
struct ClipLoadJob;

// The product's ARA playback region: one clip of a host track, and the "Clip" target of the
// editor. As a target it can be started, analysed, levelled and frozen on its own; on the audio
// thread it plays its own loaded audio, else its modification's persistent result, else its
// audio source (levelled or dry), and never waits for a loader.
//
// The region mutex guards the clip's own members below; the target mutex the stage, name and
// processor. Host notifications, loads and refreshes run on the message thread or the task
// thread; only renderBlock and handleUnloadedParameterChange run on the audio thread.
class LoudnessARAPlaybackRegion : public PluginTrace<LoudnessARAPlaybackRegion>,
                                  public LoudnessARATarget,
                                  public PluginARAPlaybackRegion,
                                  private PluginARAPlaybackRegionListener
{
public:
    // The millisecond counter the load throttle reads (juce::Time::getMillisecondCounter).
    using MillisecondClock = uint32_t (*)();
    // Throttle windows of requestLoad: after the clip dropped its audio, and after a failed load
    // of the same modification result.
    static constexpr uint32_t dropThrottleMs = 500;
    static constexpr uint32_t failureThrottleMs = 5000;

    LoudnessARAPlaybackRegion (PluginARAAudioModification* audioModification, PluginARAPlaybackRegionHostRef hostRef);
    ~LoudnessARAPlaybackRegion() override;

    using LoudnessARATarget::getName;
    LoudnessARADocument* getLoudnessDocument() const noexcept;
    LoudnessARAAudioSource* getLoudnessAudioSource() const noexcept;
    LoudnessARAAudioModification* getLoudnessAudioModification() const noexcept;

    // Tests replace the clock; the default is the system's millisecond counter.
    void setMillisecondClock (MillisecondClock clock) noexcept { millisecondClock = clock; }

    // Audio thread: the clip's audio for the block into buffer: its own loaded audio, else its
    // modification's persistent result, else its audio source's; all zeros while a loader holds
    // the clip.
    void renderBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                      const juce::AudioPlayHead::PositionInfo& positionInfo);
    // With the render and engine mutexes held: the clip's own loaded audio for the block. True
    // when the block is handled (also when the clip plays nowhere in it).
    bool renderCommittedBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                               const juce::AudioPlayHead::PositionInfo& positionInfo);

    // The modification's persistent result for the block (the modification's engine mutex held,
    // its render mutex tried); false when the clip must play its source.
    bool renderFromModification (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                 const juce::AudioPlayHead::PositionInfo& positionInfo);

    // ---- Loading (message thread) -----------------------------------------------------------------
    // The load job for the processor on the task thread: the clip's source span through a
    // committed-source reader, analysed; false when it cannot start now.
    bool startLoading (LoudnessAudioProcessor* processor);
    // After a commit: a current commit that matches the modification's result lets the clip give
    // up its own audio and play that result; true when it did.
    bool updateFrozenState();
    // Unfreeze: the frozen render no longer plays; true when the clip holds no audio of its own
    // (it must load again).
    bool markFrozenRenderStale();
    // Runs once per pending refresh.
    void refreshFromModification();
    // A frozen clip whose own audio is gone reloads it for the modification's result; a
    // throttled request is dropped shortly after a drop or a failed load of the same result.
    void requestLoad (LoudnessAudioProcessor* processor, bool throttled);
    // When the modification's state is not the clip's, an unthrottled load request.
    void checkModificationResult();
    // Records the source range an edit left the clip with; true when it differs from the last one.
    bool noteSourceRange (juce::Range<int64_t> range);

    // ---- Clip queries ---------------------------------------------------------------------------
    // 0 when the clip's track is started, else 1 when the clip is, else 2 when its source is,
    // else ARA_TARGET_MODE_COUNT (nothing plays levelled).
    int getPlayingARATargetMode() const;
    // The audio source and the source samples the clip plays; false without a modification or
    // source, or for an empty span.
    bool computeSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const;
    // Committed, not marked stale and with unchanged parameters: the frozen result can play.
    bool canUseFrozenCommit() const;
    // No audio loaded, and a start was requested or a committed clip cannot use its commit.
    bool needsLoad() const;
    // The modification's target is ready, its commit current, and its parameters are the clip's.
    bool matchesModificationResult() const;
    // Whether a throttled load request at this time for this modification result would pass.
    bool acceptsThrottledLoad (uint32_t now, int32_t generation) const;
    // A failed load of that modification result at that time (the load job records it).
    void recordLoadFailure (uint32_t now, int32_t generation);

    // The display name: the clip's name, else the modification's, else the source's, else
    // "Unknown".
    void updateDisplayName();

    // Lets go of the loaded audio and the engine's prepared state and stamps the drop time.
    void dropLoadedAudio();
    // Under the task mutex: dropLoadedAudio unless a load left the clip ready.
    void dropLoadedAudioIfNotReady();

    // ---- Target operations ------------------------------------------------------------------------
    bool isReady() const override { return ! editorTaskRunning.load(); }
    // A load when one is needed, then a pending refresh.
    void refreshPlayback() override;
    bool isBusy() const override;
    void restartPlaybackTask() override;
    bool getSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const override;
    std::vector<LoudnessARATarget*> getDependencyTargets() const override;
    void discardLoadedAudio() override;
    void handleInputInvalidated() override;
    void invalidateDependentTargets() override;
    void adoptModificationState() override;
    void adoptModificationParameters() override;
    bool isARATargetActive() const override;
    bool isShownFrozen() const override;
    bool isFrozenResultReady() const override;
    void setCommittedSourceRange (juce::Range<int64_t> range) override;
    void notifyContentChanged() override;
    void handleUnloadedParameterChange() override;
    void propagateStateChange() override;
    bool getCommittedSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const override;

private:
    friend struct ClipLoadJob;

    uint32_t now() const { return millisecondClock(); }
    // The task thread's load; the audio file opened from the reader and analysed, closed again
    // when the clip plays a frozen commit.
    bool runLoadJob (const ClipLoadJob& job);
    bool analyzeLoadedAudio (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader, bool frozenCommit);
    // The target of the clip's audio modification, when it is one.
    LoudnessARATarget* getModificationTarget() const;
    // Whether anything is loaded into the target's audio file.
    bool hasLoadedAudio() const;

    // PluginARAPlaybackRegionListener (its own region).
    void didUpdatePlaybackRegionProperties (PluginARAPlaybackRegion*) override;
    void willDestroyPlaybackRegion (PluginARAPlaybackRegion*) override;

    MillisecondClock millisecondClock = &juce::Time::getMillisecondCounter;

    // Guards every member below except the two refresh flags, which the audio thread sets.
    mutable std::mutex regionMutex;
    int32_t failedGeneration = -1;
    uint32_t failedTime = 0;
    uint32_t lastDropTime = 0;
    juce::Range<int64_t> activeRange;
    bool staleFrozenRender = false;
    juce::Range<int64_t> lastSourceRange;
    int32_t lastTransformationFlags = -1;

    std::atomic<bool> refreshPending { false };
    std::atomic<bool> refreshRunning { false };

    // The render's intermediate buffers; guarded by the engine (unload) mutex.
    LoudnessARARenderScratch renderScratch;
};
