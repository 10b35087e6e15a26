/*
 * Drives an open editor's controls and checks how values travel between widget, engine and host
 * parameter. Edits by mouse or pop-up must reach the engine and the host, while automation and
 * bulk changes made on other threads must reach the widgets. After each such change the message
 * loop is turned before anything is compared, because the result may still wait in its queue. A
 * HostRecorder created ahead of the actions under test shows whether the host was told inside a
 * gesture or, for deferred settings and for opening the editor, not at all.
 */
#include "zarnit_common/params/PluginParameterIndices.h"

#include "PagesFixture.h"

#include <thread>

namespace
{
    // Engine and widgets number the floats on their own, while recorded events carry the
    // processor's parameter index, so lookups in the events need this translation.
    int hostIndexOfFloat (LoudnessAudioProcessor& processor, int index) { return processor.getFloatParameter (index).getParameterIndex(); }
}

TEST_F (PagesFixture, WidgetEditsTakeTheHostRoadInsideAGesture)
{
    openPages();
    HostRecorder host (processor);

    // A slider dragged by its thumb.
    auto& slider = widgets().slider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    place (slider, { 100, 100, 400, 24 });
    const float before = engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    // The drag's steps count as one moment, however slowly a loaded machine delivers them: the
    // whole drag is one undo step.
    processor.setUndoClock ([] { return uint32_t { 1000 }; });
    // The drag has to start on the thumb, so x follows from the current value; y = 12 is the
    // middle of the 24-pixel height set by place().
    const auto thumb = juce::Point<float> ((float) slider.getPositionOfValue (slider.getValue()), 12.0f);
    mouse.dragFromTo (slider, thumb, thumb + juce::Point<float> (-60.0f, 0.0f));
    runLoop();
    const float after = engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    EXPECT_LT (after, before);
    EXPECT_NEAR (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD).get(), after, 1e-4f);
    EXPECT_TRUE (HostRecorder::changedInsideGesture (host.take(), hostIndexOfFloat (processor, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD)));

    // A choice as the pop-up picks it.
    auto& box = widgets().comboBox (PLUGIN_PARAM_INT_GUARD_MODE);
    const int guardBefore = engine().getInt (PLUGIN_PARAM_INT_GUARD_MODE);
    // The choice must differ from the current one, since a combo box sends no notification when
    // the same item is selected again: 2 becomes 1, anything else becomes 2.
    const int choice = guardBefore == 2 ? 1 : 2;
    box.setSelectedItemIndex (choice, juce::sendNotificationSync);
    runLoop();
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_GUARD_MODE), choice);
    EXPECT_EQ (processor.getIntParameter (PLUGIN_PARAM_INT_GUARD_MODE).get(), choice);
    EXPECT_TRUE (HostRecorder::changedInsideGesture (host.take(), processor.getIntParameter (PLUGIN_PARAM_INT_GUARD_MODE).getParameterIndex()));

    // A toggle clicked.
    auto& toggle = widgets().button (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS);
    place (toggle, { 100, 150, 160, 22 });
    const bool shown = engine().getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS);
    mouse.click (toggle, { 10.0f, 11.0f });
    runLoop();
    EXPECT_EQ (engine().getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS), ! shown);
    EXPECT_EQ (processor.getBoolParameter (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS).get(), ! shown);
    EXPECT_TRUE (HostRecorder::changedInsideGesture (host.take(), processor.getBoolParameter (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS).getParameterIndex()));
}

TEST_F (PagesFixture, UndoOfASliderEditRestoresEngineAndWidget)
{
    openPages();
    auto& slider = widgets().slider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    place (slider, { 100, 100, 400, 24 });
    const float before = engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    // The drag's steps count as one moment, however slowly a loaded machine delivers them: the
    // whole drag is one undo step.
    processor.setUndoClock ([] { return uint32_t { 1000 }; });
    const auto thumb = juce::Point<float> ((float) slider.getPositionOfValue (slider.getValue()), 12.0f);
    mouse.dragFromTo (slider, thumb, thumb + juce::Point<float> (-60.0f, 0.0f));
    runLoop();
    // Without a real change the comparisons after the undo would hold trivially, so the test stops
    // here.
    ASSERT_NE (engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), before);

    // A single call must lead back to the value before the drag; were the drag split into several
    // undo steps, it would only reach a position along the way.
    ASSERT_TRUE (processor.undo());
    runLoop();
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), before);
    EXPECT_NEAR (slider.getValue(), before, 1e-4);
}

TEST_F (PagesFixture, HostAutomationFromAnotherThreadMovesTheWidgetOnceTheLoopRuns)
{
    openPages();
    auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    // Snapping first keeps the target on the host's grid, so the trip through the 0 to 1 range and
    // back should change it by no more than rounding.
    const float target = parameter.getNormalisableRange().snapToLegalValue (parameter.getNormalisableRange().start + 1.5f);
    std::thread automation ([&] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (target)); });
    // Joining before the loop turns means the host's write is complete while the message thread
    // has not yet handled anything it posted.
    automation.join();
    runLoop (100);
    EXPECT_NEAR (engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), target, 1e-4f);
    EXPECT_NEAR (widgets().slider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD).getValue(), target, 1e-4);
}

TEST_F (PagesFixture, OpeningAndClosingTheEditorTellsTheHostNothing)
{
    // Values the host grid does not hold: a float between two steps, an int past its choices.
    const auto& range = processor.getFloatRange (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    // Two and a half steps above the start lies between grid points: with a start of -20 and a
    // step of 0.1 it would be -19.75. An editor that wrote its snapped value back on opening would
    // show up as a host event.
    engine().setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, range.start + range.interval * 2.5f);
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 99);
    // The threshold link is the engine's: let it follow the threshold before the host listens.
    engine().applyThresholdLink();
    // Delivers what the writes above have queued, so that none of it is recorded as coming from
    // the editor.
    runLoop();
    HostRecorder host (processor);
    // The second round opens the editor on whatever state the first close left behind.
    for (int round = 0; round < 2; ++round)
    {
        openPages();
        runLoop (100);
        editor = nullptr;
        runLoop (100);
    }
    const auto events = host.take();
    // The streamed text is evaluated only when the expectation fails, so front() is reached only
    // with at least one event in the list.
    EXPECT_TRUE (events.empty()) << events.size() << " host events, the first for host index " << events.front().hostIndex;
}

TEST_F (PagesFixture, DeferredSettingsShowTheHostRangeButStayUnbound)
{
    openPages();
    HostRecorder host (processor);
    auto& slider = widgets().slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    const auto& range = parameter.getNormalisableRange();
    EXPECT_EQ (slider.getMinimum(), range.start);
    EXPECT_EQ (slider.getMaximum(), range.end);
    // The slider must show the host's own wording plus its suffix. The call goes through the base
    // class, where getText() is public.
    EXPECT_EQ (slider.getTextFromValue (512.0), static_cast<juce::AudioProcessorParameter&> (parameter).getText (parameter.convertTo0to1 (512.0f), 0) + slider.getTextValueSuffix());
    // A null attachment means that no link carries values between this control and its host
    // parameter; the range and text checked above are therefore set up separately.
    EXPECT_EQ (widgets().floatAttachments[PLUGIN_PARAM_FLOAT_BLOCK_SIZE], nullptr);
    EXPECT_EQ (widgets().intAttachments[PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS], nullptr);
    EXPECT_EQ (widgets().boolAttachments[PLUGIN_PARAM_BOOL_DELAY_COMPENSATION], nullptr);

    const float engineBefore = engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    const float hostBefore = parameter.get();
    place (slider, { 100, 100, 400, 24 });
    const auto thumb = juce::Point<float> ((float) slider.getPositionOfValue (slider.getValue()), 12.0f);
    mouse.dragFromTo (slider, thumb, thumb + juce::Point<float> (80.0f, 0.0f));
    runLoop();
    // Proves that the drag took hold; otherwise the unchanged engine and host values below would
    // say nothing.
    EXPECT_NE (slider.getValue(), engineBefore) << "the slider moved";
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), engineBefore);
    EXPECT_EQ (parameter.get(), hostBefore);
    EXPECT_TRUE (host.take().empty());
}

TEST_F (PagesFixture, AParameterTheBuildDoesNotPublishShowsTheEngineValueUnbound)
{
    // The case rests on a build without this host parameter, so the test stops if it is published.
    ASSERT_FALSE (processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_SYNC_OFFSET));
    engine().setFloat (PLUGIN_PARAM_FLOAT_SYNC_OFFSET, 3.25f);
    openPages();
    EXPECT_EQ (widgets().floatAttachments[PLUGIN_PARAM_FLOAT_SYNC_OFFSET], nullptr);
    // 3.25 is exact in binary, so it survives the step from float to double and can be compared
    // without a wider tolerance.
    EXPECT_DOUBLE_EQ (widgets().slider (PLUGIN_PARAM_FLOAT_SYNC_OFFSET).getValue(), 3.25);
    // The counter-check: a published parameter does get its attachment, so the null above is not
    // just an unfilled table.
    EXPECT_NE (widgets().floatAttachments[PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD], nullptr);
}

TEST_F (PagesFixture, ABulkChangeOnAnotherThreadHandsTheLookaheadResetValueToTheSlider)
{
    openPages();
    auto& slider = widgets().slider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS);
    const float lookahead = engine().getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS) + 7.0f;
    std::thread restore ([&]
    {
        // The value is written before the notification, so whoever reacts to the bulk change
        // already finds the new lookahead.
        engine().setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, lookahead);
        engine().notifyBulkChange();
    });
    restore.join();
    runLoop();
    EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
    EXPECT_FLOAT_EQ ((float) slider.getDoubleClickReturnValue(), engine().getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS));
}
