#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <optional>

class Loudness;
class PluginLookAndFeelManager;
class LoudnessAudioProcessor;

// What the offline file work is doing with the engine: 0 nothing loaded, 1 loaded, 2 analysed,
// 4 optimised.
enum AudioFileState : int32_t
{
    AUDIO_FILE_NONE = 0,
    AUDIO_FILE_LOADED = 1,
    AUDIO_FILE_ANALYZED = 2,
    AUDIO_FILE_OPTIMIZED = 4
};

// The file playback source of a processor: while it fades in or out (fade state 1 or 2) the
// block function counts as playing offline.
class LoudnessAudioFilePlaybackState
{
public:
    enum AudioFadeState : int32_t
    {
        FADE_IDLE = 0,
        FADE_IN = 1,
        FADE_OUT = 2
    };

    explicit LoudnessAudioFilePlaybackState (LoudnessAudioProcessor& owner) noexcept : processor (owner) {}

    int32_t getFadeState() const noexcept { return fadeState.load (std::memory_order_relaxed); }
    void reset() noexcept { fadeState.store (FADE_IDLE); }

private:
    [[maybe_unused]] LoudnessAudioProcessor& processor;
    std::atomic<int32_t> fadeState { FADE_IDLE };
};

// The processor's offline audio file. This build has no file reading yet: loading reports that
// and leaves the engine to the host, so the state never leaves AUDIO_FILE_NONE.
class LoudnessAudioFile
{
public:
    void setEngine (Loudness* newEngine, PluginLookAndFeelManager* manager) noexcept
    {
        engine = newEngine;
        lookAndFeelManager = manager;
    }

    int32_t getState() const noexcept { return state.load(); }

    // Loads and analyses the files; the state tells how far it got.
    void loadFiles (LoudnessAudioFilePlaybackState&, const juce::StringArray&, bool) {}

    // Readies the playback source for the engine's channel layout (none: whatever the host has).
    void preparePlaybackSource (const std::optional<juce::AudioChannelSet>&) {}

    void unloadFiles (LoudnessAudioFilePlaybackState* playback) noexcept
    {
        if (playback != nullptr)
            playback->reset();
        state.store (AUDIO_FILE_NONE);
    }

private:
    std::atomic<int32_t> state { AUDIO_FILE_NONE };
    [[maybe_unused]] Loudness* engine = nullptr;
    [[maybe_unused]] PluginLookAndFeelManager* lookAndFeelManager = nullptr;
};
