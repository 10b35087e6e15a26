// Milliseconds per editor frame under the machine's OpenGL (run on demand under
// tests/support/display/with-display.sh): 1024 x 576 and 1920 x 1080, 8 and 16 bits per
// channel, with and without a repaint of the component layer in every frame. Reports the mean
// and the 95th percentile, and names the renderer.
#include "support/EditorFrameTiming.h"
#include "support/TemporaryHome.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

using namespace juce::gl;

namespace
{
    void setRenderBits (int bits)
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        settings.values.renderBPP = bits;
    }

    // A page-sized child that asks to be repainted every frame, as live controls do.
    struct RepaintingPage : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::orange.withAlpha (0.5f));
            g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (8.0f), 6.0f);
        }
    };

    void editorFrame (benchmark::State& state)
    {
        const int width = (int) state.range (0), height = (int) state.range (1);
        setRenderBits ((int) state.range (2));
        const bool repaint = state.range (3) != 0;

        TemporaryHome home;
        LoudnessAudioProcessor processor;
        auto editor = openEditorOnDisplay (processor, width, height, 10);
        RepaintingPage page;
        editor->getContentComponent()->addAndMakeVisible (page);
        page.setBounds (editor->getLocalBounds().reduced (40));

        juce::String renderer;
        editor->getOpenGLContext().executeOnGLThread ([&renderer] (juce::OpenGLContext&)
                                                      { renderer = (const char*) glGetString (GL_RENDERER); }, true);

        timeEditorFrames (state, *editor, [&]
        {
            if (repaint)
                page.repaint();
        });
        state.SetLabel (renderer.toStdString());
        editor = nullptr;
        setRenderBits (8);
    }
}

BENCHMARK (editorFrame)
    ->ArgNames ({ "width", "height", "bits", "repaint" })
    ->ArgsProduct ({ { 1024 }, { 576 }, { 8, 16 }, { 0, 1 } })
    ->Args ({ 1920, 1080, 8, 0 })->Args ({ 1920, 1080, 8, 1 })->Args ({ 1920, 1080, 16, 0 })->Args ({ 1920, 1080, 16, 1 })
    ->UseManualTime()
    ->Iterations (120)
    ->Unit (benchmark::kMillisecond);
