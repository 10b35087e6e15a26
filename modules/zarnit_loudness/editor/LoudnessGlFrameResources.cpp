/*
 * Keeps the OpenGL objects and images the editor draws with and decides when they have to be made
 * anew. checkContext comes first for a new context: it sets the version, the texture size limit
 * and the available flag. prepareFrameResources then compares the wanted size, precision and
 * textures with what exists, rebuilds everything on a difference, and returns true when the
 * content should be reloaded. ensureTraceRows can enlarge the trace store between rebuilds. Apart
 * from the version parsing and the counter, the work needs the context to be current, including
 * release at the end.
 */
#include "zarnit_loudness/editor/LoudnessGlFrameResources.h"

#include "LoudnessImages.h"
#include "zarnit_common/gui/PluginImageLoading.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/editor/LoudnessEditorColours.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

using namespace juce::gl;

namespace
{
    // Names made and not yet deleted, over all instances; atomic because each editor may render on
    // its own thread. It stays right only if names are made and deleted through the helpers below.
    // The JUCE images are not counted.
    std::atomic<int> liveObjects { 0 };

    struct TextureDefault
    {
        int slot;
        int height;
        const char* data;
        int size;
    };

    // loadTextures pairs entry i with textureNames[i], so this order and the order of the names in
    // readFrameSettings must stay the same.
    const TextureDefault textureDefaults[] = {
        { TEXTURE_SLOT_BACKGROUND, 1024, LoudnessImages::background_jpg, LoudnessImages::background_jpgSize },
        { TEXTURE_SLOT_PANEL, 576, LoudnessImages::panel_jpg, LoudnessImages::panel_jpgSize },
        { TEXTURE_SLOT_METER, 1024, LoudnessImages::meter_jpg, LoudnessImages::meter_jpgSize },
        { TEXTURE_SLOT_SLIDER, 1024, LoudnessImages::slider_jpg, LoudnessImages::slider_jpgSize },
    };

    // Copies the needed settings under their lock, so that the GL work afterwards runs without it.
    // A file name is passed on only if its external flag is set; otherwise the name stays empty.
    LoudnessGlFrameResources::FrameSettings readFrameSettings()
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        const auto& v = settings.values;
        const auto nameOf = [] (bool external, const juce::String& name) { return external ? name : juce::String(); };
        return { v.renderBPP,
                 { nameOf (v.backgroundExternal, v.backgroundFilename), nameOf (v.panelExternal, v.panelFilename),
                   nameOf (v.meterExternal, v.meterFilename), nameOf (v.sliderExternal, v.sliderFilename) } };
    }

    void genTextures (GLuint& name) { glGenTextures (1, &name); ++liveObjects; }
    void genFrameBuffer (GLuint& name) { glGenFramebuffers (1, &name); ++liveObjects; }
    void genBuffer (GLuint& name) { glGenBuffers (1, &name); ++liveObjects; }
    void genVertexArray (GLuint& name) { glGenVertexArrays (1, &name); ++liveObjects; }

    // 0 means no object, so deleting twice does nothing the second time and the count falls once
    // per name.
    template <typename Delete>
    void deleteName (GLuint& name, Delete&& remove)
    {
        if (name == 0)
            return;
        remove (name);
        name = 0;
        --liveObjects;
    }

    // Colour-renderable formats of core profiles; RGB float formats need not be.
    GLenum internalFormatFor (int bitsPerChannel)
    {
        if (bitsPerChannel == 32)
            return (GLenum) GL_RGBA32F;
        return bitsPerChannel == 16 ? (GLenum) GL_RGBA16F : (GLenum) GL_RGBA8;
    }

    // Works on the bound 2D texture and leaves its contents undefined until something is drawn or
    // cleared. A second call gives the same texture a new format, which the eight-bit fallback
    // uses.
    void allocateColourTexture (GLenum internalFormat, juce::uint32 width, juce::uint32 height)
    {
        const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
        glTexImage2D (GL_TEXTURE_2D, 0, (GLint) internalFormat, (GLsizei) width, (GLsizei) height, 0, GL_RGBA, type, nullptr);
    }

    // The sides are at least 1, as an editor without a size yet would otherwise ask for an empty
    // texture. The image starts out transparent.
    juce::Image makeGlImage (int width, int height)
    {
        return juce::Image (juce::OpenGLImageType().create (juce::Image::ARGB, std::max (1, width), std::max (1, height), true));
    }
}

int LoudnessGlFrameResources::getLiveObjectCount() noexcept { return liveObjects.load(); }

// Turns the version text into tens: "4.5 (Core Profile)" gives 45, and "3.3.0" is read as 3.3 and
// gives 33. Null, empty text or text that starts with a letter gives 0, which checkContext
// refuses.
int LoudnessGlFrameResources::parseGlVersion (const char* versionText)
{
    if (versionText == nullptr || *versionText == 0)
        return 0;
    // The leading decimal number, as in "4.5 (Core Profile) Mesa 22.3.6".
    const double number = juce::String (versionText).initialSectionContainingOnly ("0123456789.").getDoubleValue();
    // Rounded, not cut, because most tenths have no exact binary value and could land just below
    // the whole number.
    return juce::roundToInt (number * 10.0);
}

bool LoudnessGlFrameResources::hasRequiredEntryPoints()
{
    // The 17 of every pass, and glTexBuffer, which the trace buffer needs.
    const void* entryPoints[] = {
        (const void*) glBindBuffer, (const void*) glUseProgram, (const void*) glActiveTexture,
        (const void*) glBindFramebuffer, (const void*) glGenFramebuffers, (const void*) glFramebufferTexture2D,
        (const void*) glDeleteFramebuffers, (const void*) glDeleteBuffers, (const void*) glVertexAttribPointer,
        (const void*) glDisableVertexAttribArray, (const void*) glBufferData, (const void*) glBufferSubData,
        (const void*) glEnableVertexAttribArray, (const void*) glGenBuffers, (const void*) glGenVertexArrays,
        (const void*) glBindVertexArray, (const void*) glDeleteVertexArrays, (const void*) glTexBuffer,
    };
    // In juce::gl these names are function pointers that stay null when the driver lacks the
    // function, and calling such a pointer would crash.
    return std::all_of (std::begin (entryPoints), std::end (entryPoints), [] (const void* p) { return p != nullptr; });
}

// Decides whether this context can be used at all. The flag is cleared first, so each early return
// leaves the frame unavailable.
bool LoudnessGlFrameResources::checkContext()
{
    available = false;
    version = parseGlVersion (reinterpret_cast<const char*> (glGetString (GL_VERSION)));
    // 32 stands for OpenGL 3.2 in the numbering of parseGlVersion.
    if (version < 32 || ! hasRequiredEntryPoints() || unavailableForTesting)
        return false;
    GLint size = 0;
    glGetIntegerv (GL_MAX_TEXTURE_SIZE, &size);
    const int limit = maxTextureSizeForTesting.load();
    // The testing limit can only lower the driver's value: 8192 with a limit of 2048 gives 2048,
    // and a limit of 0 changes nothing.
    maxTextureSize = limit > 0 ? std::min ((int) size, limit) : (int) size;
    available = maxTextureSize > 0;
    textureFailures = 0;
    return available;
}

// True only if all four slots have a valid texture for the current context. A single missing one
// makes prepareFrameResources rebuild everything, as does a missing manager or context.
bool LoudnessGlFrameResources::texturesAreCurrent (PluginLookAndFeelManager* manager) const
{
    auto* context = juce::OpenGLContext::getCurrentContext();
    if (manager == nullptr || context == nullptr)
        return false;
    for (const auto& texture : textureDefaults)
        if (! manager->findEditorTexture (texture.slot, context).isValid())
            return false;
    return true;
}

// Brings all resources up to date and returns true if anything was rebuilt or a texture was
// loaded. When nothing has changed it only compares and asks the manager about the textures.
bool LoudnessGlFrameResources::prepareFrameResources (const Inputs& inputs)
{
    const auto settings = readFrameSettings();
    // Each side is cut to whole pixels and limited by itself: 5000 at scale 2 wants 10000 and gets
    // 8192 where that is the limit.
    const auto wantedWidth = (juce::uint32) std::min (maxTextureSize, (int) (inputs.width * inputs.renderScale));
    const auto wantedHeight = (juce::uint32) std::min (maxTextureSize, (int) (inputs.height * inputs.renderScale));
    const int wantedPrecision = settings.renderBPP == 16 || settings.renderBPP == 32 ? settings.renderBPP : 8;

    // Compares with the precision that was requested, not the one achieved. On a driver that fell
    // back to eight bits the two differ for good, and comparing the achieved one would rebuild on
    // each call.
    const bool current = texturesAreCurrent (inputs.manager) && wantedWidth == frameBufferWidth
                         && wantedHeight == frameBufferHeight && wantedPrecision == requestedPrecision;
    bool reload = false;
    if (! current)
    {
        ++rebuildCount;
        rebuildVertexState();
        rebuildFrameBuffers (std::max (1u, wantedWidth), std::max (1u, wantedHeight), wantedPrecision,
                             getEditorBackgroundColour (inputs.manager));
        requestedPrecision = wantedPrecision;
        // Must follow rebuildFrameBuffers, since a trace row is as wide as the frame buffer.
        rebuildTraceBuffer();
        if (inputs.capture != nullptr)
            rebuildCaptureImages (inputs);
        // Has the editor's unscaled size, unlike the frame buffers; the composite stretches it
        // over the target.
        overlayImage = makeGlImage (inputs.width, inputs.height);
        if (inputs.manager != nullptr)
            inputs.manager->releaseEditorTextures();
        reload = true;
    }

    if (inputs.manager != nullptr)
    {
        // The call stands first so that the textures are loaded even if reload is already true.
        reload = loadTextures (inputs.manager, settings) || reload;

        // A copy that never becomes valid would rebuild every frame and reload the content 60
        // times a second: after a few tries the visualisation gives up.
        if (! current)
        {
            // Counts rebuilds that left a texture missing; one that succeeds sets the count back
            // to 0. The third failure switches the frame off, and only checkContext switches it on
            // again.
            textureFailures = texturesAreCurrent (inputs.manager) ? 0 : textureFailures + 1;
            if (textureFailures >= 3)
                available = false;
        }
    }
    return reload;
}

// Reads the settings itself. prepareFrameResources uses the other overload, so that precision and
// file names come from the same reading.
bool LoudnessGlFrameResources::loadTextures (PluginLookAndFeelManager* manager)
{
    return loadTextures (manager, readFrameSettings());
}

bool LoudnessGlFrameResources::loadTextures (PluginLookAndFeelManager* manager, const FrameSettings& settings)
{
    if (juce::OpenGLContext::getCurrentContext() == nullptr || manager == nullptr)
        return false;
    bool loaded = false;
    // setTexture comes before the ||, so all four slots are handled even after one has reported a
    // load.
    for (size_t i = 0; i < std::size (textureDefaults); ++i)
        loaded = manager->setTexture (textureDefaults[i].slot, settings.textureNames[i], textureDefaults[i].height,
                                      textureDefaults[i].data, (size_t) textureDefaults[i].size) || loaded;
    return loaded;
}

// The array is bound before the buffers because it records the index buffer binding. The
// capacities go back to 0 to match the empty stores; a stale value would claim room that no longer
// exists.
void LoudnessGlFrameResources::rebuildVertexState()
{
    deleteVertexState();
    genVertexArray (vertexArray);
    glBindVertexArray (vertexArray);
    genBuffer (vertexBuffer);
    genBuffer (indexBuffer);
    batch.vertices.clear();
    batch.indices.clear();
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, 0, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData (GL_ELEMENT_ARRAY_BUFFER, 0, nullptr, GL_DYNAMIC_DRAW);
    vertexCapacity = indexCapacity = 0;
}

// Makes the colour buffers with their textures: 0 and 1 take turns as feedback picture, 2 is the
// display buffer. It can run in the middle of a frame, so the frame buffer bound before is bound
// again at the end.
void LoudnessGlFrameResources::rebuildFrameBuffers (juce::uint32 width, juce::uint32 height, int bitsPerChannel,
                                                    juce::Colour background)
{
    deleteFrameBuffers();
    GLint previous = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previous);
    frameBufferWidth = width;
    frameBufferHeight = height;
    batch.width = (int) width;
    batch.height = (int) height;
    precision = bitsPerChannel;

    for (int i = 0; i < frameBufferCount; ++i)
    {
        genTextures (frameBufferTextures[(size_t) i]);
        glBindTexture (GL_TEXTURE_2D, frameBufferTextures[(size_t) i]);
        GLenum format = internalFormatFor (bitsPerChannel);
        allocateColourTexture (format, width, height);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

        genFrameBuffer (frameBuffers[(size_t) i]);
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffers[(size_t) i]);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameBufferTextures[(size_t) i], 0);
        // The texture is still attached, so giving it new storage is enough. One buffer that falls
        // back sets precision to 8 for the whole frame, while frameBufferFormats keeps the format
        // of each.
        if (glCheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE && format != GL_RGBA8)
        {
            // A driver without renderable float colour: eight bits per channel still draw.
            format = GL_RGBA8;
            allocateColourTexture (format, width, height);
            precision = 8;
        }
        frameBufferFormats[(size_t) i] = format;
        // Fresh texture memory is undefined. The first deltaPass reads the buffer that has not
        // been drawn into yet, and so finds the background colour.
        glClearColor (background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue(),
                      background.getFloatAlpha());
        glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glBindTexture (GL_TEXTURE_2D, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) previous);
}

void LoudnessGlFrameResources::rebuildTraceBuffer()
{
    deleteTraceBuffer();
    // Rows of frame-buffer-width texels for the widest layout seen (at least 64), as far as the
    // driver's buffer textures reach.
    GLint maxTexels = 0;
    glGetIntegerv (GL_MAX_TEXTURE_BUFFER_SIZE, &maxTexels);
    const auto rowTexels = (GLint) std::max (1u, frameBufferWidth);
    // Example: a driver with 65536 texels and a width of 1920 has room for 34 rows, even if 64 are
    // wanted.
    quadLimit = std::min (wantedTraceRows, (int) (maxTexels / rowTexels));
    // Without room for a single row no buffer is made, and drawRasterQuad drops each quad because
    // row 0 already reaches the limit.
    if (quadLimit <= 0)
        return;

    genBuffer (traceBuffer);
    glBindBuffer (GL_TEXTURE_BUFFER, traceBuffer);
    glBufferData (GL_TEXTURE_BUFFER, (GLsizeiptr) quadLimit * rowTexels * 16, nullptr, GL_DYNAMIC_DRAW);
    // The new store holds none of the earlier rows, and the changed number shows that traces have
    // to be uploaded again.
    ++traceGeneration;
    genTextures (traceTexture);
    glBindTexture (GL_TEXTURE_BUFFER, traceTexture);
    glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, traceBuffer);
    glBindTexture (GL_TEXTURE_BUFFER, 0);
    glBindBuffer (GL_TEXTURE_BUFFER, 0);
}

// Raises the number of rows, never lowers it. Before the buffer exists the wish is only remembered
// for rebuildTraceBuffer.
void LoudnessGlFrameResources::ensureTraceRows (int rows)
{
    if (rows <= wantedTraceRows)
        return;
    wantedTraceRows = rows;
    if (traceBuffer == 0)
        return;
    GLint maxTexels = 0;
    glGetIntegerv (GL_MAX_TEXTURE_BUFFER_SIZE, &maxTexels);
    const auto rowTexels = (GLint) std::max (1u, frameBufferWidth);
    const int limit = std::min (wantedTraceRows, (int) (maxTexels / rowTexels));
    // The driver's limit may already be reached: with 54 possible rows, raising the wish from 64
    // to 100 changes nothing and the uploaded rows survive.
    if (limit <= quadLimit)
        return;
    quadLimit = limit;
    // A new store for the same buffer: the texture keeps its name and sees the larger store.
    glBindBuffer (GL_TEXTURE_BUFFER, traceBuffer);
    // Replaces the whole store, so all rows uploaded so far are lost. That is why the generation
    // goes up here too.
    glBufferData (GL_TEXTURE_BUFFER, (GLsizeiptr) quadLimit * rowTexels * 16, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer (GL_TEXTURE_BUFFER, 0);
    // Left bound: the raster pass samples it from the active unit.
    glBindTexture (GL_TEXTURE_BUFFER, traceTexture);
    glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, traceBuffer);
    ++traceGeneration;
}

// Prepares the pictures for capture: view 0 has the size of the window with its borders, the other
// views the fixed sizes of the table. A view that is not enabled keeps what it had from an earlier
// rebuild until release.
void LoudnessGlFrameResources::rebuildCaptureImages (const Inputs& inputs)
{
    static constexpr int viewSizes[CAPTURE_TYPE_COUNT][2] = { { 0, 0 }, { 1280, 720 }, { 1920, 1080 }, { 1080, 1080 }, { 1080, 1920 } };
    const double s = inputs.renderScale;
    // Content and borders are cut separately, so that the content part equals the width
    // renderFrame uses. Width 801 and borders of 3 at scale 1.5 give 1201 + 4 = 1205, whereas
    // cutting the sum would give 1206.
    const int windowWidth = (int) (inputs.width * s) + (int) ((inputs.borderLeft + inputs.borderRight) * s);
    const int windowHeight = (int) ((inputs.borderTop + inputs.borderBottom) * s) + (int) (inputs.height * s);

    const auto basePath = juce::File::getCurrentWorkingDirectory().getChildFile ("images/capture-background.png");
    // The source of the other backgrounds, so it has to be loaded before the loop scales it into
    // them.
    captureBackgrounds[0] = makeGlImage (2048, 2048);
    loadImageWithFallback (captureBackgrounds[0], nullptr, 0, basePath.getFullPathName());

    for (int view = 0; view < CAPTURE_TYPE_COUNT; ++view)
    {
        const bool enabled = inputs.capture->viewEnabled[(size_t) view];
        if (view > 0 && enabled)
        {
            auto image = makeGlImage (viewSizes[view][0], viewSizes[view][1]);
            juce::Graphics g (image);
            if (! g.isClipEmpty())
            {
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                g.drawImageWithin (captureBackgrounds[0], 0, 0, image.getWidth(), image.getHeight(),
                                   juce::RectanglePlacement::fillDestination);
            }
            // Assigning a juce::Image shares its pixels. What the graphics context still finishes
            // at the end of the block therefore reaches the stored image too.
            captureBackgrounds[(size_t) view] = image;
        }
        if (view == 0 || enabled)
        {
            const int w = view == 0 ? windowWidth : viewSizes[view][0];
            const int h = view == 0 ? windowHeight : viewSizes[view][1];
            // Software images keep their pixels in main memory, where they can be reached without
            // the OpenGL context.
            captureFrames[(size_t) view] = juce::Image (juce::Image::ARGB, std::max (1, w), std::max (1, h), true,
                                                       juce::SoftwareImageType());
        }
    }
    // Four bytes for each pixel of the window including its borders, set to 0.
    readBack.assign ((size_t) std::max (0, windowWidth) * (size_t) std::max (0, windowHeight) * 4, 0);
}

void LoudnessGlFrameResources::deleteFrameBuffers()
{
    for (int i = 0; i < frameBufferCount; ++i)
    {
        deleteName (frameBufferTextures[(size_t) i], [] (GLuint& n) { glDeleteTextures (1, &n); });
        deleteName (frameBuffers[(size_t) i], [] (GLuint& n) { glDeleteFramebuffers (1, &n); });
        frameBufferFormats[(size_t) i] = 0;
    }
}

void LoudnessGlFrameResources::deleteTraceBuffer()
{
    deleteName (traceTexture, [] (GLuint& n) { glDeleteTextures (1, &n); });
    deleteName (traceBuffer, [] (GLuint& n) { glDeleteBuffers (1, &n); });
}

void LoudnessGlFrameResources::deleteVertexState()
{
    deleteName (vertexArray, [] (GLuint& n) { glDeleteVertexArrays (1, &n); });
    deleteName (vertexBuffer, [] (GLuint& n) { glDeleteBuffers (1, &n); });
    deleteName (indexBuffer, [] (GLuint& n) { glDeleteBuffers (1, &n); });
    vertexCapacity = indexCapacity = 0;
}

// Must run while the context is still current, as the names and the GL images belong to it. It can
// be called again without harm, because deleted names are 0 and the images are then empty.
void LoudnessGlFrameResources::release()
{
    for (auto& image : captureBackgrounds)
        image = {};
    overlayImage = {};
    deleteFrameBuffers();
    deleteTraceBuffer();
    deleteVertexState();
    // A size of 0 no longer matches a visible editor, so the next prepareFrameResources builds
    // everything again. The wanted number of trace rows is kept for it.
    frameBufferWidth = frameBufferHeight = 0;
    for (auto& image : captureFrames)
        image = {};
}
