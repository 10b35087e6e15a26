// One frame of the editor's OpenGL drawing: feedback picture, renderer traces, panel,
// thresholds, labels and composite, directly or through the display buffer. Render thread.
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/editor/LoudnessEditorColours.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

using namespace juce::gl;

namespace
{
    // Gives 0 for an image that has no OpenGL frame buffer behind it, such as a null or software
    // image. 0 is GL's name for no texture, and the callers take it as a reason not to draw.
    GLuint textureOf (const juce::Image& image)
    {
        const auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (image);
        return frameBuffer != nullptr ? frameBuffer->getTextureID() : 0;
    }

    // Leaves the given unit active. Callers therefore bind units 2 and 1 first and 0 last, so that
    // a later glBindTexture without a unit lands on unit 0.
    void bindTexture (int unit, GLenum target, GLuint texture)
    {
        glActiveTexture ((GLenum) (GL_TEXTURE0 + unit));
        glBindTexture (target, texture);
    }

    void clearWith (juce::Colour c)
    {
        glClearColor (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha());
        glClear (GL_COLOR_BUFFER_BIT);
    }

    // Copies the whole colour picture and scales it linearly where the sizes differ. It leaves
    // different frame buffers bound for reading and drawing, so the next pass has to bind its own
    // target.
    void blit (GLuint from, GLuint to, int fromW, int fromH, int toW, int toH)
    {
        glBindFramebuffer (GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, to);
        glBlitFramebuffer (0, 0, fromW, fromH, 0, 0, toW, toH, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }

    void setRect (juce::OpenGLShaderProgram::Uniform* uniform, const std::array<float, 4>& r)
    {
        if (uniform != nullptr)
            uniform->set (r[0], r[1], r[2], r[3]);
    }
}

// Wraps renderFrame: remembers the frame buffer and viewport it was called with, draws under
// glMutex, puts the GL state back and then answers a waiting capture request. The passes take
// rendererMutex while glMutex is held, so code that needs both must lock in that order.
void LoudnessAudioProcessorEditor::renderOpenGL()
{
    const juce::ScopedNoDenormals noDenormals;
    // The target is asked from GL instead of taken as 0, because the picture may have to go into a
    // frame buffer that is already bound.
    GLint output = 0, viewport[4] = {};
    glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &output);
    glGetIntegerv (GL_VIEWPORT, viewport);

    // Read before the drawing starts. A request that arrives during the frame stays set and is
    // answered by the next one.
    const bool requested = captureFrameRequested.load();
    FrameResult result;
    {
        const std::scoped_lock lock (glMutex);
        result = renderFrame ((GLuint) output);
    }

    // JUCE draws its component layer next, with the state it expects.
    glUseProgram (0);
    // A unit holds separate bindings for 2D and buffer textures, so both are cleared. Unit 0 comes
    // last and stays the active one.
    for (int unit : { 2, 1 })
    {
        bindTexture (unit, GL_TEXTURE_2D, 0);
        glBindTexture (GL_TEXTURE_BUFFER, 0);
    }
    bindTexture (0, GL_TEXTURE_BUFFER, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
    glDisable (GL_BLEND);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    // The element buffer binding is part of the bound vertex array, so this also takes the index
    // buffer out of the frame's own array if that is still bound. The draws hand the index buffer
    // to batch.draw on each call.
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) output);
    glViewport (viewport[0], viewport[1], viewport[2], viewport[3]);
    ++statistics.frames;

    // 1 means a picture was drawn, 2 that there was no frame to draw. The result is stored before
    // the flag drops, so whoever waits for the flag finds the result in place.
    if (requested && result != FrameResult::notRequested)
    {
        captureFrameResult = result == FrameResult::rendered ? 1 : 2;
        captureFrameRequested = false;
    }
}

// Draws one picture and reports how it went. The previous picture is carried over by deltaPass,
// historyPass adds the traces, and the sum is copied to the target, where panel, thresholds and
// labels go on top. The noFrame paths still clear the output, so it never shows undefined pixels.
LoudnessAudioProcessorEditor::FrameResult LoudnessAudioProcessorEditor::renderFrame (GLuint output)
{
    auto* manager = renderView.manager;
    auto* engine = renderView.engine;
    const double renderScale = openGLContext.getRenderingScale();
    // Physical pixels, cut to whole numbers: a width of 801 at scale 1.5 gives 1201. The frame
    // buffers can be smaller, since prepareFrameResources limits them to the driver's texture
    // size.
    const int W = (int) (renderScale * frame.geometry.width), H = (int) (renderScale * frame.geometry.height);
    const auto background = getEditorBackgroundColour (manager);
    const auto clearOutput = [&]
    {
        glBindFramebuffer (GL_FRAMEBUFFER, output);
        glViewport (0, 0, W, H);
        clearWith (background);
    };

    if (! frame.available || manager == nullptr || engine == nullptr)
    {
        clearOutput();
        return FrameResult::noFrame;
    }

    const bool capture = isCaptureMode();
    const auto inputs = makeFrameInputs();
    if (frame.prepareFrameResources (inputs))
        requestContentReload();
    // Asked again because prepareFrameResources can give up on the textures and switch the frame
    // off.
    if (! frame.available)
    {
        clearOutput();
        return FrameResult::noFrame;
    }

    // Bound only now, as prepareFrameResources may have deleted the old vertex array and made a
    // new one.
    glBindVertexArray (frame.vertexArray);
    glDisable (GL_DEPTH_TEST);
    const int FW = (int) frame.frameBufferWidth, FH = (int) frame.frameBufferHeight;

    // One snapshot serves all passes of the frame, so a setting changed meanwhile cannot make them
    // disagree. The sizes, viewport and mouse position are filled in afterwards.
    uniformFrame = LoudnessUniformFrame::read (*engine, *manager);
    uniformFrame.frameWidth = (float) FW;
    uniformFrame.frameHeight = (float) FH;
    uniformFrame.editorWidth = (float) frame.geometry.width;
    uniformFrame.editorHeight = (float) frame.geometry.height;
    for (size_t i = 0; i < 4; ++i)
        frame.viewportRect[i] = publishedViewport[i].load();
    frame.viewportCentre = { publishedViewport[4].load(), publishedViewport[5].load() };
    uniformFrame.viewportRect = frame.viewportRect;
    uniformFrame.viewportCentre = frame.viewportCentre;
    uniformFrame.mouseX = mouseX;
    uniformFrame.mouseY = mouseY;

    const auto panel = manager->getTexture (TEXTURE_SLOT_PANEL, true);
    const auto meter = manager->getTexture (TEXTURE_SLOT_METER, true);
    const GLuint panelTexture = textureOf (panel), meterTexture = textureOf (meter);
    const GLuint overlayTexture = textureOf (frame.overlayImage);
    // The manager's textures are given back so that the next prepareFrameResources can load them
    // anew. compositePass relies on this check and does not test the overlay program itself.
    if (panelTexture == 0 || meterTexture == 0 || overlayTexture == 0 || ! programs[LoudnessShaderPrograms::overlay].isUsable())
    {
        manager->releaseEditorTextures();
        clearOutput();
        return FrameResult::noFrame;
    }
    // The wrap mode belongs to our own textures, never to whatever JUCE left bound.
    for (auto texture : { panelTexture, meterTexture })
    {
        bindTexture (0, GL_TEXTURE_2D, texture);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    clearOutput();

    const bool requested = captureFrameRequested.load();
    if (capture)
        frame.fadeWeight = 1.0f;
    uniformFrame.fadeWeight = frame.fadeWeight;
    // historyPass and deltaPass bind this again when they finish.
    outputFrameBuffer = output;

    if (capture && ! requested)
    {
        // Between requested frames capture mode shows the last picture again.
        blit (frame.frameBuffers[2], output, FW, FH, W, H);
        frame.fadeWeight = std::min (1.0f, frame.fadeWeight + 0.05f);
        return FrameResult::notRequested;
    }

    // A texture must not be sampled while it is drawn into, so two buffers take turns. With
    // pingPong 0 this frame draws into buffer 0 and reads buffer 1; the swap at the end makes the
    // next frame draw into 1 and read 0.
    const int g = frame.pingPong, o = 1 - g;
    const bool deltaOn = uniformFrame.deltaField || uniformFrame.vibeCheck;
    // Keeps the program index within six consecutive entries from firstDelta: a type of 9 becomes
    // 5, and -1 becomes 0.
    const int deltaIndex = juce::jlimit (0, 5, uniformFrame.deltaFieldType);
    // The order decides what the delta program works on. In milk mode the new traces go into the
    // old picture first and are transformed with it; otherwise only the old picture is transformed
    // and the traces lie untouched on top. Either way the result ends up in buffer g.
    if (uniformFrame.milkMode)
    {
        historyPass (o, meterTexture, panelTexture);
        deltaPass (g, o, deltaOn, deltaIndex, meterTexture, panelTexture);
    }
    else
    {
        deltaPass (g, o, deltaOn, deltaIndex, meterTexture, panelTexture);
        historyPass (g, meterTexture, panelTexture);
    }

    // Buffer 2 is the display buffer. More than eight bits per channel or capture mode always go
    // through it, and in capture mode it also keeps the picture that is shown between requests. An
    // eight-bit frame of the same size as the output is drawn straight to it.
    const bool routed = FW > W || FH > H || frame.precision > 8 || capture;
    const GLuint target = routed ? frame.frameBuffers[2] : output;
    const int targetW = routed ? FW : W, targetH = routed ? FH : H;
    // Panel, thresholds and labels are drawn after this copy, so they stay out of buffer g. Drawn
    // before it, they would be fed back into the following frames.
    blit (frame.frameBuffers[(size_t) g], target, FW, FH, targetW, targetH);
    const auto bindTarget = [&]
    {
        glBindFramebuffer (GL_FRAMEBUFFER, target);
        glViewport (0, 0, targetW, targetH);
        glBindVertexArray (frame.vertexArray);
    };
    bindTarget();
    if (uniformFrame.panelParams[0] > 0.0f)
    {
        panelPass ((float) targetW, (float) targetH);
        ++statistics.panelPasses;
    }
    thresholdPass ((float) targetW, (float) targetH, meterTexture, panelTexture);
    overlayPaint();
    // Painting into the overlay image makes JUCE bind its own frame buffer, viewport and vertex
    // state, so the target must be set up once more.
    bindTarget();
    compositePass ((float) targetW, (float) targetH, overlayTexture);

    if (routed)
    {
        blit (frame.frameBuffers[2], output, FW, FH, W, H);
        ++statistics.routedThroughDisplayBuffer;
        const auto& state = owner.getCaptureState();
        // Reads the output after the blit, so the pixels have the window's size W by H and not
        // that of the frame buffers.
        if (capture && (state.writeVideo || state.screenshot))
            readBackOutput (output, W, H);
    }

    frame.pingPong = o;
    // Rises by 0.05 per frame from the 0 set with a new context, which takes about 20 frames to
    // reach full weight.
    frame.fadeWeight = std::min (1.0f, frame.fadeWeight + 0.05f);
    return FrameResult::rendered;
}

// Hands the viewport to the render thread through atomics, without glMutex. renderFrame reads
// entries 0 to 3 as the rectangle and 4 and 5 as the centre, so both sides must keep this order.
void LoudnessAudioProcessorEditor::publishViewport (juce::Rectangle<float> r, juce::Point<float> centre)
{
    const float values[6] = { r.getX(), r.getY(), r.getWidth(), r.getHeight(), centre.x, centre.y };
    for (size_t i = 0; i < 6; ++i)
        publishedViewport[i] = values[i];
}

// The caller must have bound the target, put the program in use and set its uniforms.
void LoudnessAudioProcessorEditor::drawFullScreen (const LoudnessShaderProgram& program)
{
    frame.batch.setFullScreenQuad (true);
    frame.batch.draw (frame.vertexBuffer, frame.indexBuffer, frame.vertexCapacity, frame.indexCapacity, program.attributes);
}

// Lets the renderers draw their traces over what the target buffer already holds. Rows of the
// trace buffer are dealt out from 0 in each frame, in drawing order, by drawRasterQuad.
void LoudnessAudioProcessorEditor::historyPass (int target, GLuint meterTexture, GLuint panelTexture)
{
    glBindFramebuffer (GL_FRAMEBUFFER, frame.frameBuffers[(size_t) target]);
    glViewport (0, 0, (GLsizei) frame.frameBufferWidth, (GLsizei) frame.frameBufferHeight);
    bindTexture (2, GL_TEXTURE_2D, meterTexture);
    bindTexture (1, GL_TEXTURE_2D, panelTexture);
    // Unit 0 has to be the active one when the renderers run: ensureTraceRows binds the trace
    // texture again on whichever unit is active.
    bindTexture (0, GL_TEXTURE_BUFFER, frame.traceTexture);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    frame.quadCount = 0;
    {
        const std::scoped_lock lock (rendererMutex);
        for (auto* renderer : renderers)
            renderer->drawRasterFX (meterTexture, frame.traceTexture);
    }
    glDisable (GL_BLEND);
    bindTexture (0, GL_TEXTURE_BUFFER, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, outputFrameBuffer);
}

// Redraws the source buffer through a delta program into the target, which must be a different
// buffer. If the plain copy is unusable too, the target is left as it was.
void LoudnessAudioProcessorEditor::deltaPass (int target, int source, bool deltaOn, int deltaIndex, GLuint meterTexture,
                                              GLuint panelTexture)
{
    // A delta program that did not build falls back to the plain copy.
    const auto* program = &programs[deltaOn ? LoudnessShaderPrograms::firstDelta + deltaIndex : LoudnessShaderPrograms::noDelta];
    if (! program->isUsable())
        program = &programs[LoudnessShaderPrograms::null];
    if (! program->isUsable())
        return;

    glBindFramebuffer (GL_FRAMEBUFFER, frame.frameBuffers[(size_t) target]);
    glViewport (0, 0, (GLsizei) frame.frameBufferWidth, (GLsizei) frame.frameBufferHeight);
    bindTexture (2, GL_TEXTURE_2D, meterTexture);
    bindTexture (1, GL_TEXTURE_2D, panelTexture);
    bindTexture (0, GL_TEXTURE_2D, frame.frameBufferTextures[(size_t) source]);
    // Without blending the quad replaces the target's older picture instead of mixing with it.
    glDisable (GL_BLEND);
    program->program->use();
    applyUniforms (program->uniforms, uniformFrame, (float) frame.frameBufferWidth, (float) frame.frameBufferHeight, false,
                   0.0f, 0.0f, 1.0f);
    drawFullScreen (*program);
    glBindFramebuffer (GL_FRAMEBUFFER, outputFrameBuffer);
}

// Draws into the target bound by renderFrame; w and h must be that target's size, which is the
// frame-buffer size when routed and the window size otherwise.
void LoudnessAudioProcessorEditor::panelPass (float w, float h)
{
    const auto& program = programs[LoudnessShaderPrograms::panel];
    if (! program.isUsable())
        return;
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    program.program->use();
    applyUniforms (program.uniforms, uniformFrame, w, h, false, 0.0f, 0.0f, 1.0f);
    drawFullScreen (program);
    glDisable (GL_BLEND);
}

// Draws in one go what has gathered in the batch. The batch is emptied before the renderers swap
// their lists, and the swap comes before the program check, so it happens even when nothing can be
// drawn.
void LoudnessAudioProcessorEditor::thresholdPass (float w, float h, GLuint meterTexture, GLuint panelTexture)
{
    const auto& program = programs[LoudnessShaderPrograms::threshold];
    frame.batch.vertices.clear();
    frame.batch.indices.clear();
    {
        const std::scoped_lock lock (rendererMutex);
        for (auto* renderer : renderers)
            renderer->swapDrawLists();
    }
    if (! program.isUsable())
        return;
    bindTexture (2, GL_TEXTURE_2D, meterTexture);
    bindTexture (1, GL_TEXTURE_2D, panelTexture);
    bindTexture (0, GL_TEXTURE_2D, meterTexture);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    program.program->use();
    applyUniforms (program.uniforms, uniformFrame, w, h, false, 0.0f, 0.0f, 1.0f);
    frame.batch.draw (frame.vertexBuffer, frame.indexBuffer, frame.vertexCapacity, frame.indexCapacity, program.attributes);
    glDisable (GL_BLEND);
}

// Paints the labels into an image of the editor's unscaled size, starting from full transparency.
// Later renderers paint over earlier ones. The graphics context ends with this function, which
// completes the painting before compositePass samples the image.
void LoudnessAudioProcessorEditor::overlayPaint()
{
    frame.overlayImage.clear (frame.overlayImage.getBounds());
    juce::Graphics g (frame.overlayImage);
    const std::scoped_lock lock (rendererMutex);
    for (auto* renderer : renderers)
        renderer->paintOverlay (g);
}

void LoudnessAudioProcessorEditor::compositePass (float w, float h, GLuint overlayTexture)
{
    const auto& program = programs[LoudnessShaderPrograms::overlay];
    for (int unit : { 2, 1, 0 })
        bindTexture (unit, GL_TEXTURE_2D, overlayTexture);
    glEnable (GL_BLEND);
    // JUCE images hold premultiplied colour, so the source is added as it is. Half-transparent
    // white is stored as 0.5 and gives 0.5 over black; multiplying by alpha again would give 0.25.
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    program.program->use();
    applyUniforms (program.uniforms, uniformFrame, w, h, false, 0.0f, 0.0f, 1.0f);
    drawFullScreen (program);
    glDisable (GL_BLEND);
}

// Draws the overlay image into one rectangle of the bound target instead of all of it. It uses the
// uniforms of the last renderFrame and empties the shared batch. Unlike compositePass it makes its
// own checks, since no earlier test covers it.
void LoudnessAudioProcessorEditor::drawOverlayImage (juce::Rectangle<int> viewport)
{
    const auto& program = programs[LoudnessShaderPrograms::overlay];
    const GLuint overlayTexture = textureOf (frame.overlayImage);
    if (! program.isUsable() || overlayTexture == 0 || viewport.isEmpty())
        return;
    for (int unit : { 2, 1, 0 })
        bindTexture (unit, GL_TEXTURE_2D, overlayTexture);
    glEnable (GL_BLEND);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    program.program->use();
    applyUniforms (program.uniforms, uniformFrame, (float) viewport.getWidth(), (float) viewport.getHeight(), false, 0.0f, 0.0f, 1.0f);
    frame.batch.vertices.clear();
    frame.batch.indices.clear();
    addQuad ((float) viewport.getX(), (float) viewport.getY(), (float) viewport.getWidth(), (float) viewport.getHeight(), 0xffffffff, 0,
             1.0f, 0.0f);
    frame.batch.draw (frame.vertexBuffer, frame.indexBuffer, frame.vertexCapacity, frame.indexCapacity, program.attributes);
    glDisable (GL_BLEND);
}

void LoudnessAudioProcessorEditor::addQuad (float x, float y, float w, float h, juce::uint32 colour, int row,
                                            float bucketCount, float bucketOffset)
{
    addRasterQuadVertices (frame.batch, x, y, w, h, colour, row, bucketCount, bucketOffset);
}

// Draws one trace: takes the next row of the trace buffer, uploads the values if asked to, sets
// the uniforms and draws the overscan rectangle. A quad that should upload but has no data is
// refused before it takes a row.
void LoudnessAudioProcessorEditor::drawRasterQuad (const LoudnessRasterQuad& q)
{
    if (q.uploadBuckets && q.bucketData == nullptr)
        return;
    const int row = frame.quadCount++;
    // The buffer has quadLimit rows, 0 to quadLimit - 1. Quads beyond them are counted and left
    // out, as their upload would fall outside the store.
    if (row >= frame.quadLimit)
    {
        ++statistics.droppedQuads;
        return;
    }
    // Four programs lie in a row: 0 not flipped, 1 not flipped and rotated, 2 flipped, 3 flipped
    // and rotated.
    const auto& program = programs[LoudnessShaderPrograms::firstRaster + (q.notFlipped ? 0 : 2) + (q.rotate ? 1 : 0)];
    if (! program.isUsable())
        return;

    // A row holds one frame-buffer width of texels; a longer trace is cut, never spilled into
    // the next row.
    const int rowTexels = (int) frame.frameBufferWidth;
    const int buckets = std::min ((int) q.bucketCount, rowTexels);
    if (q.uploadBuckets && buckets > 0)
    {
        glBindBuffer (GL_TEXTURE_BUFFER, frame.traceBuffer);
        // A texel is four floats, 16 bytes, as in the GL_RGBA32F format of the trace texture. With
        // rows of 1200 texels, row 2 starts at byte 2 * 1200 * 16 = 38400.
        glBufferSubData (GL_TEXTURE_BUFFER, (GLintptr) row * rowTexels * 16, (GLsizeiptr) buckets * 16, q.bucketData);
        glBindBuffer (GL_TEXTURE_BUFFER, 0);
    }
    else if (! q.uploadBuckets)
    {
        // The quad shows what its row already holds. That is right only if it got the same row as
        // at its last upload and the store has not been replaced since; traceGeneration counts the
        // replacements.
        ++statistics.keptRows;
    }

    program.program->use();
    using U = LoudnessShaderUniforms;
    applyUniforms (program.uniforms, uniformFrame, (float) frame.frameBufferWidth, (float) frame.frameBufferHeight,
                   q.zeroShaderParam2, uniformFrame.barMode ? 1.0f : 0.0f, q.dotted ? 1.0f : 0.0f, q.shaderParam3Scale);
    setRect (program.uniforms[U::rectOverscan], q.overscan);
    setRect (program.uniforms[U::rectInner], q.inner);
    // An outer rectangle without width or height falls back to the inner one.
    setRect (program.uniforms[U::rectOuter], q.outer[2] > 0.0f && q.outer[3] > 0.0f ? q.outer : q.inner);
    if (auto* band = program.uniforms[U::bandBounds])
        band->set (q.bandLower, q.bandUpper, q.bandOn ? 1.0f : 0.0f, q.bandAlongX ? 1.0f : 0.0f);
    if (auto* bandColour = program.uniforms[U::bandColor])
    {
        // With the band off the colour is transparent black, not the one left from an earlier
        // quad.
        const auto c = q.bandOn ? juce::Colour (q.bandColour) : juce::Colour();
        bandColour->set (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha());
    }
    if (auto* trace = program.uniforms[U::traceParam])
        trace->set (q.newestDot ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);

    frame.batch.vertices.clear();
    frame.batch.indices.clear();
    // Passes the shortened count, so the quad describes no more texels than its row holds.
    addQuad (q.overscan[0], q.overscan[1], q.overscan[2], q.overscan[3], q.colour, row, (float) buckets, q.bucketOffset);
    frame.batch.draw (frame.vertexBuffer, frame.indexBuffer, frame.vertexCapacity, frame.indexCapacity, program.attributes);
}

// Copies the finished picture into readBackPixels, bottom row first as GL delivers it. The ready
// flag is set last, after pixels and size.
void LoudnessAudioProcessorEditor::readBackOutput (GLuint output, int width, int height)
{
    glUseProgram (0);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, output);
    // Rows of four-byte pixels are always multiples of 4, so no padding is added and width *
    // height * 4 bytes suffice: 1920 by 1080 takes 8294400.
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    readBackPixels.resize ((size_t) std::max (0, width) * (size_t) std::max (0, height) * 4);
    glReadPixels (0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, readBackPixels.data());
    readBackWidth = width;
    readBackHeight = height;
    readBackReady = true;
}
