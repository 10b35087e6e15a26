#pragma once

#include "zarnit_common/capture/PluginCaptureState.h"
#include "zarnit_common/gui/PluginCaptureAreaRegistry.h"
#include "zarnit_common/gui/PluginGlVertexBatch.h"
#include "zarnit_loudness/editor/LoudnessGlFrameResources.h"
#include "zarnit_loudness/editor/LoudnessRasterQuad.h"
#include "zarnit_loudness/editor/LoudnessRefreshPacer.h"
#include "zarnit_loudness/editor/LoudnessShaderPrograms.h"
#include "zarnit_loudness/editor/LoudnessShaderUniformValues.h"
#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"
#include "zarnit_loudness/processor/LoudnessEditorCommands.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class Loudness;
class LoudnessAudioFile;
class LoudnessGui;
class LoudnessVisualizationComponent;
class LoudnessAudioProcessor;
class PluginLookAndFeelManager;
class PluginTestGui;

// The window content the host (or the standalone window) shows for one processor: the control
// pages (LoudnessGui; the self-test table under "--unit-tests"), the
// OpenGL context the visualisation draws in, the editor side's interface hub, the user-interface
// scale, keyboard shortcuts and the processor's coalesced commands.
//
// Threads: everything on the message thread except the three OpenGL callbacks and what they
// call, which run on the context's render thread. The render thread reads only what the message
// thread published for it (size, borders, the engine and manager of the interface set), swapped
// under the GL mutex; it never touches components.
class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public LoudnessInterfaceManager,
                                     public LoudnessInterfaces<1, 1, 1, 0>,
                                     public juce::FileDragAndDropTarget,
                                     public juce::OpenGLRenderer,
                                     public LoudnessEditorCommands
{
public:
    // Objects drawn inside the editor's frame, called on the render thread with the renderer-list
    // mutex held (during a frame also the GL mutex), in registration order.
    class Renderer
    {
    public:
        virtual ~Renderer() = default;
        virtual void drawRasterFX (GLuint meterTexture, GLuint traceTexture) = 0;
        virtual void swapDrawLists() = 0;
        virtual void paintOverlay (juce::Graphics& g) = 0;
        virtual void drawOverlay() = 0;
        // Release objects tied to the closing context.
        virtual void contextClosing() {}
        virtual void setText (const std::string& text) = 0;
    };

    static constexpr int defaultWidth = 1024, defaultHeight = 576;
    static constexpr int unitTestWidth = 240, unitTestHeight = 120;

    // width and height: the stored editor size, -1 each when there is none.
    LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processor, int width = -1, int height = -1);
    ~LoudnessAudioProcessorEditor() override;

    // Repoints the interface set; observers hear of it. Moves this context's textures out of a
    // manager that is no longer ours, to be released on the render thread.
    void updateInterfaces (Loudness* engine, LoudnessAudioProcessor* processor, LoudnessAudioFile* audioFile,
                           LoudnessAudioProcessorEditor* editor);

    // Applies the process-wide scale and, when given, the size (-1 each keeps the default).
    void updateScale (int width = -1, int height = -1);
    float getScale() const noexcept { return scale; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    // A new window around the editor brings new borders for the render thread.
    void parentHierarchyChanged() override { publishGeometry(); }
    bool keyPressed (const juce::KeyPress& key) override;
    void handleCommandMessage (int commandId) override;

    // File drags are declined; filesDropped is the path a drop would take.
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Capture mode only: the area goes to every enabled capture view's registry.
    void registerCaptureArea (const juce::String& name, juce::Rectangle<float> area);
    PluginCaptureAreaRegistry& getCaptureAreaRegistry (int view) { return captureAreas[(size_t) view]; }
    // Capture mode: the automatic pan and zoom of every enabled capture view follows the areas.
    void setAutoPanZoom (bool on);
    // The text bubble of every renderer (the capture's "textBubble"); empty hides it.
    void showTextBubble (const std::string& text);

    // The visualisation adds itself when made and removes itself when destroyed.
    void addRenderer (Renderer* renderer);
    void removeRenderer (Renderer* renderer);
    // Holds the renderer-list mutex, which every renderer operation runs under: a renderer that
    // changes what its frames read does it inside this lock, so no frame is in progress then.
    // Message thread; never while the GL mutex is held (the render thread takes it first).
    [[nodiscard]] std::unique_lock<std::mutex> lockRenderers() { return std::unique_lock<std::mutex> (rendererMutex); }

    juce::Component* getContentComponent() const noexcept { return content; }
    // The control pages; null under "--unit-tests".
    LoudnessGui* getGui() const noexcept { return gui; }
    // The control surface's visualisation; null without the control pages.
    LoudnessVisualizationComponent* getVisualization() const noexcept;
    // The self-test table, the content under "--unit-tests"; null otherwise.
    PluginTestGui* getTestGui() const noexcept { return testGui; }
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    LoudnessGlFrameResources& getFrameResources() noexcept { return frame; }
    // Message thread: the content's refreshes run so far. One is pending while isCommandPending
    // says so, also while the pacer holds it back; a caller that changed the engine and reads the
    // pages waits for the count to move past its value at that moment.
    int getRefreshCount() const noexcept { return refreshPacer.getRunCount(); }

    // OpenGLRenderer (render thread).
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // For renderers, on the render thread inside drawRasterFX: draws one trace quad into the
    // bound frame buffer. Quads past the trace buffer's rows are counted, not drawn.
    void drawRasterQuad (const LoudnessRasterQuad& quad);
    // For renderers, on the render thread: the overlay image last painted, drawn over the bound
    // frame buffer as one quad of the shared batch (which it clears) covering the viewport
    // (frame-buffer pixels). Nothing without the overlay program or image.
    void drawOverlayImage (juce::Rectangle<int> viewport);
    // Appends one quad (frame-buffer pixels) to the shared batch.
    void addQuad (float x, float y, float w, float h, juce::uint32 colour, int row, float bucketCount, float bucketOffset);
    LoudnessShaderPrograms& getPrograms() noexcept { return programs; }
    // Whether the context check passed (false until a context was checked). Any thread.
    bool isOpenGLUsable() const noexcept { return openGLUsable.load(); }

    // The viewport the shaders frame (frame-buffer pixels, y from the top) and its centre, as the
    // visualisation lays it out. Any thread; the frame reads it at its start.
    void publishViewport (juce::Rectangle<float> rectangle, juce::Point<float> centre);

    enum class FrameWait
    {
        rendered,   // a frame was rendered (and, in capture mode, the capture views composed)
        noFrame,    // the frame ended early (no OpenGL, no manager, resources missing)
        timedOut    // no frame within the time-out (a hidden editor never renders)
    };
    // Asks for one rendered frame and waits for it: the message loop keeps running on the
    // message thread, other threads sleep. Returns at once without an attached context.
    FrameWait waitForRenderedFrame (int timeoutMs = 5000);

    // Counters of the frames drawn so far (render thread writes, tests read after a frame).
    struct FrameStatistics
    {
        std::atomic<int> frames { 0 }, routedThroughDisplayBuffer { 0 }, panelPasses { 0 }, droppedQuads { 0 };
        // Raster quads drawn from the row the trace buffer kept from the previous frame.
        std::atomic<int> keptRows { 0 };
    };
    FrameStatistics& getFrameStatistics() noexcept { return statistics; }

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;

private:
    struct RenderView
    {
        Loudness* engine = nullptr;
        PluginLookAndFeelManager* manager = nullptr;
    };

    void applyLookAndFeel();
    void publishGeometry();
    bool handleSnapshotKey (const juce::KeyPress& key);
    void requestContentReload();
    // The pending refresh or reload, handed to the content (through the pacer).
    void refreshContent();

    // One frame's passes (LoudnessEditorFrame.cpp).
    enum class FrameResult
    {
        rendered,
        noFrame,
        notRequested
    };
    FrameResult renderFrame (GLuint output);
    LoudnessGlFrameResources::Inputs makeFrameInputs();
    void historyPass (int target, GLuint meterTexture, GLuint panelTexture);
    void deltaPass (int target, int source, bool deltaOn, int deltaIndex, GLuint meterTexture, GLuint panelTexture);
    void panelPass (float w, float h);
    void thresholdPass (float w, float h, GLuint meterTexture, GLuint panelTexture);
    void overlayPaint();
    void compositePass (float w, float h, GLuint overlayTexture);
    void drawFullScreen (const LoudnessShaderProgram& program);
    void readBackOutput (GLuint output, int width, int height);
    void composeCaptureViews();

    LoudnessAudioProcessor& owner;

    std::mutex glMutex;
    std::mutex rendererMutex;
    std::list<Renderer*> renderers;

    std::unique_ptr<juce::Component> ownedContent;
    juce::Component* content = nullptr;
    LoudnessGui* gui = nullptr;
    bool guiAttached = false;
    PluginTestGui* testGui = nullptr;
    juce::StringArray droppedFiles;
    LoudnessRefreshPacer refreshPacer { [this] { refreshContent(); } };

    juce::OpenGLContext openGLContext;
    bool usesOpenGL = false;
    // Copies the render thread reads; written on the message thread under glMutex.
    RenderView renderView;
    LoudnessGlFrameResources frame;

    LoudnessShaderPrograms programs;
    LoudnessUniformFrame uniformFrame;
    FrameStatistics statistics;
    std::atomic<float> mouseX { 0.0f }, mouseY { 0.0f };
    std::atomic<bool> openGLUsable { false };
    std::array<std::atomic<float>, 6> publishedViewport {};
    // Set by waitForRenderedFrame, cleared with the result by the frame.
    std::atomic<bool> captureFrameRequested { false };
    std::atomic<int> captureFrameResult { 0 };
    // The frame read back for the capture views; filled under the GL mutex, composed on the
    // message thread.
    std::atomic<bool> readBackReady { false };
    std::vector<juce::uint8> readBackPixels;
    int readBackWidth = 0, readBackHeight = 0;
    GLuint outputFrameBuffer = 0;

    std::array<PluginCaptureAreaRegistry, CAPTURE_TYPE_COUNT> captureAreas;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessorEditor)
};
