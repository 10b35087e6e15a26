// The editor's OpenGL callbacks: context check, the frame, context closing. Render thread.
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/editor/LoudnessEditorColours.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

using namespace juce::gl;

void LoudnessAudioProcessorEditor::newOpenGLContextCreated()
{
    const std::scoped_lock lock (glMutex);
    if (! frame.checkContext())
        return;
    // The shader programs are built here (catalogue and programs).
    LoudnessGlFrameResources::Inputs inputs;
    inputs.manager = renderView.manager;
    inputs.renderScale = openGLContext.getRenderingScale();
    inputs.width = frame.geometry.width;
    inputs.height = frame.geometry.height;
    if (frame.prepareFrameResources (inputs))
        requestContentReload();
}

void LoudnessAudioProcessorEditor::renderOpenGL()
{
    const juce::ScopedNoDenormals noDenormals;
    const std::scoped_lock lock (glMutex);
    const auto background = getEditorBackgroundColour (renderView.manager);

    if (frame.available)
    {
        LoudnessGlFrameResources::Inputs inputs;
        inputs.manager = renderView.manager;
        inputs.renderScale = openGLContext.getRenderingScale();
        inputs.width = frame.geometry.width;
        inputs.height = frame.geometry.height;
        inputs.borderTop = frame.geometry.borderTop;
        inputs.borderLeft = frame.geometry.borderLeft;
        inputs.borderBottom = frame.geometry.borderBottom;
        inputs.borderRight = frame.geometry.borderRight;
        inputs.capture = isCaptureMode() ? &owner.getCaptureState() : nullptr;
        if (frame.prepareFrameResources (inputs))
            requestContentReload();
    }

    // The passes of the frame draw here; until they do, the frame shows the background.
    glClearColor (background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue(), 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}

void LoudnessAudioProcessorEditor::openGLContextClosing()
{
    const std::scoped_lock lock (rendererMutex);
    if (auto* manager = renderView.manager)
        manager->releaseEditorTextures();
    for (auto* renderer : renderers)
        renderer->contextClosing();
    frame.release();
}
