#pragma once

#include "zarnit_common/ara/PluginARAAudioSource.h"
#include "zarnit_common/platform/PluginTrace.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

class ARAHostSourceReader;
class LoudnessARADocument;
class LoudnessARAPlaybackRegion;

// The product's ARA audio source: the host's recording that clips play, and the "Source" target
// of the editor. With host sample access and a processor it loads its whole audio into its
// target's audio file, so that clips play it on the audio thread without reading the host
// there; a started source also levels that audio with its own engine and can freeze it. It owns
// the list of host readers of the source and switches them when the host grants or withdraws
// sample access.
//
// Host notifications arrive on the message thread inside host edits.
class LoudnessARAAudioSource : public PluginTrace<LoudnessARAAudioSource>,
                               public LoudnessARATarget,
                               public PluginARAAudioSource,
                               private PluginARAAudioSourceListener
{
public:
    LoudnessARAAudioSource (PluginARADocument* document, PluginARAAudioSourceHostRef hostRef);
    ~LoudnessARAAudioSource() override;

    using LoudnessARATarget::getName;
    LoudnessARADocument* getLoudnessDocument() const noexcept;

    // ---- Host readers (any thread) ------------------------------------------------------------
    // A new reader joins the list and takes the current access state; it leaves when destroyed.
    void registerReader (ARAHostSourceReader* reader);
    void unregisterReader (ARAHostSourceReader* reader);
    // The access state every registered reader follows (message thread, host notifications).
    void setSampleAccessEnabled (bool enabled);

    // ---- Persistent analysis record (the archive restore fills it) ---------------------------
    // Under the result mutex (the caller holds it through getResultMutex): with bytes, takes
    // them over with the source's current rate, length and channel count, valid, and pending
    // as given; without, empties the record.
    void storeAnalysisRecord (juce::MemoryBlock bytes, bool pending);
    std::mutex& getResultMutex() noexcept { return resultMutex; }
    bool hasAnalysisRecord() const;

    // The display name from the host's properties: the source's name, else "Unknown".
    void updateDisplayName();

    // Stops the task, empties the analysis record when asked, and lets go of the loaded audio
    // and of the engine's prepared state.
    void clearCommittedRender (bool clearAnalysisRecord);

    // Audio thread (or the host's offline render): the clip's part of the source into buffer,
    // levelled from the loaded audio when that can play it, else unprocessed; silence while a
    // loader holds the source, or while a job replaces a result that exists.
    void renderBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                      const juce::AudioPlayHead::PositionInfo& positionInfo, LoudnessARAPlaybackRegion& clip);

    // ---- Target operations --------------------------------------------------------------------
    bool isReady() const override { return ready.load(); }
    // With a processor and host sample access and nothing ready: the load job on the task thread.
    void refreshPlayback() override;
    // Audio loaded without a ready result is dropped (the analysis record stays), then loaded again.
    void restartPlaybackTask() override;
    bool getSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const override;
    double getSourceSampleRate() const override { return getSampleRate(); }
    void discardLoadedAudio() override { clearCommittedRender (true); }
    void unloadAudio() override
    {
        discardLoadedAudio();
        requestPlaybackRefresh();
    }
    void handleInputInvalidated() override;
    void invalidateDependentTargets() override;
    void releaseTargetAudio() override;
    void notifyContentChanged() override;
    // A failed load of a committed source drops the commit.
    void handleTaskFailure() override { resetCommittedStage(); }

private:
    // The task thread's load: the whole source into the audio file, analysed when started.
    bool runLoadJob (LoudnessAudioProcessor* processor);
    // Both with the engine mutex held. The loaded path reports whether it handled the block.
    bool renderLoaded (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                       const juce::AudioPlayHead::PositionInfo& positionInfo, LoudnessARAPlaybackRegion& clip);
    void renderDry (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                    const juce::AudioPlayHead::PositionInfo& positionInfo, LoudnessARAPlaybackRegion& clip,
                    bool renderLocked, bool offline);
    // Offline only: source samples [start, start + length) from the host into the window.
    bool readHostWindow (juce::AudioBuffer<float>& window, int64_t start, int length);

    struct AnalysisRecord
    {
        juce::MemoryBlock bytes;
        double sampleRate = 0.0;
        int64_t sampleCount = 0;
        int32_t channelCount = 0;
        bool analysisValid = false;
        bool analysisPending = false;
    };

    // The source's audio modifications, their clips and the tracks of those clips that are
    // product targets, in that order (each track once).
    std::vector<LoudnessARATarget*> getModificationTargets() const;
    std::vector<LoudnessARATarget*> getClipTargets() const;
    std::vector<LoudnessARATarget*> getTrackTargets() const;

    // PluginARAAudioSourceListener (its own source).
    void willUpdateAudioSourceProperties (PluginARAAudioSource*, const PluginARAAudioSourceProperties& properties) override;
    void didUpdateAudioSourceProperties (PluginARAAudioSource*) override;
    void didUpdateAudioSourceContent (PluginARAAudioSource*, uint32_t flags) override;
    void willEnableAudioSourceSamplesAccess (PluginARAAudioSource*, bool enable) override;
    void didEnableAudioSourceSamplesAccess (PluginARAAudioSource*, bool enable) override;
    void willDestroyAudioSource (PluginARAAudioSource*) override;

    std::mutex readerListMutex;
    std::vector<ARAHostSourceReader*> readers;
    bool sampleAccessEnabled = false;

    mutable std::mutex resultMutex;
    AnalysisRecord analysisRecord;

    bool propertiesChanged = false;

    // The render's intermediate buffers; guarded by the engine (unload) mutex.
    LoudnessARARenderScratch renderScratch;
};
