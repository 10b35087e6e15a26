/*
 * Walks one target through adding, repeating and removing playback owners, and checks when the
 * playback state of a processor appears and disappears. The state is looked up by processor, while
 * owners are plain addresses that keep it alive. The steps build on one another, because the same
 * target is used throughout and each part must leave it without owners for the next. The last part
 * adds a second processor to show that detaching overrides ownership and redirects the engine.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

namespace
{
constexpr double ownerRate = 48000.0;

void prepareOwnerProcessor (LoudnessAudioProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (ownerRate, 512);
}
}

void LoudnessARATest::runARATargetPlaybackOwnerTest()
{
    LoudnessAudioProcessor processor ("ZarnitTest");
    prepareOwnerProcessor (processor);
    // Declared after the processor, so it is destroyed first and does not outlive the processor
    // whose address it was given.
    LoudnessARATarget target;
    // Distinct addresses standing for a processor's playback renderer and editor renderer.
    int playbackRendererOwner = 0;
    int editorRendererOwner = 0;

    target.addPlaybackOwner (&processor, ownerRate, &playbackRendererOwner);
    // The pointer is kept as an identity: the later checks compare against it to show that the
    // state was kept, not recreated.
    auto* playbackState = target.findPlaybackState (&processor);
    LOUDNESS_ARA_TEST_EXPECT (playbackState != nullptr, "playbackState != nullptr");

    // Owners form a set, and a processor has one state whatever their number.
    target.addPlaybackOwner (&processor, ownerRate, &playbackRendererOwner);
    target.addPlaybackOwner (&processor, ownerRate, &editorRendererOwner);
    LOUDNESS_ARA_TEST_EXPECT (target.findPlaybackState (&processor) == playbackState,
                              "target.findPlaybackState(&processor) == playbackState");
    LOUDNESS_ARA_TEST_EXPECT (! target.isLastPlaybackOwner (&processor, &playbackRendererOwner),
                              "!target.isLastPlaybackOwner(&processor, &playbackRendererOwner)");
    // The first pass takes the renderer out and the second finds nothing to remove. The repeated
    // call must not use up the hold of the editor, which still keeps the state.
    for (int release = 0; release < 2; ++release)
    {
        target.removePlaybackOwner (&processor, &playbackRendererOwner);
        LOUDNESS_ARA_TEST_EXPECT (target.findPlaybackState (&processor) == playbackState,
                                  "target.findPlaybackState(&processor) == playbackState");
    }
    LOUDNESS_ARA_TEST_EXPECT (target.isLastPlaybackOwner (&processor, &editorRendererOwner),
                              "target.isLastPlaybackOwner(&processor, &editorRendererOwner)");
    target.removePlaybackOwner (&processor, &editorRendererOwner);
    LOUDNESS_ARA_TEST_EXPECT (target.findPlaybackState (&processor) == nullptr, "target.findPlaybackState(&processor) == nullptr");
    // With the last owner gone the target also gives up its sample rate, which reads as zero
    // again.
    LOUDNESS_ARA_TEST_EXPECT (target.getARATargetSampleRate() == 0.0, "target.getARATargetSampleRate() == 0.0");

    // Without an owner the processor owns its state itself.
    target.addPlaybackOwner (&processor, ownerRate, nullptr);
    // A null owner counts once as well: after two adds, a single removal ends the state.
    target.addPlaybackOwner (&processor, ownerRate, nullptr);
    LOUDNESS_ARA_TEST_EXPECT (target.isLastPlaybackOwner (&processor, nullptr), "target.isLastPlaybackOwner(&processor, nullptr)");
    target.removePlaybackOwner (&processor, nullptr);
    LOUDNESS_ARA_TEST_EXPECT (target.findPlaybackState (&processor) == nullptr, "target.findPlaybackState(&processor) == nullptr");

    // A detached processor loses its state whatever owners it has, and the engine turns back to
    // the processor that remains.
    {
        LoudnessAudioProcessor destroyedProcessor ("ZarnitTest");
        prepareOwnerProcessor (destroyedProcessor);
        target.addPlaybackOwner (&processor, ownerRate, &playbackRendererOwner);
        // Asking for the state creates it without registering an owner, so the first detach below
        // acts on a processor that has none.
        target.getPlaybackState (&destroyedProcessor, nullptr);
        // Points the engine at the processor about to leave, so that the detach has something to
        // turn back.
        target.getLoudness().setProcessor (&destroyedProcessor);
        LOUDNESS_ARA_TEST_EXPECT (target.findPlaybackState (&destroyedProcessor) != nullptr,
                                  "target.findPlaybackState(&destroyedProcessor) != nullptr");

        target.detachProcessor (&destroyedProcessor);
        LOUDNESS_ARA_TEST_EXPECT (target.findPlaybackState (&destroyedProcessor) == nullptr,
                                  "target.findPlaybackState(&destroyedProcessor) == nullptr");
        LOUDNESS_ARA_TEST_EXPECT (target.findPlaybackState (&processor) != nullptr, "target.findPlaybackState(&processor) != nullptr");
        LOUDNESS_ARA_TEST_EXPECT (target.getLoudness().getProcessor() == &processor, "target.getLoudness().getProcessor() == &processor");

        // Adding an owner moves the engine to the processor that was added. The second detach
        // therefore repeats the check with an owner still registered.
        target.addPlaybackOwner (&destroyedProcessor, ownerRate, &editorRendererOwner);
        LOUDNESS_ARA_TEST_EXPECT (target.getLoudness().getProcessor() == &destroyedProcessor,
                                  "target.getLoudness().getProcessor() == &destroyedProcessor");
        target.detachProcessor (&destroyedProcessor);
        LOUDNESS_ARA_TEST_EXPECT (target.findPlaybackState (&destroyedProcessor) == nullptr,
                                  "target.findPlaybackState(&destroyedProcessor) == nullptr");
        LOUDNESS_ARA_TEST_EXPECT (target.getLoudness().getProcessor() == &processor, "target.getLoudness().getProcessor() == &processor");

        // Until here the first processor kept its one owner through both detaches. Removing it
        // must now clear its state too.
        target.removePlaybackOwner (&processor, &playbackRendererOwner);
        LOUDNESS_ARA_TEST_EXPECT (target.findPlaybackState (&processor) == nullptr, "target.findPlaybackState(&processor) == nullptr");
    }
}
