/*
 * Checks that live playback of a target equals the audio its commit stores, and that freezing
 * leaves the loudness analysis unchanged. The targets form a chain in which the committed render
 * of one is the input of the next, so the loop has to take them in order and keep their renders
 * for later steps. Helpers at the top copy the engine's histograms under its locks and rebuild the
 * same counts from the timeline, which gives two results to compare. After the loop, the same clip
 * goes on through bypass, a rebuild on a changed source, and a save and reopen, each step relying
 * on the state left by the one before.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestArchive.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

namespace
{
using ChannelHistograms = std::vector<std::vector<int32_t>>;

// The Source histograms of the engine's current loudness type, one bucket list per channel slot.
ChannelHistograms getAnalyzedSourceHistograms (Loudness& engine)
{
    // The histograms are copied while historyLock is held, so the caller can compare the result
    // later without holding the lock or seeing counts change.
    const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
    auto& histograms = engine.history.getLoudnessHistograms();
    ChannelHistograms copy;
    for (int channel = 0; channel < histograms.getChannelCount(); ++channel)
        copy.push_back (histograms.getHistogram (channel, engine.getLoudnessType(), MEASUREMENT_TYPE_SOURCE));
    return copy;
}

// Adds up the buckets of every channel slot, so a block counted in two slots adds 2. The test uses
// it to rule out empty histograms, because two all-zero sets would compare equal and prove
// nothing.
int64_t getSourceCount (const ChannelHistograms& histograms)
{
    int64_t count = 0;
    for (const auto& buckets : histograms)
        for (auto bucket : buckets)
            count += bucket;
    return count;
}

// What the histograms hold when every analysed block of the timeline was counted exactly once.
ChannelHistograms rebuildHistogramsFromTimeline (Loudness& engine)
{
    // Timeline and histogram layout are read together, so both locks are held for the whole
    // rebuild. scoped_lock takes the pair with deadlock avoidance.
    const std::scoped_lock locks (engine.timelineLock, engine.historyLock);
    auto& histograms = engine.history.getLoudnessHistograms();
    const auto& timeline = engine.timeline;
    const int loudnessType = engine.getLoudnessType();
    const int timelineChannels = timeline.getChannelCount (loudnessType);
    // Same shape as the copy from getAnalyzedSourceHistograms, one full bucket list per channel
    // slot, because the vector comparison in the test also compares sizes.
    ChannelHistograms rebuilt ((size_t) histograms.getChannelCount(), std::vector<int32_t> ((size_t) histograms.getBucketCount(), 0));
    for (int channel = 0; channel < histograms.getChannelCount(); ++channel)
        for (int block = 0; block < timeline.getBlockCount(); ++block)
        {
            // Per-channel types read their own timeline channel, clamped to the last one: with two
            // histogram slots and one timeline channel, slot 1 reads min(1, 0) = 0. Other types
            // read channel 0 for each slot, so their slots end up with equal counts.
            const int timelineChannel = isPerChannelLoudnessType (loudnessType) ? std::min (channel, timelineChannels - 1) : 0;
            const int index = timeline.getMeasurementIndex (block, loudnessType, timelineChannel);
            // A block whose index lies outside the stored entries has no measurement to count and
            // would otherwise read out of bounds.
            if (index < 0 || index >= timeline.getMeasurementCount())
                continue;
            const int bucket = histograms.getBucketIndex (timeline.getEntries()[(size_t) index][MEASUREMENT_TYPE_SOURCE]);
            // The last bucket is left out: with 100 buckets, indices 0 to 98 are counted and 99 is
            // skipped. The rebuilt last bucket therefore stays 0, and the comparison expects the
            // same of the engine.
            if (bucket >= 0 && bucket < histograms.getBucketCount() - 1)
                ++rebuilt[(size_t) channel][(size_t) bucket];
        }
    return rebuilt;
}

// Highest absolute sample value over all channels and the full buffer length, including any silent
// tail after the clip.
float getMagnitude (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude (0, buffer.getNumSamples());
}

std::string formatPeak (float peak)
{
    // 64 characters hold any finite float in this format: the largest has 39 digits before the
    // point, which makes 48 with sign, point, six decimals and terminator.
    char text[64];
    std::snprintf (text, sizeof (text), "%f", (double) peak);
    return text;
}
} // namespace

// Each target kind of one clip through Start, Freeze, Unfreeze, Freeze, a change and a
// recommit: the frozen render is what the target then plays, bit for bit, and follows the live
// audition; bypassed clips and tracks play what lies under them; commits survive a reopen.
void LoudnessARATest::runARACommitAuditionTest (LoudnessTimingMode timingMode)
{
    // Kept in a named local so that the returned object lives until the case ends; as a discarded
    // temporary it would be destroyed at once.
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Live Audition", "live-audition");
    if (! openARAClipDocument (clip, timingMode))
        return;
    auto& processor = clip.processor;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* regionSequenceTarget = clip.regionSequenceTarget;
    const int sourceChannelCount = clip.channelCount;
    const int sourceSampleCount = clip.sampleCount;

    // The buffer has the render length but is filled with sourceSampleCount samples, so it is
    // cleared first; a new AudioBuffer does not promise silence in the rest.
    juce::AudioBuffer<float> sourceBuffer (sourceChannelCount, clip.renderSampleCount);
    sourceBuffer.clear();
    LOUDNESS_ARA_TEST_EXPECT (clip.audioSourceHost.readSamples (sourceBuffer, sourceSampleCount),
                              "clip.audioSourceHost.readSamples(sourceBuffer, sourceSampleCount)");
    // Indexed like clip.targets. Slot n holds the final committed render of target n, which serves
    // as the input reference for target n + 1 and as the expected sound under bypass after the
    // loop.
    juce::AudioBuffer<float> committedRenders[3];

    const auto render = [&clip] (LoudnessARATarget* target) { return renderARAClipTarget (clip, target); };
    // The comparison is given the source length, not the longer render length, so what follows the
    // clip's own samples does not take part.
    const auto matches = [sourceSampleCount] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const std::string& label)
    {
        expectRenderMatches (a, 0, b, sourceSampleCount, label);
    };
    const auto differs = [sourceSampleCount] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                                              const std::string& label, float minimum)
    {
        expectRenderDiffers (a, 0, b, sourceSampleCount, label, minimum);
    };
    // Fetches the committed audio of a target directly instead of playing it through render, which
    // also works for the AudioModification, a target the loop does not play.
    const auto readCommitted = [&] (LoudnessARATarget* target)
    {
        return copyCommittedARARender (target, sourceChannelCount, 0, sourceSampleCount);
    };
    // Guards the comparisons around it, since two silent renders would match each other. The peak
    // has to be above 0.001; exactly 0.001 fails.
    const auto expectAudible = [] (const juce::AudioBuffer<float>& buffer, const std::string& label)
    {
        const float peak = getMagnitude (buffer);
        std::ostringstream text;
        text << label << ": peak=" << peak << " (minimum " << 0.001f << ")";
        LOUDNESS_ARA_TEST_EXPECT (peak > 0.001f, text.str());
    };
    // The call returns after the message thread has run the notification, so the next line of the
    // test already sees its effect.
    const auto notifyChanged = [] (Loudness* engine) { runOnMessageThreadAndWait ([engine] { engine->notifyParametersChanged(); }); };
    // Bypass is set and announced before the start task, so the target loads with bypass already
    // on. The flag loaded is captured by reference, which is valid because the test waits for the
    // message thread.
    const auto bypassAndLoadTarget = [&] (LoudnessARATarget* target)
    {
        target->getLoudness().setBool (PLUGIN_PARAM_BOOL_BYPASS, true);
        notifyChanged (&target->getLoudness());
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        bool loaded = false;
        runOnMessageThreadAndWait ([&] { loaded = processor.runARATargetTaskNow (target, ARA_TARGET_TASK_START); });
        LOUDNESS_ARA_TEST_EXPECT (loaded, "loaded");
    };
    // Changes the root of the chain and commits it, then waits for the three targets that depend
    // on it, so callers can compare their renders right away.
    const auto setSourceBypass = [&] (bool on)
    {
        audioSourceTarget->getLoudness().setBool (PLUGIN_PARAM_BOOL_BYPASS, on);
        notifyChanged (&audioSourceTarget->getLoudness());
        commitARATarget (processor, audioSourceTarget);
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget, playbackRegionTarget }),
                                  "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget, playbackRegionTarget })");
    };

    // Read with the index of clip.targets, so a new target there needs a label at the same
    // position and a slot in committedRenders.
    const char* const labels[] = { "AudioSource", "PlaybackRegion", "RegionSequence" };
    for (size_t targetIndex = 0; targetIndex < clip.targets.size(); ++targetIndex)
    {
        auto* target = clip.targets[targetIndex];
        const std::string label = labels[targetIndex];
        auto* loudness = &target->getLoudness();
        auto* audioFile = &target->getAudioFile();
        const bool releasesAudio = target == playbackRegionTarget;
        // A PlaybackRegion commit is stored in the AudioModification's file, while the region's
        // own file is closed. Checks on the frozen audio therefore use renderFile and checks on
        // loading use audioFile.
        auto* renderFile = releasesAudio ? &audioModificationTarget->getAudioFile() : audioFile;

        LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return target->isReadyToLoad(); }),
                                  "waitForARACondition([&] { return target->isReadyToLoad(); })");
        LOUDNESS_ARA_TEST_EXPECT (target->getARATargetStage() == ARA_TARGET_STAGE_NONE, "target->getARATargetStage() == ARA_TARGET_STAGE_NONE");
        // Before it is started, the AudioSource has to pass its samples through unprocessed. The
        // other targets have a committed render beneath them, so the raw source is no reference
        // for them.
        if (target == audioSourceTarget)
            matches (render (target), sourceBuffer, label + " not started versus raw source");

        bool started = false;
        runOnMessageThreadAndWait ([&] { started = processor.startARATargetNow (target); });
        LOUDNESS_ARA_TEST_EXPECT (started, "started");
        // A started target is loaded and can be auditioned, but holds no frozen audio yet, so its
        // commit is still pending.
        LOUDNESS_ARA_TEST_EXPECT (target->getARATargetStage() == ARA_TARGET_STAGE_REQUESTED,
                                  "target->getARATargetStage() == ARA_TARGET_STAGE_REQUESTED");
        LOUDNESS_ARA_TEST_EXPECT (audioFile->isFileLoaded(), "audioFile->isFileLoaded()");
        LOUDNESS_ARA_TEST_EXPECT (! audioFile->hasRenderedBuffer(), "!audioFile->isARARendered()");
        LOUDNESS_ARA_TEST_EXPECT (target->isCommitPending(), "target->isCommitPending()");

        // Reference for the rest of this pass: freezing, live playback and freezing again must
        // leave these counts as they are, or blocks would have been measured twice.
        const auto analyzedSourceHistograms = getAnalyzedSourceHistograms (*loudness);
        LOUDNESS_ARA_TEST_EXPECT (getSourceCount (analyzedSourceHistograms) > 0, "getSourceCount(analyzedSourceHistograms) > 0");
        LOUDNESS_ARA_TEST_EXPECT (analyzedSourceHistograms == rebuildHistogramsFromTimeline (*loudness),
                                  label + " analysis counts each block once");

        const auto audition = render (target);
        expectAudible (audition, label + " uncommitted audition");
        // The input is the layer beneath: raw samples for the AudioSource, committedRenders[0] for
        // the PlaybackRegion, committedRenders[1] for the RegionSequence. The test for the
        // AudioSource also keeps targetIndex - 1 from wrapping around at index 0.
        const auto& input = target == audioSourceTarget ? sourceBuffer : committedRenders[targetIndex - 1];
        // Without an audible effect on the input, the later matches could pass even if no
        // processing took place.
        differs (audition, input, label + " uncommitted audition versus its input", 0.01f);

        commitARATarget (processor, target);
        LOUDNESS_ARA_TEST_EXPECT (renderFile->hasRenderedBuffer(), "renderFile->isARARendered()");
        // One comparison covers both cases: the PlaybackRegion's file must be closed after the
        // commit, and the files of the other two must not be.
        LOUDNESS_ARA_TEST_EXPECT (audioFile->isFileClosed() == releasesAudio, "audioFile->isFileClosed() == releasesAudio");
        LOUDNESS_ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        const auto frozenSourceHistograms = getAnalyzedSourceHistograms (*loudness);
        LOUDNESS_ARA_TEST_EXPECT (frozenSourceHistograms == analyzedSourceHistograms, label + " analysis after freezing");

        // Playing a frozen target must not run the engine, so its processed sample count has to be
        // the same before and after the render.
        const double processedBeforeCommittedPlayback = (double) loudness->getProcessedSampleCount();
        const auto committedPlayback = render (target);
        matches (audition, committedPlayback, label + " uncommitted audition versus committed render");

        juce::AudioBuffer<float> storedRender (sourceChannelCount, clip.renderSampleCount);
        storedRender.clear();
        LOUDNESS_ARA_TEST_EXPECT (renderFile->readARARender (storedRender.getArrayOfWritePointers(), sourceChannelCount, 0, 0,
                                                             sourceSampleCount),
                                  "renderFile->readARARender(storedRender.getArrayOfWritePointers(), sourceChannelCount, 0, 0, "
                                  "sourceSampleCount)");
        // Tests for a peak difference of exactly zero, because frozen playback should be the
        // stored samples themselves and not a new calculation of them.
        const float storedDelta = getRenderDelta (committedPlayback, 0, storedRender, sourceSampleCount).peak;
        LOUDNESS_ARA_TEST_EXPECT (storedDelta == 0.0f, label + " committed playback versus stored render: peakDelta=" + formatPeak (storedDelta));
        LOUDNESS_ARA_TEST_EXPECT ((double) loudness->getProcessedSampleCount() == processedBeforeCommittedPlayback,
                                  "loudness->getProcessedSampleCount() == processedBeforeCommittedPlayback");

        // Marking the target stale unfreezes it: the committed state is kept but is no longer
        // current, and the target plays live again. With unchanged settings that must sound like
        // the frozen render.
        runOnMessageThreadAndWait ([&] { processor.markARATargetStale (target); });
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        LOUDNESS_ARA_TEST_EXPECT (target->hasCommittedARAState(), "target->hasCommittedARAState()");
        LOUDNESS_ARA_TEST_EXPECT (! target->isCommitCurrent(), "!target->isCommitCurrent()");
        matches (render (target), committedPlayback, label + " unfrozen playback versus frozen render");

        commitARATarget (processor, target);
        LOUDNESS_ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        // storedRender still holds the samples of the first freeze, so this shows that freezing
        // twice with the same settings gives identical audio.
        const float refrozenDelta = getRenderDelta (render (target), 0, storedRender, sourceSampleCount).peak;
        LOUDNESS_ARA_TEST_EXPECT (refrozenDelta == 0.0f,
                                  label + " refrozen playback versus first frozen render: peakDelta=" + formatPeak (refrozenDelta));
        LOUDNESS_ARA_TEST_EXPECT (getAnalyzedSourceHistograms (*loudness) == frozenSourceHistograms,
                                  label + " analysis after frozen, live, and refrozen playback");
        // The AudioSource comes first in the loop, so no PlaybackRegion has been committed yet and
        // the AudioModification must not have a result of its own.
        if (target == audioSourceTarget)
            LOUDNESS_ARA_TEST_EXPECT (! audioModificationTarget->hasPersistentResult(), "!audioModificationTarget->hasPersistentResult()");

        // A notification without a changed value must leave the target frozen; the level change
        // after it must make the commit pending.
        notifyChanged (loudness);
        LOUDNESS_ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        adjustARATargetLevel (loudness, 6.0f);
        LOUDNESS_ARA_TEST_EXPECT (target->isCommitPending(), "target->isCommitPending()");
        // The region's own file was closed by its commit, so it has to be loaded again before the
        // adjusted settings can be auditioned live.
        if (target == playbackRegionTarget)
            runOnMessageThreadAndWait ([&] { clip.playbackRegionTarget->requestLoad (&processor, false); });
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");

        const auto adjusted = render (target);
        expectAudible (adjusted, label + " adjusted audition");
        // Fails if the target still plays the old frozen audio instead of the new level.
        differs (adjusted, committedPlayback, label + " adjusted audition versus stale committed render", 0.01f);
        commitARATarget (processor, target);
        LOUDNESS_ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        // Taken after the recommit, so the next target is compared with the audio it really
        // receives and not with the first freeze.
        committedRenders[targetIndex] = render (target);
        matches (adjusted, committedRenders[targetIndex], label + " adjusted audition versus recommitted render");
        // The PlaybackRegion enters the next step unfrozen and ready again, so the commit there
        // starts from a live region.
        if (target == playbackRegionTarget)
        {
            runOnMessageThreadAndWait ([&] { processor.markARATargetStale (target); });
            LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        }

        // A commit while another instance keeps playing the same target in a loop.
        {
            LoudnessAudioProcessor otherProcessor ("ZarnitTest");
            otherProcessor.setRateAndBufferSizeDetails (clip.sampleRate, clip.blockSize);
            // The second instance is registered as an owner before its thread starts, so no block
            // is processed for an instance the target does not know.
            target->addPlaybackOwner (&otherProcessor, clip.sampleRate, nullptr);
            std::atomic<bool> running { true };
            std::atomic<int> otherItemBlockCount { 0 };
            std::thread otherItem ([&]
            {
                juce::AudioBuffer<float> block (sourceChannelCount, clip.blockSize);
                int64_t position = 0;
                while (running.load())
                {
                    block.clear();
                    juce::AudioPlayHead::PositionInfo info;
                    info.setIsPlaying (true);
                    info.setTimeInSamples (position);
                    clip.processTargetBlock (target, otherProcessor, block, info);
                    ++otherItemBlockCount;
                    // Wraps at the render length without aligning to blocks: with 48000 samples
                    // and blocks of 512, position 47616 is followed by 48128 % 48000 = 128.
                    position = (position + clip.blockSize) % clip.renderSampleCount;
                }
            });
            // The player stops, the other instance leaves every target, however the step ends.
            struct Release
            {
                std::atomic<bool>& running;
                std::thread& thread;
                LoudnessARATarget* target;
                LoudnessAudioProcessor& other;
                ARAClipDocument& clip;
                ~Release()
                {
                    // The order matters: the loop is told to stop and the thread is joined before
                    // the instance is removed, so no block runs on a detached processor.
                    // Destroying a thread that is still joinable would end the program.
                    running.exchange (false);
                    thread.join();
                    target->removePlaybackOwner (&other, nullptr);
                    runOnMessageThreadAndWait ([this]
                    {
                        // The AudioModification is not among clip.targets, so the loop below would
                        // leave the other instance attached to it.
                        clip.audioModificationTarget->detachProcessor (&other);
                        for (auto* each : clip.targets)
                            each->detachProcessor (&other);
                    });
                }
            };
            bool committed = false;
            {
                // The inner scope ends the playback before the checks below, so the block count is
                // final by then. Release holds references, so the objects it names have to be
                // declared before it.
                const Release release { running, otherItem, target, otherProcessor, clip };
                runOnMessageThreadAndWait ([&] { committed = processor.commitARATargetNow (target); });
            }
            LOUDNESS_ARA_TEST_EXPECT (committed, "committed");
            // With no block played, the match below would say nothing about a commit during
            // playback.
            LOUDNESS_ARA_TEST_EXPECT (otherItemBlockCount.load() > 0, "otherItemBlockCount.load() > 0");
            matches (render (target), committedRenders[targetIndex], label + " Commit during another item's playback versus Commit without playback");
        }
    }

    // A bypassed region has to play the layer beneath it, the committed AudioSource. The bypass is
    // loaded but not committed, so the AudioModification keeps its frozen render.
    bypassAndLoadTarget (playbackRegionTarget);
    matches (render (playbackRegionTarget), committedRenders[0], "bypassed PlaybackRegion versus committed AudioSource render");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->getAudioFile().hasRenderedBuffer(),
                              "audioModificationTarget->getAudioFile().hasRenderedBuffer()");
    bypassAndLoadTarget (regionSequenceTarget);
    // The expected audio is the region's committed render, although the region itself is bypassed
    // at this point: the track builds on the commit and not on the live state of the clip.
    matches (render (regionSequenceTarget), committedRenders[1], "bypassed RegionSequence versus committed PlaybackRegion render");

    // Copied before the source changes, because the new source commit makes the AudioModification
    // render anew.
    const auto previous = readCommitted (audioModificationTarget);
    setSourceBypass (true);
    // The new source commit must not disturb the targets above it: the region stays loaded for
    // live playback and the track keeps its commit and its stored render.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileLoaded(),
                              "playbackRegionTarget->getAudioFile()->isFileLoaded()");
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->hasCommittedARAState(), "regionSequenceTarget->hasCommittedARAState()");
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->getAudioFile().hasRenderedBuffer(), "regionSequenceTarget->getAudioFile().hasRenderedBuffer()");
    const auto rebuilt = readCommitted (audioModificationTarget);
    differs (rebuilt, previous, "rebuilt AudioModification render versus render on the previous source commit", 0.001f);

    // The rebuild happened while the region was bypassed live. Taking it out of bypass and
    // committing must give the same audio, which shows that the rebuild used the region's
    // committed settings and not its bypassed ones.
    playbackRegionTarget->getLoudness().setBool (PLUGIN_PARAM_BOOL_BYPASS, false);
    notifyChanged (&playbackRegionTarget->getLoudness());
    commitARATarget (processor, playbackRegionTarget);
    matches (rebuilt, readCommitted (playbackRegionTarget), "rebuilt AudioModification render versus clip recommitted on the new source render");
    // Puts the processed source commit back, so the archive does not hold the bypassed one.
    setSourceBypass (false);

    // Both renders are copied before the targets are cleared; they are the reference for the audio
    // restored from the archive.
    const auto savedSource = readCommitted (audioSourceTarget);
    const auto savedModification = readCommitted (audioModificationTarget);
    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    // Playback targets are stopped first, then the source loses its audio and its state. The two
    // checks below confirm that no commit is left in memory, so what appears after reopening has
    // to come from the archive.
    stopARATargets (processor, { regionSequenceTarget, playbackRegionTarget });
    audioSourceTarget->discardLoadedAudio();
    audioSourceTarget->setARATargetState (ARA_TARGET_STAGE_NONE, {});
    LOUDNESS_ARA_TEST_EXPECT (! audioSourceTarget->hasCommittedARAState(), "!audioSourceTarget->hasCommittedARAState()");
    LOUDNESS_ARA_TEST_EXPECT (! audioModificationTarget->hasPersistentResult(), "!audioModificationTarget->hasPersistentResult()");

    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    // The target pointers taken at the start are used again here, so the case relies on reopen
    // keeping the same target objects.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, audioModificationTarget }),
                              "waitUntilARATargetsReady({ audioSourceTarget, audioModificationTarget })");
    const std::pair<const char*, LoudnessARATarget*> restored[] = { { "AudioSource", audioSourceTarget },
                                                                    { "AudioModification", audioModificationTarget } };
    for (const auto& [name, target] : restored)
    {
        // The four flags are read once before the check, so a failure text shows the same values
        // that were tested. A restored commit must not be pending, or it would have to be rendered
        // again.
        const bool ready = target->isReady();
        const bool committed = target->hasCommittedARAState();
        const bool rendered = target->getAudioFile().hasRenderedBuffer();
        const bool pending = target->isCommitPending();
        std::ostringstream text;
        text << name << " restored commit: ready=" << ready << ", committed=" << committed << ", rendered=" << rendered
             << ", pending=" << pending;
        LOUDNESS_ARA_TEST_EXPECT (ready && committed && rendered && ! pending, text.str());
    }
    // The flags above show that a render exists; these comparisons show that it holds the audio
    // that was saved.
    matches (readCommitted (audioSourceTarget), savedSource, "AudioSource restored commit versus saved render");
    matches (readCommitted (audioModificationTarget), savedModification, "AudioModification restored commit versus saved render");
}
