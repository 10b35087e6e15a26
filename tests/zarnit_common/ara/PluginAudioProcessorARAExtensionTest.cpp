/*
 * Checks how a plug-in instance binds to a document controller and how audio blocks and host calls
 * then reach its renderers and view. Binding fixes the roles an instance plays and creates the
 * matching objects, which tests replace through the hooks in RecordingARABehaviour; a hook
 * therefore has to be set before bindToARA is called. processBlockForARA then runs the renderers
 * on the buffer and reports whether the block was handled. The last cases destroy the controller
 * before the instance, once at rest and once while another thread is inside a block.
 */
#include "RecordingARAFactory.h"

#include "support/JuceMessageThread.h"
#include "zarnit_common/ara/PluginAudioProcessorARAExtension.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
// A renderer that fills the block with a mark and gives a set answer.
template <typename Renderer>
struct AnsweringRenderer : Renderer
{
    // The controller goes to the base class, so the same template serves playback and editor
    // renderers.
    AnsweringRenderer (PluginARADocumentController& controller, bool answerToGive, float markToWrite)
        : Renderer (&controller), answer (answerToGive), mark (markToWrite)
    {
    }

    bool processBlock (juce::AudioBuffer<float>& buffer, bool, const juce::AudioPlayHead::PositionInfo&) noexcept override
    {
        // The block is wiped first, so whatever an earlier renderer wrote is lost and the sample
        // below holds this mark alone.
        buffer.applyGain (0.0f);
        buffer.setSample (0, 0, buffer.getSample (0, 0) + mark);
        return answer;
    }

    bool answer;
    float mark;
};

// Keeps the last selection it was told about and the address of a view that announced its end, for
// comparison only.
struct ViewWatcher : PluginARAEditorView::Listener
{
    std::vector<PluginARAPlaybackRegion*> selectedRegions;
    PluginARAEditorView* destroyedView = nullptr;

    void onNewSelection (const PluginARAViewSelection& selection) override { selectedRegions = selection.playbackRegions; }
    void editorViewWillBeDestroyed (PluginARAEditorView* view) override { destroyedView = view; }
};

struct ARABinding : ::testing::Test
{
    ARABinding() { RecordingARABehaviour::reset(); }
    // Hooks may capture a test's local variables by reference, so they must not stay installed
    // after the test.
    ~ARABinding() override { RecordingARABehaviour::reset(); }

    // Starts from a first sample of 1.0, so a block left alone (1.0) can be told from a silenced
    // one (0.0) or a marked one.
    bool process (PluginAudioProcessorARAExtension& extension)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        return extension.processBlockForARA (buffer, true, {});
    }

    LoudnessARATestDocument document { "Binding", getRecordingARAFactory() };
    juce::AudioBuffer<float> buffer { 2, 16 };
};
} // namespace

// Checks the role rule over a table and that an instance accepts a single binding.
TEST_F (ARABinding, BindsOnceWithTheRolesItPlays)
{
    constexpr uint32_t all = PLUGIN_ARA_ROLE_PLAYBACK_RENDERER | PLUGIN_ARA_ROLE_EDITOR_RENDERER | PLUGIN_ARA_ROLE_EDITOR_VIEW;
    struct Case
    {
        // With playback known and nothing assigned, playback is off, since the host knew the role
        // and left it out, while the two unknown roles are on.
        uint32_t known, assigned;
        bool playback, editor, view;
    };
    // A role is played when assigned, and when the host does not know it.
    const Case cases[] = {
        { all, all, true, true, true },
        { all, PLUGIN_ARA_ROLE_PLAYBACK_RENDERER, true, false, false },
        { all, PLUGIN_ARA_ROLE_EDITOR_RENDERER | PLUGIN_ARA_ROLE_EDITOR_VIEW, false, true, true },
        { PLUGIN_ARA_ROLE_PLAYBACK_RENDERER, 0, false, true, true },
        { 0, 0, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "known " << c.known << ", assigned " << c.assigned);
        // A fresh instance for each case, because a bound one refuses to bind again. The
        // controller is shared by them.
        PluginAudioProcessorARAExtension extension;
        const auto* instance = extension.bindToARA (document.documentControllerRef, c.known, c.assigned);
        ASSERT_NE (instance, nullptr);
        EXPECT_TRUE (extension.isBoundToARA());
        EXPECT_EQ (extension.getPlaybackRenderer() != nullptr, c.playback);
        EXPECT_EQ (extension.getEditorRenderer() != nullptr, c.editor);
        EXPECT_EQ (extension.getEditorView() != nullptr, c.view);
        // The struct handed to the host has to agree with the objects inside: a role that is not
        // played leaves its entries null.
        EXPECT_EQ (instance->playbackRendererInterface != nullptr, c.playback);
        EXPECT_EQ (instance->editorViewRef != nullptr, c.view);

        // One binding per instance, whatever the host asks later.
        EXPECT_EQ (extension.bindToARA (document.documentControllerRef, all, all), nullptr);
    }
    // A failed bind must leave the instance as if it had never been tried, so both queries stay
    // false.
    PluginAudioProcessorARAExtension stray;
    EXPECT_EQ (stray.bindToARA (reinterpret_cast<PluginARADocumentControllerRef> (&document), 0, 0), nullptr);
    EXPECT_FALSE (stray.isBoundToARA());
    EXPECT_FALSE (stray.isARABound());
}

TEST_F (ARABinding, ProcessBlockForARAIsFalseUnboundElseThePlaybackRenderersAnswer)
{
    PluginAudioProcessorARAExtension unbound;
    EXPECT_FALSE (process (unbound));
    // An unbound instance leaves the buffer alone, so the caller can still process it in the
    // ordinary way.
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);

    // No hooks are set yet, so the default renderers run. They have no regions, and the block
    // counts as handled and comes out silent.
    PluginAudioProcessorARAExtension silent;
    silent.bindToARA (document.documentControllerRef, 0, 0);
    EXPECT_TRUE (process (silent));
    EXPECT_EQ (buffer.getMagnitude (0, 16), 0.0f);

    // The editor renderer adds its audio after the playback renderer; its answer is not counted.
    auto& behaviour = RecordingARABehaviour::get();
    behaviour.makePlaybackRenderer = [] (PluginARADocumentController& c)
    { return std::make_unique<AnsweringRenderer<PluginARAPlaybackRenderer>> (c, false, 0.25f); };
    behaviour.makeEditorRenderer = [] (PluginARADocumentController& c)
    { return std::make_unique<AnsweringRenderer<PluginARAEditorRenderer>> (c, true, 0.5f); };
    PluginAudioProcessorARAExtension refusing;
    refusing.bindToARA (document.documentControllerRef, 0, 0);
    EXPECT_FALSE (process (refusing));
    // The result is 0.5 and not 0.25 or 0.75, because the editor renderer ran last on the same
    // buffer and wiped it before writing its mark.
    EXPECT_EQ (buffer.getSample (0, 0), 0.5f);

    behaviour.makeEditorRenderer = [] (PluginARADocumentController& c)
    { return std::make_unique<AnsweringRenderer<PluginARAEditorRenderer>> (c, false, 0.5f); };
    // Both hooks now make renderers that answer false, so a true result shows that neither answer
    // was used.
    PluginAudioProcessorARAExtension editorOnly;
    editorOnly.bindToARA (document.documentControllerRef, 7, PLUGIN_ARA_ROLE_EDITOR_RENDERER);
    EXPECT_TRUE (process (editorOnly));
}

// Calls go through the function tables and opaque references, as a host makes them, and the
// results are read from the C++ objects.
TEST_F (ARABinding, HostTablesReachTheRenderersAndTheView)
{
    ARATestAudioSourceHost host;
    host.sampleRate = 44100.0;
    host.sampleCount = 44100;
    host.channelCount = 2;
    const auto properties = host.getProperties ("Source", "source");
    document.edit ([&] {
        document.createAudioSource ("Song", "Track", host, properties);
        document.createPlaybackRegion ("Clip", 1.0);
    });
    // Declared before the extension so that it is still there when the extension's view is
    // destroyed.
    ViewWatcher watcher;
    PluginAudioProcessorARAExtension extension;
    const auto* instance = extension.bindToARA (document.documentControllerRef, 0, 0);
    ASSERT_NE (instance, nullptr);
    extension.getEditorView()->addListener (&watcher);
    auto* region = PluginARADocumentController::fromRef (document.documentControllerRef)->getPlaybackRegion (document.playbackRegionRef);

    instance->playbackRendererInterface->addPlaybackRegion (instance->playbackRendererRef, document.playbackRegionRef);
    instance->editorRendererInterface->addRegionSequence (instance->editorRendererRef, document.regionSequenceRef);
    // References that are no renderer or view of a live controller are ignored.
    instance->playbackRendererInterface->addPlaybackRegion (reinterpret_cast<PluginARAPlaybackRendererRef> (&host),
                                                            document.playbackRegionRef);
    // The null entry is counted in the selection below but must be skipped, so the watcher
    // receives one region.
    const PluginARAPlaybackRegionRef selected[] = { document.playbackRegionRef, nullptr };
    const PluginARAViewSelectionProperties selection { sizeof (PluginARAViewSelectionProperties), 2, selected, 0, nullptr };
    instance->editorViewInterface->notifySelection (instance->editorViewRef, &selection);

    EXPECT_EQ (extension.getPlaybackRenderer()->getPlaybackRegions(), std::vector<PluginARAPlaybackRegion*> { region });
    EXPECT_EQ (extension.getEditorRenderer()->getRegionSequences().size(), 1u);
    EXPECT_EQ (watcher.selectedRegions, std::vector<PluginARAPlaybackRegion*> { region });

    instance->playbackRendererInterface->removePlaybackRegion (instance->playbackRendererRef, document.playbackRegionRef);
    EXPECT_TRUE (extension.getPlaybackRenderer()->getPlaybackRegions().empty());
}

// The host may destroy the controller while the plug-in instance lives on. The instance then has
// to behave as unbound and still accept calls.
TEST_F (ARABinding, ControllerDestroyedFirstDetachesTheInstance)
{
    ViewWatcher watcher;
    PluginAudioProcessorARAExtension extension;
    ASSERT_NE (extension.bindToARA (document.documentControllerRef, 0, 0), nullptr);
    // The address is kept now because the getter returns null after the controller is gone.
    auto* view = extension.getEditorView();
    view->addListener (&watcher);

    document.interfaceStruct->destroyDocumentController (document.documentControllerRef);
    document.interfaceStruct = nullptr;

    EXPECT_EQ (watcher.destroyedView, view);
    EXPECT_FALSE (extension.isBoundToARA());
    // It still tells itself apart from an instance that was never bound.
    EXPECT_TRUE (extension.isARABound());
    EXPECT_EQ (extension.getDocumentController(), nullptr);
    EXPECT_EQ (extension.getPlaybackRenderer(), nullptr);
    EXPECT_EQ (extension.getEditorView(), nullptr);
    EXPECT_FALSE (process (extension));
    // The host may still send these calls to a detached instance, so they have to cope without
    // renderers.
    extension.prepareToPlayForARA (48000.0, 512, 2, juce::AudioProcessor::singlePrecision);
    extension.releaseResourcesForARA();
}

namespace
{
// Holds its block until released, and says when it is destroyed.
struct HeldRenderer : PluginARAPlaybackRenderer
{
    // The flags belong to the test and are held by reference, so they must outlive the renderer.
    HeldRenderer (PluginARADocumentController& controller, std::atomic<bool>& entered, std::atomic<bool>& released,
                  std::atomic<bool>& destroyed)
        : PluginARAPlaybackRenderer (&controller), inBlock (entered), release (released), gone (destroyed)
    {
    }
    ~HeldRenderer() override { gone = true; }

    bool processBlock (juce::AudioBuffer<float>&, bool, const juce::AudioPlayHead::PositionInfo&) noexcept override
    {
        inBlock = true;
        while (! release)
            std::this_thread::yield();
        // False if the destructor ran while the block was held, which lets the test see a renderer
        // destroyed too early.
        return ! gone;
    }

    std::atomic<bool>& inBlock;
    std::atomic<bool>& release;
    std::atomic<bool>& gone;
};
} // namespace

// Destroying the controller on one thread must wait until the audio thread has left the renderer.
TEST_F (ARABinding, DetachingWaitsForTheBlockInProgress)
{
    std::atomic<bool> inBlock { false }, release { false }, destroyed { false };
    RecordingARABehaviour::get().makePlaybackRenderer = [&] (PluginARADocumentController& c)
    { return std::make_unique<HeldRenderer> (c, inBlock, release, destroyed); };
    PluginAudioProcessorARAExtension extension;
    ASSERT_NE (extension.bindToARA (document.documentControllerRef, 0, 0), nullptr);

    std::atomic<bool> handled { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 16);
        handled = extension.processBlockForARA (block, true, {});
    });
    // The teardown starts only after the block is known to be inside the renderer; otherwise there
    // might be nothing to wait for.
    while (! inBlock)
        std::this_thread::yield();
    // Needs its own thread: the call cannot return until the block is released, and this thread is
    // the one that releases it.
    std::thread hostThread ([&] { document.interfaceStruct->destroyDocumentController (document.documentControllerRef); });
    // Gives the teardown time to reach its wait. On a slow machine the check may pass without
    // proving much, but the delay cannot make it fail.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (destroyed) << "the renderer went away under a running block";
    // Must come before the joins, or both threads would wait for ever.
    release = true;
    audio.join();
    hostThread.join();
    document.interfaceStruct = nullptr;

    EXPECT_TRUE (handled);
    EXPECT_TRUE (destroyed);
    EXPECT_FALSE (process (extension));
}
