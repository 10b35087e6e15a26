#include "EditorTestFixture.h"

#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"

namespace
{
// Draws a number of raster quads per frame, each a flat row at half height.
struct QuadRenderer : LoudnessAudioProcessorEditor::Renderer
{
    explicit QuadRenderer (LoudnessAudioProcessorEditor& e, int quadsPerFrame) : editor (e), quads (quadsPerFrame)
    {
        for (int i = 0; i < 16; ++i)
            row[(size_t) i * 4 + 1] = 0.5f;
        editor.addRenderer (this);
    }
    ~QuadRenderer() override { editor.removeRenderer (this); }

    void drawRasterFX (GLuint, GLuint) override
    {
        LoudnessRasterQuad quad;
        quad.overscan = quad.inner = { 10.0f, 10.0f, 200.0f, 100.0f };
        quad.bucketCount = 16.0f;
        quad.bucketData = row.data();
        for (int i = 0; i < quads; ++i)
            editor.drawRasterQuad (quad);
    }
    void swapDrawLists() override {}
    void paintOverlay (juce::Graphics&) override {}
    void drawOverlay() override {}
    void setText (const std::string&) override {}

    LoudnessAudioProcessorEditor& editor;
    int quads;
    std::array<float, 64> row {};
};

struct EditorFrame : EditorFixture
{
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;

    void open()
    {
        editor = openEditor();
        show (*editor);
        ASSERT_TRUE (waitForFrames (*editor));
    }

    void TearDown() override
    {
        editor = nullptr;
        setRenderBits (8);
    }

    // Frame statistics moved by n rendered frames.
    LoudnessAudioProcessorEditor::FrameStatistics& framesAfter (int n)
    {
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (editor->waitForRenderedFrame(), LoudnessAudioProcessorEditor::FrameWait::rendered);
        return editor->getFrameStatistics();
    }
};

TEST_F (EditorFrame, EightBitFramesGoStraightSixteenBitOnesThroughTheDisplayBuffer)
{
    setRenderBits (8);
    open();
    const int before = editor->getFrameStatistics().routedThroughDisplayBuffer;
    EXPECT_EQ (framesAfter (3).routedThroughDisplayBuffer.load(), before) << "frame buffers no larger than the viewport";

    setRenderBits (16);
    ASSERT_TRUE (waitForFrames (*editor, 2));
    const int routed = editor->getFrameStatistics().routedThroughDisplayBuffer;
    EXPECT_EQ (framesAfter (3).routedThroughDisplayBuffer.load(), routed + 3);
}

TEST_F (EditorFrame, PanelPassOnlyWithAPanelWeight)
{
    open();
    auto& engine = processor.getLoudness();
    engine.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1, 0.0f);
    framesAfter (1);
    const int before = editor->getFrameStatistics().panelPasses;
    EXPECT_EQ (framesAfter (3).panelPasses.load(), before);
    engine.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1, 0.5f);
    EXPECT_EQ (framesAfter (2).panelPasses.load(), before + 2);
}

TEST_F (EditorFrame, QuadsPastTheTraceBufferAreCountedNotDrawn)
{
    open();
    QuadRenderer renderer (*editor, LoudnessGlFrameResources::traceRows + 1);
    framesAfter (1);
    // Repaints of the pages may add frames of their own, so the drops are counted per rendered
    // frame; one more drop than frames is a frame the render thread is still finishing.
    auto& statistics = editor->getFrameStatistics();
    const int before = statistics.droppedQuads, framesBefore = statistics.frames;
    framesAfter (2);
    const int frames = statistics.frames.load() - framesBefore;
    const int dropped = statistics.droppedQuads.load() - before;
    EXPECT_GE (frames, 2);
    EXPECT_GE (dropped, frames) << "one quad too many in each frame";
    EXPECT_LE (dropped, frames + 1);
}

TEST_F (EditorFrame, TheWaitEndsWithoutAFrame)
{
    // A hidden editor never renders: the wait ends (at once without an attached context, else
    // after its time-out) instead of hanging.
    editor = openEditor();
    EXPECT_NE (editor->waitForRenderedFrame (300), LoudnessAudioProcessorEditor::FrameWait::rendered);
    open();
    editor->setVisible (false);
    EXPECT_NE (editor->waitForRenderedFrame (300), LoudnessAudioProcessorEditor::FrameWait::rendered);
    editor = nullptr;

    LoudnessGlFrameResources::unavailableForTesting = true;
    editor = openEditor();
    show (*editor);
    EXPECT_EQ (editor->waitForRenderedFrame (5000), LoudnessAudioProcessorEditor::FrameWait::noFrame)
        << "OpenGL unavailable: the frame says so at once";
    LoudnessGlFrameResources::unavailableForTesting = false;
}

TEST_F (EditorFrame, ABrokenShaderLeavesThePassOutAndFramesGoOn)
{
    auto& library = LoudnessPresetLibrary::getInstance();
    const auto catalogue = LoudnessShaderPrograms::copyLibraryCatalogue();
    auto broken = LoudnessShaderPrograms::copyLibraryCatalogue();
    broken["shaders"].getDynamicObject()->setProperty ("nodeltaShader", "no shader at all");
    {
        const std::lock_guard<std::mutex> lock (library.mutex);
        library.shaders = broken;
    }
    open();
    {
        const std::lock_guard<std::mutex> lock (library.mutex);
        library.shaders = catalogue;
    }
    processor.getLoudness().setBool (PLUGIN_PARAM_BOOL_DELTA_FIELD, false);
    const int frames = editor->getFrameStatistics().frames;
    EXPECT_GE (framesAfter (3).frames.load(), frames + 3);
    bool empty = false;
    ASSERT_TRUE (onRenderThread (*editor, [&] { empty = ! editor->getPrograms()[LoudnessShaderPrograms::noDelta].isUsable(); }));
    EXPECT_TRUE (empty);
}
}
