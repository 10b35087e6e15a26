/*
 * The case checks that a clip which joins a started track part way shows no step in its gain. Two
 * renderers on two processors run side by side three times: unprocessed, live and frozen. The
 * first pass is the input against which the gain of the other two is measured, so it must come
 * before the track is started.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>

namespace
{
// The gain of a render against its unprocessed input, sample by sample over channel 0 from
// timeline sample start to end: samples where the input is too quiet or the render has turned
// its sign tell nothing about the gain.
struct GainTrace
{
    double firstGain = 0.0;
    double largestStep = 0.0;
    int count = 0;
};

GainTrace traceGain (const juce::AudioBuffer<float>& render, const juce::AudioBuffer<float>& input, int start, int end)
{
    GainTrace trace;
    const float* out = render.getReadPointer (0);
    const float* in = input.getReadPointer (0);
    int previousPosition = -1;
    double previousGain = 0.0;
    for (int i = start; i < end; ++i)
    {
        if (std::abs (in[i]) < 0.01f || out[i] * in[i] <= 0.0f)
            continue;
        // A ratio in decibels: an output of 0.5 over an input of 0.25 gives about 6.02 dB. The
        // test above leaves both samples non-zero and of the same sign, so the logarithm gets a
        // positive number.
        const double gain = 20.0 * std::log10 ((double) out[i] / (double) in[i]);
        // Steps count only between direct neighbours. Across skipped samples the gain may have
        // moved over a longer stretch, so such a pair is left out.
        if (trace.count == 0)
            trace.firstGain = gain;
        else if (previousPosition == i - 1)
            trace.largestStep = std::max (trace.largestStep, std::abs (gain - previousGain));
        previousPosition = i;
        previousGain = gain;
        ++trace.count;
    }
    return trace;
}
} // namespace

void LoudnessARATest::runARAJoinedTrackTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Track Join", "track-join");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& document = clip.document;
    LoudnessARATarget* target = clip.regionSequenceTarget;
    const int S = clip.sampleCount;
    // The division comes first, so the join point is about half the clip, rounded down to whole
    // blocks of 1024: S = 100000 gives 48 * 1024 = 49152.
    const int H = S / 2048 * 1024;

    LoudnessARATestDocument::HostToken secondToken;
    // The second region plays the modification from its beginning, placed at H on the timeline and
    // ending at S.
    const auto properties = makeARAPlaybackRegionProperties ("Track Join Second Region", 0.0, (S - H) / clip.sampleRate, H / clip.sampleRate);
    const auto secondRegionRef = addARAClip (clip, document.audioModificationRef, properties, secondToken);
    LOUDNESS_ARA_TEST_EXPECT (secondRegionRef != nullptr, "secondRegionRef != nullptr");

    LoudnessAudioProcessor secondInstance ("ZarnitTest");
    secondInstance.setRateAndBufferSizeDetails (clip.sampleRate, 1024);
    ARAClipRenderer firstRenderer (clip);
    ARAClipRenderer joinedRenderer (clip, &secondInstance, { secondRegionRef });

    // Both clips in one block loop, as a host plays two instances side by side.
    const auto renderPass = [&] (juce::AudioBuffer<float>& joined)
    { return renderARAClipsSideBySide (clip, firstRenderer, joinedRenderer, joined); };

    juce::AudioBuffer<float> joinedInput, joinedLive, joinedFrozen;
    renderPass (joinedInput);
    startARATargetWhenReady (clip.processor, target);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
    const auto firstLive = renderPass (joinedLive);
    commitARATargetWhenReady (clip.processor, target);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
    const auto firstFrozen = renderPass (joinedFrozen);

    expectRenderMatches (firstLive, 0, firstFrozen, S, "first clip of a started Track as another joins part way, against its frozen share");

    const auto live = traceGain (joinedLive, joinedInput, H, S);
    const auto frozen = traceGain (joinedFrozen, joinedInput, H, S);
    std::ostringstream text;
    text << "a clip joining a started Track part way ramps from where it starts without a step: live starts at " << live.firstGain
         << " dB with a largest step of " << live.largestStep << " dB over " << live.count << " samples, frozen at "
         << frozen.firstGain << " dB with " << frozen.largestStep << " dB";
    // An empty trace has a largest step of zero, so the sample count keeps the live check from
    // passing on silence.
    LOUDNESS_ARA_TEST_EXPECT (live.count > 1024 && live.largestStep <= 0.05 && frozen.largestStep <= 0.05, text.str());
}
