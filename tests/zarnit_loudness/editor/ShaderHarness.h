/*
 * Gives shader tests a fixed round trip from input to pixels: create builds the programs and the
 * target, makeTexture supplies inputs, draw renders one program, and read copies the result out
 * for at to look up. Drawing has to happen between create and destroy, with the same context
 * current. Rows count from the bottom in makeTexture, read and at alike, so a program that copies
 * its input one to one returns each pixel at the (x, y) it was written to.
 */
#pragma once

#include "zarnit_loudness/editor/LoudnessShaderPrograms.h"
#include "zarnit_loudness/editor/LoudnessShaderUniformValues.h"

#include "support/display/GlTestContext.h"

#include <vector>

// The catalogue's programs in a context of their own, drawing full-frame quads into an
// off-screen RGBA8 frame buffer of a small size and reading the pixels back. Render thread
// only (inside GlTestContext::run).
struct ShaderHarness
{
    static constexpr int width = 128, height = 72;

    GLuint frameBuffer = 0, colour = 0, vertexArray = 0, buffers[2] = {};
    // Kept from one draw to the next along with the buffers, since batch.draw is handed both.
    size_t vertexCapacity = 0, indexCapacity = 0;
    LoudnessShaderPrograms programs;
    int built = 0;

    void create (juce::OpenGLContext& context, const juce::var& catalogue)
    {
        using namespace juce::gl;
        built = programs.build (context, 45, catalogue);
        glGenTextures (1, &colour);
        glBindTexture (GL_TEXTURE_2D, colour);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers (1, &frameBuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);
        glGenBuffers (2, buffers);
    }

    void destroy()
    {
        using namespace juce::gl;
        programs.release();
        glDeleteBuffers (2, buffers);
        glDeleteVertexArrays (1, &vertexArray);
        glDeleteFramebuffers (1, &frameBuffer);
        glDeleteTextures (1, &colour);
    }

    // A frame of uniforms for the harness size with a viewport inset by `inset` pixels.
    static LoudnessUniformFrame uniformFrame (float inset = 16.0f)
    {
        LoudnessUniformFrame f;
        f.frameWidth = (float) width;
        f.frameHeight = (float) height;
        f.editorWidth = (float) width;
        f.editorHeight = (float) height;
        // The default inset of 16 gives { 16, 16, 96, 40 }: origin, then size, with the margin
        // taken off both sides.
        f.viewportRect = { inset, inset, (float) width - 2 * inset, (float) height - 2 * inset };
        f.viewportCentre = { width / 2.0f, height / 2.0f };
        f.background = juce::Colour (0xff202020);
        f.effective = { juce::Colour (0xff3d6882), juce::Colour (0xff1a1b1b), juce::Colour (0xff728997), juce::Colour (0xffa0a0a0) };
        f.fadeWeight = 1.0f;
        return f;
    }

    // Clears to transparent black, then draws the geometry (a full frame by default) with the program.
    void draw (int index, const LoudnessUniformFrame& frame, const std::function<void (PluginGlVertexBatch&)>& geometry = {},
               const std::function<void (const LoudnessShaderUniforms&)>& extra = {})
    {
        using namespace juce::gl;
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glViewport (0, 0, width, height);
        glClearColor (0, 0, 0, 0);
        glClear (GL_COLOR_BUFFER_BIT);
        glBindVertexArray (vertexArray);
        auto& program = programs[index];
        // The program has to be current before its uniforms are set, and index must name one that
        // was built, because its pointer is used directly.
        program.program->use();
        applyUniforms (program.uniforms, frame, (float) width, (float) height, false, 0.0f, 0.0f, 1.0f);
        // Runs after the standard uniforms so that a test can override them.
        if (extra)
            extra (program.uniforms);
        PluginGlVertexBatch batch;
        batch.width = width;
        batch.height = height;
        if (geometry)
            geometry (batch);
        else
            batch.setFullScreenQuad (true);
        batch.draw (buffers[0], buffers[1], vertexCapacity, indexCapacity, program.attributes);
    }

    // RGBA bytes, bottom row first.
    std::vector<juce::uint8> read()
    {
        using namespace juce::gl;
        // Rows are 128 * 4 = 512 bytes, a multiple of OpenGL's default pack alignment of 4, so
        // they arrive without padding and can be indexed directly.
        std::vector<juce::uint8> pixels ((size_t) width * height * 4);
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // The offset of (64, 36) is (36 * 128 + 64) * 4 = 18688. Coordinates must lie inside the
    // frame, and the pointer lasts only as long as the vector's storage.
    static const juce::uint8* at (const std::vector<juce::uint8>& pixels, int x, int y)
    {
        return pixels.data() + ((size_t) y * width + (size_t) x) * 4;
    }

    // An RGBA8 texture bound to a unit, filled by a colour function of the pixel.
    static GLuint makeTexture (int unit, const std::function<juce::uint32 (int, int)>& argbAt)
    {
        using namespace juce::gl;
        std::vector<juce::uint8> data ((size_t) width * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto c = juce::Colour (argbAt (x, y));
                auto* p = data.data() + ((size_t) y * width + (size_t) x) * 4;
                p[0] = c.getRed(), p[1] = c.getGreen(), p[2] = c.getBlue(), p[3] = c.getAlpha();
            }
        GLuint texture = 0;
        glGenTextures (1, &texture);
        // The texture stays bound to this unit for the draw that follows, and unit 0 is made
        // active again at the end. Deleting the texture is left to the caller.
        glActiveTexture ((GLenum) (GL_TEXTURE0 + unit));
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        // Only level 0 is supplied, and OpenGL's default minifying filter expects mipmaps, without
        // which the texture would count as incomplete.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glActiveTexture (GL_TEXTURE0);
        return texture;
    }
};
