#pragma once

#include "zarnit_common/capture/PluginCaptureState.h"
#include "zarnit_common/gui/PluginGlVertexBatch.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

class PluginLookAndFeelManager;

// What the message thread publishes for the render thread about the editor (it never reads the
// components themselves): logical size and the borders of the enclosing document window.
struct LoudnessGlGeometry
{
    std::atomic<int> width { 0 }, height { 0 };
    std::atomic<int> borderTop { 0 }, borderLeft { 0 }, borderBottom { 0 }, borderRight { 0 };
};

// The editor's OpenGL side apart from the shader programs: the driver check, the three frame
// buffers, the trace buffer, the vertex batch and its buffers, the overlay and capture images and
// the theme's four textures. Render thread only, under the editor's GL mutex.
class LoudnessGlFrameResources
{
public:
    static constexpr int frameBufferCount = 3;
    static constexpr int traceRows = 64;

    // Ten times the leading version number of a GL_VERSION text, rounded; 0 without one.
    static int parseGlVersion (const char* versionText);
    // The entry points every pass uses, as JUCE's loader found them.
    static bool hasRequiredEntryPoints();
    // OpenGL objects of all editors that exist right now (frame buffers, textures, buffers,
    // vertex arrays); the tests read it to see that closing releases everything.
    static int getLiveObjectCount() noexcept;

    // Driver check of a new context. The raster passes need buffer textures and JUCE translates
    // shaders only from 3.2 on, so anything below 3.2 counts as unavailable.
    bool checkContext();

    struct Inputs
    {
        PluginLookAndFeelManager* manager = nullptr;
        double renderScale = 1.0;
        int width = 0, height = 0;                           // logical editor size
        int borderTop = 0, borderLeft = 0, borderBottom = 0, borderRight = 0;
        const PluginCaptureState* capture = nullptr;          // capture mode only
    };

    // Rebuilds what the size, the global precision or a lost texture copy asks for, then loads
    // the textures. True when the editor content must reload (textures or resources changed).
    bool prepareFrameResources (const Inputs& inputs);
    // True when a texture slot was (re)loaded; false without a current context.
    bool loadTextures (PluginLookAndFeelManager* manager);
    // Everything this object made in the closing context.
    void release();
    // Grows the trace buffer to hold at least this many rows (as far as the driver's buffer
    // textures reach), keeping the texture's name; the rows are rewritten afterwards. Render
    // thread, with the context current.
    void ensureTraceRows (int rows);

    // Written by the message thread, read here.
    LoudnessGlGeometry geometry;

    bool available = false;
    int version = 0;
    int maxTextureSize = 0;
    // Tests clamp the driver's texture size through this (0: the driver's own); read when a
    // context is checked.
    static inline std::atomic<int> maxTextureSizeForTesting { 0 };
    // Tests make every new context count as unavailable through this.
    static inline std::atomic<bool> unavailableForTesting { false };

    juce::uint32 frameBufferWidth = 0, frameBufferHeight = 0;
    int precision = 8;
    std::array<GLuint, frameBufferCount> frameBuffers {};
    std::array<GLuint, frameBufferCount> frameBufferTextures {};
    // Internal format each frame buffer got (RGBA8, RGBA16F or RGBA32F).
    std::array<GLenum, frameBufferCount> frameBufferFormats {};
    GLuint traceTexture = 0, traceBuffer = 0;
    int quadLimit = traceRows;
    int wantedTraceRows = traceRows;   // the widest layout seen so far
    int traceGeneration = 0;
    int pingPong = 0;
    int quadCount = 0;

    PluginGlVertexBatch batch;
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    size_t vertexCapacity = 0, indexCapacity = 0;

    juce::Image overlayImage;
    std::array<juce::Image, CAPTURE_TYPE_COUNT> captureFrames;
    std::array<juce::Image, CAPTURE_TYPE_COUNT> captureBackgrounds;
    std::vector<juce::uint8> readBack;

    std::array<float, 2> viewportCentre {};
    std::array<float, 4> viewportRect {};
    float fadeWeight = 0.0f;

    // How often the frame resources were rebuilt (the first frame counts).
    int rebuildCount = 0;

    // The global settings a frame uses, copied under the settings mutex and used after it is
    // released: image decoding and GPU work never run while the global settings are locked.
    struct FrameSettings
    {
        int renderBPP = 8;
        std::array<juce::String, 4> textureNames;   // background, panel, meter, slider; empty for none
    };

private:
    bool loadTextures (PluginLookAndFeelManager* manager, const FrameSettings& settings);
    void rebuildVertexState();
    void rebuildFrameBuffers (juce::uint32 width, juce::uint32 height, int bitsPerChannel, juce::Colour background);
    void rebuildTraceBuffer();
    void rebuildCaptureImages (const Inputs& inputs);
    void deleteFrameBuffers();
    void deleteTraceBuffer();
    void deleteVertexState();
    bool texturesAreCurrent (PluginLookAndFeelManager* manager) const;

    int textureFailures = 0;
    int requestedPrecision = 0;
};
