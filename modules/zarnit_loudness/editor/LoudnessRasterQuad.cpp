/*
 * Gives all four corners the same edge rectangle, row and bucket values, so these stay constant
 * across the quad.
 */
#include "zarnit_loudness/editor/LoudnessRasterQuad.h"

void addRasterQuadVertices (PluginGlVertexBatch& batch, float x, float y, float w, float h, juce::uint32 colour, int row,
                            float bucketCount, float bucketOffset)
{
    // Read before the vertices go in: with 8 already batched, the triangles use 8, 9, 10 and 8,
    // 10, 11.
    const auto n = (uint32_t) batch.vertices.size();
    const std::array<float, 4> rect { x, y, x + w, y + h };
    batch.addVertex (x, y + h, colour, 1.0f, 1.0f, rect, row, bucketCount, bucketOffset);
    batch.addVertex (x + w, y + h, colour, 0.0f, 1.0f, rect, row, bucketCount, bucketOffset);
    batch.addVertex (x + w, y, colour, 0.0f, 0.0f, rect, row, bucketCount, bucketOffset);
    batch.addVertex (x, y, colour, 1.0f, 0.0f, rect, row, bucketCount, bucketOffset);
    batch.indices.insert (batch.indices.end(), { n, n + 1, n + 2, n, n + 2, n + 3 });
}
