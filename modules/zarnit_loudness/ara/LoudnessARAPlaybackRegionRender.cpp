#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAClipSpans.h"

#include <shared_mutex>

// One host block of the clip, falling back from its own loaded audio to its modification's
// persistent result and then to its audio source; never
// waits for a loader (the load lock and the render mutex are only tried).
void LoudnessARAPlaybackRegion::renderBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                             const juce::AudioPlayHead::PositionInfo& positionInfo)
{
    const auto shared = beginRenderBlock (buffer, positionInfo);
    if (! shared.owns_lock())
        return;
    {
        std::unique_lock<std::mutex> render (taskMutex, std::try_to_lock);
        if (render.owns_lock())
        {
            const std::scoped_lock engineLock (unloadMutex);
            if (renderCommittedBlock (processor, buffer, positionInfo))
                return;
        }
    }
    if (renderFromModification (processor, buffer, positionInfo))
        return;
    if (auto* source = getLoudnessAudioSource())
        source->renderBlock (processor, buffer, positionInfo, *this);
}

bool LoudnessARAPlaybackRegion::renderFromModification (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                                        const juce::AudioPlayHead::PositionInfo& positionInfo)
{
    auto* modification = getLoudnessAudioModification();
    if (modification == nullptr)
        return false;
    // The engine mutex lines up the renderers that play the modification at once; no thread
    // holds it across long work (the hand-over of a frozen render holds the render mutex).
    const std::scoped_lock engineLock (modification->getEngineMutex());
    std::unique_lock<std::mutex> render (modification->getRenderMutex(), std::try_to_lock);
    if (render.owns_lock())
        return modification->renderRegionFromResult (processor, buffer, positionInfo, *this);
    if (! modification->isReady())
        return false;
    // Silence while the modification rebuilds a result that exists.
    buffer.clear();
    return true;
}

bool LoudnessARAPlaybackRegion::renderCommittedBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                                      const juce::AudioPlayHead::PositionInfo& positionInfo)
{
    const auto range = getPlaybackBlockRange (processor, buffer.getNumSamples(), &positionInfo);
    if (! (range.fileRate > 0.0))
        return false;
    const auto spans = getARAClipSpans (*this, range.targetRate);
    const juce::Range<int64_t> block { range.start, range.end };
    juce::Range<int64_t> active;
    {
        const std::scoped_lock lock (regionMutex);
        active = activeRange;
    }

    juce::Range<int64_t> interval;
    int64_t sourceOffset = 0;
    if (active.isEmpty())
        interval = block.getIntersectionWith (spans.clip);
    else if (active.getLength() != (int64_t) audioFile.lengthInSamples)
        return false;
    else
    {
        interval = mapClipInterval (block, spans, active);
        sourceOffset = spans.modification.getStart() - active.getStart();
    }
    if (interval.isEmpty())
        return true;

    auto readPosition = interval.getStart() - spans.clip.getStart();
    if (sourceOffset < 0 && ! spans.clip.isEmpty() && ! spans.modification.isEmpty())
    {
        // The loaded range starts after the modification start.
        readPosition -= scaleToClip (-sourceOffset, spans);
        sourceOffset = 0;
    }
    auto* state = findRenderPlaybackState (processor, nullptr, false);
    if (state == nullptr)
        return false;
    return renderPlaybackBlock (buffer, renderScratch, *state, (int) (interval.getStart() - block.getStart()),
                                (int) (interval.getEnd() - block.getStart()), readPosition, range.targetRate, range.fileRate,
                                sourceOffset + scaleSampleCount (readPosition, range.targetRate, range.fileRate));
}
