#pragma once

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestDocument.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

// Sample i of a ramp source file: (i + 1) / 1000 on the left, the negative on the right, so that
// a read shows which source sample it came from.
inline float rampSample (int channel, int64_t index)
{
    return (channel == 0 ? 1.0f : -1.0f) * (float) (index + 1) / 1000.0f;
}

// A test host source over a WAV file of the given audio (a ramp unless given). A host keeps its
// source until the document is gone; by then the plug-in has let go of every reader on it.
struct ARARampSource
{
    ARARampSource (int channels, int length, double rate) : ARARampSource (makeRampAudio (channels, length), rate) {}

    ARARampSource (const juce::AudioBuffer<float>& audio, double rate)
    {
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                file.getFile().createOutputStream().release(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        formats.registerBasicFormats();
        EXPECT_TRUE (host.open (formats, file.getFile()));
    }

    ~ARARampSource() { EXPECT_EQ (host.liveReaderCount.load(), 0) << "a host reader outlived the document"; }

    static juce::AudioBuffer<float> makeRampAudio (int channels, int length)
    {
        juce::AudioBuffer<float> ramp (channels, length);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < length; ++i)
                ramp.setSample (channel, i, rampSample (channel, i));
        return ramp;
    }

    juce::TemporaryFile file { ".wav" };
    juce::AudioFormatManager formats;
    ARATestAudioSourceHost host;
};

// A test host document on the product's factory with helpers that make sources, tracks and clips
// through the host interface and hand back the product's objects. Everything made here is
// destroyed by the test document.
struct ARAModelFixture : ::testing::Test
{
    PluginARADocumentController& controller() const { return *PluginARADocumentController::fromRef (document.documentControllerRef); }
    LoudnessARADocumentController& loudnessController() const { return *LoudnessARADocumentController::of (controller()); }
    LoudnessARADocument& loudnessDocument() const { return *loudnessController().getLoudnessDocument(); }

    // A host source that lives as long as the document: the plug-in's threads may still read it
    // while the document is destroyed.
    template <typename... Arguments>
    ARARampSource& makeHostSource (Arguments&&... arguments)
    {
        return *hostSources.emplace_back (std::make_unique<ARARampSource> (std::forward<Arguments> (arguments)...));
    }

    // Inside an edit cycle each.
    LoudnessARAAudioSource* addSource (ARARampSource& ramp, const char* name)
    {
        const auto properties = ramp.host.getProperties (name, name);
        PluginARAAudioSourceRef ref = nullptr;
        document.edit ([&] { ref = api().createAudioSource (document.documentControllerRef, ramp.host.getHostRef(), &properties); });
        document.audioSourceRefs.push_back (ref);
        return dynamic_cast<LoudnessARAAudioSource*> (controller().getAudioSource (ref));
    }

    PluginARARegionSequenceRef addTrack (const char* name)
    {
        if (document.musicalContextRef == nullptr)
        {
            const PluginARAMusicalContextProperties context { sizeof (PluginARAMusicalContextProperties), "context", 0, nullptr };
            document.edit ([&] { document.musicalContextRef = api().createMusicalContext (document.documentControllerRef, token<PluginARAMusicalContextHostRef>(), &context); });
        }
        const PluginARARegionSequenceProperties properties { sizeof (PluginARARegionSequenceProperties), name, 0,
                                                             document.musicalContextRef, nullptr };
        PluginARARegionSequenceRef ref = nullptr;
        document.edit ([&] { ref = api().createRegionSequence (document.documentControllerRef, token<PluginARARegionSequenceHostRef>(), &properties); });
        document.regionSequenceRefs.push_back (ref);
        return ref;
    }

    struct ClipTimes
    {
        double startInModification = 0.0, durationInModification = 0.0;
        double startInPlayback = 0.0, durationInPlayback = 0.0;
        uint32_t flags = 0;
    };

    static PluginARAPlaybackRegionProperties clipProperties (const ClipTimes& times, PluginARARegionSequenceRef track, const char* name)
    {
        return { sizeof (PluginARAPlaybackRegionProperties), times.flags, times.startInModification, times.durationInModification,
                 times.startInPlayback, times.durationInPlayback, nullptr, track, name, nullptr };
    }

    // A modification of the source (named modificationName) and a clip on the track.
    LoudnessARAPlaybackRegion* addClip (LoudnessARAAudioSource* source, PluginARARegionSequenceRef track, const ClipTimes& times,
                                        const char* name = "clip", const char* modificationName = "modification")
    {
        const PluginARAAudioModificationProperties modification { sizeof (PluginARAAudioModificationProperties), modificationName,
                                                                  modificationName };
        const auto properties = clipProperties (times, track, name);
        PluginARAPlaybackRegionRef ref = nullptr;
        document.edit ([&] {
            auto modificationRef = api().createAudioModification (document.documentControllerRef, PluginARADocumentController::toRef (source),
                                                                  token<PluginARAAudioModificationHostRef>(), &modification);
            document.audioModificationRefs.push_back (modificationRef);
            ref = api().createPlaybackRegion (document.documentControllerRef, modificationRef, token<PluginARAPlaybackRegionHostRef>(), &properties);
        });
        document.playbackRegionRefs.push_back (ref);
        return dynamic_cast<LoudnessARAPlaybackRegion*> (controller().getPlaybackRegion (ref));
    }

    void updateClip (LoudnessARAPlaybackRegion* clip, const ClipTimes& times, const char* name, const PluginARAColour* colour = nullptr)
    {
        auto properties = clipProperties (times, PluginARADocumentController::toRef (clip->getRegionSequence()), name);
        properties.colour = colour;
        document.edit ([&] { api().updatePlaybackRegionProperties (document.documentControllerRef, PluginARADocumentController::toRef (clip), &properties); });
    }

    const PluginARADocumentControllerInterface& api() const { return *document.interfaceStruct; }

    template <typename Ref>
    Ref token()
    {
        return reinterpret_cast<Ref> (&tokens.emplace_back());
    }

    void setAccess (LoudnessARAAudioSource* source, bool enabled)
    {
        api().enableAudioSourceSamplesAccess (document.documentControllerRef, PluginARADocumentController::toRef (source), enabled);
    }

    TemporaryHome home;
    std::deque<LoudnessARATestDocument::HostToken> tokens;
    // Declared before the document, so destroyed after it.
    std::vector<std::unique_ptr<ARARampSource>> hostSources;
    LoudnessARATestDocument document { "document" };
};
