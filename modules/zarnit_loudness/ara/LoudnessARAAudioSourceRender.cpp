/*
 * Renders one block of a clip from the source. renderBlock takes the locks and chooses the path:
 * renderLoaded plays the loaded audio through the clip's playback state, and renderDry
 * interpolates unprocessed samples when that path declines. The dry path can read the loaded audio
 * only with the render mutex held, and turns to the host through readHostWindow only offline. Both
 * paths share renderScratch, so the engine mutex stays locked for the whole block.
 */
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"

#include "zarnit_loudness/ara/ARAHostSourceReader.h"
#include "zarnit_loudness/ara/LoudnessARAClipSpans.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <limits>
#include <shared_mutex>

// A clip's part of the source on the audio thread (or the host's offline render thread): the
// loaded audio levelled through the source's engine when it can play, else the unprocessed
// source. The shared load lock and the render mutex are only tried; the engine mutex is short.
void LoudnessARAAudioSource::renderBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                          const juce::AudioPlayHead::PositionInfo& positionInfo, LoudnessARAPlaybackRegion& clip)
{
    const auto shared = beginRenderBlock (buffer, positionInfo);
    if (! shared.owns_lock())
        return;
    const bool offline = processor != nullptr && processor->isNonRealtime();
    const std::scoped_lock engineLock (unloadMutex);
    // Must stay a try: adoptPlaybackRegionRender can wait for its engine mutex with its render
    // mutex held, so waiting here in the opposite order could deadlock if both orders met on one
    // target.
    std::unique_lock<std::mutex> render (taskMutex, std::try_to_lock);
    if (! render.owns_lock())
    {
        // A job is writing: silence while it replaces a result that exists, except that an
        // offline render of an unstarted source can read the host instead.
        if (ready.load() && ! (offline && ! isARATargetActive()))
            buffer.clear();
        else
            renderDry (processor, buffer, positionInfo, clip, false, offline);
        return;
    }
    if (renderLoaded (processor, buffer, positionInfo, clip))
        return;
    // Without a ready result the file's audio is not to be played. Letting go of the mutex tells
    // renderDry so, and leaves it free for a load to start meanwhile.
    if (! ready.load())
        render.unlock();
    renderDry (processor, buffer, positionInfo, clip, render.owns_lock(), offline);
}

bool LoudnessARAAudioSource::renderLoaded (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                           const juce::AudioPlayHead::PositionInfo& positionInfo, LoudnessARAPlaybackRegion& clip)
{
    const auto range = getPlaybackBlockRange (processor, buffer.getNumSamples(), &positionInfo);
    if (! (range.fileRate > 0.0))
        return false;
    const auto spans = getARAClipSpans (clip, range.targetRate);
    // True means the block is dealt with, though nothing was written: an empty clip has nothing to
    // play, and the dry path would add nothing.
    if (spans.clip.isEmpty())
        return true;
    // A stretched clip is declined here and goes to renderDry, whose read step can follow the
    // stretch.
    if (spans.modification.isEmpty() || ! isARAClipUnstretched (spans, range.targetRate, range.fileRate))
        return false;
    const juce::Range<int64_t> block { range.start, range.end };
    const auto interval = mapClipInterval (block, spans, { 0, (int64_t) audioFile.lengthInSamples });
    if (interval.isEmpty())
        return true;

    auto readPosition = interval.getStart() - spans.clip.getStart();
    auto sourceOffset = spans.modification.getStart();
    // For a modification starting at -4800 in a 48000 Hz source played at 96000 Hz, the interval
    // begins 9600 samples into the clip. Taking off the scaled 9600 gives read position 0, which
    // matches source offset 0.
    if (sourceOffset < 0)
    {
        // The modification starts before the source: the interval already begins at sample 0.
        readPosition -= scaleToClip (-sourceOffset, spans);
        sourceOffset = 0;
    }
    auto* state = findRenderPlaybackState (processor, &clip, true);
    if (state == nullptr)
        return false;
    return renderPlaybackBlock (buffer, renderScratch, *state, (int) (interval.getStart() - block.getStart()),
                                (int) (interval.getEnd() - block.getStart()), readPosition, range.targetRate, range.fileRate,
                                sourceOffset + scaleSampleCount (readPosition, range.targetRate, range.fileRate));
}

void LoudnessARAAudioSource::renderDry (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                        const juce::AudioPlayHead::PositionInfo& positionInfo, LoudnessARAPlaybackRegion& clip,
                                        bool renderLocked, bool offline)
{
    // The target's rate comes first, then the processor's, then the source's own. The negated
    // tests also turn away a rate that is not a number.
    double playbackRate = getARATargetSampleRate();
    if (! (playbackRate > 0.0) && processor != nullptr)
        playbackRate = processor->getSampleRate();
    if (! (playbackRate > 0.0))
        playbackRate = getSampleRate();
    if (! (playbackRate > 0.0))
    {
        buffer.clear();
        return;
    }
    const double sourceRate = getSampleRate();
    const int64_t sourceCount = getSampleCount();
    // This return and the later early ones write nothing, so the buffer stays as beginRenderBlock
    // left it.
    if (! isSampleAccessEnabled() || ! (sourceRate > 0.0) || sourceCount < 1)
        return;

    const auto spans = getARAClipSpans (clip, playbackRate);
    if (spans.modification.getLength() < 1)
        return;
    const auto time = positionInfo.getTimeInSamples();
    // Without a host position the block is taken to start at sample 0.
    const int64_t blockStart = time.hasValue() ? *time : 0;
    const juce::Range<int64_t> block { blockStart, blockStart + buffer.getNumSamples() };
    const auto interval = mapClipInterval (block, spans, { 0, sourceCount });
    if (interval.isEmpty())
        return;

    // The number of source samples to advance per output sample, covering both stretch and rate
    // difference.
    const double step = computeReadStep (spans.modification.getLength(), spans.clip.getLength(), sourceRate, playbackRate);
    if (! std::isfinite (step) || step <= 0.0)
        return;
    const double first = (double) (interval.getStart() - spans.clip.getStart()) * step + (double) spans.modification.getStart();
    const int64_t endLimit = std::min (spans.modification.getEnd(), sourceCount);
    // Counts the read positions that lie before the end. From 97 with step 2 and end 100,
    // ceil(1.5) gives 2: positions 97 and 99. The minimum is taken as a double, so a huge count
    // cannot overflow the int.
    const double available = std::ceil (((double) endLimit - first) / step);
    const int count = (int) std::min<double> ((double) interval.getLength(), available);
    if (! (available >= 1.0) || count < 1)
        return;
    const double last = first + (double) (count - 1) * step;
    const int64_t windowStart = std::max<int64_t> ((int64_t) std::floor (first), 0);
    // Two past the floor makes room for the last sample and its right neighbour. With first 1005,
    // step 0.5 and 64 outputs, last is 1036.5 and the window runs from 1005 to 1038, exclusive.
    // The limit keeps samples after the modification's end out.
    const int64_t windowEnd = std::min<int64_t> ((int64_t) std::floor (last) + 2, endLimit);
    if (windowEnd - windowStart < 1 || windowEnd - windowStart > std::numeric_limits<int32_t>::max())
        return;
    const int windowLength = (int) (windowEnd - windowStart);

    // The window comes from the loaded audio when the render mutex is held; the host is read only
    // offline, where waiting for it is allowed.
    const int channels = buffer.getNumChannels();
    auto& window = renderScratch.buffer;
    // Old contents are neither kept nor cleared, and memory is reused when large enough, which
    // spares the audio thread an allocation.
    window.setSize (std::max (channels, 1), windowLength, false, false, true);
    bool read = renderLocked && audioFile.hasARASourceAudio() && audioFile.readARASourceSamples (window, windowStart, windowLength);
    if (! read && offline)
        read = readHostWindow (window, windowStart, windowLength);
    if (! read)
        return;

    const auto offset = (int) (interval.getStart() - block.getStart());
    for (int channel = 0; channel < channels; ++channel)
    {
        const float* samples = window.getReadPointer (channel);
        float* out = buffer.getWritePointer (channel, offset);
        for (int k = 0; k < count; ++k)
        {
            // Worked out from k each time rather than summed, so rounding errors do not build up
            // over the block.
            const double position = first + (double) k * step - (double) windowStart;
            const double floored = std::floor (position);
            const int index = juce::jlimit (0, windowLength - 1, (int) floored);
            // At the window's end the neighbour is the sample itself, so the last value is held
            // instead of reading past the window.
            const int next = juce::jlimit (0, windowLength - 1, index + 1);
            // Linear interpolation: position 31.5 gives the mean of samples 31 and 32, and a whole
            // position gives the sample unchanged.
            out[k] = samples[index] + (float) (position - floored) * (samples[next] - samples[index]);
        }
    }
}

bool LoudnessARAAudioSource::readHostWindow (juce::AudioBuffer<float>& window, int64_t start, int length)
{
    ARAHostSourceReader reader (*this);
    const int sourceChannels = std::min ((int) reader.numChannels, window.getNumChannels());
    // The scratch buffer still holds an earlier block. Clearing it keeps channels the source does
    // not have silent, such as the last four of six for a stereo source.
    window.clear();
    // The reader interface takes int pointers even for float data, so the cast relies on this
    // reader delivering floats.
    if (! reader.readSamples (reinterpret_cast<int* const*> (window.getArrayOfWritePointers()), sourceChannels, 0, start, length))
        return false;
    // A mono source plays on both sides.
    if (sourceChannels == 1 && window.getNumChannels() > 1)
        window.copyFrom (1, 0, window, 0, 0, length);
    return true;
}
