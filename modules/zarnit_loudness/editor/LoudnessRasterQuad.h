#pragma once

#include "zarnit_common/gui/PluginGlVertexBatch.h"

#include <juce_core/juce_core.h>

#include <array>

// One raster draw: a panel's trace from one row of bucket data. Rectangles are frame-buffer
// pixels (x, y, w, h, y counted from the bottom).
struct LoudnessRasterQuad
{
    std::array<float, 4> overscan {};
    std::array<float, 4> inner {};
    std::array<float, 4> outer {};              // the inner rectangle when empty
    juce::uint32 colour = 0xffffffff;
    float bucketCount = 0.0f;
    float bucketOffset = 0.0f;                  // scroll offset as a fraction of the row
    const float* bucketData = nullptr;          // bucketCount x (unused, top, bottom, has bottom)
    bool rotate = false;
    bool notFlipped = true;
    bool zeroShaderParam2 = false;              // no fill
    bool uploadBuckets = true;
    bool dotted = false;
    bool newestDot = false;
    float shaderParam3Scale = 1.0f;
    float bandLower = 0.0f, bandUpper = 0.0f;   // frame-buffer pixels along the band axis
    juce::uint32 bandColour = 0;
    bool bandOn = false;
    bool bandAlongX = false;
};

// Appends one quad (frame-buffer pixels) to a batch: four vertices with the pixel rectangle,
// texture coordinates running from (1, 1) at the top left to (0, 0) at the bottom right, and
// two triangles.
void addRasterQuadVertices (PluginGlVertexBatch& batch, float x, float y, float w, float h, juce::uint32 colour, int row,
                            float bucketCount, float bucketOffset);
