// Renders capture frames of the product's editor the way a capture run steps them: one
// waitForRenderedFrame per step, then the composed capture views as PNG files.
//   corvalen_capture_frames --captureName=<name> --out <dir> [--frames N] [--write k,k,...]
//                           [--background-frames N] [--unavailable]
//                           [--raster R] [--manual-range LO HI] [--light]
//                           [--sine-db D [--louder-from k] [--silent-from k]] [--click-peak-at k]
//                           [--guard-mode M]
// With --sine-db every frame first processes 1/60 s of a 1 kHz stereo sine at D dBFS peak (10 dB
// louder from frame --louder-from, silence from --silent-from) at 48 kHz, as a capture run does.
// --click-peak-at clicks the peak meter with the test display's mouse before frame k.
// --guard-mode sets the leveler's guard (0 hides the guard meter). For every written frame the
// report holds the percentile the guard meter drew ("guardPercentiles", null without one), and
// the meter's visibility and bounds in the window picture ("guardMeter": shown, x, y, width, height).
// A stand-in child component (magenta, 80 x 40 at 40, 40 of the editor) stands for the pages,
// which the OpenGL read-back does not contain. Prints one JSON report; exit status 1 when a frame
// did not render.
#include "support/display/TestDisplayHost.h"
#include "support/display/TestMouse.h"
#include "support/display/TestScreenGrab.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/pages/LoudnessGui.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include <iostream>

namespace
{
    juce::String optionValue (const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
    {
        const int index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
    }

    struct StandInPage : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::magenta); }
    };

    int finish (juce::DynamicObject& report, int status)
    {
        std::cout << juce::JSON::toString (juce::var (&report), true) << std::endl;
        return status;
    }
}

int main (int argc, char* argv[])
{
    installTestDisplayHost();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (optionValue (args, "--out", "capture-frames"));
    const int frames = std::max (1, optionValue (args, "--frames", "3").getIntValue());
    juce::StringArray writeList;
    writeList.addTokens (optionValue (args, "--write", juce::String (frames - 1)), ",", {});
    LoudnessGlFrameResources::unavailableForTesting = args.contains ("--unavailable");

    juce::DynamicObject::Ptr report (new juce::DynamicObject());
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    const bool feedAudio = args.contains ("--sine-db");
    const double sineDb = optionValue (args, "--sine-db", "-23").getDoubleValue();
    const int louderFrom = optionValue (args, "--louder-from", "-1").getIntValue();
    const int silentFrom = optionValue (args, "--silent-from", "-1").getIntValue();
    const int clickPeakAt = optionValue (args, "--click-peak-at", "-1").getIntValue();
    auto& engine = processor->getLoudness();
    if (args.contains ("--light"))
        engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, false);
    if (args.contains ("--manual-range"))
    {
        const int at = args.indexOf ("--manual-range");
        engine.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, args[at + 1].getFloatValue());
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, args[at + 2].getFloatValue());
    }
    if (args.contains ("--bypass"))
        engine.setBool (PLUGIN_PARAM_BOOL_BYPASS, true);
    if (args.contains ("--no-thresholds"))
        engine.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false);
    if (args.contains ("--guard-mode"))
        engine.setInt (PLUGIN_PARAM_INT_GUARD_MODE, optionValue (args, "--guard-mode").getIntValue());
    if (args.contains ("--raster"))
        processor->getLoudness().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, optionValue (args, "--raster").getIntValue());
    constexpr double rate = 48000.0;
    constexpr int blockSize = 800;   // 1/60 s
    if (feedAudio)
        processor->prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int64_t sampleIndex = 0;
    auto& state = processor->getCaptureState();
    state.viewEnabled[CAPTURE_WINDOW] = true;
    state.viewEnabled[CAPTURE_720P] = true;
    // The views are read back as for a video, but this tool steps the frames itself: the block
    // function renders none of its own.
    state.writeVideo = true;
    state.renderFrames = false;
    state.totalFrames = frames;
    state.backgroundFrameCount = optionValue (args, "--background-frames", "0").getIntValue();
    state.backgroundDir = "capture-backgrounds";

    {
        std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
        auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (created.get());
        // The checks measure the visualisation over the whole editor: the pages show it zoomed.
        if (auto* gui = editor->getGui())
            gui->getControlSurface().setZoomed (true);
        StandInPage page;
        editor->getContentComponent()->addAndMakeVisible (page);
        page.setBounds (40, 40, 80, 40);

        juce::DocumentWindow window ("Zarnit Corvalen", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        window.setUsingNativeTitleBar (false);
        window.setContentNonOwned (editor, true);
        window.setTopLeftPosition (20, 20);
        window.setVisible (true);

        int rendered = 0;
        TestMouse mouse;
        juce::DynamicObject::Ptr guardPercentiles (new juce::DynamicObject());
        for (int k = 0; k < frames; ++k)
        {
            state.frameIndex = (uint32_t) k;
            if (k == clickPeakAt)
                if (auto* visualization = editor->getVisualization())
                    mouse.click (visualization->getPeakMeter(), visualization->getPeakMeter().getLocalBounds().getCentre().toFloat());
            if (feedAudio)
            {
                const double db = (silentFrom >= 0 && k >= silentFrom) ? -1000.0 : sineDb + (louderFrom >= 0 && k >= louderFrom ? 10.0 : 0.0);
                const double amplitude = std::pow (10.0, db / 20.0);
                for (int i = 0; i < blockSize; ++i, ++sampleIndex)
                {
                    const auto v = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) sampleIndex / rate));
                    block.setSample (0, i, v);
                    block.setSample (1, i, v);
                }
                processor->processBlock (block, midi);
            }
            if (editor->waitForRenderedFrame() != LoudnessAudioProcessorEditor::FrameWait::rendered)
            {
                // What the screen shows without OpenGL: the visualisation's error box (JUCE still
                // draws the component layer through the context).
                juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
                writePng (grabScreen(), out.getChildFile ("unavailable.png"));
                report->setProperty ("error", "frame " + juce::String (k) + " did not render");
                report->setProperty ("rendered", rendered);
                window.clearContentComponent();
                return finish (*report, 1);
            }
            ++rendered;
            if (! writeList.contains (juce::String (k)))
                continue;
            for (int view : { CAPTURE_WINDOW, CAPTURE_720P })
                writePng (editor->getFrameResources().captureFrames[(size_t) view],
                          out.getChildFile ("view" + juce::String (view) + "-" + juce::String (k) + ".png"));
            // The views were composed with the meter's current snapshot: the percentile it drew.
            if (auto* visualization = editor->getVisualization())
            {
                const auto& latest = visualization->getGuardMeter().getSnapshot().latest();
                guardPercentiles->setProperty (juce::String (k), latest.percentileValid ? juce::var (latest.percentile) : juce::var());
            }
        }
        report->setProperty ("guardPercentiles", guardPercentiles.get());
        if (auto* visualization = editor->getVisualization())
        {
            // The window picture holds the editor below the window borders the frame composes with.
            auto& meter = visualization->getGuardMeter();
            const auto& geometry = editor->getFrameResources().geometry;
            const auto bounds = editor->getLocalArea (&meter, meter.getLocalBounds()).translated (geometry.borderLeft, geometry.borderTop);
            report->setProperty ("guardMeter", juce::Array<juce::var> { meter.isVisible(), bounds.getX(), bounds.getY(),
                                                                        bounds.getWidth(), bounds.getHeight() });
        }
        report->setProperty ("rendered", rendered);
        report->setProperty ("windowWidth", editor->getFrameResources().captureFrames[0].getWidth());
        report->setProperty ("windowHeight", editor->getFrameResources().captureFrames[0].getHeight());
        report->setProperty ("editorX", editor->getX());
        report->setProperty ("editorY", editor->getY());
        window.clearContentComponent();
    }
    processor = nullptr;
    return finish (*report, 0);
}
