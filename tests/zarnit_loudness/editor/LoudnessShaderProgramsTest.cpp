/*
 * Builds the editor's shader programs in an OpenGL context and checks both the inputs they expose
 * and the pixels they draw. The fixture builds them anew for each test, and the test body then
 * runs as a job on that context, where OpenGL calls and handles are usable. The drawing tests
 * follow one path: fill input textures with known values, prepare a frame of uniforms, draw
 * through the harness, read the pixels back and compare them with the expected values.
 */
#include "zarnit_loudness/editor/LoudnessRasterQuad.h"

#include "ShaderHarness.h"
#include "support/GuiTestEnvironment.h"

using namespace juce::gl;
using U = LoudnessShaderUniforms;
using P = LoudnessShaderPrograms;

namespace
{
struct ShaderPrograms : ::testing::Test
{
    GlTestContext gl;
    ShaderHarness harness;

    void SetUp() override
    {
        ASSERT_TRUE (gl.run ([this] { harness.create (gl.context, P::copyLibraryCatalogue()); }));
    }

    void TearDown() override { gl.run ([this] { harness.destroy(); }); }

    bool render (std::function<void()> job) { return gl.run (std::move (job)); }
};

TEST_F (ShaderPrograms, AllFifteenBuildWithTheInputsTheyUse)
{
    struct Row
    {
        int index;
        // A uniform that the linked program does not use has no handle, so those in uses must be
        // non-null and those in lacks null. A shader edit that drops or adds one of these inputs
        // shows up here.
        std::vector<U::Index> uses, lacks;
        std::vector<int> attributes;   // PluginGlVertexAttributes order
    };
    const Row rows[] = {
        { P::null, { U::resolution, U::sourceTexture }, { U::mousePos, U::panelTexture }, { 0 } },
        { P::noDelta, { U::hud, U::background, U::foreground, U::panelTexture, U::themeParam }, { U::mousePos, U::sourceTexture }, { 0 } },
        { P::firstDelta, { U::sourceTexture, U::deltaFieldWeight, U::shaderParam }, { U::mousePos, U::center }, { 0 } },
        { P::firstDelta + 3, { U::center, U::deltaFieldParam }, { U::mousePos }, { 0 } },
        { P::threshold, { U::meterTexture, U::hud }, { U::mousePos }, { 0, 1 } },
        { P::overlay, { U::panelTexture }, { U::mousePos, U::hud }, { 0 } },
        { P::panel, { U::panelParam, U::hud }, { U::mousePos }, { 0 } },
        { P::firstRaster, { U::rectOverscan, U::rectInner, U::rectOuter, U::mousePos, U::bandBounds, U::bandColor, U::traceParam, U::sourceTexture, U::meterTexture },
          {}, { 0, 1, 2, 4, 5, 6 } },
        { P::firstRaster + 3, { U::mousePos, U::traceParam }, {}, { 0, 1, 2, 4, 5, 6 } },
    };
    ASSERT_TRUE (render ([&]
    {
        EXPECT_EQ (harness.built, P::count);
        for (int i = 0; i < P::count; ++i)
            EXPECT_TRUE (harness.programs[i].isUsable()) << "program " << i;
        for (const auto& row : rows)
        {
            const auto& entry = harness.programs[row.index];
            for (auto u : row.uses)
                EXPECT_NE (entry.uniforms[u], nullptr) << "program " << row.index << " uses " << U::names[u];
            for (auto u : row.lacks)
                EXPECT_EQ (entry.uniforms[u], nullptr) << "program " << row.index << " lacks " << U::names[u];
            for (int a : row.attributes)
                EXPECT_NE (entry.attributes.handles[(size_t) a], nullptr) << "program " << row.index << " attribute " << a;
        }
    }));
}

TEST_F (ShaderPrograms, ABrokenSourceLeavesOneEntryEmpty)
{
    // Only the panel entry is replaced, so the build must come to one less than the full count and
    // leave that slot unusable, while the overlay is still found at its usual index.
    auto catalogue = P::copyLibraryCatalogue();
    catalogue["shaders"].getDynamicObject()->setProperty ("panelShader", "void main() { this is no shader }");
    ASSERT_TRUE (render ([&]
    {
        LoudnessShaderPrograms programs;
        EXPECT_EQ (programs.build (gl.context, 45, catalogue), P::count - 1);
        EXPECT_FALSE (programs[P::panel].isUsable());
        EXPECT_TRUE (programs[P::overlay].isUsable());
        // The programs are local to this job and hold OpenGL objects, so they are released while
        // the context is still active.
        programs.release();
    }));
}

TEST_F (ShaderPrograms, NullCopiesItsSourceExactly)
{
    ASSERT_TRUE (render ([&]
    {
        // Red is 2x, at most 254, and green is 3y, at most 213, so neither overflows its byte and
        // each pixel tells its own position. At (10, 5) the value is 0xff140f4d: red 20, green 15,
        // blue 77.
        const auto pattern = [] (int x, int y) { return 0xff000000u | (juce::uint32) (x * 2) << 16 | (juce::uint32) (y * 3) << 8 | 77u; };
        const GLuint source = ShaderHarness::makeTexture (0, pattern);
        harness.draw (P::null, ShaderHarness::uniformFrame());
        const auto pixels = harness.read();
        int mismatches = 0;
        for (int y = 0; y < ShaderHarness::height; ++y)
            for (int x = 0; x < ShaderHarness::width; ++x)
                mismatches += juce::Colour (pattern (x, y)).getRed() != ShaderHarness::at (pixels, x, y)[0]
                              || juce::Colour (pattern (x, y)).getGreen() != ShaderHarness::at (pixels, x, y)[1];
        EXPECT_EQ (mismatches, 0);
        glDeleteTextures (1, &source);
    }));
}

TEST_F (ShaderPrograms, NoDeltaFillsOnlyTheInnerViewport)
{
    ASSERT_TRUE (render ([&]
    {
        // The panel is 0x80 = 128 and the frame's background 0x20 = 32, so nine tenths of the way
        // is 128 - 0.9 * 96 = 41.6, which the tolerance of 14 around 32 lets through.
        const GLuint panel = ShaderHarness::makeTexture (1, [] (int, int) { return 0xff808080u; });
        // An inset of 16 leaves the viewport from 16 to 112 across and 16 to 56 up. The point (64,
        // 36) is its centre, (4, 4) lies outside both ways and (64, 4) only vertically.
        harness.draw (P::noDelta, ShaderHarness::uniformFrame (16.0f));
        const auto pixels = harness.read();
        EXPECT_EQ (ShaderHarness::at (pixels, 64, 36)[3], 255) << "inside";
        EXPECT_EQ (ShaderHarness::at (pixels, 4, 4)[3], 0) << "outside is transparent";
        EXPECT_EQ (ShaderHarness::at (pixels, 64, 4)[3], 0);
        // 90 % of the way from the panel colour to the background (0x20).
        EXPECT_NEAR (ShaderHarness::at (pixels, 64, 36)[0], 0x20, 14);
        glDeleteTextures (1, &panel);
    }));
}

TEST_F (ShaderPrograms, DeltaNoneAtFullWeightKeepsThePicture)
{
    ASSERT_TRUE (render ([&]
    {
        // Red is 60 + x and green 100 + y, so in row 36 the expected green is 136, and red is 100,
        // 124 and 150 at the three sampled columns. These lie well inside the viewport, which
        // spans 8 to 120.
        const auto pattern = [] (int x, int y) { return 0xff000000u | (juce::uint32) (60 + x) << 16 | (juce::uint32) (100 + y) << 8 | 140u; };
        const GLuint source = ShaderHarness::makeTexture (0, pattern);
        const GLuint panel = ShaderHarness::makeTexture (1, [] (int, int) { return 0xff808080u; });
        auto frame = ShaderHarness::uniformFrame (8.0f);
        frame.deltaField = true;
        harness.draw (P::firstDelta, frame);
        const auto pixels = harness.read();
        for (int x : { 40, 64, 90 })
        {
            const auto* p = ShaderHarness::at (pixels, x, 36);
            EXPECT_NEAR (p[0], 60 + x, 6) << x;
            EXPECT_NEAR (p[1], 136, 6) << x;
        }
        glDeleteTextures (1, &source);
        glDeleteTextures (1, &panel);
    }));
}

TEST_F (ShaderPrograms, RasterRowDrawsItsLineWhereTheVariantPutsIt)
{
    struct Case
    {
        int variant;
        int row;
        juce::Point<int> on, off;
        std::array<juce::Point<int>, 2> farEdges;
        const char* why;
    };
    // The last case shares its points with the first because the row number chooses where the
    // samples are read, not where the line is drawn.
    const Case cases[] = {
        { 0, 0, { 30, 36 }, { 64, 20 }, { { { 64, 12 }, { 100, 61 } } }, "plain: a horizontal line at half height" },
        { 1, 0, { 64, 20 }, { 30, 36 }, { { { 12, 36 }, { 116, 30 } } }, "rotated: a vertical line at half width" },
        { 2, 0, { 30, 36 }, { 64, 20 }, { { { 64, 12 }, { 100, 61 } } }, "flipped mirrors only the meter texture" },
        { 0, 63, { 30, 36 }, { 64, 20 }, { { { 64, 12 }, { 100, 61 } } }, "the last row of the trace buffer" },
    };
    ASSERT_TRUE (render ([&]
    {
        const GLuint meter = ShaderHarness::makeTexture (2, [] (int, int) { return 0xffffffffu; });
        GLuint traceBuffer = 0, traceTexture = 0;
        glGenBuffers (1, &traceBuffer);
        glBindBuffer (GL_TEXTURE_BUFFER, traceBuffer);
        // Room for 64 rows of 128 texels at 16 bytes each, four floats per texel. Row 63 begins at
        // 63 * 128 * 16 = 129024, and the 32 buckets fill 512 of its 2048 bytes.
        glBufferData (GL_TEXTURE_BUFFER, ShaderHarness::width * 64 * 16, nullptr, GL_DYNAMIC_DRAW);
        glGenTextures (1, &traceTexture);
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_BUFFER, traceTexture);
        glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, traceBuffer);

        const int buckets = 32;
        std::vector<float> row ((size_t) buckets * 4);
        for (int i = 0; i < buckets; ++i)
            row[(size_t) i * 4 + 1] = 0.5f;   // top at half the cross extent, no bottom

        auto frame = ShaderHarness::uniformFrame (0.0f);
        frame.shaderParams = { 0.0f, 0.0f, 0.1f };
        // Read as origin and size, this spans 8 to 120 across and 8 to 64 up, so its midlines are
        // x = 64 and y = 36, where the lines are expected. The farEdges points sit 3 or 4 pixels
        // inside its border.
        const std::array<float, 4> overscan { 8.0f, 8.0f, 112.0f, 56.0f };
        for (const auto& c : cases)
        {
            glBindBuffer (GL_TEXTURE_BUFFER, traceBuffer);
            glBufferSubData (GL_TEXTURE_BUFFER, (GLintptr) c.row * ShaderHarness::width * 16, (GLsizeiptr) row.size() * 4, row.data());
            harness.draw (P::firstRaster + c.variant, frame,
                          [&] (PluginGlVertexBatch& batch)
                          { addRasterQuadVertices (batch, overscan[0], overscan[1], overscan[2], overscan[3], 0xffff0000, c.row, (float) buckets, 0.0f); },
                          [&] (const LoudnessShaderUniforms& u)
                          {
                              // The harness calls this after setting its own uniforms, so these
                              // values win. Giving all three the same rectangle leaves no margin
                              // between them.
                              for (auto index : { U::rectOverscan, U::rectInner, U::rectOuter })
                                  u[index]->set (overscan[0], overscan[1], overscan[2], overscan[3]);
                          });
            const auto pixels = harness.read();
            const auto* on = ShaderHarness::at (pixels, c.on.x, c.on.y);
            EXPECT_GT (on[0], 200) << c.why;
            EXPECT_LT (on[1], 90) << c.why;
            EXPECT_GT (on[3], 200) << c.why;
            EXPECT_EQ (ShaderHarness::at (pixels, c.off.x, c.off.y)[3], 0) << c.why;
            for (const auto& edge : c.farEdges)
                EXPECT_EQ (ShaderHarness::at (pixels, edge.x, edge.y)[3], 0) << c.why << ": nothing near the far edges";
        }
        glDeleteTextures (1, &traceTexture);
        glDeleteBuffers (1, &traceBuffer);
        glDeleteTextures (1, &meter);
    }));
}
}
