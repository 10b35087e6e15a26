/*
 * Places a second clip of the same source over the first and checks that the two play together as
 * each plays alone, for a track or for an audio source as the levelled target. Each clip is
 * rendered alone, then both side by side on separate instances, then both on one instance, first
 * with the target started and then with it frozen. The live renders stay as references for the
 * frozen ones. For a track, the clips' shares must also sum to the track's whole result. The case
 * also checks which streams lay out a processing context.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <mutex>
#include <sstream>

namespace
{
// The context a stream's live blocks level on, when its preparation laid one out.
const LoudnessContext* getProcessingContext (LoudnessAudioFilePlaybackState& state)
{
    // The lock ends when this returns, so callers use the pointer only to compare identity or test
    // for null, never to read through it.
    const auto access = state.ownContext.lock();
    return access->channels.empty() ? nullptr : access.get();
}

// Gives 0 for a stream whose preparation laid out no context.
int getProcessingChannelCount (LoudnessAudioFilePlaybackState& state)
{
    return (int) state.ownContext.lock()->channels.size();
}

// Adds b to a copy of a over a's channels and length, so b has to be at least as large as a in
// both.
juce::AudioBuffer<float> sumOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> sum (a);
    for (int channel = 0; channel < sum.getNumChannels(); ++channel)
        sum.addFrom (channel, 0, b, channel, 0, sum.getNumSamples());
    return sum;
}
} // namespace

void LoudnessARATest::runARAOverlapTest (bool track)
{
    const auto caseLock = lockARACase (__func__);

    const std::string kind = track ? "Track" : "Source";
    ARAClipDocument clip (track ? "Track Overlap" : "Source Overlap", track ? "track-overlap" : "source-overlap");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& document = clip.document;
    LoudnessARATarget* target = track ? static_cast<LoudnessARATarget*> (clip.regionSequenceTarget)
                                      : static_cast<LoudnessARATarget*> (clip.audioSourceTarget);
    const int S = clip.sampleCount;
    // Half of S rounded down to a multiple of 1024; the integer division has to come first. For S
    // = 48000, 48000 / 2048 gives 23 and H is 23552, so the second clip has 24448 samples.
    const int H = S / 2048 * 1024;
    const double rate = clip.sampleRate;

    // The source's samples from H on, at the start of the timeline, under the first clip.
    LoudnessARATestDocument::HostToken secondToken;
    // The second clip covers 0 to S - H on the timeline, and the first plays on alone from there
    // to S. Comparisons of the second clip therefore stop at S - H.
    const auto properties = makeARAPlaybackRegionProperties ("Source Overlap Second Region", H / rate, (S - H) / rate, 0.0);
    const auto secondRegionRef = addARAClip (clip, document.audioModificationRef, properties, secondToken);
    LOUDNESS_ARA_TEST_EXPECT (secondRegionRef != nullptr, "secondRegionRef != nullptr");
    auto* secondClip = dynamic_cast<LoudnessARAPlaybackRegion*> (
        PluginARADocumentController::fromRef (document.documentControllerRef)->getPlaybackRegion (secondRegionRef));

    const auto makeInstance = [&]
    {
        auto instance = std::make_unique<LoudnessAudioProcessor> ("ZarnitTest");
        instance->setRateAndBufferSizeDetails (rate, 1024);
        return instance;
    };
    auto secondInstance = makeInstance();
    auto bothInstance = makeInstance();
    auto ownerlessInstance = makeInstance();
    auto lateInstance = makeInstance();
    // Only the address of this variable matters: it is the key that names the stream, and its
    // value is never read.
    int ownerlessToken = 0;
    // This owner gets a stream on the target but no renderer, which makes it the example of a
    // stream that nobody plays.
    runOnMessageThreadAndWait ([&] { target->addPlaybackOwner (ownerlessInstance.get(), rate, &ownerlessToken); });
    // The instances leave the target (also the streams this case's reads made) before they go.
    struct DetachInstances
    {
        LoudnessARATarget* target;
        std::vector<LoudnessAudioProcessor*> instances;
        ~DetachInstances()
        {
            runOnMessageThreadAndWait ([this]
            {
                for (auto* instance : instances)
                    target->detachProcessor (instance);
            });
        }
    } detachInstances { target, { ownerlessInstance.get(), secondInstance.get(), bothInstance.get(), lateInstance.get() } };

    // The renderers are declared after the detach guard, so they are destroyed before their
    // instances are detached from the target.
    ARAClipRenderer firstRenderer (clip);
    ARAClipRenderer secondRenderer (clip, secondInstance.get(), { secondRegionRef });
    ARAClipRenderer bothRenderer (clip, bothInstance.get(), { document.playbackRegionRef, secondRegionRef });

    const auto render = [&] (ARAClipRenderer& renderer)
    {
        return renderInBlocks (clip.channelCount, clip.renderSampleCount, clip.blockSize,
                               [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                               { renderer.renderer.processBlock (block, true, position); });
    };
    // The two clips on their instances in one block loop, as a host plays them side by side.
    const auto renderAtOnce = [&] (juce::AudioBuffer<float>& secondBeside)
    { return renderARAClipsSideBySide (clip, firstRenderer, secondRenderer, secondBeside); };
    // A track keeps one stream for each instance, found with a null key, while a source's stream
    // is looked up by the instance and the clip it renders.
    const auto streamState = [&] (LoudnessAudioProcessor* instance) -> LoudnessAudioFilePlaybackState&
    {
        return track ? target->getPlaybackState (instance, nullptr) : target->getRendererPlaybackState (instance, secondClip);
    };

    std::ostringstream report;
    // Adds a line to the report only when a limit is passed, a peak above 0.01 or an rms above
    // 0.0025, so an empty report means that every comparison held.
    const auto compare = [&] (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& reference, int count,
                              const std::string& label)
    {
        const auto delta = getRenderDelta (actual, 0, reference, count);
        if (delta.peak > 0.01f || delta.rms > 0.0025)
            report << label << " (peakDelta=" << delta.peak << ", rmsDelta=" << delta.rms << "); ";
    };
    // A Track levels its timeline as one: each clip plays its own share of that result, and the
    // shares add up to it.
    const auto checkShares = [&] (const juce::AudioBuffer<float>& whole, const juce::AudioBuffer<float>& shares,
                                  const std::string& phase)
    {
        // The limit is a thousand times tighter than in compare: the shares are parts of one
        // result, so little more than float rounding from the sum may remain.
        const auto delta = getRenderDelta (whole, 0, shares, S);
        std::ostringstream text;
        text << "the clips' shares of a " << phase << " Track's result sum to it: peakDelta=" << delta.peak << "/" << 0.00001
             << ", rmsDelta=" << delta.rms;
        LOUDNESS_ARA_TEST_EXPECT (delta.peak <= 0.00001f, text.str());
    };

    startARATargetWhenReady (clip.processor, target);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
    // Taken before anything is rendered, so the later comparison can tell that playing went on
    // with this context and did not lay out another.
    const auto* context = getProcessingContext (streamState (secondInstance.get()));
    LOUDNESS_ARA_TEST_EXPECT (getProcessingChannelCount (target->getPlaybackState (ownerlessInstance.get(), &ownerlessToken)) == 0,
                              "a stream no renderer plays holds no processing channels for a started " + kind);

    const auto firstAlone = render (firstRenderer);
    const auto secondAlone = render (secondRenderer);
    // Two silent renders would match each other, so each clip must first be shown to make sound.
    LOUDNESS_ARA_TEST_EXPECT (firstAlone.getMagnitude (0, S) > 0.001f && secondAlone.getMagnitude (0, S - H) > 0.001f,
                              "each clip of the started " + kind + " plays alone");
    LOUDNESS_ARA_TEST_EXPECT (context != nullptr && getProcessingContext (streamState (secondInstance.get())) == context,
                              "a stream of a started " + kind + " plays with the processing context its load laid out");
    const auto sum = sumOf (firstAlone, secondAlone);

    juce::AudioBuffer<float> secondBeside;
    const auto firstBeside = renderAtOnce (secondBeside);
    const auto both = render (bothRenderer);
    compare (firstBeside, firstAlone, S, "first clip played by its instance beside the second's");
    compare (secondBeside, secondAlone, S - H, "second clip played by its instance beside the first's");
    compare (both, sum, S, "both clips played by one instance");
    LOUDNESS_ARA_TEST_EXPECT (report.str().empty(), "clips of one started " + kind + " play together as each plays alone, except: " + report.str());

    if (track)
    {
        // Over the overlap the second clip alone must differ from both together. If it played the
        // track's whole result instead of its share, the two would be equal.
        const float delta = getRenderDelta (both, 0, secondAlone, S - H).peak;
        LOUDNESS_ARA_TEST_EXPECT (delta > 0.01f, "a clip overlapping another on a started Track plays its own share of the "
                                                 "Track's result: delta from the whole=" + std::to_string (delta));
        checkShares (both, sum, "started");
    }

    commitARATargetWhenReady (clip.processor, target);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
    juce::AudioBuffer<float> secondBesideFrozen;
    const auto firstBesideFrozen = renderAtOnce (secondBesideFrozen);
    const auto bothFrozen = render (bothRenderer);
    const auto sumFrozen = sumOf (firstBesideFrozen, secondBesideFrozen);
    compare (bothFrozen, sumFrozen, S, "both clips played by one instance");
    // Freezing must keep the sound, so the frozen clip is held against its render from the started
    // phase.
    compare (firstBesideFrozen, firstAlone, S, "first clip against its live pass");

    if (track)
    {
        compare (secondBesideFrozen, secondAlone, S - H, "second clip against its live pass");
        checkShares (bothFrozen, sumFrozen, "frozen");
        {
            // This instance plays for the first time after the freeze, so its stream was never
            // prepared for live levelling. It must still give the frozen sound.
            ARAClipRenderer lateRenderer (clip, lateInstance.get(), { secondRegionRef });
            compare (render (lateRenderer), secondBesideFrozen, S - H, "second clip played by an instance that never played it live");
            LOUDNESS_ARA_TEST_EXPECT (getProcessingContext (target->getPlaybackState (lateInstance.get(), nullptr)) == nullptr,
                                      "a stream of a frozen Track lays out no processing context");
            // The second instance played while the track was started, and its stream still has the
            // context from then. Together with the check above, this shows that the difference
            // lies in when the stream was prepared.
            LOUDNESS_ARA_TEST_EXPECT (getProcessingContext (target->getPlaybackState (secondInstance.get(), nullptr)) != nullptr,
                                      "a stream of a started Track lays out its processing context");
        }
    }
    LOUDNESS_ARA_TEST_EXPECT (report.str().empty(), "clips of one frozen " + kind
                                                        + " play together as each plays alone, and as they played live, except: "
                                                        + report.str());
}
