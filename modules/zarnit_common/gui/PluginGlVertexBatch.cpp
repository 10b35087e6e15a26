/*
 * Collects two-dimensional vertices in memory and sends them to OpenGL as one indexed triangle
 * draw. addVertex converts target pixels with the batch's width and height, so both must be set
 * before vertices are added; the caller supplies the matching indices. draw uploads both arrays
 * into the caller's buffers and uses the attribute handles, which find must have looked up in the
 * program being drawn with.
 */
#include "zarnit_common/gui/PluginGlVertexBatch.h"

#include <cstddef>

using namespace juce::gl;

namespace
{
    struct AttributeLayout
    {
        GLint components;
        size_t offset;
    };

    // In the same order as PluginGlVertexAttributes::names, because find and enable pair the two
    // by index; a change to one needs the same change in the other. Offsets are in bytes:
    // colorAttr starts at 8, after two floats.
    constexpr AttributeLayout layouts[7] = {
        { 2, offsetof (PluginGlVertex, position) },   { 4, offsetof (PluginGlVertex, colorAttr) },
        { 2, offsetof (PluginGlVertex, texcoord) },   { 4, offsetof (PluginGlVertex, rect) },
        { 1, offsetof (PluginGlVertex, textureRow) }, { 1, offsetof (PluginGlVertex, bucketCount) },
        { 1, offsetof (PluginGlVertex, bucketOffset) },
    };

    // glBufferData when the buffer must grow, glBufferSubData when the data fits.
    void upload (GLenum target, const void* data, size_t bytes, size_t& capacity)
    {
        // The capacity is the buffer's allocated size in bytes, kept by the caller, and must be 0
        // for a buffer without storage. With 240 allocated, 180 bytes overwrite the start, while
        // 300 reallocate and raise it to 300.
        if (capacity < bytes)
        {
            glBufferData (target, (GLsizeiptr) bytes, data, GL_DYNAMIC_DRAW);
            capacity = bytes;
        }
        else
        {
            glBufferSubData (target, 0, (GLsizeiptr) bytes, data);
        }
    }
}

void PluginGlVertexAttributes::find (juce::OpenGLShaderProgram& program)
{
    for (size_t i = 0; i < handles.size(); ++i)
    {
        // Cleared first, so that no location from an earlier program survives where this one lacks
        // the attribute.
        handles[i].reset();
        if (glGetAttribLocation (program.getProgramID(), names[i]) >= 0)
            handles[i] = std::make_unique<juce::OpenGLShaderProgram::Attribute> (program, names[i]);
    }
}

void PluginGlVertexAttributes::enable() const
{
    for (size_t i = 0; i < handles.size(); ++i)
    {
        if (handles[i] == nullptr)
            continue;
        // The last argument is a byte offset into the buffer bound to GL_ARRAY_BUFFER, not an
        // address in memory.
        glVertexAttribPointer (handles[i]->attributeID, layouts[i].components, GL_FLOAT, GL_FALSE,
                               (GLsizei) sizeof (PluginGlVertex), reinterpret_cast<const void*> (layouts[i].offset));
        glEnableVertexAttribArray (handles[i]->attributeID);
    }
}

void PluginGlVertexAttributes::disable() const
{
    for (const auto& handle : handles)
        if (handle != nullptr)
            glDisableVertexAttribArray (handle->attributeID);
}

void PluginGlVertexBatch::addVertex (float x, float y, uint32_t argb, float u, float v,
                                     std::optional<std::array<float, 4>> rect, int textureRow, float bucketCount,
                                     float bucketOffset)
{
    // For 0xff800000, a shift of 16 picks 0x80, giving 128 / 255 or about 0.5 for red.
    const auto channel = [argb] (int shift) { return (float) ((argb >> shift) & 0xffu) / 255.0f; };
    const auto r = rect.value_or (std::array<float, 4> { 1.0f, 1.0f, 1.0f, 1.0f });
    // Maps 0 to -1 and the full extent to 1: x = 50 at a width of 200 gives -0.5. Width and height
    // must not be zero.
    vertices.push_back ({ { x / (float) width * 2.0f - 1.0f, y / (float) height * 2.0f - 1.0f },
                          { channel (16), channel (8), channel (0), channel (24) },
                          { u, v },
                          { r[0], r[1], r[2], r[3] },
                          (float) textureRow,
                          bucketCount,
                          bucketOffset });
}

void PluginGlVertexBatch::setFullScreenQuad (bool fullScreen)
{
    vertices.clear();
    indices.clear();
    if (! fullScreen)
        return;
    // The corners are already normalised device coordinates, so width and height play no part
    // here. Unlike addVertex's default, the rect is all zeros.
    for (const auto& corner : { std::pair { -1.0f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, -1.0f }, { -1.0f, -1.0f } })
        vertices.push_back ({ { corner.first, corner.second }, { 1.0f, 1.0f, 1.0f, 1.0f }, { 0.0f, 0.0f },
                              { 0.0f, 0.0f, 0.0f, 0.0f }, 0.0f, 0.0f, 0.0f });
    // Both triangles share the diagonal from corner 0 to corner 2.
    indices = { 0, 1, 2, 0, 2, 3 };
}

void PluginGlVertexBatch::draw (GLuint vertexBuffer, GLuint indexBuffer, size_t& vertexCapacity, size_t& indexCapacity,
                                const PluginGlVertexAttributes& attributes) const
{
    if (vertices.empty())
        return;
    // Both buffers must be bound before the uploads and before enable, which records the bound
    // vertex buffer for each attribute. They stay bound afterwards.
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    upload (GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof (PluginGlVertex), vertexCapacity);
    upload (GL_ELEMENT_ARRAY_BUFFER, indices.data(), indices.size() * sizeof (uint32_t), indexCapacity);
    attributes.enable();
    // With an index buffer bound, the null pointer means offset 0 in that buffer.
    glDrawElements (GL_TRIANGLES, (GLsizei) indices.size(), GL_UNSIGNED_INT, nullptr);
    attributes.disable();
}
