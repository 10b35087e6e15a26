/*
 * Checks the vertex batch in two stages. The first tests need no graphics context: they inspect
 * the positions, colours and indices that the batch computes, and confirm that drawing an empty
 * batch stays away from OpenGL. The last test draws twice into real buffers and reads them back,
 * to show that the capacities kept by the caller decide between a new allocation and an update in
 * place.
 */
#include "zarnit_common/gui/PluginGlVertexBatch.h"

#include "support/GuiTestEnvironment.h"
#include "support/display/GlTestContext.h"

using namespace juce::gl;

namespace
{
TEST (PluginGlVertexBatch, VertexPositionsAndColours)
{
    PluginGlVertexBatch batch;
    batch.width = 200;
    batch.height = 100;
    struct Case
    {
        float x, y;
        juce::uint32 argb;
        float position[2];
        float colour[4];
    };
    // Pixels map to the range -1 to 1 by 2 * x / width - 1: 50 of 200 gives -0.5 and 75 of 100
    // gives 0.5. The colour moves from ARGB to RGBA order, and the last case keeps its full blue
    // at alpha 0, so the channels are not multiplied by alpha.
    const Case cases[] = {
        { 0.0f, 0.0f, 0x80ff0000, { -1.0f, -1.0f }, { 1.0f, 0.0f, 0.0f, 128.0f / 255.0f } },
        { 200.0f, 100.0f, 0xff00ff00, { 1.0f, 1.0f }, { 0.0f, 1.0f, 0.0f, 1.0f } },
        { 50.0f, 75.0f, 0x000000ff, { -0.5f, 0.5f }, { 0.0f, 0.0f, 1.0f, 0.0f } },
    };
    for (const auto& c : cases)
        batch.addVertex (c.x, c.y, c.argb, 0.25f, 0.75f, std::nullopt, 3, 16.0f, 2.0f);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& v = batch.vertices[i];
        EXPECT_FLOAT_EQ (v.position[0], cases[i].position[0]);
        EXPECT_FLOAT_EQ (v.position[1], cases[i].position[1]) << "y is not flipped";
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ (v.colorAttr[k], cases[i].colour[k]) << "vertex " << i << " channel " << k;
        EXPECT_EQ (v.rect[0], 1.0f);
        EXPECT_EQ (v.textureRow, 3.0f);
        EXPECT_EQ (v.bucketCount, 16.0f);
        EXPECT_EQ (v.bucketOffset, 2.0f);
        EXPECT_EQ (v.texcoord[1], 0.75f);
    }

    batch.addVertex (10.0f, 10.0f, 0, 0, 0, std::array<float, 4> { 1.0f, 2.0f, 3.0f, 4.0f });
    EXPECT_EQ (batch.vertices.back().rect[3], 4.0f);

    // The quad replaces the contents. Four vertices are already in the batch, so appending would
    // give eight. The six indices form two triangles that share the diagonal from vertex 0 to
    // vertex 2.
    batch.setFullScreenQuad (true);
    ASSERT_EQ (batch.vertices.size(), 4u);
    EXPECT_EQ (batch.indices, (std::vector<uint32_t> { 0, 1, 2, 0, 2, 3 }));
    EXPECT_EQ (batch.vertices[2].position[0], 1.0f);
    EXPECT_EQ (batch.vertices[2].position[1], -1.0f);
    EXPECT_EQ (batch.vertices[0].rect[0], 0.0f);
}

TEST (PluginGlVertexBatch, EmptyBatchMakesNoOpenGLCall)
{
    // No context exists in this process: any OpenGL call would crash.
    PluginGlVertexBatch batch;
    batch.setFullScreenQuad (false);
    size_t vertexCapacity = 0, indexCapacity = 0;
    // The buffer names 1 and 2 refer to nothing; an empty batch must return before it uses them.
    batch.draw (1, 2, vertexCapacity, indexCapacity, {});
    EXPECT_EQ (vertexCapacity, 0u);
}

TEST (PluginGlVertexBatch, SecondDrawReusesTheBuffers)
{
    GlTestContext gl;
    bool checked = false;
    ASSERT_TRUE (gl.run ([&checked]
    {
        GLuint vertexArray = 0, buffers[2] = {};
        glGenVertexArrays (1, &vertexArray);
        // Attribute settings are kept in the bound vertex array, so one has to be bound before
        // drawing.
        glBindVertexArray (vertexArray);
        glGenBuffers (2, buffers);
        // The caller owns both capacities, counted in bytes, and draw updates them through
        // references. They must stay paired with the same buffers from one call to the next.
        size_t vertexCapacity = 0, indexCapacity = 0;

        PluginGlVertexBatch batch;
        batch.width = batch.height = 64;
        for (int i = 0; i < 4; ++i)
            batch.addVertex ((float) i, 0.0f, 0xffffffff, 0, 0);
        batch.draw (buffers[0], buffers[1], vertexCapacity, indexCapacity, {});
        EXPECT_EQ (vertexCapacity, 4u * 60u) << "vertices without indices are still uploaded";
        EXPECT_EQ (indexCapacity, 0u);

        // Two vertices need 120 bytes and fit into the 240 already allocated, so the vertex buffer
        // keeps its size. The three indices of 4 bytes need a first allocation of 12.
        batch.vertices.resize (2);
        batch.vertices[1].position[0] = 0.125f;
        batch.indices = { 0, 1, 1 };
        batch.draw (buffers[0], buffers[1], vertexCapacity, indexCapacity, {});
        EXPECT_EQ (vertexCapacity, 4u * 60u) << "the smaller batch went in with sub-data";
        EXPECT_EQ (indexCapacity, 12u);
        GLint allocated = 0;
        // Bound again so that the queries do not depend on what draw leaves bound.
        glBindBuffer (GL_ARRAY_BUFFER, buffers[0]);
        glGetBufferParameteriv (GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &allocated);
        EXPECT_EQ (allocated, 240);
        PluginGlVertex readBack {};
        // Offset 60 is the start of the second vertex, whose position was changed after the first
        // upload. Finding 0.125 there proves that the second draw wrote new data.
        glGetBufferSubData (GL_ARRAY_BUFFER, 60, 60, &readBack);
        EXPECT_EQ (readBack.position[0], 0.125f);
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);

        glDeleteBuffers (2, buffers);
        glDeleteVertexArrays (1, &vertexArray);
        // Set as the last step, so the check outside fails if the body did not run to its end.
        checked = true;
    }));
    EXPECT_TRUE (checked);
}
}
