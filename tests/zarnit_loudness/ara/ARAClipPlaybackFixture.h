#pragma once

#include "ARAModelFixture.h"
#include "ARATargetTestSupport.h"
#include "support/SampleRate.h"
#include "zarnit_common/ara/PluginAudioProcessorARAExtension.h"
#include "zarnit_loudness/ara/ARACommittedSourceReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"

#include <functional>

// A document with a prepared processor that plays clips block by block, and clips frozen as the
// processor's commit freezes them.

inline constexpr int hostBlock = 512;
inline constexpr int sourceLength = 4800;
inline constexpr uint32_t allRoles = PLUGIN_ARA_ROLE_PLAYBACK_RENDERER | PLUGIN_ARA_ROLE_EDITOR_RENDERER | PLUGIN_ARA_ROLE_EDITOR_VIEW;

// A host's play head that plays from the position it is set to.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (position);
        info.setIsPlaying (true);
        return info;
    }
    int64_t position = 0;
};

struct ARAClipPlayback : ARAModelFixture
{
    ARAClipPlayback()
    {
        processor.setRateAndBufferSizeDetails (rate, hostBlock);
        processor.prepareToPlay (rate, hostBlock);
    }

    // Binds a processor with the roles, assigns the clips to its playback renderer and prepares
    // it as a host does after binding.
    void bind (LoudnessAudioProcessor& target, uint32_t roles, std::initializer_list<LoudnessARAPlaybackRegion*> clips)
    {
        ASSERT_NE (target.bindToARA (document.documentControllerRef, allRoles, roles), nullptr);
        if (auto* renderer = target.getPlaybackRenderer())
            for (auto* clip : clips)
                renderer->addPlaybackRegion (PluginARADocumentController::toRef (clip));
        target.setRateAndBufferSizeDetails (rate, hostBlock);
        target.prepareToPlay (rate, hostBlock);
    }

    // A source of the audio with host access, not loaded.
    LoudnessARAAudioSource* accessibleSource (const juce::AudioBuffer<float>& audio)
    {
        auto* source = addSource (makeHostSource (audio, rate), "source");
        setAccess (source, true);
        return source;
    }

    // A started (levelled) or plain source with host access, loaded for the processor.
    LoudnessARAAudioSource* loadedSource (ARARampSource& audio, bool levelled)
    {
        auto* source = addSource (audio, "source");
        setAccess (source, true);
        if (levelled)
            source->markStageRequested();
        source->addPlaybackOwner (&processor, rate, nullptr);
        EXPECT_TRUE (waitUntil ([source] { return source->isReady() && ! source->isEditorTaskThreadRunning(); }));
        return source;
    }

    // A clip of the modification span [modificationStart, + length) at playback position 0,
    // played over playbackLength samples.
    LoudnessARAPlaybackRegion* clipOf (LoudnessARAAudioSource* source, int modificationStart, int length, int playbackLength)
    {
        return addClip (source, addTrack ("track"),
                        { modificationStart / rate, length / rate, 0.0, playbackLength / rate });
    }

    using BlockRender = std::function<void (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& info)>;

    // Host blocks from 0 to length while playing, each rendered into a cleared block buffer.
    static juce::AudioBuffer<float> renderBlocks (int length, const BlockRender& renderBlock)
    {
        juce::AudioBuffer<float> output (2, length), block (2, hostBlock);
        for (int position = 0; position < length; position += hostBlock)
        {
            block.clear();
            juce::AudioPlayHead::PositionInfo info;
            info.setTimeInSamples (position);
            info.setIsPlaying (true);
            renderBlock (block, info);
            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, position, block, c, 0, std::min (hostBlock, length - position));
        }
        return output;
    }

    juce::AudioBuffer<float> render (LoudnessARAPlaybackRegion& clip, int length)
    {
        return renderBlocks (length, [&] (auto& block, const auto& info) { clip.renderBlock (&processor, block, info); });
    }

    // Frozen as the processor's commit freezes a clip: its source span loaded with a frozen
    // render, then the current parameters committed.
    void freeze (LoudnessARAPlaybackRegion& clip, LoudnessARAAudioSource& source, int start, int length)
    {
        clip.getAudioFile().setProgressSink (&quiet);
        clip.addPlaybackOwner (&processor, rate, nullptr);
        {
            ARACommittedSourceReader sourceReader (source, {});
            juce::AudioSubsectionReader span (&sourceReader, start, length, false);
            ASSERT_TRUE (clip.getAudioFile().loadARA (clip.getPlaybackState (&processor, nullptr), &span, { 0, length }, true));
        }
        clip.setCommittedSourceRange ({ start, start + length });
        clip.commitCurrentParameters();
        clip.prepareLoadedTargetPlaybackStates();
    }

    // Frozen and handed to its modification as the processor's Freeze completion does.
    void freezeIntoModification (LoudnessARAPlaybackRegion& clip, LoudnessARAAudioSource& source, int start, int length)
    {
        freeze (clip, source, start, length);
        auto* modification = clip.getLoudnessAudioModification();
        modification->addPlaybackOwner (&processor, rate, nullptr);
        modification->updateFromPlaybackRegion (clip);
    }

    PluginProgressSink quiet { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    LoudnessAudioProcessor processor;
};

inline int countDiffering (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int length, float tolerance = 0.0f)
{
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            differing += std::abs (a.getSample (c, i) - b.getSample (c, i)) > tolerance;
    return differing;
}
// The plain processor's levelled export of the audio (loaded as a file, exported as a file).
inline juce::AudioBuffer<float> exportThroughPlainProcessor (const juce::AudioBuffer<float>& audio)
{
    const int length = audio.getNumSamples();
    juce::TemporaryFile input (".wav"), exported (".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (input.getFile().createOutputStream().release(), rate, 2, 32, {}, 0));
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, length));
    }
    PluginProgressSink quiet { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    LoudnessAudioProcessor plain;
    plain.setRateAndBufferSizeDetails (rate, hostBlock);
    plain.prepareToPlay (rate, hostBlock);
    plain.getAudioFileObject().setProgressSink (&quiet);
    EXPECT_TRUE (plain.loadAudioFiles ({ input.getFile().getFullPathName() }));
    EXPECT_TRUE (plain.getAudioFileObject().exportFile (plain.getPlaybackState(), exported.getFile().getFullPathName(), false));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (exported.getFile()));
    juce::AudioBuffer<float> levelled (2, length);
    levelled.clear();
    if (reader != nullptr)
    {
        EXPECT_TRUE (reader->read (&levelled, 0, length, 0, true, true));
    }
    return levelled;
}

inline juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& audio, int start, int length)
{
    juce::AudioBuffer<float> part (audio.getNumChannels(), length);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        part.copyFrom (c, 0, audio, c, start, length);
    return part;
}
