// The editor's OpenGL context life: the driver check with the programs, and the release of
// everything when the context closes. Render thread.
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

void LoudnessAudioProcessorEditor::newOpenGLContextCreated()
{
    const std::scoped_lock lock (glMutex);
    openGLUsable = false;
    if (! frame.checkContext())
    {
        // The visualisation shows its error box in place of the picture.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (this)]
                                         { if (safe != nullptr) safe->repaint(); });
        return;
    }
    programs.build (openGLContext, frame.version, LoudnessShaderPrograms::copyLibraryCatalogue());
    // Without the composite nothing of the frame reaches the screen.
    if (! programs[LoudnessShaderPrograms::overlay].isUsable())
    {
        frame.available = false;
        return;
    }
    frame.fadeWeight = 0.0f;
    openGLUsable = true;
    if (frame.prepareFrameResources (makeFrameInputs()))
        requestContentReload();
}

void LoudnessAudioProcessorEditor::openGLContextClosing()
{
    const std::scoped_lock lock (rendererMutex);
    if (auto* manager = renderView.manager)
        manager->releaseEditorTextures();
    for (auto* renderer : renderers)
        renderer->contextClosing();
    frame.release();
    programs.release();
}

LoudnessGlFrameResources::Inputs LoudnessAudioProcessorEditor::makeFrameInputs()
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
    return inputs;
}
