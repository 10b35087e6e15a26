#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

class PluginARADocumentController;
class PluginARAPlaybackRegion;
class PluginARARegionSequence;

// What the playback and editor renderers share: the document controller they render from, and
// the prepare, release and block calls of the plug-in instance that owns them.
//
// A renderer joins its controller's renderer list when constructed and leaves it when
// destroyed. Destroying the controller first detaches it: getDocumentController() is null from
// then on and the renderer holds no model objects any more.
class PluginARARenderer
{
public:
    virtual ~PluginARARenderer() = default;

    virtual void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                                juce::AudioProcessor::ProcessingPrecision precision, bool alwaysNonRealtime);
    virtual void releaseResources();
    // Audio thread (or the host's offline render thread). True when the block was handled.
    virtual bool processBlock (juce::AudioBuffer<float>& buffer, bool realtime,
                               const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept = 0;

    // Null once the document controller is gone. Any thread.
    PluginARADocumentController* getDocumentController() const noexcept { return documentController.load(); }

    PluginARARenderer (const PluginARARenderer&) = delete;
    PluginARARenderer& operator= (const PluginARARenderer&) = delete;

protected:
    explicit PluginARARenderer (PluginARADocumentController* controller) noexcept : documentController (controller) {}

    // The controller's playback region behind a host reference, or null when it is none.
    PluginARAPlaybackRegion* findPlaybackRegion (PluginARAPlaybackRegionRef ref) const;
    PluginARARegionSequence* findRegionSequence (PluginARARegionSequenceRef ref) const;

private:
    friend class PluginARADocumentController;

    // Drops every model object (the controller is going away or the object is).
    virtual void forgetPlaybackRegion (PluginARAPlaybackRegion* region) = 0;
    virtual void forgetRegionSequence (PluginARARegionSequence*) {}
    virtual void forgetModel() = 0;

    std::atomic<PluginARADocumentController*> documentController;
};

// Renders the playback regions the host assigned to it. The host changes the assignment only
// while the renderer is not rendering; the regions keep the order in which they were added.
class PluginARAPlaybackRenderer : public PluginARARenderer
{
public:
    explicit PluginARAPlaybackRenderer (PluginARADocumentController* controller);
    ~PluginARAPlaybackRenderer() override;

    // A reference that is no live playback region of the controller, or one already added, is
    // ignored; so is removing one that is not assigned.
    void addPlaybackRegion (PluginARAPlaybackRegionRef ref);
    void removePlaybackRegion (PluginARAPlaybackRegionRef ref);
    const std::vector<PluginARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }

    // Silence: clears the buffer and reports the block handled.
    bool processBlock (juce::AudioBuffer<float>& buffer, bool realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

private:
    void forgetPlaybackRegion (PluginARAPlaybackRegion* region) override;
    void forgetModel() override;

    std::vector<PluginARAPlaybackRegion*> playbackRegions;
};

// Lets the plug-in's editor audition material: the playback regions and region sequences the
// host assigned to it (same rules as the playback renderer).
class PluginARAEditorRenderer : public PluginARARenderer
{
public:
    explicit PluginARAEditorRenderer (PluginARADocumentController* controller);
    ~PluginARAEditorRenderer() override;

    void addPlaybackRegion (PluginARAPlaybackRegionRef ref);
    void removePlaybackRegion (PluginARAPlaybackRegionRef ref);
    void addRegionSequence (PluginARARegionSequenceRef ref);
    void removeRegionSequence (PluginARARegionSequenceRef ref);
    const std::vector<PluginARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }
    const std::vector<PluginARARegionSequence*>& getRegionSequences() const noexcept { return regionSequences; }

    // Adds nothing to the buffer; the block counts as handled.
    bool processBlock (juce::AudioBuffer<float>& buffer, bool realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

private:
    void forgetPlaybackRegion (PluginARAPlaybackRegion* region) override;
    void forgetRegionSequence (PluginARARegionSequence* sequence) override;
    void forgetModel() override;

    std::vector<PluginARAPlaybackRegion*> playbackRegions;
    std::vector<PluginARARegionSequence*> regionSequences;
};
