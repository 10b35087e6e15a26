/*
 * Checks what the editor's render thread does per frame, through the counters in its frame
 * statistics. The fixture opens an editor and waits until its resources are built; each test then
 * changes a setting, a parameter, a renderer or the shader catalogue, lets frames pass and
 * compares counters before and after. Several tests change state shared by the whole process, so
 * it has to be put back before the next test.
 */
#include "EditorTestFixture.h"

#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"

namespace
{
// Draws a number of raster quads per frame, each a flat row at half height.
struct QuadRenderer : LoudnessAudioProcessorEditor::Renderer
{
    // Each of the 16 buckets takes four floats in row and only the second is set, so the last
    // write goes to index 61 of 64. Registration comes last, when the row is already filled.
    explicit QuadRenderer (LoudnessAudioProcessorEditor& e, int quadsPerFrame) : editor (e), quads (quadsPerFrame)
    {
        for (int i = 0; i < 16; ++i)
            row[(size_t) i * 4 + 1] = 0.5f;
        editor.addRenderer (this);
    }
    // The editor must still exist here. In the test the renderer is a local, so it goes before
    // TearDown drops the editor.
    ~QuadRenderer() override { editor.removeRenderer (this); }

    void drawRasterFX (GLuint, GLuint) override
    {
        LoudnessRasterQuad quad;
        quad.overscan = quad.inner = { 10.0f, 10.0f, 200.0f, 100.0f };
        quad.bucketCount = 16.0f;
        // The quad points into this object's row and holds no copy, so the renderer must outlive
        // the drawing.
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
        // The editor goes first, while the processor in the base class still exists. The precision
        // is a global setting, so without the reset a 16-bit test would leak into later ones.
        editor = nullptr;
        setRenderBits (8);
    }

    // Frame statistics moved by n rendered frames.
    LoudnessAudioProcessorEditor::FrameStatistics& framesAfter (int n)
    {
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (editor->waitForRenderedFrame(), LoudnessAudioProcessorEditor::FrameWait::rendered);
        // This is a live reference: the counters can move on after the return, so callers load the
        // values they compare.
        return editor->getFrameStatistics();
    }

    // Repaints of the control pages may draw frames of their own between the requested ones, so a
    // per-frame counter is checked against the frames drawn: it moved once for each of them (one
    // more when the render thread is finishing a frame as the counters are read).
    void expectOncePerFrame (int n, std::atomic<int> LoudnessAudioProcessorEditor::FrameStatistics::*counter, const char* what)
    {
        auto& statistics = editor->getFrameStatistics();
        // The counter is read before the frame count here and after it below, so its span encloses
        // that of the frames. With n = 3 and one extra repaint, frames is 4 and moved may be 4 or
        // 5.
        const int before = (statistics.*counter).load(), framesBefore = statistics.frames.load();
        framesAfter (n);
        const int frames = statistics.frames.load() - framesBefore, moved = (statistics.*counter).load() - before;
        EXPECT_GE (frames, n);
        EXPECT_GE (moved, frames) << what;
        EXPECT_LE (moved, frames + 1) << what;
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
    expectOncePerFrame (3, &LoudnessAudioProcessorEditor::FrameStatistics::routedThroughDisplayBuffer, "routed in every frame");
}

TEST_F (EditorFrame, PanelPassOnlyWithAPanelWeight)
{
    open();
    auto& engine = processor.getLoudness();
    engine.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1, 0.0f);
    // One frame passes before the baseline is taken, so that a frame begun with the old weight is
    // not counted.
    framesAfter (1);
    const int before = editor->getFrameStatistics().panelPasses;
    EXPECT_EQ (framesAfter (3).panelPasses.load(), before);
    engine.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1, 0.5f);
    framesAfter (1);
    expectOncePerFrame (2, &LoudnessAudioProcessorEditor::FrameStatistics::panelPasses, "a panel pass in every frame");
}

TEST_F (EditorFrame, QuadsPastTheTraceBufferAreCountedNotDrawn)
{
    open();
    // One quad more than traceRows makes the expected drop exactly one per frame.
    QuadRenderer renderer (*editor, LoudnessGlFrameResources::traceRows + 1);
    framesAfter (1);
    expectOncePerFrame (2, &LoudnessAudioProcessorEditor::FrameStatistics::droppedQuads, "one quad too many in each frame");
}

TEST_F (EditorFrame, TheWaitEndsWithoutAFrame)
{
    // A hidden editor never renders: the wait ends (at once without an attached context, else
    // after its time-out) instead of hanging.
    editor = openEditor();
    EXPECT_NE (editor->waitForRenderedFrame (300), LoudnessAudioProcessorEditor::FrameWait::rendered);
    // The new editor is created before the assignment destroys the old one, so the processor
    // briefly has two.
    open();
    editor->setVisible (false);
    EXPECT_NE (editor->waitForRenderedFrame (300), LoudnessAudioProcessorEditor::FrameWait::rendered);
    editor = nullptr;

    // The flag is static and must be set before the editor opens. The check below is an EXPECT, so
    // a failure still reaches the line that clears the flag.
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
    // The catalogue is copied twice because copies of a juce::var share their object: editing a
    // plain copy would change the one kept for restoring.
    const auto catalogue = LoudnessShaderPrograms::copyLibraryCatalogue();
    auto broken = LoudnessShaderPrograms::copyLibraryCatalogue();
    broken["shaders"].getDynamicObject()->setProperty ("nodeltaShader", "no shader at all");
    {
        const std::lock_guard<std::mutex> lock (library.mutex);
        library.shaders = broken;
    }
    // The frames awaited in open() have the programs built while the broken catalogue is in place,
    // so the good one can be put back right after. A failed ASSERT in open() returns only from
    // open(), so the restore still runs.
    open();
    {
        const std::lock_guard<std::mutex> lock (library.mutex);
        library.shaders = catalogue;
    }
    processor.getLoudness().setBool (PLUGIN_PARAM_BOOL_DELTA_FIELD, false);
    const int frames = editor->getFrameStatistics().frames;
    EXPECT_GE (framesAfter (3).frames.load(), frames + 3);
    bool empty = false;
    // The programs belong to the render thread, so their state is read there; the ASSERT makes
    // sure the job has run before empty is judged.
    ASSERT_TRUE (onRenderThread (*editor, [&] { empty = ! editor->getPrograms()[LoudnessShaderPrograms::noDelta].isUsable(); }));
    EXPECT_TRUE (empty);
}
}
