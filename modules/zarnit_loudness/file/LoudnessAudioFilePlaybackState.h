#pragma once

#include "zarnit_loudness/engine/LoudnessContext.h"
#include "zarnit_loudness/engine/LockedValue.h"
#include "zarnit_loudness/file/ResampledPositionableAudioSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class Loudness;
class LoudnessAudioFile;
class LoudnessAudioProcessor;

enum AudioFadeState : int32_t
{
    AUDIO_FADE_STATE_IDLE = 0,
    AUDIO_FADE_STATE_IN = 1,
    AUDIO_FADE_STATE_OUT = 2
};

// The short linear fades at the start, stop and seeks of file playback. The message thread
// starts and turns fades while the audio thread runs them: state and counter are one atomic word
// that both sides change only by compare-and-swap, so a fade-out requested during a fade-in's
// block always starts from the level that block reached, and no lock is taken on the audio path.
class PluginAudioFileFilterState
{
public:
    AudioFadeState getState() const noexcept;
    // Samples already done in the current fade.
    int32_t getFadeCounter() const noexcept;
    // Ends or replaces whatever runs: the state with its counter at 0.
    void setState (AudioFadeState state) noexcept;

    // Audio thread: the fade of a rendered block of count samples from start, fadeLength samples
    // long. At the end of a fade-out the audio fades in again (keepPlaying: playback goes on) or
    // ends idle; a seek's or a stop's fade-out ends as its command said.
    void applyFade (juce::AudioBuffer<float>& buffer, int start, int count, int fadeLength, bool keepPlaying);

    // What follows a fade-out: as applyFade's keepPlaying says, a fade-in at the new position
    // (a seek), or idle (a stop).
    enum class FadeOutEnd
    {
        followPlayback,
        fadeIn,
        stop
    };
    // A fade-out that starts from the level a running fade-in reached. One already running goes
    // on; a stop still makes it end idle. Any thread.
    void beginFadeOut (int fadeLength, FadeOutEnd end = FadeOutEnd::followPlayback) noexcept;
    // A fade-in from silence when idle; during a fade-out, a fade-in once it has ended. Any thread.
    void beginFadeIn() noexcept;

    // Audio thread: the position a seek left in requested (exchanged with -1), or -1 while none
    // is waiting or a fade-out still has to silence the old one (the position then stays).
    int32_t takeRequestedPosition (std::atomic<int32_t>& requested) const noexcept;

private:
    // Counter in the low 32 bits, state above it, and what follows a running fade-out when its
    // command said so or a start or a stop came during it (the latest of them holds): a fade-in
    // (resumeBit) or idle (stopBit).
    static constexpr uint64_t counterMask = 0xffffffffu;
    static constexpr int stateShift = 32;
    static constexpr uint64_t resumeBit = uint64_t (1) << 40;
    static constexpr uint64_t stopBit = uint64_t (1) << 41;

    static uint64_t pack (AudioFadeState state, int32_t counter) noexcept;
    static AudioFadeState stateOf (uint64_t word) noexcept;
    static int32_t counterOf (uint64_t word) noexcept;

    std::atomic<uint64_t> fade { 0 };
};

// Plays the loaded file through the engine: a positionable source whose blocks are the file's
// samples levelled on the fly (or an already rendered buffer, or the dry file), with an optional
// pre-roll, the fades above, a channel map from the file's layout to the device's and a
// sample-rate converter when the rates differ. The play, seek and stop operations are methods of
// LoudnessAudioFile that take this object.
//
// Threads: renderBlock runs on the thread that pulls the playback (the audio thread); it only
// tries the render lock and gives silence while another thread re-prepares or detaches the
// source. Start, seek, stop and reset run on the message thread or a job thread.
class LoudnessAudioFilePlaybackState : public PluginAudioFileFilterState, public juce::PositionableAudioSource
{
public:
    explicit LoudnessAudioFilePlaybackState (LoudnessAudioProcessor& owner);
    ~LoudnessAudioFilePlaybackState() override;

    // Attaches the source to a file; true when the rates differ and the converter is engaged.
    // blockSize is the device's block size. Allocates; never on the audio thread.
    bool prepareSource (LoudnessAudioFile& file, std::optional<juce::AudioChannelSet> playbackLayout,
                        double playbackRate, std::optional<juce::AudioChannelSet> fileLayout, double fileRate,
                        int fileChannels, int fileLength, int blockSize);
    // The reported length: the file's length plus the engine's latency, so the levelled tail is
    // inside it.
    void updateEndPosition (int latency);
    // Detaches from the file (position 0, idle, no converter).
    void detach();

    // Audio thread: the next numSamples of output on every channel of the buffer from start:
    // takes a requested position, renders through the converter and channel map, then fades.
    void renderBlock (juce::AudioBuffer<float>& output, int start, int numSamples);
    void renderBlock (juce::AudioBuffer<double>& output, int start, int numSamples);

    // File playback runs while the processor's non-realtime flag is set or a fade is running.
    bool isActive() const;
    int getFadeLength() const noexcept { return (int) (0.15 * playbackRate); }
    double getPlaybackRate() const noexcept { return playbackRate; }
    bool isResamplerEngaged() const noexcept { return resamplerEngaged; }
    const std::vector<int32_t>& getChannelMap() const noexcept { return channelMap; }
    bool isChannelMapIdentity() const noexcept { return channelMapIsIdentity; }
    LoudnessAudioProcessor& getProcessor() const noexcept { return processor; }

    // A pre-roll of samples (-1: one engine block) before the next rendered block.
    void requestPreroll (int samples);

    // Positions the source at a file sample: through the converter when it is engaged (which
    // then starts from there), else directly. Waits for a running block.
    void seekSource (juce::int64 filePosition);

    // juce::PositionableAudioSource, in file samples.
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition (juce::int64 position) override;
    juce::int64 getNextReadPosition() const override { return readPosition - carryCount; }
    juce::int64 getTotalLength() const override { return totalLength; }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    std::atomic<int32_t> requestedPosition { -1 };
    bool playRendered = false;
    bool playDry = false;
    // Parts mode: only the enabled keys' parts are heard, levelled on what the whole file holds.
    bool partsMode = false;
    std::set<int64_t> enabledPartKeys;

#if ZARNIT_ARA_BUILD
    // ---- ARA build: one processor's playback of a target ---------------------------------------
    // Live blocks level on this state's own context instead of the engine's main one, so that
    // several processors playing one target never mix their leveling.
    bool useOwnContext = false;
    // Set when the own context was just prepared at the new position: the jump that follows
    // keeps it instead of restarting its feed from nothing.
    bool holdOwnContext = false;
    LockedValue<LoudnessContext> ownContext;
    int64_t expectedPosition = -1; // where the previous rendered block ended (-1: none yet)
    int64_t positionMarkers[2] { -1, -1 };
    bool jumped = false;
    int latencyToSkip = 0; // engine output samples to drop before the next block (aligns renders)

    // The live path of the real-time render: positions of the last block (-1: none), what it
    // played, and the bookkeeping of the render scratch that several states share.
    int64_t lastSourcePosition = -1;
    int64_t lastFilePosition = -1;
    bool synced = false;
    bool lastFrozen = false;
    bool lastPlain = false;
    bool scratchLeader = false;
    uint64_t blockStamp = 0;
    int32_t outputPosition = -1;
    double getPreparedRate() const noexcept { return playbackRate; }
    const std::optional<juce::AudioChannelSet>& getPreparedLayout() const noexcept { return playbackLayout; }
    const LoudnessAudioFile* getPreparedFile() const noexcept { return owner; }
    // What the state was last prepared for, read in one piece under its lock: a load job may
    // prepare it on its own thread while another thread decides whether it needs preparing.
    struct PreparedFormat
    {
        double rate = 0.0;
        std::optional<juce::AudioChannelSet> layout;
        const LoudnessAudioFile* file = nullptr;

        // Prepared at all: a rate and a layout (the file may still be another one).
        bool isPrepared() const noexcept { return rate > 0.0 && layout.has_value(); }
    };
    PreparedFormat getPreparedFormat();
    // The same without waiting: false while another thread holds the state (a preparation).
    bool tryGetPreparedFormat (PreparedFormat& format);
    int getFileChannelCount() const noexcept { return fileChannelCount; }
    void resetResampler();
    // What the next blocks play: the frozen render, the dry file, or the file levelled live on
    // the own context. The thread that renders the state.
    void setARAPlayMode (bool frozen, bool plain) noexcept
    {
        playRendered = frozen;
        playDry = plain;
        useOwnContext = ! frozen && ! plain;
    }
#endif

private:
    friend class LoudnessAudioFile;

    void buildChannelMap (const std::optional<juce::AudioChannelSet>& fileLayout);
    // With the render lock held.
    void seekSourceLocked (juce::int64 filePosition);
    // With the render lock held: attached to a playable file and prepared.
    bool canRender (const std::unique_lock<std::mutex>& lock) const;
    void renderChunk (juce::AudioBuffer<float>& output, int start, int numSamples);
    void renderMapped (juce::PositionableAudioSource& source, juce::AudioBuffer<float>& output, int start, int numSamples);
    void renderStored (const juce::AudioSourceChannelInfo& info);
    void renderLive (const juce::AudioSourceChannelInfo& info);
    // The context live blocks level on: the engine's main one, or this state's own.
    LockedValue<LoudnessContext>& liveContext (Loudness& engine) noexcept;
    void processStretch (Loudness& engine, juce::AudioBuffer<float>& buffer, int length, int64_t position);
    int renderCapacity() const noexcept { return mapScratch.getNumSamples(); }

    LoudnessAudioProcessor& processor;
    LoudnessAudioFile* owner = nullptr;
    std::mutex renderLock;

    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> partsBuffer;
    juce::AudioBuffer<float> carryBuffer;
    juce::AudioBuffer<float> mapScratch;    // the file's channels before the channel map
    juce::AudioBuffer<float> outputScratch; // float output of a double-precision block
    int32_t carryCount = 0;
    int32_t readPosition = 0;
    int32_t preparedBlockSize = 0; // the engine block size the buffers were sized for

    std::vector<int32_t> channelMap;
    bool channelMapIsIdentity = false;
    std::optional<juce::AudioChannelSet> playbackLayout;
    double playbackRate = 0.0;
    int fileChannelCount = 0;

    std::unique_ptr<ResampledPositionableAudioSource> resampler;
    bool resamplerEngaged = false;

    int32_t fileLength = 0;
    int32_t totalLength = 0;
    bool prerollPending = false;
    int32_t prerollSamples = -1;
};
