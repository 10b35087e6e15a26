#pragma once

#include "zarnit_common/ara/PluginARARenderers.h"
#include "zarnit_common/platform/PluginTrace.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessARAAudioModification;
class LoudnessARAAudioSource;
class LoudnessARADocumentController;
class LoudnessARARegionSequence;
class LoudnessARATarget;

// Renders the clips the host assigned to it, track by track: each track renders its clips, and
// the tracks are summed into the host's block. A realtime block never waits for a host edit (it
// is silent while one runs); an offline block waits, in 1 ms steps, for the targets it reaches
// to finish loading, but not for a load that can never end, and a stalled load (no progress
// for the wait limit) holds the render up once, not in every block.
//
// The processor binds itself before prepareToPlay; prepare and release run where the host calls
// them, processBlock on the audio thread (or the host's offline render thread).
class LoudnessARAPlaybackRenderer : public PluginTrace<LoudnessARAPlaybackRenderer>, public PluginARAPlaybackRenderer
{
public:
    // How long an offline render waits at most for a load that reports no progress (a stalled
    // host read): once per stall, not per block.
    static constexpr int defaultOfflineWaitLimitMs = 10000;

    explicit LoudnessARAPlaybackRenderer (PluginARADocumentController* controller);

    void setProcessor (LoudnessAudioProcessor* newProcessor) noexcept { processor = newProcessor; }
    // Tests shorten the offline wait.
    void setOfflineWaitLimit (int milliseconds) noexcept { offlineWaitLimitMs = milliseconds; }

    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                        juce::AudioProcessor::ProcessingPrecision precision, bool alwaysNonRealtime) override;
    void releaseResources() override;
    bool processBlock (juce::AudioBuffer<float>& buffer, bool realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

    const std::vector<LoudnessARARegionSequence*>& getRegionSequences() const noexcept { return regionSequences; }

private:
    LoudnessARADocumentController* getLoudnessController() const;
    // The distinct tracks, modifications and sources of the assigned clips, in first-seen
    // order. Allocates only when the assignment outgrew what prepareToPlay reserved.
    void rebuildTargets();
    template <typename Call>
    void forEachTarget (Call&& call);
    // Offline, with the edit lock held for reading: refreshes what the audio thread asked for
    // and waits (the lock let go meanwhile) while a reached target is still loading.
    void waitForTargets (LoudnessARADocumentController& controller);
    bool hasBusyTarget (bool& anyWorkRunning);
    // The reached targets' progress counts summed: it changes while any of their jobs moves on.
    uint64_t countWorkProgress();

    LoudnessAudioProcessor* processor = nullptr;
    std::vector<LoudnessARARegionSequence*> regionSequences;
    std::vector<LoudnessARAAudioModification*> audioModifications;
    std::vector<LoudnessARAAudioSource*> audioSources;
    juce::AudioBuffer<float> renderBuffer;
    int offlineWaitLimitMs = defaultOfflineWaitLimitMs;
    bool waitLimitTraced = false;
    // The wait limit was reached and the busy targets have reported no progress since.
    bool stalled = false;
};

// Lets the editor audition material: makes the processor a playback owner of every target of
// the document, so that the editor finds prepared playback states; it renders no audio.
class LoudnessARAEditorRenderer : public PluginTrace<LoudnessARAEditorRenderer>, public PluginARAEditorRenderer
{
public:
    explicit LoudnessARAEditorRenderer (PluginARADocumentController* controller);

    void setProcessor (LoudnessAudioProcessor* newProcessor) noexcept { processor = newProcessor; }

    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                        juce::AudioProcessor::ProcessingPrecision precision, bool alwaysNonRealtime) override;
    void releaseResources() override;
    // Renders nothing and touches no target: false while the document holds targets the editor
    // can audition, true otherwise (and while a host edit runs).
    bool processBlock (juce::AudioBuffer<float>& buffer, bool realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

private:
    // Modifications first, then the tracks, clips and sources the document lists.
    std::vector<LoudnessARATarget*> collectTargets() const;

    LoudnessAudioProcessor* processor = nullptr;
    double sampleRate = 0.0;
    bool prepared = false;
};
