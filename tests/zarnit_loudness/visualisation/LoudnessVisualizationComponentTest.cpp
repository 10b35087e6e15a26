#include "zarnit_loudness/editor/EditorTestFixture.h"

#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"
#include "zarnit_loudness/visualisation/VisualizationMouse.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
{
    return mouseEventAt (component, position, {}, 0);
}

// An open editor whose visualisation shows the source history on a fixed -60 ... -10 range
// (-65 ... -5 with the margins), fed with a stereo sine.
struct VisualizationComponent : EditorFixture
{
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessVisualizationComponent* vis = nullptr;
    Loudness& engine = processor.getLoudness();

    void SetUp() override
    {
        engine.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -60.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, -10.0f);
        engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 3);
        processor.prepareToPlay (48000.0, 800);
        editor = openEditor();
        show (*editor);
        ASSERT_TRUE (waitForFrames (*editor));
        vis = editor->getVisualization();
        ASSERT_NE (vis, nullptr);
        // The test display's pointer may rest over the window, and its events come late on a
        // loaded machine: it goes off the window, so that only the tests' own events hover.
        const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        const auto outside = display.getBottomRight() - juce::Point<int> (1, 1);
        ASSERT_FALSE (editor->getScreenBounds().contains (outside));
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (outside.toFloat());
        frames (2);
    }

    void TearDown() override { editor = nullptr; }

    void feed (double db, int blocks) { feed (db, blocks, processor); }

    void feed (double db, int blocks, LoudnessAudioProcessor& into)
    {
        juce::AudioBuffer<float> block (2, 800);
        juce::MidiBuffer midi;
        const double amplitude = std::pow (10.0, db / 20.0);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 800; ++i, ++sample)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) sample / 48000.0)));
            into.processBlock (block, midi);
        }
    }

    void frames (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            ASSERT_EQ (editor->waitForRenderedFrame(), LoudnessAudioProcessorEditor::FrameWait::rendered);
        }
    }

    template <typename Value>
    Value onRender (std::function<Value()> read)
    {
        Value value {};
        EXPECT_TRUE (onRenderThread (*editor, [&] { value = read(); }));
        return value;
    }

    int64_t sample = 0;
};

TEST_F (VisualizationComponent, HoveringTheTraceReadsItsValueAndLeavesTheLabelImageAlone)
{
    // The history's entries come due in real time: fed as time passes, as a host would.
    for (int i = 0; i < 150; ++i)
    {
        feed (-23.0, 2);
        frames (1);
    }
    ASSERT_TRUE (vis->getPublishedReadOut().isEmpty()) << "no mouse, no read-out";
    const auto repaints = onRender<int> ([this] { return vis->getOverlayRepaintCount(); });
    const auto signature = onRender<uint64_t> ([this] { return vis->getOverlaySignature(); });

    // Mouse over the newer columns of the source panel (the left half of what the meters and the
    // shared axis' label column leave).
    const float x = (float) vis->getWidth() * 0.4f;
    for (float y : { 100.0f, 250.0f, 400.0f })
    {
        vis->mouseMove (mouseAt (*vis, { x, y }));
        frames (2);
    }
    const auto readOut = vis->getPublishedReadOut();
    ASSERT_TRUE (readOut.startsWith ("source: ") || readOut.contains ("\nsource: ") || readOut.contains (" source: ")) << readOut;
    const auto value = readOut.fromFirstOccurrenceOf ("source: ", false, false).getFloatValue();
    EXPECT_NEAR (value, -26.0f, 4.0f) << "a -23 dBFS sine per channel reads near its momentary loudness: " << readOut;
    EXPECT_TRUE (readOut.contains (" LUFS")) << readOut;

    EXPECT_EQ (onRender<uint64_t> ([this] { return vis->getOverlaySignature(); }), signature) << "mouse moves keep the labels";
    EXPECT_EQ (onRender<int> ([this] { return vis->getOverlayRepaintCount(); }), repaints);

    vis->mouseExit (mouseAt (*vis, { -1.0f, -1.0f }));
    frames (2);
    EXPECT_TRUE (vis->getPublishedReadOut().isEmpty());

    // What the labels show does repaint them.
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -50.0f);
    frames (2);
    EXPECT_NE (onRender<uint64_t> ([this] { return vis->getOverlaySignature(); }), signature);
    EXPECT_GT (onRender<int> ([this] { return vis->getOverlayRepaintCount(); }), repaints);
}

// A trace's row goes into the editor's trace buffer when its columns move, and is left there
// while the history stands still; under the mouse the rows are made again for the hover test.
TEST_F (VisualizationComponent, TraceRowsAreUploadedOnlyWhenTheyChange)
{
    const auto keptPerFrame = [this] (const std::function<void()>& betweenFrames)
    {
        auto& statistics = editor->getFrameStatistics();
        const int kept = statistics.keptRows, rendered = statistics.frames;
        for (int i = 0; i < 8; ++i)
        {
            betweenFrames();
            frames (1);
        }
        return (double) (statistics.keptRows - kept) / std::max (1, statistics.frames - rendered);
    };
    const auto play = [this] { feed (-23.0, 2); };
    const auto idle = [] {};
    vis->mouseExit (mouseAt (*vis, { -1.0f, -1.0f }));
    keptPerFrame (play);
    const double playing = keptPerFrame (play);
    // Once the last entries have come due the rows stand; a loaded machine may take several
    // rounds of frames for that.
    const auto keptOnceStill = [&]
    {
        double kept = keptPerFrame (idle);
        for (int round = 0; round < 20 && kept < 2.0; ++round)
            kept = keptPerFrame (idle);
        return kept;
    };
    const double still = keptOnceStill();
    // Three traces (source, target, output); a late entry may still move them in one frame.
    EXPECT_GE (still, 2.0) << "a standing history keeps its rows";
    EXPECT_LT (playing, still) << "entries coming due move the traces";

    // A late pointer-leave event of the test display may end the hover for a frame: the mouse
    // moves again before every frame, as a hovering hand does, and one such frame may keep its
    // three rows.
    const auto hover = [this] { vis->mouseMove (mouseAt (*vis, { (float) vis->getWidth() * 0.4f, 250.0f })); };
    hover();
    frames (1);
    EXPECT_LT (keptPerFrame (hover), 1.0) << "the hover test makes the rows again";
    vis->mouseExit (mouseAt (*vis, { -1.0f, -1.0f }));
    EXPECT_GE (keptOnceStill(), 2.0);
}

TEST_F (VisualizationComponent, AnAnchoredMessageTakesThePlaceOfTheHoverLines)
{
    const auto showMessage = [this] { vis->setMessage ("target range: -25.00 LUFS", { 50.0f, 60.0f }, { 10.0f, 10.0f, 100.0f, 20.0f }); };
    showMessage();
    frames (2);
    // A late pointer event of the test display (the pointer leaving the window) ends any message
    // shown before it arrives; on a loaded machine it may come after the message: show it again.
    for (int frame = 0; frame < 100 && vis->getPublishedReadOut().isEmpty(); ++frame)
    {
        showMessage();
        frames (1);
    }
    EXPECT_EQ (vis->getPublishedReadOut(), "target range: -25.00 LUFS");
    vis->setMessage ("ignored", { std::numeric_limits<float>::infinity(), 0.0f }, {});
    frames (2);
    for (int frame = 0; frame < 100 && vis->getPublishedReadOut().isNotEmpty(); ++frame)
        frames (1);
    EXPECT_TRUE (vis->getPublishedReadOut().isEmpty()) << "a message without a finite position clears it";
}

TEST_F (VisualizationComponent, ResettingHistoryPeaksForgetsEveryExtreme)
{
    feed (-23.0, 200);
    frames (20);
    const auto peakOf = [this] (int m)
    {
        const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
        const auto* record = engine.history.getHistoryRecord (0, engine.getLoudnessType(), m, false);
        return record != nullptr ? std::make_pair (record->allTimeMax, record->allTimeMin) : std::make_pair (0.0f, 0.0f);
    };
    ASSERT_TRUE (std::isfinite (peakOf (MEASUREMENT_TYPE_SOURCE).first));
    vis->resetHistoryPeaks();
    for (int m : { MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT })
    {
        EXPECT_EQ (peakOf (m).first, -std::numeric_limits<float>::infinity()) << m;
        EXPECT_EQ (peakOf (m).second, std::numeric_limits<float>::infinity()) << m;
    }
}

// drawOverlay puts the overlay image of the last frame (axis labels, text boxes) over whatever
// frame buffer is bound.
TEST_F (VisualizationComponent, DrawOverlayDrawsTheLastOverlayImageIntoTheBoundFrameBuffer)
{
    vis->setText ("overlay text");
    frames (3);
    const auto covered = onRender<std::pair<int, int>> ([this]
    {
        auto& resources = editor->getFrameResources();
        const int w = (int) resources.frameBufferWidth, h = (int) resources.frameBufferHeight;
        juce::OpenGLFrameBuffer target;
        if (w <= 0 || h <= 0 || ! target.initialise (editor->getOpenGLContext(), w, h))
            return std::make_pair (-1, -1);
        std::vector<juce::PixelARGB> pixels ((size_t) (w * h));
        const auto drawnPixels = [&]
        {
            target.readPixels (pixels.data(), { 0, 0, w, h });
            return (int) std::count_if (pixels.begin(), pixels.end(), [] (juce::PixelARGB p) { return p.getAlpha() > 0; });
        };
        target.makeCurrentAndClear();
        const int before = drawnPixels();
        target.makeCurrentRenderingTarget();
        juce::gl::glViewport (0, 0, w, h);
        vis->drawOverlay();
        const int after = drawnPixels();
        target.releaseAsRenderingTarget();
        return std::make_pair (before, after);
    });
    EXPECT_EQ (covered.first, 0) << "a cleared frame buffer";
    EXPECT_GT (covered.second, 2000) << "the labels and the text box drawn over it";
}

// Draws a number of one-bucket raster quads per frame.
struct CountingRenderer : LoudnessAudioProcessorEditor::Renderer
{
    CountingRenderer (LoudnessAudioProcessorEditor& e, int n) : editor (e), quads (n) { editor.addRenderer (this); }
    ~CountingRenderer() override { editor.removeRenderer (this); }
    void drawRasterFX (GLuint, GLuint) override
    {
        editor.getFrameResources().ensureTraceRows (quads);
        LoudnessRasterQuad quad;
        quad.overscan = quad.inner = { 10.0f, 10.0f, 100.0f, 50.0f };
        quad.bucketCount = 1.0f;
        quad.bucketData = row.data();
        for (int i = 0; i < quads; ++i)
            editor.drawRasterQuad (quad);
    }
    void swapDrawLists() override {}
    void paintOverlay (juce::Graphics&) override {}
    void drawOverlay() override {}
    void setText (const std::string&) override {}
    LoudnessAudioProcessorEditor& editor;
    int quads;
    std::array<float, 4> row { 0.0f, 0.5f, 0.4f, 1.0f };
};

TEST_F (VisualizationComponent, TheTraceBufferGrowsToTheWidestLayout)
{
    // Three panels of six channels with partners and peak lines need far more than 64 rows.
    engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 0);
    CountingRenderer renderer (*editor, 144);
    frames (3);
    const int dropped = editor->getFrameStatistics().droppedQuads;
    frames (2);
    EXPECT_EQ (editor->getFrameStatistics().droppedQuads.load(), dropped) << "no trace is lost";
    EXPECT_GE (onRender<int> ([this] { return editor->getFrameResources().quadLimit; }), 144);
}
}

namespace
{
TEST_F (VisualizationComponent, TargetBandsAreDrawnWhereTheyAreGrabbedAndDragsEditTheRange)
{
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, true);
    engine.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -23.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 2.0f);
    frames (4);
    const auto regions = vis->getThresholds().getPublishedRegions();
    const auto target = std::find_if (regions.begin(), regions.end(), [] (const auto& r) { return r.type == 5; });
    ASSERT_NE (target, regions.end()) << regions.size() << " regions";
    EXPECT_EQ (target->lo, -25.0f);
    EXPECT_EQ (target->hi, -21.0f);
    EXPECT_EQ (target->rangeMin, -65.0f) << "the axis with its margins";
    EXPECT_EQ (target->rangeMax, -5.0f);
    EXPECT_NEAR (target->band.getBottom(), thresholdValueToScreen (*target, -25.0f, true), 0.5f);
    EXPECT_NEAR (target->band.getY(), thresholdValueToScreen (*target, -21.0f, true), 0.5f);

    GestureCounter gestures (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE));
    const float pxPerDb = target->panel.getHeight() / 60.0f;
    const juce::Point<float> lowerEdge (target->band.getCentreX(), target->band.getBottom());
    vis->mouseDown (mouseEventAt (*vis, lowerEdge));
    vis->mouseDrag (mouseEventAt (*vis, lowerEdge.translated (0.0f, 1.0f * pxPerDb)));
    EXPECT_NEAR (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), 3.0f, 0.051f) << "one dB down at the lower edge";
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -23.0f);
    const float tolerance = engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    EXPECT_NEAR (tolerance * 10.0f, std::round (tolerance * 10.0f), 1.0e-3f) << "0.1 steps";
    vis->mouseUp (mouseEventAt (*vis, lowerEdge.translated (0.0f, 1.0f * pxPerDb)));
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    // Alt: a quarter as far.
    frames (3);
    const auto wider = vis->getThresholds().getPublishedRegions();
    const auto band = std::find_if (wider.begin(), wider.end(), [] (const auto& r) { return r.type == 5; });
    ASSERT_NE (band, wider.end());
    const juce::Point<float> edge (band->band.getCentreX(), band->band.getBottom() - 1.0f);
    const float before = engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    vis->mouseDown (mouseEventAt (*vis, edge, alt));
    vis->mouseDrag (mouseEventAt (*vis, edge.translated (0.0f, 4.0f * pxPerDb), alt));
    vis->mouseUp (mouseEventAt (*vis, edge.translated (0.0f, 4.0f * pxPerDb), alt));
    EXPECT_NEAR (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE) - before, 1.0f, 0.06f);
    EXPECT_EQ (gestures.begun, 2);

    // A double click restores both defaults.
    frames (3);
    const auto now = vis->getThresholds().getPublishedRegions();
    const auto last = std::find_if (now.begin(), now.end(), [] (const auto& r) { return r.type == 5; });
    ASSERT_NE (last, now.end());
    vis->mouseDoubleClick (mouseEventAt (*vis, last->band.getCentre(), juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS),
               processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, 0.0f));
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE),
               processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 0.0f));

    // Milk mode: no band and nothing to grab.
    engine.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true);
    frames (3);
    EXPECT_TRUE (vis->getThresholds().getPublishedRegions().empty());
    EXPECT_FALSE (vis->getThresholds().findHitRegion (last->band.getCentre()).has_value());
}
}

namespace
{
TEST_F (VisualizationComponent, TheTransferPanelReadsTheLevelersCurveWhileAudioRuns)
{
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_TRANSFER, true);
    engine.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -23.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 2.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, 1.5f);
    // Blocks run between the frames, as the host's audio thread would while the panel draws.
    juce::String readOut;
    for (int step = 0; step < 40 && ! readOut.contains ("transfer function: "); ++step)
    {
        const float x = (float) vis->getWidth() - 60.0f - 10.0f * (float) (step % 8);
        vis->mouseMove (mouseAt (*vis, { x, (float) vis->getHeight() * (0.3f + 0.1f * (float) (step / 8)) }));
        feed (-23.0, 2);
        frames (2);
        readOut = vis->getPublishedReadOut();
    }
    ASSERT_TRUE (readOut.contains ("transfer function: ")) << readOut;
    const auto line = readOut.fromFirstOccurrenceOf ("transfer function: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const float input = line.getFloatValue();
    const float output = line.fromFirstOccurrenceOf ("=> ", false, false).getFloatValue();
    EXPECT_TRUE (line.endsWith (" LUFS")) << line;
    EXPECT_NEAR (input, -35.0f, 30.01f) << "an input on the axis range, -65 ... -5 with its margins: " << line;
    EXPECT_NEAR (output, std::clamp (input, -25.0f, -21.0f) + 1.5f, 0.011f) << "dead zone plus output gain: " << line;

    // Without the panel the same place offers no curve.
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_TRANSFER, false);
    engine.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0);
    frames (3);
    EXPECT_FALSE (vis->getPublishedReadOut().contains ("transfer function: ")) << vis->getPublishedReadOut();
}
}

namespace
{
TEST_F (VisualizationComponent, StatusLinesTellTheBufferFillAndTheVibeCheckPhase)
{
    // Short-term timing: a look-ahead of seconds that takes many blocks to fill.
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, 3);
    engine.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, false);
    processor.prepareToPlay (48000.0, 800);
    const int delay = engine.getBufferCounts().delaySamples;
    feed (-23.0, 30);
    frames (2);
    const auto counts = engine.getBufferCounts();
    ASSERT_GT (counts.delaySamples - counts.waitingSamples, 20000) << "still filling: " << counts.waitingSamples << " of " << delay;
    const auto statistics = vis->getPublishedStatisticsLines().joinIntoString ("|");
    const double expected = (std::max (32, engine.getBlocksize()) + counts.waitingSamples) * 100.0
                            / (counts.delaySamples + counts.hostSamples);
    EXPECT_TRUE (statistics.contains ("buffer " + juce::String (expected, 2) + "% ...")) << statistics << " expected " << expected;

    engine.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, true);
    feed (-23.0, 4);
    frames (2);
    const auto status = vis->getPublishedStatusLines();
    const bool attack = engine.getVibeCheckPhase() < 0.0f;
    EXPECT_TRUE (status.contains (attack ? "vibe check: attack phase" : "vibe check: release phase")) << status.joinIntoString ("|");
}
}

namespace
{
TEST_F (VisualizationComponent, TheSidechainTraceRunsBesideTheSourceTrace)
{
    // Engage mode with the companion shown: the key's loudness gets a history of its own.
    engine.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 1);
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION, true);
    processor.prepareToPlay (48000.0, 800);
    ASSERT_EQ (processor.getTotalNumInputChannels(), 4) << "main and sidechain, stereo each";
    juce::AudioBuffer<float> block (4, 800);
    juce::MidiBuffer midi;
    for (int i = 0; i < 150; ++i)
    {
        // Main at -40 dBFS, key at -20 dBFS: the two traces lie apart.
        for (int b = 0; b < 2; ++b)
        {
            for (int s = 0; s < 800; ++s, ++sample)
            {
                const auto phase = std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) sample / 48000.0);
                for (int c = 0; c < 4; ++c)
                    block.setSample (c, s, (float) ((c < 2 ? 0.01 : 0.1) * phase));
            }
            processor.processBlock (block, midi);
        }
        frames (1);
    }
    juce::String readOut;
    const float x = (float) vis->getWidth() * 0.4f;
    for (float y : { 400.0f, 300.0f, 200.0f, 100.0f })
    {
        vis->mouseMove (mouseAt (*vis, { x, y }));
        frames (2);
        readOut = vis->getPublishedReadOut();
        if (readOut.contains ("sidechain: "))
            break;
    }
    ASSERT_TRUE (readOut.contains ("sidechain: ")) << readOut;
    const float key = readOut.fromFirstOccurrenceOf ("sidechain: ", false, false).getFloatValue();
    EXPECT_NEAR (key, -23.0f, 4.0f) << "the key's momentary loudness, not the main signal's: " << readOut;
}
}

namespace
{
// Pointed at a second engine, as an ARA target's engine is attached, the visualisation leaves the
// first engine's listener list for the second's, and its frames draw the second engine's history
// and parameters; pointed back, the other way round.
TEST_F (VisualizationComponent, ARepointedEditorMovesTheVisualisationToTheOtherEngine)
{
    EXPECT_EQ (engine.countListenerEntries (vis), 1);
    LoudnessAudioProcessor second;
    auto& other = second.getLoudness();
    // The fixture's view on the second engine, which alone hears a signal (-40 dBFS) and
    // monitors its detector EQ (a status line of its own).
    other.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, false);
    other.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -60.0f);
    other.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, -10.0f);
    other.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 3);
    other.setInt (PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE, 2);
    second.prepareToPlay (48000.0, 800);

    const auto pointAt = [this] (Loudness& e) { editor->updateInterfaces (&e, &processor, &processor.getAudioFileObject(), editor.get()); };
    // The second engine goes before the editor does: the editor is pointed back whatever happens.
    struct PointBack
    {
        std::function<void()> call;
        ~PointBack() { call(); }
    } pointBack { [&] { pointAt (engine); } };

    pointAt (other);
    EXPECT_EQ (other.countListenerEntries (vis), 1);
    EXPECT_EQ (engine.countListenerEntries (vis), 0);
    // As long as the hover test's history: the hovered columns are filled.
    for (int i = 0; i < 150; ++i)
    {
        feed (-40.0, 2, second);
        frames (1);
    }
    const auto readOut = [this]
    {
        juce::String text;
        const float x = (float) vis->getWidth() * 0.4f;
        for (float y : { 100.0f, 250.0f, 400.0f })
        {
            vis->mouseMove (mouseAt (*vis, { x, y }));
            frames (2);
            text = vis->getPublishedReadOut();
            if (text.contains ("source: "))
                break;
        }
        vis->mouseExit (mouseAt (*vis, { -1.0f, -1.0f }));
        return text;
    };
    EXPECT_TRUE (vis->getPublishedStatusLines().contains ("detector EQ: Pre-EQ")) << vis->getPublishedStatusLines().joinIntoString ("|");
    const auto fromSecond = readOut();
    EXPECT_TRUE (fromSecond.contains ("source: ")) << fromSecond;
    EXPECT_NEAR (fromSecond.fromFirstOccurrenceOf ("source: ", false, false).getFloatValue(), -43.0f, 4.0f)
        << "the second engine's signal: " << fromSecond;

    pointAt (engine);
    EXPECT_EQ (engine.countListenerEntries (vis), 1);
    EXPECT_EQ (other.countListenerEntries (vis), 0);
    frames (2);
    EXPECT_FALSE (vis->getPublishedStatusLines().contains ("detector EQ: Pre-EQ"));
    const auto fromFirst = readOut();
    EXPECT_FALSE (fromFirst.contains ("source: ")) << "the first engine heard nothing: " << fromFirst;
}
}

#include "support/display/TestScreenGrab.h"

namespace
{
// The Leveling page after twenty seconds of programme (a sine stepping between -33 and -27 dBFS
// each second), its history entries applied at once instead of in real time.
struct ProgrammeFixture : VisualizationComponent
{
    void playProgramme()
    {
        for (int second = 0; second < 20; ++second)
            feed (second % 2 == 0 ? -33.0 : -27.0, 60);
        const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
        const double now = engine.getTimeMs() * 48.0;
        engine.history.flushQueue (now, true);
        engine.history.flushGuardQueue (now, true);
    }

    void showPanels (int rasterType, int sourceMode, int targetMode, int outputMode)
    {
        engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, rasterType);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, sourceMode);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, targetMode);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, outputMode);
    }

    // Parameter writes from a test are no touch of the user's: no threshold fades in for them.
    void set (int floatIndex, float value)
    {
        engine.setFloat (floatIndex, value);
        engine.setParamContext (PARAM_CONTEXT_FLOAT, -1);
    }

    juce::Image grabEditor()
    {
        frames (3);
        return grabScreen().getClippedImage (editor->getScreenBounds());
    }

    LoudnessVisualizationComponent::ZoneBand band (bool trace, int m)
    {
        return onRender<LoudnessVisualizationComponent::ZoneBand> ([this, trace, m] { return vis->getLastZoneBand (trace, m); });
    }

    std::pair<float, float> axis (int m)
    {
        return onRender<std::pair<float, float>> ([this, m] { return vis->getAxisRange (m); });
    }

    // Image rows (y down) of a band's ends: the frame buffer is the editor's, y up.
    std::pair<int, int> rowsOf (const LoudnessVisualizationComponent::ZoneBand& b) const
    {
        const float h = (float) editor->getHeight();
        return { juce::roundToInt (h - b.upper), juce::roundToInt (h - b.lower) };
    }

    static int difference (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    }

    void save (const juce::Image& image, const juce::String& name)
    {
        const auto output = juce::File (ZARNIT_TEST_OUTPUT_DIR).getChildFile ("visualisation");
        output.createDirectory();
        EXPECT_TRUE (writePng (image, output.getChildFile (name + ".png")));
    }
};

// The target window shows under the histogram and the trace of the target panel at the target
// plus and minus the tolerance, in every tolerance mode and both themes: the rows of a column
// near the strip's edge change where the band is and nowhere else when the band moves away.
TEST_F (ProgrammeFixture, TheTargetWindowShowsUnderHistogramAndTrace)
{
    showPanels (5, 0, 2, 0);   // the target panel alone, histogram and history side by side
    engine.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0);
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false);
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES, false);
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES, false);
    set (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 2.0f);
    playProgramme();
    // Text on the render thread beside the pages' own on the message thread.
    vis->setText ("twenty seconds of programme");

    for (const bool dark : { false, true })
        for (int mode : { 0, 1, 2 })
        {
            const auto name = juce::String (dark ? "dark" : "light") + "-tolerance-mode-" + juce::String (mode);
            SCOPED_TRACE (name.toStdString());
            engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, dark);
            engine.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, mode);
            set (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -23.0f);
            const auto shown = grabEditor();
            save (shown, "zone-" + name);
            const auto [lo, hi] = axis (MEASUREMENT_TYPE_TARGET);
            ASSERT_FLOAT_EQ (lo, -65.0f) << "the manual axis with its margins";
            ASSERT_FLOAT_EQ (hi, -5.0f);
            const LoudnessVisualizationComponent::ZoneBand bands[] = { band (false, MEASUREMENT_TYPE_TARGET), band (true, MEASUREMENT_TYPE_TARGET) };

            set (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -55.0f);
            const auto moved = grabEditor();
            save (moved, "zone-moved-" + name);
            for (const auto& b : bands)
            {
                ASSERT_TRUE (b.zone.on);
                ASSERT_FALSE (b.alongX) << "horizontal orientation: values run up the strip";
                const float length = b.strip.getHeight();
                EXPECT_NEAR (b.lower, b.strip.getY() + (-25.0f + 65.0f) / 60.0f * length, 0.01f) << "target - tolerance";
                EXPECT_NEAR (b.upper, b.strip.getY() + (-21.0f + 65.0f) / 60.0f * length, 0.01f) << "target + tolerance";
                EXPECT_EQ (b.zone.colour.getAlpha(), juce::roundToInt (0.22f * 255.0f));

                const auto [top, bottom] = rowsOf (b);
                const int x = juce::roundToInt (b.strip.getX() + 0.02f * b.strip.getWidth());
                // The moved band: -57 ... -53 on the axis.
                const int movedTop = juce::roundToInt ((float) editor->getHeight() - (b.strip.getY() + 12.0f / 60.0f * length));
                const int movedBottom = juce::roundToInt ((float) editor->getHeight() - (b.strip.getY() + 8.0f / 60.0f * length));
                int inside = 0, changedOutside = 0;
                for (int y = juce::roundToInt ((float) editor->getHeight() - b.strip.getBottom()) + 2;
                     y < juce::roundToInt ((float) editor->getHeight() - b.strip.getY()) - 2; ++y)
                {
                    const int d = difference (shown.getPixelAt (x, y), moved.getPixelAt (x, y));
                    if (y >= top + 2 && y <= bottom - 2)
                        inside += d > 12 ? 1 : 0;
                    else if ((y < top - 3 || y > bottom + 3) && (y < movedTop - 3 || y > movedBottom + 3))
                        changedOutside += d > 12 ? 1 : 0;
                }
                EXPECT_EQ (inside, bottom - top - 3) << "every row of the band changed when it moved (x " << x << ", rows " << top << " to " << bottom << ")";
                EXPECT_EQ (changedOutside, 0) << "no row above or below it did";
            }
        }
}

// An automatic axis with the thresholds shown takes in the target range, and a hidden output
// panel does not widen the shared axis.
TEST_F (ProgrammeFixture, AutoAxesTakeInTheTargetBandButNoHiddenPanel)
{
    showPanels (5, 2, 2, 0);
    engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 0);
    engine.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
    engine.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, true);
    engine.setBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL, false);
    playProgramme();
    // A target range far below the programme.
    set (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -60.0f);
    set (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 1.0f);
    const auto settled = [this] { frames (30); };   // the axes narrow within about 300 ms

    for (const bool dark : { false, true })
    {
        const juce::String theme = dark ? "dark" : "light";
        engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, dark);
        engine.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false);
        settled();
        const float programmeOnly = axis (MEASUREMENT_TYPE_NORMAL).first;
        ASSERT_GT (programmeOnly, -55.0f) << "the programme alone keeps the axis above the target range";
        engine.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, true);
        settled();
        save (grabEditor(), "auto-axis-thresholds-" + theme);
        EXPECT_LE (axis (MEASUREMENT_TYPE_NORMAL).first, -61.0f) << "the shown target range -61 ... -59 is on the axis";
        EXPECT_LE (axis (MEASUREMENT_TYPE_TARGET).first, -61.0f) << "which every panel maps its values by";
    }

    // The output alone measured far lower: hidden, its panel leaves the shared axis alone.
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false);
    {
        const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
        auto& histograms = engine.history.getLoudnessHistograms();
        for (int i = 0; i < 20000; ++i)
            histograms.addValue (0, engine.getLoudnessType(), MEASUREMENT_TYPE_OUTPUT, -66.0f);
    }
    for (const bool dark : { false, true })
    {
        const juce::String theme = dark ? "dark" : "light";
        engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, dark);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, 0);
        settled();
        save (grabEditor(), "auto-axis-output-hidden-" + theme);
        EXPECT_GT (axis (MEASUREMENT_TYPE_NORMAL).first, -55.0f) << "a hidden output panel does not widen the shared axis";
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, 2);
        settled();
        save (grabEditor(), "auto-axis-output-shown-" + theme);
        EXPECT_LE (axis (MEASUREMENT_TYPE_NORMAL).first, -66.0f) << "shown, it does";
    }
}

// An armed snapshot of a measurement point completes with the next frame even while no panel
// shows that point.
TEST_F (ProgrammeFixture, ASnapshotOfAHiddenMeasurementPointCompletes)
{
    showPanels (1, 2, 0, 0);   // histograms of the source alone
    playProgramme();
    frames (2);
    {
        const std::lock_guard<std::mutex> lock (engine.snapshotLock);
        engine.snapshots.reset (MEASUREMENT_TYPE_OUTPUT, true);
        ASSERT_TRUE (engine.snapshots.isCapturePending (MEASUREMENT_TYPE_OUTPUT, 0));
    }
    frames (2);
    const std::lock_guard<PluginPriorityMutex> historyLock (engine.historyLock);
    const std::lock_guard<std::mutex> snapshotLock (engine.snapshotLock);
    EXPECT_FALSE (engine.snapshots.isCapturePending (MEASUREMENT_TYPE_OUTPUT, 0));
    const auto* snapshot = engine.snapshots.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0);
    ASSERT_NE (snapshot, nullptr);
    const auto& live = engine.history.getLoudnessHistograms().getHistogram (0, engine.getLoudnessType(), MEASUREMENT_TYPE_OUTPUT);
    ASSERT_EQ (snapshot->size(), live.size());
    double total = 0.0;
    for (size_t k = 0; k < live.size(); ++k)
    {
        ASSERT_EQ ((*snapshot)[k], (float) live[k]) << k;
        total += live[k];
    }
    EXPECT_GT (total, 100.0) << "the output's histogram of the programme";
}
}
