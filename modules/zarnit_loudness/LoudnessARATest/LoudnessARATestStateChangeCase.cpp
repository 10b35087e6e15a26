/*
 * Walks each target of a clip document through Start, Stop, Freeze and Unfreeze and checks after
 * each change that playback gives the audio belonging to that state. Two renders taken at the
 * beginning serve as references: the untouched input, and the first started pass with a raised
 * level. Tasks go through the editor's processor, while the renders come from either that
 * processor or a second one, so state changes also have to reach an instance that did not make
 * them.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <array>
#include <mutex>

namespace
{
struct StateChangeVariant
{
    // Ends the prefix of each message, after the target's own label.
    const char* label;
    // Given to the clip document; it differs per variant so that the two documents do not share a
    // key.
    const char* key;
    bool separateInstance;
};

constexpr std::array<StateChangeVariant, 2> stateChangeVariants { {
    { "played by the editor's instance", "state-changes", false },
    { "played by another instance", "state-changes-separate", true },
} };
} // namespace

void LoudnessARATest::runARAStateChangeTest()
{
    const auto caseLock = lockARACase (__func__);

    for (const auto& variant : stateChangeVariants)
    {
        ARAClipDocument clip ("State Changes", variant.key);
        if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
            return;

        // Built in both variants but handed to the renderer only when separateInstance is set.
        LoudnessAudioProcessor otherInstance ("ZarnitTest");
        otherInstance.setRateAndBufferSizeDetails (clip.sampleRate, 1024);
        ARAClipRenderer renderer (clip, variant.separateInstance ? &otherInstance : &clip.processor);
        const auto& targets = clip.targets;

        // Begins the task through the editor's instance and waits for it to end.
        const auto runTask = [&] (LoudnessARATarget* target, ARATargetTask task)
        {
            return beginARATargetTaskWhenReady (clip.processor, target, task) && waitForARATargetTask (target);
        };

        for (size_t index = 0; index < targets.size(); ++index)
        {
            auto* target = targets[index];
            const std::string prefix = std::string (ARAClipDocument::targetLabels[index]) + " " + variant.label;

            runOnMessageThreadAndWait ([&] { clip.processor.setARATargetAttached (target); });
            // Detaches the target on any way out of this pass of the loop, so the next target does
            // not find the editor still attached to it.
            const juce::ScopeGuard detach { [&] { runOnMessageThreadAndWait ([&] { clip.processor.setARATargetAttached (nullptr); }); } };

            const auto start = [&]
            {
                const bool started = runTask (target, ARA_TARGET_TASK_START);
                LOUDNESS_ARA_TEST_EXPECT (started, "started");
            };
            const auto freeze = [&]
            { LOUDNESS_ARA_TEST_EXPECT (runTask (target, ARA_TARGET_TASK_COMMIT), "runTask(target, ARA_TARGET_TASK_COMMIT)"); };
            const auto unfreeze = [&] { runOnMessageThreadAndWait ([&] { clip.processor.markARATargetStale (target); }); };
            const auto stop = [&] { stopARATargets (clip.processor, { target }); };
            const auto compare = [&] (const std::string& label, const juce::AudioBuffer<float>& reference)
            {
                const auto fresh = renderSettledARAClip (renderer);
                const float peak = fresh.getMagnitude (0, clip.sampleCount);
                // Two silent renders would match each other, so the level is checked before the
                // comparison.
                LOUDNESS_ARA_TEST_EXPECT (peak > 0.001f, prefix + " " + label + " is not silent: peak=" + std::to_string (peak));
                expectRenderMatches (fresh, 0, reference, clip.sampleCount, prefix + " " + label);
            };

            const auto input = renderSettledARAClip (renderer);
            start();
            renderSettledARAClip (renderer);
            // The 3 dB change makes the processed audio differ from the input. The later
            // comparisons with first also require that this setting survives Stop, Freeze and
            // Unfreeze.
            adjustARATargetLevel (&target->getLoudness(), 3.0f);
            const auto first = renderSettledARAClip (renderer);

            const float delta = getRenderDelta (first, 0, input, clip.sampleCount).peak;
            // Without an audible difference between first and input, a target stuck in one state
            // would pass the comparisons below.
            LOUDNESS_ARA_TEST_EXPECT (delta > 0.001f, prefix + " started plays its processing: delta from input=" + std::to_string (delta));

            stop();
            compare ("stopped, against its input", input);
            start();
            compare ("started again after Stop, against its first Start", first);
            freeze();
            compare ("frozen, against its live pass", first);
            unfreeze();
            compare ("unfrozen, against its live pass", first);
            freeze();
            compare ("frozen again, against its live pass", first);
            unfreeze();
            stop();
            compare ("stopped after Unfreeze, against its input", input);
            start();
            compare ("started again after an Unfreeze and Stop, against its first Start", first);
            // The next target is tested in the same document, so this one must no longer process
            // when that target's input is rendered.
            stop();
        }
    }
}
