#pragma once

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One vertex of the editor's passes: 15 packed floats, the format every shader declares.
struct PluginGlVertex
{
    float position[2];    // normalised device coordinates
    float colorAttr[4];   // red, green, blue, alpha 0..1
    float texcoord[2];
    float rect[4];        // the quad's pixel rectangle (left, top, right, bottom), or 1, 1, 1, 1
    float textureRow;
    float bucketCount;
    float bucketOffset;
};
static_assert (sizeof (PluginGlVertex) == 60, "the vertex format is shared with the shaders");

// Attribute locations of one linked program, in vertex order; null where the program does not
// use the attribute.
struct PluginGlVertexAttributes
{
    static constexpr const char* names[7] = { "position", "colorAttr", "texcoord", "rect",
                                              "textureRow", "bucketCount", "bucketOffset" };

    std::array<std::unique_ptr<juce::OpenGLShaderProgram::Attribute>, 7> handles;

    // Looks every attribute up in the program.
    void find (juce::OpenGLShaderProgram& program);

    // Points every present attribute into the bound vertex buffer and enables its array.
    void enable() const;
    void disable() const;
};

// Two-dimensional geometry for one indexed draw on the editor's render thread: vertices in
// target pixels (y counts bottom-up, nothing is flipped), 32-bit indices, uploaded into buffers
// that only ever grow. Render thread only; no locking.
class PluginGlVertexBatch
{
public:
    int width = 1, height = 1;   // pixels of the target the coordinates refer to
    std::vector<PluginGlVertex> vertices;
    std::vector<uint32_t> indices;

    // Appends one vertex at pixel (x, y); colour is 0xAARRGGBB.
    void addVertex (float x, float y, uint32_t argb, float u, float v,
                    std::optional<std::array<float, 4>> rect = std::nullopt,
                    int textureRow = 0, float bucketCount = 0.0f, float bucketOffset = 0.0f);

    // true: the four corners of the target as two triangles; false: empty (capacity kept).
    void setFullScreenQuad (bool fullScreen);

    // Uploads (glBufferData only when a buffer must grow, else glBufferSubData) and draws the
    // triangles. Without vertices no OpenGL call is made. The arrays stay as they are.
    void draw (GLuint vertexBuffer, GLuint indexBuffer, size_t& vertexCapacity, size_t& indexCapacity,
               const PluginGlVertexAttributes& attributes) const;
};
