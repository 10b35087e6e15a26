/*
 * Starts, seeks and stops playback by changing the shared playback state and the processor's
 * non-realtime flag, which starting turns on and stopping turns off. A seek only posts a requested
 * position, and fades are used when autoFade is set.
 */
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/file/LoudnessAudioFile.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

// The file's play, seek and stop operations on its playback state.

void LoudnessAudioFile::startPlayback (LoudnessAudioFilePlaybackState& playback, int position)
{
    const bool rendered = hasRenderedBuffer();
    {
        const std::scoped_lock lock (playback.renderLock);
        playback.playRendered = rendered;
        playback.playDry = false;
        playback.partsMode = false;
    }
    // A position of -1 means that no new position is requested.
    if (position != -1)
        seekPlayback (playback, position);
    if (engine != nullptr)
    {
        // The history lock and the render lock are taken in separate scopes, so this method never
        // holds both at once.
        const std::scoped_lock lock (engine->historyLock);
        engine->history.prepare (true, false);
    }
    {
        const std::scoped_lock lock (playback.renderLock);
        if (playback.resamplerEngaged)
            playback.resampler->setSourcePosition (playback.readPosition);
    }
    auto& processor = playback.getProcessor();
    // From silence; a fade-out still running goes on into the fade-in.
    if (autoFade && ! processor.isNonRealtime())
        playback.beginFadeIn();
    // This must follow the fade check above, which reads the same flag: a start while it is
    // already set begins no new fade-in.
    processor.setNonRealtime (true);
    if (engine != nullptr)
        engine->notifyStateChanged();
}

void LoudnessAudioFile::seekPlayback (LoudnessAudioFilePlaybackState& playback, int position)
{
    if (autoFade && playback.isActive())
        playback.beginFadeOut (playback.getFadeLength(), PluginAudioFileFilterState::FadeOutEnd::fadeIn);
    const int blockSize = engine != nullptr ? std::max (engine->getBlocksize(), 1) : 1;
    // Rounds down to a block boundary: position 1000 with blocks of 512 becomes 512. The minimum
    // block size of 1 prevents a division by zero.
    playback.requestedPosition.store (position - position % blockSize);
}

void LoudnessAudioFile::stopPlayback (LoudnessAudioFilePlaybackState& playback, bool immediate)
{
    auto& processor = playback.getProcessor();
    if (! playback.isActive())
        return;
    if (autoFade && ! immediate)
    {
        playback.beginFadeOut (playback.getFadeLength(), PluginAudioFileFilterState::FadeOutEnd::stop);
        processor.setNonRealtime (false);
        // The calling thread blocks for 150 ms after the fade-out has begun.
        juce::Thread::sleep (150);
    }
    else
    {
        processor.setNonRealtime (false);
        // Immediate means now: a fade that is still running would keep playback going.
        playback.setState (AUDIO_FADE_STATE_IDLE);
    }
    if (engine != nullptr)
        engine->notifyStateChanged();
}

void LoudnessAudioFile::startFadeOut (LoudnessAudioFilePlaybackState& playback)
{
    if (autoFade)
        playback.beginFadeOut (playback.getFadeLength());
}

void LoudnessAudioFile::resetPlaybackState (LoudnessAudioFilePlaybackState& playback)
{
    if (getState() == AUDIO_FILE_STATE_EMPTY)
        return;
    // The caption is touched only on the message thread, and the lookup does not create a message
    // manager.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager != nullptr && messageManager->isThisTheMessageThread())
        setCaption (std::nullopt);
    stopPlayback (playback, false);
    playback.requestedPosition.store (0);
    // Ends any fade that outlasted the wait in stopPlayback(), before the state is detached.
    playback.setState (AUDIO_FADE_STATE_IDLE);
    playback.detach();
}
