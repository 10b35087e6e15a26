/*
 * Checks that the targets of a clip on a mono track can be driven from a second processor instance
 * whose main bus is wider, first stereo and then 7.1. The editor instance starts, commits and
 * stops each target, while the clip's own renderer supplies the audio that is measured. For each
 * target the input is rendered first, the live pass must be audible and differ from it, the frozen
 * pass must match the live one, and after the stop the input must come back. Each layout gets a
 * new document and editor instance.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>

namespace
{
// 7.1 with its side pair before its rear pair, built from the channels rather than from JUCE's
// preset, whose order differs between JUCE versions.
juce::AudioChannelSet createSevenPointOneLayout()
{
    using Set = juce::AudioChannelSet;
    return Set::channelSetWithChannels ({ Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide,
                                          Set::rightSurroundSide, Set::leftSurroundRear, Set::rightSurroundRear });
}

// The largest magnitude over all channels of the first sampleCount samples.
float peakOf (const juce::AudioBuffer<float>& render, int sampleCount)
{
    return render.getMagnitude (0, sampleCount);
}
} // namespace

void LoudnessARATest::runARAMonoTrackTest()
{
    const auto caseLock = lockARACase (__func__);

    const std::array<juce::AudioChannelSet, 2> editorLayouts { juce::AudioChannelSet::stereo(), createSevenPointOneLayout() };
    for (const auto& layout : editorLayouts)
    {
        ARAClipDocument clip ("Mono Track", "mono-track");
        // A document that cannot be opened ends the whole case, including layouts not yet tried.
        if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL, true, true))
            return;
        LOUDNESS_ARA_TEST_EXPECT (clip.processor.getMainBusNumOutputChannels() == 1, "clip.processor.getMainBusNumOutputChannels() == 1");
        const auto& targets = clip.targets;

        // The instance whose editor drives the targets; the host never binds it to the document.
        auto editorInstance = std::make_unique<LoudnessAudioProcessor> ("ZarnitTest");
        // Layout, rate and block size are set before prepareToPlay, so the instance is prepared
        // with the wider bus already in place.
        setARAMainBusLayout (*editorInstance, layout);
        editorInstance->setRateAndBufferSizeDetails (clip.sampleRate, clip.blockSize);
        runOnMessageThreadAndWait ([&] { editorInstance->prepareToPlay (clip.sampleRate, clip.blockSize); });
        // Takes the instance off every target before it goes, also after a failed check.
        const juce::ScopeGuard releaseEditorInstance { [&]
        {
            runOnMessageThreadAndWait ([&]
            {
                for (auto* target : targets)
                    target->detachProcessor (editorInstance.get());
                // The modification holds a frozen clip's result and is detached on its own, beside
                // the listed targets.
                clip.audioModificationTarget->detachProcessor (editorInstance.get());
            });
        } };
        // Constructed after the release guard, so it is destroyed first, before the editor
        // instance is detached and deleted.
        ARAClipRenderer clipRenderer (clip);

        const auto runTask = [&] (LoudnessARATarget* target, ARATargetTask task)
        {
            // The short circuit keeps the test from waiting on a task that did not begin.
            return beginARATargetTaskWhenReady (*editorInstance, target, task) && waitForARATargetTask (target);
        };

        // Clip, track, source.
        for (const size_t index : { size_t { 1 }, size_t { 2 }, size_t { 0 } })
        {
            auto* target = targets[index];
            const std::string label = std::string (ARAClipDocument::targetLabels[index]) + " on a mono track beside an editor's "
                                      + layout.getDescription().toStdString() + " instance";
            runOnMessageThreadAndWait ([&] { editorInstance->setARATargetAttached (target); });
            const juce::ScopeGuard detach { [&] { runOnMessageThreadAndWait ([&] { editorInstance->setARATargetAttached (nullptr); }); } };

            // Rendered anew for each target, this baseline relies on the previous target having
            // been stopped; otherwise its processing would count as input.
            const auto inputRender = renderSettledARAClip (clipRenderer);
            const float inputPeak = peakOf (inputRender, clip.sampleCount);
            LOUDNESS_ARA_TEST_EXPECT (inputPeak > 0.001f, label + " not started plays its input: peak=" + std::to_string (inputPeak));
            LOUDNESS_ARA_TEST_EXPECT (runTask (target, ARA_TARGET_TASK_START), "started");
            const auto startedRender = renderSettledARAClip (clipRenderer);
            const float startedPeak = peakOf (startedRender, clip.sampleCount);
            LOUDNESS_ARA_TEST_EXPECT (startedPeak > 0.001f, label + " started is not silent: peak=" + std::to_string (startedPeak));
            const float startedDelta = getRenderDelta (startedRender, 0, inputRender, clip.sampleCount).peak;
            LOUDNESS_ARA_TEST_EXPECT (startedDelta > 0.001f,
                                      label + " started plays its processing: delta from input=" + std::to_string (startedDelta));

            LOUDNESS_ARA_TEST_EXPECT (runTask (target, ARA_TARGET_TASK_COMMIT), "runTask(target, ARA_TARGET_TASK_COMMIT)");
            const auto frozenTrackRender = renderSettledARAClip (clipRenderer);
            expectRenderMatches (frozenTrackRender, 0, startedRender, clip.sampleCount, label + " frozen, against its live pass");

            runOnMessageThreadAndWait ([&] { editorInstance->markARATargetStale (target); });
            stopARATargets (*editorInstance, { target });
            // The stop comes after a commit, so matching the input shows that neither live
            // processing nor the frozen result still plays.
            const auto stoppedRender = renderSettledARAClip (clipRenderer);
            expectRenderMatches (stoppedRender, 0, inputRender, clip.sampleCount, label + " stopped, against its input");
        }
    }
}
