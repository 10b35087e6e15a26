/*
 * Opens the loudness editor through a fixture that holds a processor, and checks what reaches the
 * engine, the widgets and the OpenGL context. Engine changes get to the widgets by way of the
 * message loop, so a test that expects an update runs that loop first. The state of the OpenGL
 * frame resources is read on the render thread, after enough frames have gone by for a change to
 * take hold. Some tests alter process-wide values, such as the desktop scale or the texture size
 * limit, and set them back at their end.
 */
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/settings/PluginUiScale.h"
#include "zarnit_loudness/editor/LoudnessEditorColours.h"
#include "zarnit_loudness/pages/LoudnessGui.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include "EditorTestFixture.h"

#include <functional>
#include <memory>

using namespace juce::gl;

namespace
{
// JUCE tells a standalone program from a plug-in by whether its createInstance pointer is set, so
// this function only has to exist; nothing here needs the application it would return.
juce::JUCEApplicationBase* createNoApplication() { return nullptr; }

// JUCE's application factory as the standalone program installs it, for one scope.
struct AsStandalone
{
    // The destructor writes null and not an earlier value, so the scope has to begin in the
    // plug-in state and must not be nested.
    AsStandalone() { juce::JUCEApplicationBase::createInstance = &createNoApplication; }
    ~AsStandalone() { juce::JUCEApplicationBase::createInstance = nullptr; }
};

TEST (LoudnessGlContextCheck, VersionStrings)
{
    // The result is major times ten plus minor: "3.2.0 NVIDIA 535.54" gives 3 * 10 + 2 = 32, and
    // what follows the minor number is ignored. Empty and null text both give 0.
    const std::pair<const char*, int> cases[] = {
        { "4.5 (Core Profile) Mesa 22.3.6", 45 }, { "2.0", 20 }, { "3.2.0 NVIDIA 535.54", 32 }, { "", 0 }, { nullptr, 0 },
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ (LoudnessGlFrameResources::parseGlVersion (text), version) << (text != nullptr ? text : "null");
}

TEST (LoudnessEditorColours, BackgroundRule)
{
    EXPECT_EQ (getEditorBackgroundColour (nullptr), juce::Colours::black);
    PluginParams params;
    PluginLookAndFeelManager manager;
    PluginParams::setColours (params, { 0xff3d6882, 0xfff1f1f1, 0xff728997, 0xff4a4f54 });
    params.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, false);
    manager.setThemeColours (params);
    // Normal is 0xf1 = 241 per channel, and halfway from there to 255 is 248 = 0xf8.
    EXPECT_EQ (getEditorBackgroundColour (&manager), juce::Colour (0xfff8f8f8)) << "light: halfway to white";
    manager.updateDerivedColours (true);
    EXPECT_EQ (getEditorBackgroundColour (&manager), manager.getEffectiveColour (THEME_COLOUR_NORMAL)) << "dark: as it is";
}

TEST_F (EditorFixture, OpensAtTheStoredSizeAndFollowsTheScale)
{
    processor.editorWidth = 1200;
    processor.editorHeight = 700;
    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds().getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_EQ (editor->getContentComponent()->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->getLookAndFeelManager(), &processor.getLookAndFeelManager());
    EXPECT_EQ (&editor->getLookAndFeel(), &processor.getLookAndFeelManager().getLookAndFeel (1));

    editor->updateScale();
    EXPECT_EQ (editor->getWidth(), 1200) << "same scale, no size: nothing happens";

    // A real change of scale drops the 1200 x 700 in use and goes back to the default size,
    // whereas the call above with an unchanged scale left it alone.
    PluginUiScale::setScaleText ("150%");
    editor->updateScale();
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f);
    EXPECT_EQ (editor->getWidth(), LoudnessAudioProcessorEditor::defaultWidth);
    EXPECT_EQ (editor->getHeight(), LoudnessAudioProcessorEditor::defaultHeight);
    // The global scale factor belongs to the Desktop singleton and would carry over into later
    // tests.
    PluginUiScale::setScaleText ("100%");
    editor->updateScale();
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
}

TEST_F (EditorFixture, SnapshotKeys)
{
    auto editor = openEditor();
    auto& engine = processor.getLoudness();
    using K = juce::KeyPress;
    const auto ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier,
               alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        K key;
        bool handled;
        int toggled;   // bool parameter that flips, -1 for none
    };
    // The digit picks the snapshot (1 for SRC, 2 for TRG, 3 for OUT) and the modifiers pick its
    // flag: ctrl alone ENABLE, with shift SHOW, with alt FILL. Shift and alt together, no
    // modifier, or the digit 4 are refused and must change nothing.
    const Case cases[] = {
        { K ('2', ctrl, 0), true, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG },
        { K ('2', ctrl | shift, 0), true, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG },
        { K ('2', ctrl | alt, 0), true, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG },
        { K ('2', ctrl | shift | alt, 0), false, -1 },
        { K (K::numberPad1, ctrl, 0), true, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC },
        { K ('3', ctrl | alt, 0), true, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_OUT },
        { K ('2', 0, 0), false, -1 },
        { K ('4', ctrl, 0), false, -1 },
        { K ('Z', ctrl, 0), false, -1 },   // a plug-in leaves undo to the host
        { K ('y', ctrl, 0), false, -1 },
    };
    for (const auto& c : cases)
    {
        // The bools are captured anew for each key because earlier cases leave their flips in the
        // engine. The second loop then demands that exactly the named parameter differs; with
        // toggled at -1 no index matches, so any change fails the case.
        std::array<bool, PLUGIN_PARAM_BOOL_COUNT> before {};
        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            before[(size_t) i] = engine.getBool (i);
        EXPECT_EQ (editor->keyPressed (c.key), c.handled) << c.key.getTextDescription();
        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            EXPECT_EQ (engine.getBool (i) != before[(size_t) i], i == c.toggled) << c.key.getTextDescription() << " bool " << i;
    }

    // Placed after the table, so the same editor has already refused Z as a plug-in: the factory
    // counts when the key arrives, not when the editor opens.
    const AsStandalone standalone;
    EXPECT_TRUE (editor->keyPressed (K ('z', ctrl, 0))) << "the standalone program undoes itself";
    EXPECT_TRUE (editor->keyPressed (K ('Z', ctrl | shift, 0)));
}

TEST_F (EditorFixture, EngineChangesReachThePagesThroughTheEditorsCommands)
{
    auto editor = openEditor();
    ASSERT_NE (editor->getGui(), nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The block size is never bound to its host parameter: only the refresh command moves it.
    auto& slider = editor->getGui()->getControlSurface().getWidgets().slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    auto& engine = processor.getLoudness();
    const auto before = slider.getValue();
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 2048.0f);
    EXPECT_EQ (slider.getValue(), before) << "nothing before the message loop runs";
    runLoopAndPendingRefresh (editor.get(), 50);
    EXPECT_EQ (slider.getValue(), 2048.0);

    editor->handleCommandMessage (2);
    editor->handleCommandMessage (4);
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ "/tmp/a.wav" }));
}

TEST_F (EditorFixture, EditorOpenFlagAndCurrentEditorFollowTheLastOpenEditor)
{
    auto first = openEditor();
    auto second = openEditor();
    EXPECT_EQ (processor.getCurrentEditor(), second.get());
    second.reset();
    EXPECT_TRUE (processor.getLoudness().editorOpen.load());
    EXPECT_EQ (processor.getCurrentEditor(), first.get()) << "handed to the one still open";
    first.reset();
    EXPECT_FALSE (processor.getLoudness().editorOpen.load());
    EXPECT_EQ (processor.getCurrentEditor(), nullptr);
}

TEST_F (EditorFixture, ContextCheckAndFrameBuffersPerPrecision)
{
    // Set before opening, so the first case asks for the precision already in use and expects no
    // rebuild, while 16 and 32 each expect one more.
    setRenderBits (8);
    auto editor = openEditor();
    show (*editor);
    ASSERT_TRUE (waitForFrames (*editor));
    // The reference is taken here, but the fields change with rendering and are therefore read
    // inside onRenderThread.
    auto& frame = editor->getFrameResources();

    struct Case
    {
        int bits;
        GLenum format;
    };
    const Case cases[] = { { 8, GL_RGBA8 }, { 16, GL_RGBA16F }, { 32, GL_RGBA32F } };
    for (const auto& c : cases)
    {
        setRenderBits (c.bits);
        int rebuildsBefore = 0;
        ASSERT_TRUE (onRenderThread (*editor, [&] { rebuildsBefore = frame.rebuildCount; }));
        ASSERT_TRUE (waitForFrames (*editor, 4));
        ASSERT_TRUE (onRenderThread (*editor, [&]
        {
            EXPECT_TRUE (frame.available);
            EXPECT_EQ (frame.version, 45) << "llvmpipe's OpenGL 4.5 core profile";
            EXPECT_EQ (frame.version, LoudnessGlFrameResources::parseGlVersion ((const char*) glGetString (GL_VERSION)));
            EXPECT_EQ (frame.precision, c.bits);
            EXPECT_EQ (frame.rebuildCount, rebuildsBefore + (c.bits == 8 ? 0 : 1)) << "rebuilt once per change";
            EXPECT_EQ (frame.frameBufferWidth, (juce::uint32) (editor->getWidth() * editor->getOpenGLContext().getRenderingScale()));
            EXPECT_EQ (frame.quadLimit, LoudnessGlFrameResources::traceRows);
            EXPECT_NE (frame.traceTexture, 0u);
            // The check binds each frame buffer in turn, so the binding found here is saved and
            // put back after the loop.
            GLint previous = 0;
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previous);
            for (int i = 0; i < LoudnessGlFrameResources::frameBufferCount; ++i)
            {
                EXPECT_EQ (frame.frameBufferFormats[(size_t) i], c.format);
                glBindFramebuffer (GL_FRAMEBUFFER, frame.frameBuffers[(size_t) i]);
                EXPECT_EQ (glCheckFramebufferStatus (GL_FRAMEBUFFER), (GLenum) GL_FRAMEBUFFER_COMPLETE) << "frame buffer " << i;
            }
            glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) previous);
        }));
    }
    setRenderBits (8);
}

TEST_F (EditorFixture, TextureSizeLimitClampsTheFrameBuffers)
{
    // Set before the editor opens so that the limit is there when the frame buffers are first
    // made. The width comes out at the limit, while the height of 576 lies under it.
    LoudnessGlFrameResources::maxTextureSizeForTesting = 600;
    auto editor = openEditor();
    show (*editor);
    ASSERT_TRUE (waitForFrames (*editor));
    ASSERT_TRUE (onRenderThread (*editor, [&editor]
    {
        const auto& frame = editor->getFrameResources();
        EXPECT_EQ (frame.frameBufferWidth, 600u);
        EXPECT_EQ (frame.frameBufferHeight, 576u);
    }));
    LoudnessGlFrameResources::maxTextureSizeForTesting = 0;
}

TEST_F (EditorFixture, OpeningAndClosingLeaksNoOpenGLObjects)
{
    // The count is static and can include objects made elsewhere, so it is compared with this
    // starting value and not with zero.
    const int before = LoudnessGlFrameResources::getLiveObjectCount();
    for (int round = 0; round < 3; ++round)
    {
        // The editor dies at the end of each round while the processor and its manager live on, so
        // each new context has to get its own copy of the panel texture.
        auto editor = openEditor();
        show (*editor);
        ASSERT_TRUE (waitForFrames (*editor));
        EXPECT_GT (LoudnessGlFrameResources::getLiveObjectCount(), before);
        EXPECT_TRUE (processor.getLoudness().editorOpen.load());
        auto& manager = processor.getLookAndFeelManager();
        bool texturesOnGpu = false;
        ASSERT_TRUE (onRenderThread (*editor, [&] { texturesOnGpu = manager.getTexture (TEXTURE_SLOT_PANEL, true).isValid(); }));
        EXPECT_TRUE (texturesOnGpu) << "the panel texture has this context's copy";
    }
    EXPECT_EQ (LoudnessGlFrameResources::getLiveObjectCount(), before);
    EXPECT_FALSE (processor.getLoudness().editorOpen.load());
}
}
