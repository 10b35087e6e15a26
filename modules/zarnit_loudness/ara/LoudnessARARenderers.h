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
// to finish loading, but not for a load that can never end.
//
// The processor binds itself before prepareToPlay; prepare and release run where the host calls
// them, processBlock on the audio thread (or the host's offline render thread).
class LoudnessARAPlaybackRenderer : public PluginTrace<LoudnessARAPlaybackRenderer>, public PluginARAPlaybackRenderer
{
public:
    // How long an offline block waits at most for busy targets, as the self-test waits.
    static constexpr int defaultOfflineWaitLimitMs = 60000;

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
    // Whether the target is one of the assigned clips or their tracks, modifications or sources
    // (as of the last block or preparation). Audio thread, or where the assignment changes.
    bool playsTarget (const LoudnessARATarget* target) const noexcept;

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

    LoudnessAudioProcessor* processor = nullptr;
    std::vector<LoudnessARARegionSequence*> regionSequences;
    std::vector<LoudnessARAAudioModification*> audioModifications;
    std::vector<LoudnessARAAudioSource*> audioSources;
    juce::AudioBuffer<float> renderBuffer;
    int offlineWaitLimitMs = defaultOfflineWaitLimitMs;
    bool waitLimitTraced = false;
};

// Lets the editor audition material: makes the processor a playback owner of every target of
// the document, so that the editor finds prepared playback states; it renders no audio.
class LoudnessARAEditorRenderer : public PluginTrace<LoudnessARAEditorRenderer>, public PluginARAEditorRenderer
{
public:
    explicit LoudnessARAEditorRenderer (PluginARADocumentController* controller);

    void setProcessor (LoudnessAudioProcessor* newProcessor) noexcept { processor = newProcessor; }
    // The playback renderer of the same instance (or null): the targets it plays keep their
    // playback, which a reset in every block would restart.
    void setInstancePlaybackRenderer (const LoudnessARAPlaybackRenderer* renderer) noexcept { instancePlayback = renderer; }

    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                        juce::AudioProcessor::ProcessingPrecision precision, bool alwaysNonRealtime) override;
    void releaseResources() override;
    // Resets the processor's playback of every target the instance's playback renderer does not
    // play; skips the block while a host edit runs.
    bool processBlock (juce::AudioBuffer<float>& buffer, bool realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

private:
    // Modifications first, then the tracks, clips and sources the document lists.
    std::vector<LoudnessARATarget*> collectTargets() const;

    LoudnessAudioProcessor* processor = nullptr;
    const LoudnessARAPlaybackRenderer* instancePlayback = nullptr;
    double sampleRate = 0.0;
    bool prepared = false;
};
