/*
 * Takes one ARA audio source through learning, holding and relearning a loudness compensation
 * gain, and checks at each stage that the gain is kept exactly. A first Commit with learning on
 * yields the reference render and the reference gain, and later steps are measured against these
 * two. Parameter changes then make the Commit pending, and neither playback nor a reload may move
 * the gain. Finally the settings are put back, learning is switched off and on again, and the
 * fixed gain must match the learned one. The order matters, because each stage starts from the
 * parameters and the Commit left by the one before.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/LoudnessARATest/ARATestCaseSupport.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"

#include <cmath>

void LoudnessARATest::runARALevelerCompensationLearnTest()
{
    const auto source = openARASceneSource();
    const int sourceSampleCount = (int) source.sampleCount;
    const double sourceSampleRate = source.sampleRate;
    const auto sourceLayout = source.layout;
    const int sourceChannelCount = source.channelCount;

    ARAScene sceneObjects (*this, "ARA Leveler Compensation Document", source.file);
    // These names refer to members of sceneObjects, so the scene has to stay in scope for as long
    // as any of them is used.
    auto& [audioSourceHost, processor, document] = sceneObjects;

    const auto properties = audioSourceHost.getProperties ("ARA Leveler Compensation Source", "zarnit-ara-leveler-compensation-source");
    createARASourceClip (document, audioSourceHost, properties, sourceSampleCount / sourceSampleRate);
    auto* audioSourceTarget = findARASceneTargets (document).audioSource;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    auto* targetLoudness = &audioSourceTarget->getLoudness();
    // Held by reference and read again after each step, so the checks compare the current gain and
    // not a copy taken here.
    const auto& learnState = targetLoudness->getGlobalCorrectionLearnState();

    audioSourceTarget->addPlaybackOwner (&processor, sourceSampleRate, nullptr);
    // The same 1024 samples are used for the block size parameter, the engine preparation and the
    // blocks of renderSourceLive; change them together.
    targetLoudness->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f);
    targetLoudness->setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    prepareARATestEngine (*targetLoudness, sourceLayout, sourceSampleRate, 1024);
    document.enableAudioSourceSamplesAccess (true);
    // Loading has to finish before the target can be started, which is why the wait comes first.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    bool started = false;
    // The call blocks until the message thread has run the lambda, so started is set before it is
    // checked and the captured reference stays valid.
    runOnMessageThreadAndWait ([&] { started = processor.startARATargetNow (audioSourceTarget); });
    LOUDNESS_ARA_TEST_EXPECT (started, "started");

    // Commits the target, then copies the whole source range out of the result. The copy lets
    // learnedRender survive later Commits and serve as the reference for them.
    const auto commitRender = [&]
    {
        commitARATarget (processor, audioSourceTarget);
        return copyCommittedARARender (audioSourceTarget, sourceChannelCount, 0, sourceSampleCount);
    };
    // Setters are followed by this notification, which waits for the message thread, so a check on
    // the next line already sees the outcome. Several setters can share one notification.
    const auto notifyTargetParametersChanged = [&] { runOnMessageThreadAndWait ([&] { targetLoudness->notifyParametersChanged(); }); };
    // What the host's playback does over the source from startSample on.
    const auto renderSourceLive = [&] (int startSample)
    {
        juce::AudioBuffer<float> block (sourceChannelCount, 1024);
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (true);
        // The last block may run past the source: with 2500 samples the blocks start at 0, 1024
        // and 2048, and the third reaches 572 samples beyond the end.
        for (int blockStart = startSample; blockStart < sourceSampleCount; blockStart += 1024)
        {
            // A new buffer holds undefined samples, and a rendered one holds the previous block.
            // The clear is skipped only while JUCE still flags the buffer as silent.
            if (! block.hasBeenCleared())
                block.clear();
            position.setTimeInSamples (blockStart);
            renderARAAudioSourceBlock (audioSourceTarget, &processor, block, position);
        }
    };

    // A measuring Commit learns a real correction; a second one renders the same samples.
    targetLoudness->setCompensationLearn (true);
    notifyTargetParametersChanged();
    const auto learnedRender = commitRender();
    const float learnedGainDeltaDb = learnState.liveGainDeltaDb;
    // The gain has to be clearly different from zero, otherwise the equality checks further down
    // would also hold if nothing had been learned.
    LOUDNESS_ARA_TEST_EXPECT (std::abs (learnedGainDeltaDb) >= 0.1f, "learnedGainDeltaDb=" + formatARATestFixed (learnedGainDeltaDb));
    // A peak difference of exactly zero is demanded: with unchanged parameters the second Commit
    // must reproduce each sample, not just come close.
    LOUDNESS_ARA_TEST_EXPECT (getRenderDelta (learnedRender, 0, commitRender(), sourceSampleCount).peak == 0.0f,
                              "getRenderDelta(learnedRender, 0, commitRender(), sourceSampleCount).peak == 0.0f");
    LOUDNESS_ARA_TEST_EXPECT (learnState.liveGainDeltaDb == learnedGainDeltaDb, "learnState.liveGainDeltaDb == learnedGainDeltaDb");

    // Changes that make the Commit pending leave the learned value alone: live playback, another
    // compensation mode, a rebuild of the target.
    const float savedTargetLoudness = targetLoudness->getTargetLoudness();
    // Any different target loudness will do here; the aim is only to make the committed result out
    // of date.
    targetLoudness->setTargetLoudness (savedTargetLoudness + 1.0f);
    notifyTargetParametersChanged();
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget->isCommitPending(), "audioSourceTarget->isCommitPending()");
    renderSourceLive (0);
    // The second pass jumps back from the end to the middle. For 10000 samples it starts at 5000,
    // so its blocks also no longer begin at multiples of 1024.
    renderSourceLive (sourceSampleCount / 2);
    LOUDNESS_ARA_TEST_EXPECT (learnState.liveGainDeltaDb == learnedGainDeltaDb, "learnState.liveGainDeltaDb == learnedGainDeltaDb");
    const int32_t savedCompensationMode = targetLoudness->getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE);
    // Picks a mode that differs from the saved one in every case: 0 becomes 1, and anything else
    // becomes 0.
    targetLoudness->setCompensationMode (savedCompensationMode == 0 ? 1 : 0);
    notifyTargetParametersChanged();
    LOUDNESS_ARA_TEST_EXPECT (learnState.liveGainDeltaDb == learnedGainDeltaDb, "learnState.liveGainDeltaDb == learnedGainDeltaDb");
    const float savedOutputGain = targetLoudness->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN);
    targetLoudness->setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, savedOutputGain - 3.0f);
    notifyTargetParametersChanged();
    // Target loudness, mode and output gain all still differ from the committed values here, so
    // the target is rebuilt while a change is pending. The owner is added again and the reload
    // awaited before the state is read.
    audioSourceTarget->discardLoadedAudio();
    audioSourceTarget->addPlaybackOwner (&processor, sourceSampleRate, nullptr);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget->hasCommittedARAState(), "audioSourceTarget->hasCommittedARAState()");
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget->isCommitPending(), "audioSourceTarget->isCommitPending()");
    const float rebuiltGainDeltaDb = learnState.liveGainDeltaDb;
    LOUDNESS_ARA_TEST_EXPECT (rebuiltGainDeltaDb == learnedGainDeltaDb,
                              "rebuilt under a pending change gainDeltaDb=" + formatARATestFixed (rebuiltGainDeltaDb)
                                  + ", committed gainDeltaDb=" + formatARATestFixed (learnedGainDeltaDb));

    // With learning off the fixed compensation holds the learned value and renders the same.
    targetLoudness->setTargetLoudness (savedTargetLoudness);
    // Everything changed above must be back at its saved value before the next Commit, since its
    // render is compared with learnedRender.
    targetLoudness->setCompensationMode (savedCompensationMode);
    targetLoudness->setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, savedOutputGain);
    notifyTargetParametersChanged();
    targetLoudness->setCompensationLearn (false);
    notifyTargetParametersChanged();
    // Compared without tolerance: the fixed compensation has to take over the learned number
    // itself.
    LOUDNESS_ARA_TEST_EXPECT (targetLoudness->getCompensationGainDeltaDb() == learnedGainDeltaDb,
                              "targetLoudness->getCompensationGainDeltaDb() == learnedGainDeltaDb");
    // Unlike the repeated measuring Commit, this one may differ slightly, by at most 0.0001 of
    // full scale, about -80 dB.
    const float peakDelta = getRenderDelta (learnedRender, 0, commitRender(), sourceSampleCount).peak;
    LOUDNESS_ARA_TEST_EXPECT (peakDelta <= 0.0001f,
                              "fixed compensation Commit versus measuring Commit peakDelta=" + formatARATestFixed (peakDelta));

    // Learning again: pending at once, the live value stays the fixed one through playback.
    targetLoudness->setCompensationLearn (true);
    notifyTargetParametersChanged();
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget->isCommitPending(), "audioSourceTarget->isCommitPending()");
    // No Commit has run since learning was switched on again, so the live gain can only be the one
    // carried over from the fixed compensation.
    LOUDNESS_ARA_TEST_EXPECT (learnState.liveGainDeltaDb == targetLoudness->getCompensationGainDeltaDb(),
                              "learnState.liveGainDeltaDb == targetLoudness->getCompensationGainDeltaDb()");
    renderSourceLive (0);
    LOUDNESS_ARA_TEST_EXPECT (learnState.liveGainDeltaDb == targetLoudness->getCompensationGainDeltaDb(),
                              "learnState.liveGainDeltaDb == targetLoudness->getCompensationGainDeltaDb()");
    // Balances addPlaybackOwner while the processor still exists.
    audioSourceTarget->removePlaybackOwner (&processor, nullptr);
}
