/*
 * Turns a loaded file into blocks of playback output and shapes their starts, stops and jumps with
 * linear fades. prepareSource has to run first: it sizes the buffers, builds the channel map and,
 * if the rates differ, puts a converter in front of this object. Each output block is then cut
 * into chunks that take a waiting seek, pull file samples through the stored or the live path, map
 * the channels and apply the fade. The live path pushes samples through the engine in engine-sized
 * pieces and carries surplus output over to the next call. renderLock guards the prepared state,
 * while fades and requested positions travel through atomics.
 */
#include "zarnit_loudness/file/LoudnessAudioFilePlaybackState.h"

#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/file/LoudnessAudioFile.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <cstring>
#include <limits>

namespace
{
    // Positions are kept in int32_t fields but added up in 64 bits, then limited to this value so
    // that they stop at the end of the range instead of wrapping to a negative position.
    constexpr int64_t maxPosition = std::numeric_limits<int32_t>::max();
    // Channel map entries of 0 and up are file channels and -1 means no matching channel, so the
    // mix marker needs a value outside both.
    constexpr int32_t mixStereoToMono = -2;

    // A view of part of a buffer's channels that shares their samples (allocation-free up to
    // JUCE's preallocated channel table, which the file's channel limit stays within).
    juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& buffer, int channels, int start, int length)
    {
        return juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), channels, start, length);
    }

    void copySamples (juce::AudioBuffer<float>& to, int toStart, const juce::AudioBuffer<float>& from, int64_t fromStart,
                      int count, int channels)
    {
        // copyFrom takes an int start, so callers must have limited fromStart and count to the
        // source buffer before the narrowing.
        for (int c = 0; c < channels; ++c)
            to.copyFrom (c, toStart, from, c, (int) fromStart, count);
    }
}

//==============================================================================
uint64_t PluginAudioFileFilterState::pack (AudioFadeState state, int32_t counter) noexcept
{
    // The casts through uint32_t keep a negative value from spreading its sign into the upper
    // bits. State 2 with counter 100 gives 0x200000064. Both end bits come out clear, so a caller
    // that wants to keep them has to add them again.
    return ((uint64_t) (uint32_t) state << stateShift) | ((uint64_t) (uint32_t) counter & counterMask);
}

AudioFadeState PluginAudioFileFilterState::stateOf (uint64_t word) noexcept
{
    // The mask keeps the two state bits and drops resumeBit and stopBit, which sit higher in the
    // same word.
    return (AudioFadeState) ((word >> stateShift) & 3u);
}

int32_t PluginAudioFileFilterState::counterOf (uint64_t word) noexcept
{
    return (int32_t) (uint32_t) (word & counterMask);
}

AudioFadeState PluginAudioFileFilterState::getState() const noexcept
{
    return stateOf (fade.load());
}

int32_t PluginAudioFileFilterState::getFadeCounter() const noexcept
{
    return counterOf (fade.load());
}

void PluginAudioFileFilterState::setState (AudioFadeState state) noexcept
{
    // Being a plain store, this also drops a pending resume or stop. An applyFade that had already
    // read a different word fails its exchange and plans again from this one.
    fade.store (pack (state, 0));
}

void PluginAudioFileFilterState::applyFade (juce::AudioBuffer<float>& buffer, int start, int count, int fadeLength,
                                            bool keepPlaying)
{
    // An empty block must not move or finish a fade.
    if (count <= 0)
        return;
    // The block's share of the fade is decided first and committed in one exchange; a fade the
    // message thread turned meanwhile is planned again from its new word.
    auto word = fade.load();
    AudioFadeState state;
    int32_t counter, ramp;
    for (;;)
    {
        // Everything down to the exchange is computed from this one word without touching the
        // audio, so a retry has nothing to undo.
        state = stateOf (word);
        if (state == AUDIO_FADE_STATE_IDLE)
            return;
        counter = counterOf (word);
        // The ramp covers the part of the block that still lies inside the fade. With a fade of
        // 7200, a counter of 7000 and a block of 512 it is 200 samples. It is 0 if the counter is
        // already at or past fadeLength, as can happen when the length has become shorter.
        ramp = counter < fadeLength ? std::min (count, fadeLength - counter) : 0;
        const int32_t reached = counter + ramp;
        // A stop wins over both reasons to go on: keepPlaying and a seek's or start's resumeBit.
        const bool resume = (word & stopBit) == 0 && (keepPlaying || (word & resumeBit) != 0);
        uint64_t next;
        // While the fade is unfinished the end bits must be carried along, because pack clears
        // them and the decision at the end would be lost.
        if (reached < fadeLength)
            next = pack (state, reached) | (word & (resumeBit | stopBit));
        else if (state == AUDIO_FADE_STATE_OUT && resume)
            next = pack (AUDIO_FADE_STATE_IN, 0); // a seek fades back in at its new position
        else
            next = pack (AUDIO_FADE_STATE_IDLE, 0);
        // A failed exchange loads the current word into word, so the next pass plans from fresh
        // data. The weak form may also fail without a change, which costs one more pass. After
        // success, state, counter and ramp describe exactly the stretch this block owns.
        if (fade.compare_exchange_weak (word, next))
            break;
    }

    const float length = (float) std::max (fadeLength, 1);
    if (state == AUDIO_FADE_STATE_IN)
    {
        // The gain runs from counter / length to (counter + ramp) / length, so consecutive blocks
        // join without a step. Samples after the ramp are already at full level and stay as they
        // are.
        if (ramp > 0)
            buffer.applyGainRamp (start, ramp, (float) counter / length, (float) (counter + ramp) / length);
        return;
    }
    if (ramp > 0)
        buffer.applyGainRamp (start, ramp, 1.0f - (float) counter / length, 1.0f - (float) (counter + ramp) / length);
    // The rest of the block is silenced even if a fade-in follows. That fade-in starts with the
    // next block at counter 0, so the old position is not heard again after its fade-out.
    buffer.clear (start + ramp, count - ramp);
}

void PluginAudioFileFilterState::beginFadeOut (int fadeLength, FadeOutEnd end) noexcept
{
    // followPlayback sets neither bit, which leaves the choice to the keepPlaying argument at the
    // moment the fade-out ends.
    const uint64_t endBits = end == FadeOutEnd::fadeIn ? resumeBit : end == FadeOutEnd::stop ? stopBit : 0;
    auto word = fade.load();
    for (;;)
    {
        uint64_t next;
        switch (stateOf (word))
        {
            // The counter is mirrored so the level does not jump. A fade-in at 1800 of 7200 has
            // gain 0.25; the fade-out starts at 5400, where 1 - 5400 / 7200 is also 0.25. The
            // limit at 0 covers a fadeLength shorter than the counter.
            case AUDIO_FADE_STATE_IN: next = pack (AUDIO_FADE_STATE_OUT, std::max (fadeLength - counterOf (word), 0)) | endBits; break;
            // A seek during a fade-out does not bring back a playback that is stopping.
            case AUDIO_FADE_STATE_OUT: next = end == FadeOutEnd::stop ? (word & ~resumeBit) | stopBit : word; break;
            // Idle audio passes through applyFade unchanged, so the fade-out starts from full
            // level at counter 0.
            case AUDIO_FADE_STATE_IDLE:
            default: next = pack (AUDIO_FADE_STATE_OUT, 0) | endBits; break;
        }
        // An unchanged word means a fade-out already runs and this request adds nothing, so no
        // exchange is needed.
        if (next == word || fade.compare_exchange_weak (word, next))
            return;
    }
}

void PluginAudioFileFilterState::beginFadeIn() noexcept
{
    auto word = fade.load();
    for (;;)
    {
        uint64_t next;
        switch (stateOf (word))
        {
            // If this exchange loses to another thread, the loop looks at the new state before it
            // decides again.
            case AUDIO_FADE_STATE_IDLE: next = pack (AUDIO_FADE_STATE_IN, 0); break;
            // The running fade-out keeps its counter and finishes its ramp. Swapping the stop bit
            // for the resume bit changes just what follows it.
            case AUDIO_FADE_STATE_OUT: next = (word & ~stopBit) | resumeBit; break;
            // A fade-in under way goes on from its present level; restarting it would drop the
            // gain to 0.
            case AUDIO_FADE_STATE_IN:
            default: return;
        }
        if (fade.compare_exchange_weak (word, next))
            return;
    }
}

// Empties the slot with an exchange, then either hands the position out or puts it back if a
// fade-out is still running.
int32_t PluginAudioFileFilterState::takeRequestedPosition (std::atomic<int32_t>& requested) const noexcept
{
    // Taken first, looked at after: a seek begins its fade-out before it leaves its position, so
    // a position taken here whose fade-out is not seen yet has already been silenced.
    const int32_t position = requested.exchange (-1);
    if (position == -1 || getState() != AUDIO_FADE_STATE_OUT)
        return position;
    // The position goes back only into a slot that is still -1. If a seek has stored another one
    // since the exchange, the compare fails and the older position is dropped.
    int32_t none = -1;
    requested.compare_exchange_strong (none, position); // a newer seek's position wins
    return -1;
}

//==============================================================================
LoudnessAudioFilePlaybackState::LoudnessAudioFilePlaybackState (LoudnessAudioProcessor& ownerProcessor)
    : processor (ownerProcessor)
{
}

LoudnessAudioFilePlaybackState::~LoudnessAudioFilePlaybackState() = default;

bool LoudnessAudioFilePlaybackState::isActive() const
{
    // The fade check keeps this true after the non-realtime flag has been cleared, until a running
    // fade has ended.
    return processor.isNonRealtime() || getState() != AUDIO_FADE_STATE_IDLE;
}

void LoudnessAudioFilePlaybackState::requestPreroll (int samples)
{
    // The lock makes the length and the flag change together as seen by a rendering block, and the
    // call waits for a block in progress.
    const std::scoped_lock lock (renderLock);
    prerollSamples = samples;
    prerollPending = true;
}

// Holds renderLock throughout, so blocks requested meanwhile are silent. readPosition is not reset
// here: preparing again keeps the place in the file, while carried samples and a waiting pre-roll
// are dropped.
bool LoudnessAudioFilePlaybackState::prepareSource (LoudnessAudioFile& file,
                                                    std::optional<juce::AudioChannelSet> layout, double rate,
                                                    std::optional<juce::AudioChannelSet> fileLayout, double fileRate,
                                                    int fileChannels, int length, int blockSize)
{
    const std::scoped_lock lock (renderLock);
    playbackLayout = layout;
    playbackRate = rate;
    workBuffer.setSize (0, 0);
    buildChannelMap (fileLayout);

    owner = &file;
    fileLength = std::max (length, 0);
    Loudness* engine = file.getEngine();
    // updateEndPosition reads fileLength, so that has to be set first. A file without an engine
    // gets no added latency.
    updateEndPosition (engine != nullptr ? engine->getProcessingLatencySamples() : 0);
    prerollPending = false;
    prerollSamples = -1;
    carryCount = 0;

    resampler.reset();
    resamplerEngaged = false;
    fileChannelCount = std::clamp (fileChannels, 0, PluginAudioFileData::maxChannels);
    preparedBlockSize = engine != nullptr ? std::max (engine->getBlocksize(), 1) : 1;

    // The capacity is the largest number of samples rendered in one go; longer requests are split.
    // It must be at least one engine block, because a pre-roll may stretch a short request to that
    // size.
    int capacity = std::max ({ blockSize, preparedBlockSize, 2048 });
    if (fileRate > 0.0 && fileChannels >= 1 && rate > 0.0 && fileRate != rate)
    {
        // The converter pulls its input from this object through getNextAudioBlock, so it works in
        // file samples while renderChunk counts device samples.
        resampler = std::make_unique<ResampledPositionableAudioSource> (*this, fileRate, fileChannelCount);
        resampler->prepareToPlay (blockSize, rate);
        resampler->setSourcePosition (readPosition);
        // Raising the capacity to the converter's largest input length lets one such pull pass
        // through the live path in a single piece.
        capacity = std::max (capacity, resampler->getMaxInputLength());
        resamplerEngaged = true;
    }

    const int channels = std::max (fileChannelCount, 1);
    // The extra engine block is room for the pre-roll. renderLive needs at most one capacity plus
    // one block: with a capacity of 2048 and a block of 480 that is 2528 samples.
    workBuffer.setSize (channels, capacity + preparedBlockSize);
    partsBuffer.setSize (channels, capacity + preparedBlockSize);
    // One block is enough for the carry, since it holds what is left of a block after at least one
    // sample of it was output.
    carryBuffer.setSize (channels, preparedBlockSize);
    // The length of this buffer is what renderCapacity reports, so changing it changes how every
    // request is split.
    mapScratch.setSize (channels, capacity);
    outputScratch.setSize (std::max (layout.has_value() ? layout->size() : 0, channels), capacity);
    return resamplerEngaged;
}

void LoudnessAudioFilePlaybackState::updateEndPosition (int latency)
{
    // The engine's delay lengthens the total only for a file with content: 48000 samples and a
    // latency of 480 give 48480, while an empty file stays at 0.
    const int64_t extra = latency > 0 && fileLength > 0 ? latency : 0;
    totalLength = (int32_t) std::clamp<int64_t> ((int64_t) fileLength + extra, 0, maxPosition);
}

#if ZARNIT_ARA_BUILD
LoudnessAudioFilePlaybackState::PreparedFormat LoudnessAudioFilePlaybackState::getPreparedFormat()
{
    const std::scoped_lock lock (renderLock);
    return { playbackRate, playbackLayout, owner };
}

bool LoudnessAudioFilePlaybackState::tryGetPreparedFormat (PreparedFormat& format)
{
    const std::unique_lock lock (renderLock, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    format = { playbackRate, playbackLayout, owner };
    return true;
}
#endif

void LoudnessAudioFilePlaybackState::detach()
{
    // Waits for a running block, after which the null owner makes canRender fail and renderBlock
    // output silence.
    const std::scoped_lock lock (renderLock);
    resampler.reset();
    resamplerEngaged = false;
    owner = nullptr;
    fileLength = 0;
    totalLength = 0;
    prerollPending = false;
    prerollSamples = -1;
    carryCount = 0;
}

// Builds one entry per playback channel, saying which file channel feeds it. Apart from the mono
// and stereo pairs, channels are matched by speaker type: a 5.1 file on a stereo layout gives { 0,
// 1 }, and its other channels are not heard. Playback channels the file lacks get -1.
void LoudnessAudioFilePlaybackState::buildChannelMap (const std::optional<juce::AudioChannelSet>& fileLayout)
{
    channelMap.clear();
    channelMapIsIdentity = false;
    // With either layout unknown the map stays empty, which renderMapped turns into silence.
    if (! playbackLayout.has_value() || ! fileLayout.has_value())
        return;
    const auto& to = *playbackLayout;
    const auto& from = *fileLayout;
    if (to == from)
    {
        // An identity map lets renderChunk render straight into the output without the scratch
        // copy.
        for (int i = 0; i < to.size(); ++i)
            channelMap.push_back (i);
        channelMapIsIdentity = true;
    }
    else if (from == juce::AudioChannelSet::mono() && to == juce::AudioChannelSet::stereo())
        channelMap = { 0, 0 };
    else if (from == juce::AudioChannelSet::stereo() && to == juce::AudioChannelSet::mono())
        channelMap = { mixStereoToMono };
    else
        for (int i = 0; i < to.size(); ++i)
            channelMap.push_back (from.getChannelIndexForType (to.getTypeOfChannel (i)));
}

void LoudnessAudioFilePlaybackState::setNextReadPosition (juce::int64 position)
{
    // Carried samples were processed for the old position and must not be played at the new one.
    carryCount = 0;
    readPosition = (int32_t) std::clamp<juce::int64> (position, 0, maxPosition);
}

void LoudnessAudioFilePlaybackState::seekSource (juce::int64 filePosition)
{
    const std::scoped_lock lock (renderLock);
    seekSourceLocked (filePosition);
}

void LoudnessAudioFilePlaybackState::seekSourceLocked (juce::int64 filePosition)
{
    if (resamplerEngaged)
        resampler->setSourcePosition (filePosition);
    else
        setNextReadPosition (filePosition);
}

//==============================================================================
bool LoudnessAudioFilePlaybackState::canRender (const std::unique_lock<std::mutex>& lock) const
{
    // The lock is tested first because owner and the buffers may be changing while another thread
    // holds it. The capacity test also protects the loops in renderBlock: with a capacity of 0
    // they would not advance.
    return lock.owns_lock() && owner != nullptr && owner->isPlayable() && renderCapacity() >= 1;
}

void LoudnessAudioFilePlaybackState::renderBlock (juce::AudioBuffer<float>& output, int start, int numSamples)
{
    std::unique_lock lock (renderLock, std::try_to_lock);
    if (! canRender (lock))
    {
        // A skipped block moves neither the read position nor the fade; both go on from where they
        // were with the next block that gets the lock.
        output.clear (start, numSamples);
        return;
    }
    for (int done = 0; done < numSamples;)
    {
        // With a capacity of 2048, a request for 5000 samples runs as 2048, 2048 and 904. Each
        // chunk checks for a seek and advances the fade.
        const int count = std::min (numSamples - done, renderCapacity());
        renderChunk (output, start + done, count);
        done += count;
    }
}

void LoudnessAudioFilePlaybackState::renderBlock (juce::AudioBuffer<double>& output, int start, int numSamples)
{
    std::unique_lock lock (renderLock, std::try_to_lock);
    if (! canRender (lock))
    {
        output.clear (start, numSamples);
        return;
    }
    // The playback renders floats: through the float scratch, which holds one render capacity.
    const int channels = std::min (output.getNumChannels(), outputScratch.getNumChannels());
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (numSamples - done, renderCapacity());
        // The view starts at 0 for each chunk, so the scratch is reused and its samples must be
        // converted before the next pass.
        auto scratch = viewOf (outputScratch, channels, 0, count);
        renderChunk (scratch, 0, count);
        for (int c = 0; c < channels; ++c)
        {
            const float* from = scratch.getReadPointer (c);
            double* to = output.getWritePointer (c, start + done);
            for (int i = 0; i < count; ++i)
                to[i] = (double) from[i];
        }
        // Output channels beyond the scratch have no source and would otherwise keep whatever the
        // caller's buffer held.
        for (int c = channels; c < output.getNumChannels(); ++c)
            output.clear (c, start + done, count);
        done += count;
    }
}

void LoudnessAudioFilePlaybackState::renderChunk (juce::AudioBuffer<float>& output, int start, int numSamples)
{
    // A seek waits until a running fade-out has silenced the old position.
    if (const int32_t requested = takeRequestedPosition (requestedPosition); requested != -1)
        seekSourceLocked (requested);

    juce::PositionableAudioSource& source = resamplerEngaged ? static_cast<juce::PositionableAudioSource&> (*resampler)
                                                             : *this;
    // Direct rendering also needs matching channel counts; an output buffer with more or fewer
    // channels goes through the map, which fills each of its channels.
    if (channelMapIsIdentity && output.getNumChannels() == fileChannelCount)
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, start, numSamples));
    else
        renderMapped (source, output, start, numSamples);
    // The fade comes last so that it acts on device samples, matching getFadeLength, which uses
    // the playback rate. The block that ends a seek's fade-out still holds the old position; the
    // next chunk takes the new one and fades in.
    applyFade (output, start, numSamples, getFadeLength(), processor.isNonRealtime());
}

void LoudnessAudioFilePlaybackState::renderMapped (juce::PositionableAudioSource& source, juce::AudioBuffer<float>& output,
                                                   int start, int numSamples)
{
    if (channelMap.empty())
    {
        output.clear (start, numSamples);
        return;
    }
    // The scratch holds one capacity, which the callers' chunking does not exceed.
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&mapScratch, 0, numSamples));
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        // Output channels past the end of the map count as unmatched and are cleared below.
        const int32_t from = c < (int) channelMap.size() ? channelMap[(size_t) c] : -1;
        if (from >= 0 && from < mapScratch.getNumChannels())
            output.copyFrom (c, start, mapScratch, from, 0, numSamples);
        else if (from == mixStereoToMono && mapScratch.getNumChannels() >= 2)
        {
            // Each side adds half, so two full-scale channels cannot exceed full scale: 0.8 and
            // 0.4 mix to 0.6.
            output.copyFrom (c, start, mapScratch.getReadPointer (0), numSamples, 0.5f);
            output.addFrom (c, start, mapScratch, 1, 0, numSamples, 0.5f);
        }
        else
            output.clear (c, start, numSamples);
    }
}

//==============================================================================
void LoudnessAudioFilePlaybackState::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;
    if (owner == nullptr)
    {
        info.clearActiveBufferRegion();
        return;
    }
    if (playRendered || playDry)
    {
        renderStored (info);
        // The position moves on even if renderStored had to leave silence, so playback stays in
        // time.
        readPosition = (int32_t) std::min<int64_t> ((int64_t) readPosition + info.numSamples, maxPosition);
        return;
    }
    // The work buffers hold one render capacity (and a pre-roll block) at a time.
    for (int done = 0; done < info.numSamples;)
    {
        // The lower limit of 1 keeps the loop advancing when no capacity has been prepared.
        const int count = std::min (info.numSamples - done, std::max (renderCapacity(), 1));
        renderLive (juce::AudioSourceChannelInfo (info.buffer, info.startSample + done, count));
        done += count;
    }
}

void LoudnessAudioFilePlaybackState::renderStored (const juce::AudioSourceChannelInfo& info)
{
    // Clearing first lets the later early returns and short copies leave silence behind.
    info.clearActiveBufferRegion();
    auto& file = *owner;
    // Counts the samples left in the file: at position 47900 of 48000, a request for 512 gets 100.
    // Past the end the result is 0.
    const int available = (int) std::clamp<int64_t> ((int64_t) file.lengthInSamples - readPosition, 0, info.numSamples);
    if (playDry)
    {
        const int channels = std::min (info.buffer->getNumChannels(), file.samples.getNumChannels());
        // The buffer may hold fewer samples than the file's stated length, so its own size is
        // checked before the copy.
        if (available > 0 && readPosition + available <= file.samples.getNumSamples())
            copySamples (*info.buffer, info.startSample, file.samples, readPosition, available, channels);
        return;
    }

    // If the shared lock cannot be had at once, this block stays silent rather than making the
    // audio thread wait.
    std::shared_lock lock (file.renderedBufferLock, std::try_to_lock);
    if (! lock.owns_lock())
        return;
    const auto& rendered = file.renderedBuffer;
    // Parts mode without parts or enabled keys falls through to the plain copy of the rendered
    // buffer.
    if (partsMode && ! file.parts.isEmpty() && ! enabledPartKeys.empty())
        file.parts.render (*info.buffer, info.startSample, readPosition, info.numSamples, rendered, false,
                           enabledPartKeys, true);
    else if (available > 0 && readPosition + available <= rendered.getNumSamples())
        copySamples (*info.buffer, info.startSample, rendered, readPosition, available,
                     std::min (info.buffer->getNumChannels(), rendered.getNumChannels()));
}

// Serves a request in up to two steps: first output left over from an earlier call, then freshly
// processed samples. After a pre-roll more may be processed than was asked for, and the surplus
// becomes the next carry.
void LoudnessAudioFilePlaybackState::renderLive (const juce::AudioSourceChannelInfo& info)
{
    auto& file = *owner;
    Loudness* engine = file.getEngine();
    const int blockSize = engine != nullptr ? engine->getBlocksize() : 0;
    const int count = info.numSamples;
    const bool preroll = prerollPending;
    // The request is used up here, even if the block size check below gives up on this block.
    prerollPending = false;
    info.clearActiveBufferRegion();
    // The buffers were sized for another block size; the next preparation catches up.
    if (blockSize != preparedBlockSize || blockSize < 1)
    {
        // The region is already silent; advancing the position keeps the timeline running until
        // the sizes match again.
        readPosition = (int32_t) std::min<int64_t> ((int64_t) readPosition + count, maxPosition);
        return;
    }
    // Leftovers from before the pre-roll belong to the earlier stream.
    if (preroll)
        carryCount = 0;

    const int channels = std::min (info.buffer->getNumChannels(), fileChannelCount);
    const int carried = std::min ((int) carryCount, count);
    if (carried > 0)
    {
        copySamples (*info.buffer, info.startSample, carryBuffer, 0, carried, channels);
        const int rest = carryCount - carried;
        for (int c = 0; c < carryBuffer.getNumChannels(); ++c)
        {
            float* samples = carryBuffer.getWritePointer (c);
            // The remaining carry moves to the front so the next call can read from 0. The two
            // ranges may overlap, which memmove allows and memcpy does not.
            std::memmove (samples, samples + carried, sizeof (float) * (size_t) rest);
        }
        carryCount = rest;
    }

    int wanted = count - carried;
    if (wanted < 1)
        return;
    int pre = 0;
    if (preroll)
    {
        // A negative length means one engine block, and the upper limit keeps the total within the
        // work buffers.
        pre = std::min (prerollSamples < 0 ? blockSize : (int) prerollSamples, blockSize);
        prerollSamples = -1;
        // A short request is filled up to a whole block. With count 128, block 480 and a pre-roll
        // of 480, 960 samples are processed: the first 480 are skipped, 128 are output and 352 are
        // carried.
        if (wanted < blockSize && pre > 0)
            wanted = blockSize;
    }

    const int total = wanted + pre;
    const int64_t position = readPosition;
    workBuffer.clear (0, total);
    const int64_t from = std::max<int64_t> (position, 0);
    // The copy ends at the first of three limits: the request, the stated length and the real
    // buffer size. The cleared remainder of the work buffer is the silence that follows the file.
    const int64_t to = std::min ({ position + total, (int64_t) file.lengthInSamples, (int64_t) file.samples.getNumSamples() });
    if (to > from)
        copySamples (workBuffer, (int) (from - position), file.samples, from, (int) (to - from),
                     std::min (fileChannelCount, file.samples.getNumChannels()));
    // This counts all samples read, including the carried surplus, which getNextReadPosition
    // subtracts again.
    readPosition = (int32_t) std::min<int64_t> (position + total, maxPosition);

    juce::AudioBuffer<float>* processed = &workBuffer;
    if (partsMode && ! file.parts.isEmpty() && ! enabledPartKeys.empty() && engine->isNormalOutput())
    {
        // The parts go into their own buffer so that workBuffer keeps the whole file's audio,
        // which processStretch needs as the detector signal.
        file.parts.render (partsBuffer, 0, position, total, file.samples, false, enabledPartKeys, false);
        processed = &partsBuffer;
    }
    processStretch (*engine, *processed, total, position);

    const int shown = count - carried;
    // Output starts after the pre-roll, whose samples went through the engine just to bring its
    // state up to this point.
    copySamples (*info.buffer, info.startSample + carried, *processed, pre, shown, channels);
    // Without a fill-up wanted equals shown and the carry is empty.
    carryCount = wanted - shown;
    if (carryCount > 0)
        copySamples (carryBuffer, 0, *processed, pre + shown, carryCount, std::min (channels, carryBuffer.getNumChannels()));
}

LockedValue<LoudnessContext>& LoudnessAudioFilePlaybackState::liveContext (Loudness& engine) noexcept
{
#if ZARNIT_ARA_BUILD
    if (useOwnContext)
        return ownContext;
#endif
    return engine.getContextHolder();
}

#if ZARNIT_ARA_BUILD
void LoudnessAudioFilePlaybackState::resetResampler()
{
    if (resampler != nullptr)
        resampler->setSourcePosition (readPosition);
    // The carry was produced before the reset and would otherwise be played ahead of the new
    // output.
    carryCount = 0;
}
#endif

void LoudnessAudioFilePlaybackState::processStretch (Loudness& engine, juce::AudioBuffer<float>& buffer, int length,
                                                     int64_t position)
{
    // In pieces of one engine block: the engine was prepared for that size and so never grows
    // its buffers on this thread; its output does not depend on how a stream is cut.
    const int step = preparedBlockSize;
    // The buffer's address tells which case this is, so callers must pass partsBuffer itself and
    // not a copy or a view of it.
    const bool parts = &buffer == &partsBuffer;
    for (int offset = 0; offset < length; offset += step)
    {
        // The last piece may be shorter: 1000 samples with a step of 480 run as 480, 480 and 40.
        const int n = std::min (step, length - offset);
        // Past the file's end (a frozen render, or a target's live stream, running on by the
        // engine's delay) the blocks feed silence through the whole chain: the delay still holds
        // the file's last samples, which are levelled and limited like all the others, and live
        // and frozen playback agree up to the end.
        auto view = viewOf (buffer, fileChannelCount, offset, n);
        if (parts)
        {
            // The shares are levelled with the gain the whole file's audio calls for.
            auto detector = viewOf (workBuffer, fileChannelCount, offset, n);
            // The detector view uses the same offset as the parts, so each gain is worked out from
            // audio at the same moment. The result replaces the parts in place, where renderLive
            // reads it.
            engine.process (liveContext (engine), true, fileChannelCount, fileChannelCount, view, detector, view,
                            position + offset, false);
        }
        else
            engine.process (liveContext (engine), true, fileChannelCount, fileChannelCount, view, view, view,
                            position + offset, false);
    }
}
