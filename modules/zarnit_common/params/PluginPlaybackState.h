#pragma once

#include <atomic>
#include <cstdint>

// The host's play state as the processor reports it once per block: 0 before the first block,
// 1 stopped, 2 playing, 3 playing offline (offline render, non-realtime host, playback fade).
class PluginPlaybackState
{
public:
    enum : int32_t
    {
        PLAYBACK_UNKNOWN = 0,
        PLAYBACK_STOPPED = 1,
        PLAYBACK_PLAYING = 2,
        PLAYBACK_PLAYING_OFFLINE = 3
    };

    virtual ~PluginPlaybackState() = default;

    virtual int getPlaybackState() const { return playbackState.load(); }
    virtual void setPlaybackState (int state) { playbackState.store (state); }
    virtual bool isPlaying() const
    {
        const int state = getPlaybackState();
        return state == PLAYBACK_PLAYING || state == PLAYBACK_PLAYING_OFFLINE;
    }
    virtual bool isPlayingOffline() const { return getPlaybackState() == PLAYBACK_PLAYING_OFFLINE; }

protected:
    std::atomic<int32_t> playbackState { PLAYBACK_UNKNOWN };
};
