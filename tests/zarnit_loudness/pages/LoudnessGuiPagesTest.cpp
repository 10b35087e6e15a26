/*
 * Walks through the tabs of the loudness editor and checks which controls a page places, how they
 * are labelled and ranged, and what their use changes in the engine, the host's view of the
 * parameters and the global settings. openTab() opens the editor on first use, selects a main tab
 * and lays it out; placedControls() then decides what counts as being on the page, and most tests
 * compare against it after writing parameters and calling relayout(). The editor is kept between
 * openTab() calls, so rows have to follow a changed parameter at layout time. Tests that alter the
 * global settings or install a file responder restore them at their end, because both are shared
 * beyond one editor.
 */
#include "zarnit_common/gui/AsyncFileChooser.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/pages/LoudnessGuiComponentManager.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include "support/RecordingProgramStub.h"
#include "support/display/TestScreenGrab.h"

#include "PagesFixture.h"

#include <map>
#include <set>

namespace
{
    // Puts the tag on a throwaway button and reads the caption back, so expectations can name an
    // icon by its tag without knowing the text it turns into.
    juce::String iconCaption (const juce::String& tag)
    {
        juce::TextButton probe;
        setButtonIconText (probe, tag);
        return probe.getButtonText();
    }

    // Gives nullptr both when nothing is modal and when the modal component is not an alert.
    juce::AlertWindow* currentAlert() { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); }

    // Presses the button with exactly this caption on the alert now open. The assertion leaves
    // only this helper, not the calling test. triggerClick() merely posts the click, so the alert
    // is answered in the loop turn at the end and its children do not change while they are being
    // walked.
    void answerAlert (PagesFixture& fixture, const juce::String& caption)
    {
        auto* alert = currentAlert();
        ASSERT_NE (alert, nullptr);
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == caption)
                button->triggerClick();
        fixture.runLoop (100);
    }
}

struct PagesOfTabsFixture : PagesFixture
{
    LoudnessGuiStandard& openTab (int tab)
    {
        // Opens the editor only when there is none, so a test can move from tab to tab, or open
        // the pages earlier itself, and keep the same editor.
        if (editor == nullptr)
            openPages();
        surface().mainTabBar->setCurrentTabIndex (tab);
        relayout();
        return surface();
    }

    // Messages are handled before the layout, so that it works from widgets which have already
    // taken up the parameter change.
    void relayout()
    {
        runLoop();
        surface().updateLayout();
    }

    // Children the page placed: shown, and neither a group nor the visualisation.
    std::vector<juce::Component*> placedControls()
    {
        // Looks at the surface's direct children only; a control nested inside another component
        // is not listed.
        std::vector<juce::Component*> placed;
        for (auto* child : surface().getChildren())
            if (isShown (*child) && ! child->getBounds().isEmpty() && dynamic_cast<juce::GroupComponent*> (child) == nullptr
                && dynamic_cast<LoudnessVisualizationComponent*> (child) == nullptr && dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
                placed.push_back (child);
        return placed;
    }

    // False covers several situations alike: the component is hidden, has empty bounds, or is not
    // a direct child of the surface.
    bool placed (juce::Component& component)
    {
        const auto controls = placedControls();
        return std::find (controls.begin(), controls.end(), &component) != controls.end();
    }
};

// Mode 0 leaves only the mode's combo box. In the other modes the link takes away the ceiling and
// nothing else, as the row for mode 1 with the link on shows. The unit is dBFS in mode 2 and dBTP
// in mode 1.
TEST_F (PagesOfTabsFixture, LimiterRowsFollowTheModeAndTheThresholdLink)
{
    struct Case
    {
        int mode;
        bool linked;
        bool threshold, ceiling, link;
        const char* suffix;
    };
    const Case cases[] = {
        { 0, false, false, false, false, " dBTP" },
        { 1, false, true, true, true, " dBTP" },
        { 2, false, true, true, true, " dBFS" },
        { 1, true, true, false, true, " dBTP" },
    };
    auto& s = openTab (LoudnessGuiStandard::tabLimiter);
    auto& w = widgets();
    // Fetched once by its unlinked icon and kept, since it is the same button whose caption
    // changes to the sync icon when the link is on.
    auto& link = *s.getToggleButton ("Threshold link", "<sync_disabled>", {});
    for (const auto& c : cases)
    {
        engine().setInt (PLUGIN_PARAM_INT_LIMITER_MODE, c.mode);
        engine().setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, c.linked);
        relayout();
        const auto what = "mode " + std::to_string (c.mode) + (c.linked ? " linked" : "");
        EXPECT_TRUE (placed (w.comboBox (PLUGIN_PARAM_INT_LIMITER_MODE))) << what;
        EXPECT_EQ (placed (w.slider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD)), c.threshold) << what;
        EXPECT_EQ (placed (w.slider (PLUGIN_PARAM_FLOAT_LIMITER_CEILING)), c.ceiling) << what;
        // The look-ahead has no column of its own in the table, because it is shown exactly when
        // the threshold is.
        EXPECT_EQ (placed (w.slider (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS)), c.threshold) << what;
        EXPECT_EQ (placed (link), c.link) << what;
        EXPECT_EQ (link.getButtonText(), iconCaption (c.linked ? "<sync>" : "<sync_disabled>")) << what;
        // In mode 0 both sliders are off the page, so their suffixes are not compared.
        if (c.mode != 0)
        {
            EXPECT_EQ (w.slider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD).getTextValueSuffix(), c.suffix) << what;
            EXPECT_EQ (w.slider (PLUGIN_PARAM_FLOAT_LIMITER_CEILING).getTextValueSuffix(), c.suffix) << what;
        }
    }
}

// The three ranges fit a preferred value of 3 ms that is limited to what the host range allows: 0
// to 2 gives 2, 5 to 20 gives 5, and 0 to 10 contains 3 and keeps it.
TEST_F (PagesOfTabsFixture, LookaheadDoubleClickValueFollowsTheHostRange)
{
    // The processor is prepared before the page is opened, and the look-ahead budget is asserted
    // to be non-zero further down, since the slider's range is what this test is about.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto& s = openTab (LoudnessGuiStandard::tabLimiter);
    engine().setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1);
    ASSERT_NE (engine().getLookaheadBudget(), 0u);
    ASSERT_TRUE (processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS));
    auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
    auto& slider = widgets().slider (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
    struct Case
    {
        float start, end;
        double doubleClick;
    };
    for (const auto& c : { Case { 0.0f, 2.0f, 2.0 }, Case { 5.0f, 20.0f, 5.0 }, Case { 0.0f, 10.0f, 3.0 } })
    {
        parameter.setRange ({ c.start, c.end, 0.01f });
        // The layout is called directly, without a turn of the message loop, so the slider must
        // take the new range within this call.
        s.updateLayout();
        const auto what = std::to_string (c.start) + " to " + std::to_string (c.end) + " ms";
        EXPECT_EQ (slider.getMinimum(), c.start) << what;
        EXPECT_EQ (slider.getMaximum(), c.end) << what;
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled()) << what;
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), c.doubleClick, 1.0e-6) << what;
        EXPECT_EQ (slider.getTextValueSuffix(), " ms");
    }
}

// Here the processor changes the range itself, and the slider has to follow during the message
// loop alone, with no layout requested by the test.
TEST_F (PagesOfTabsFixture, TheLookaheadSliderTakesTheRangeTheProcessorRefitsAfterALowLatencySwitch)
{
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    openTab (LoudnessGuiStandard::tabLimiter);
    engine().setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1);
    auto& slider = widgets().slider (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
    auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
    for (bool lowLatency : { true, false })
    {
        // Taken anew in each round, so the second one compares with the range left by the first.
        // The end must move when low latency goes on and again when it goes off.
        const float endBefore = parameter.getNormalisableRange().end;
        engine().setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, lowLatency);
        runLoop (300);
        const auto range = parameter.getNormalisableRange();
        EXPECT_NE (range.end, endBefore) << "low latency " << lowLatency;
        EXPECT_EQ (slider.getMaximum(), range.end) << "low latency " << lowLatency;
        EXPECT_EQ (slider.getMinimum(), range.start) << "low latency " << lowLatency;
    }
}

TEST_F (PagesOfTabsFixture, LoudnessPageRowsFollowTheLoudnessKindAndAdaptiveType)
{
    auto& s = openTab (LoudnessGuiStandard::tabLoudness);
    auto& threshold = widgets().slider (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD);
    struct Case
    {
        int timingMode;
        bool channelLink;
        const char* suffix;
    };
    // Adaptive type 1 is what puts the threshold slider on the page; the loop then varies only the
    // timing mode and the channel link. The two rows with timing mode 3 show that the link does
    // not affect the unit.
    engine().setInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE, 1);
    for (const auto& c : { Case { 4, true, " dBFS" }, Case { 3, false, " LUFS" }, Case { 3, true, " LUFS" } })
    {
        engine().setInt (PLUGIN_PARAM_INT_TIMING_MODE, c.timingMode);
        engine().setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, c.channelLink);
        relayout();
        EXPECT_EQ (threshold.getTextValueSuffix(), c.suffix) << "timing " << c.timingMode << " link " << c.channelLink;
        EXPECT_TRUE (placed (threshold));
    }
    engine().setInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE, 0);
    relayout();
    // With type 0 the slider goes but its label stays, so the row is not removed as a whole.
    EXPECT_FALSE (placed (threshold));
    EXPECT_TRUE (placed (*s.getLabel ("Threshold", "adaptive")));
    // The detector EQ rows are on the page, the mid band's gain with its own text box.
    EXPECT_TRUE (placed (widgets().slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q)));
    EXPECT_EQ (widgets().slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN).getTextBoxWidth(), 78);
    EXPECT_EQ (widgets().slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ).getTextValueSuffix(), " Hz");
}

TEST_F (PagesOfTabsFixture, VisualizationPageTogglesAndHistoryRow)
{
    auto& s = openTab (LoudnessGuiStandard::tabVisualization);
    auto& w = widgets();
    const int toggles[] = { PLUGIN_PARAM_BOOL_BREATH, PLUGIN_PARAM_BOOL_BAR_MODE, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD,
                            PLUGIN_PARAM_BOOL_DELTA_FIELD, PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS };
    // Milk mode takes away the thresholds toggle alone. The count falling from 5 to 4, together
    // with the check of that one button, shows that the other four remain.
    for (bool milk : { false, true })
    {
        engine().setBool (PLUGIN_PARAM_BOOL_MILK_MODE, milk);
        relayout();
        int shown = 0;
        for (int index : toggles)
            shown += placed (w.button (index)) ? 1 : 0;
        EXPECT_EQ (shown, milk ? 4 : 5);
        EXPECT_EQ (placed (w.button (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS)), ! milk);
    }
    engine().setBool (PLUGIN_PARAM_BOOL_MILK_MODE, false);

    struct Case
    {
        int position;
        std::vector<int> sliders;
        const char* suffix;
    };
    // Every slider of the row is checked for each unit, so one left over from the previous unit is
    // noticed. Beats are the only unit with two sliders, a numerator and a denominator with the "/
    // " label.
    const std::vector<int> all = { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS,
                                   PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN };
    const Case cases[] = {
        { 0, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH }, " smp" },
        { 1, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS }, " secs" },
        { 2, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS }, " mins" },
        { 3, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN }, nullptr },
        { -1, {}, nullptr },
    };
    auto& units = w.comboBox (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS);
    for (const auto& c : cases)
    {
        // The case with -1 has no engine value to write. It keeps the unit of the case before it
        // and clears the combo box afterwards.
        if (c.position >= 0)
            engine().setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, c.position);
        relayout();
        if (c.position < 0)
        {
            // Id 0 means no selection in a JUCE combo box, which makes the selected index -1.
            // Without a notification the engine is not told, and only the layout is redone, so the
            // page is seen with an empty unit box: no slider and no label, but the box itself
            // still there.
            units.setSelectedId (0, juce::dontSendNotification);
            s.updateLayout();
        }
        ASSERT_EQ (units.getSelectedItemIndex(), c.position);
        for (int index : all)
            EXPECT_EQ (placed (w.slider (index)), std::find (c.sliders.begin(), c.sliders.end(), index) != c.sliders.end())
                << "position " << c.position << " slider " << index;
        EXPECT_EQ (placed (*s.getLabel ("/ ", "history")), c.position == 3);
        EXPECT_EQ (placed (*s.getLabel ("History time", {})), c.position >= 0);
        EXPECT_TRUE (placed (units));
        // Beats have no single suffix and the cleared box has no slider, so both carry nullptr.
        // This also keeps front() away from an empty list.
        if (c.suffix != nullptr)
        {
            EXPECT_EQ (w.slider (c.sliders.front()).getTextValueSuffix(), c.suffix);
        }
    }
}

// Both rounds use the editor opened at the start, so the host-only rows have to disappear and come
// back at layout time, not just when the page is built.
TEST_F (PagesOfTabsFixture, SettingsRowsOfThePlugInAndTheStandaloneProgram)
{
    openPages();
    auto& w = widgets();
    for (bool standalone : { false, true })
    {
        // Lasts for one round of the loop only, so the checks after it run as a plug-in again.
        std::optional<AsStandalone> asStandalone;
        if (standalone)
            asStandalone.emplace();
        openTab (LoudnessGuiStandard::tabSettings);
        const auto what = standalone ? "standalone" : "plug-in";
        EXPECT_EQ (placed (w.button (PLUGIN_PARAM_BOOL_HOST_BPM)), ! standalone) << what;
        // Outside the standalone program this row also depends on the processor having the
        // parameter at all, and so does the write mode's row below.
        EXPECT_EQ (placed (w.button (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION)), ! standalone && processor.hasBoolParameter (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION)) << what;
        EXPECT_EQ (placed (w.comboBox (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE)),
                   ! standalone && processor.hasIntParameter (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE)) << what;
        EXPECT_TRUE (placed (*surface().applyButton)) << what;
        EXPECT_TRUE (placed (*surface().velocityToggle)) << what;
    }
    for (bool hostTempo : { false, true })
    {
        engine().setBool (PLUGIN_PARAM_BOOL_HOST_BPM, hostTempo);
        relayout();
        // The tempo slider is of use only while the host's tempo is not taken, so the two are
        // opposites; the toggle itself stays in either state.
        EXPECT_EQ (placed (w.slider (PLUGIN_PARAM_FLOAT_BPM)), ! hostTempo);
        EXPECT_TRUE (placed (w.button (PLUGIN_PARAM_BOOL_HOST_BPM)));
    }
    engine().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    relayout();
    // The fraction is cut off and not rounded, so 511.9 reads "511".
    EXPECT_EQ (w.slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE).getTextFromValue (511.9), "511");
    engine().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2);
    relayout();
    EXPECT_TRUE (placed (w.slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN)));
    EXPECT_FALSE (placed (w.slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE)));
}

// Follows one deferred setting, the block size, through its life: an edit stays in the widget,
// Discard drops it, Apply sends it to the engine and the host, and a restored state overrides it.
// The buttons are enabled only while the widget differs from the stored value.
TEST_F (PagesOfTabsFixture, DeferredSettingsWaitForApplyAndDiscard)
{
    auto& s = openTab (LoudnessGuiStandard::tabSettings);
    engine().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    relayout();
    // Lets the change of unit settle before the stored value is read and the recorder is attached,
    // so that it is not mistaken for an effect of the edit.
    runLoop (200);
    ASSERT_TRUE (processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_BLOCK_SIZE));
    // The recorder reports the host's parameter index, which is a different numbering from the
    // plug-in's own per-kind indices, so everything is translated to it.
    const int hostIndex = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_BLOCK_SIZE).getParameterIndex();
    // What the host hears of the deferred parameters, by host index.
    std::set<int> deferred;
    // Floats, ints and bools are numbered separately and need a loop each. Parameters that are not
    // offered to the host are skipped, as there is no host index to ask for.
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        if (engine().isLatencyDeferredParameter (PLUGIN_PARAM_KIND_FLOAT, index) && processor.hasFloatParameter (index))
            deferred.insert (processor.getFloatParameter (index).getParameterIndex());
    for (int index = 0; index < PluginParameterState::intCount; ++index)
        if (engine().isLatencyDeferredParameter (PLUGIN_PARAM_KIND_INT, index) && processor.hasIntParameter (index))
            deferred.insert (processor.getIntParameter (index).getParameterIndex());
    for (int index = 0; index < PluginParameterState::boolCount; ++index)
        if (engine().isLatencyDeferredParameter (PLUGIN_PARAM_KIND_BOOL, index) && processor.hasBoolParameter (index))
            deferred.insert (processor.getBoolParameter (index).getParameterIndex());
    ASSERT_TRUE (deferred.count (hostIndex) == 1);
    HostRecorder host (processor);
    // Counts the change events per host index and ignores parameters that are not deferred, since
    // those may reach the host at any time.
    const auto deferredChanges = [&host, &deferred]
    {
        std::map<int, int> changes;
        for (const auto& event : host.take())
            if (event.kind == HostRecorder::changed && deferred.count (event.hostIndex) != 0)
                ++changes[event.hostIndex];
        return changes;
    };

    auto& blockSize = widgets().slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    const float stored = engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    // Chooses a value that is inside the slider's range and away from the stored one. With 512
    // stored and a maximum of 8192 it is 1536; where there is no room for 1024 more, the minimum
    // is taken.
    const double edited = blockSize.getMaximum() > stored + 1024.0 ? stored + 1024.0 : blockSize.getMinimum();
    const int latencyBefore = processor.getLatencySamples();

    blockSize.setValue (edited, juce::sendNotificationSync);
    runLoop();
    EXPECT_TRUE (s.applyButton->isEnabled());
    EXPECT_TRUE (s.discardButton->isEnabled());
    // The edit is pending: the widget shows it and the buttons are enabled, but the engine still
    // has the old value.
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), stored);
    // A difference of 0.0005 must not count as an edit. The notification is synchronous, so the
    // buttons are checked without a loop turn.
    blockSize.setValue (stored + 0.0005, juce::sendNotificationSync);
    EXPECT_FALSE (s.applyButton->isEnabled());
    EXPECT_FALSE (s.discardButton->isEnabled());

    // Discard puts the widget back.
    blockSize.setValue (edited, juce::sendNotificationSync);
    s.discardButton->triggerClick();
    // triggerClick() only posts the click, so Discard takes effect in this turn of the loop.
    runLoop();
    EXPECT_EQ (blockSize.getValue(), stored);
    EXPECT_FALSE (s.applyButton->isEnabled());
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), stored);
    EXPECT_TRUE (deferredChanges().empty()) << "nothing deferred reaches the host before Apply";

    // Apply writes each value that differs, once.
    blockSize.setValue (edited, juce::sendNotificationSync);
    s.applyButton->triggerClick();
    runLoop (200);
    EXPECT_NEAR (engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), edited, 0.5);
    EXPECT_FALSE (s.applyButton->isEnabled());
    const auto changes = deferredChanges();
    // The block size must be among the reported changes, and no deferred parameter may be reported
    // twice for one Apply.
    EXPECT_EQ (changes.count (hostIndex), 1u);
    for (const auto& [index, count] : changes)
        EXPECT_EQ (count, 1) << "host parameter " << index;
    // The latency is compared after the processor has been prepared again with the applied block
    // size in the engine.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_NE (processor.getLatencySamples(), latencyBefore);

    // A restored state with another block size drops a pending edit.
    juce::MemoryBlock state;
    // Three different values are in play. The saved state holds the applied one, say 1536; the
    // engine then goes back to 512 and the widget is edited to 1280. Ending at 1536 therefore
    // proves that the value came from the restored state and not from the engine or the pending
    // edit.
    processor.getStateInformation (state);
    engine().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, stored);
    runLoop();
    blockSize.setValue (edited - 256.0, juce::sendNotificationSync);
    ASSERT_TRUE (s.applyButton->isEnabled());
    processor.setStateInformation (state.getData(), (int) state.getSize());
    // Waits in steps of 50 ms for up to 3 seconds and stops as soon as Apply is disabled, since
    // the restored state reaches the page through the message loop.
    for (int waited = 0; waited < 3000 && s.applyButton->isEnabled(); waited += 50)
        runLoop (50);
    runLoop (100);
    EXPECT_FALSE (s.applyButton->isEnabled());
    EXPECT_NEAR (blockSize.getValue(), edited, 0.5);
}

// In dark mode a click on a colour button first asks. Cancel leaves dark mode on and opens no
// selector; OK switches it off, keeps the colours as they were seen, and opens the selector for
// that one colour.
TEST_F (PagesOfTabsFixture, ColourPickerAsksToLeaveDarkModeAndWritesOnlyItsColour)
{
    auto& s = openTab (LoudnessGuiStandard::tabTheme);
    auto* themes = s.getLookAndFeelManager();
    ASSERT_NE (themes, nullptr);
    auto& output = *s.colourPickers[3];
    ASSERT_TRUE (placed (output));

    engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, true);
    runLoop (100);
    output.triggerClick();
    runLoop();
    answerAlert (*this, "Cancel");
    EXPECT_TRUE (engine().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK));
    EXPECT_EQ (s.getOpenColourSelector(), nullptr);

    // Recorded while dark mode is still on, to be compared after it is off. The mask 0xffffff
    // drops the alpha byte, so only red, green and blue have to agree.
    std::array<juce::Colour, 4> visible;
    for (int i = 0; i < 4; ++i)
        visible[(size_t) i] = themes->getEffectiveColour (i);
    output.triggerClick();
    runLoop();
    answerAlert (*this, "OK");
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (themes->getEffectiveColour (i).getARGB() & 0xffffff, visible[(size_t) i].getARGB() & 0xffffff) << i;
    auto* selector = s.getOpenColourSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getName(), "output");

    // Relies on the twelve components of the four colours having consecutive indices from the
    // source's red onwards, with the output's at 9 to 11. The loop up to 9 then covers the three
    // colours that must not change.
    std::array<float, 12> before;
    for (int i = 0; i < 12; ++i)
        before[(size_t) i] = engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + i);
    // Three different components, so that a mix-up of channels shows. The engine keeps them on the
    // 0 to 255 scale, as 12, 34 and 56.
    selector->setCurrentColour (juce::Colour (12, 34, 56));
    runLoop();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + i), before[(size_t) i]) << i;
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_R), 12.0f);
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_G), 34.0f);
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_B), 56.0f);
    // Closing the editor closes the picker with it.
    editor = nullptr;
    runLoop (100);
}

TEST_F (PagesOfTabsFixture, TextureRowsBrowseAndClose)
{
    auto& s = openTab (LoudnessGuiStandard::tabTheme);
    auto& settings = LoudnessGlobalSettings::getInstance();
    // Reads the settings anew on each call, so one lambda serves before and after every step.
    const auto panel = [&settings] { return std::pair { settings.get().panelFilename, settings.get().panelExternal }; };
    auto& browse = *s.getButton ("browsePanelFilename", {});
    auto& close = *s.getButton ("closePanelTexture", {});
    auto& name = *s.getLabel ("panelTexture", {});
    const auto image = juce::File (ZARNIT_TEST_OUTPUT_DIR).getChildFile ("textures").getChildFile ("grain.png");
    juce::String asked;
    // An empty File stands for a cancelled dialog. The title is noted to prove that the chooser
    // was really asked, since the settings alone would look the same if the click did nothing.
    AsyncFileChooser::testFileResponder = [&] (const juce::String& title, int) { asked = title; return juce::File(); };

    browse.triggerClick();
    runLoop();
    EXPECT_EQ (asked, "Select an image file...");
    EXPECT_EQ (panel(), (std::pair<juce::String, bool> { {}, false }));
    EXPECT_TRUE (placed (browse));

    AsyncFileChooser::testFileResponder = [&] (const juce::String&, int) { return image; };
    browse.triggerClick();
    runLoop();
    // The settings keep the full path and the external flag, while the label shows only the file
    // name.
    EXPECT_EQ (panel(), (std::pair<juce::String, bool> { image.getFullPathName(), true }));
    EXPECT_EQ (name.getText(), "grain.png");
    // The browse and close buttons take turns: with a texture chosen only close is placed, and
    // after closing browse is back.
    EXPECT_TRUE (placed (close));
    EXPECT_FALSE (placed (browse));

    close.triggerClick();
    runLoop();
    EXPECT_EQ (panel(), (std::pair<juce::String, bool> { {}, false }));
    EXPECT_EQ (name.getText(), "");
    EXPECT_TRUE (placed (browse));
    // The responder is static and would otherwise go on answering the choosers of later tests,
    // with captures of locals that no longer exist.
    AsyncFileChooser::testFileResponder = nullptr;
}

TEST_F (PagesOfTabsFixture, AboutPageShowsTitleAndLogoWithoutVisualisation)
{
    auto& s = openTab (LoudnessGuiStandard::tabAbout);
    auto& title = *s.getLabel ("About:Description", {});
    EXPECT_TRUE (placed (title));
    EXPECT_EQ (title.getText(), "Zarnit Corvalen v6.1.6");
    EXPECT_EQ (title.getJustificationType(), juce::Justification::centred);
    EXPECT_TRUE (placed (*s.getLabel ("About:Copyright", {})));
    EXPECT_TRUE (placed (*s.productLogo));
    // An empty drawing area is how the page shows that it gives the visualisation no room.
    EXPECT_TRUE (s.drawingArea.isEmpty());
}

TEST_F (PagesOfTabsFixture, AboutLinksOpenOnlyHttpsAddressesAsOneArgument)
{
    // Takes the place of the xdg-open program and records the arguments it is started with, so no
    // browser is opened.
    RecordingProgramStub opener ("xdg-open");
    auto& settings = LoudnessGlobalSettings::getInstance();
    const auto stored = settings.get();
    // The good address contains characters that a shell would interpret, so it shows whether the
    // text arrives unchanged and in one piece. Its space is replaced by %20 before use, both in
    // the settings and in the expectation.
    const juce::String good = "https://zarnit.invalid/a b?c=$(touch${IFS}x)", bad = "http://zarnit.invalid/\"$(id)\"";
    {
        // The lock covers only the two assignments and is released before the page is opened, as
        // the page's links are made from these settings.
        const std::scoped_lock lock (settings.mutex);
        settings.values.makerHomePage = good.replace (" ", "%20");
        settings.values.makerDocumentationPage = bad;
    }
    auto& s = openTab (LoudnessGuiStandard::tabAbout);
    for (const auto& address : { good.replace (" ", "%20"), bad })
    {
        auto* link = s.getHyperlinkButton (address, {});
        ASSERT_TRUE (placed (*link)) << address;
        mouse.pause();
        mouse.click (*link, link->getLocalBounds().getCentre().toFloat());
        runLoop (100);
    }
    const auto calls = opener.waitForCalls (1, 10000);
    // The wait above ends with the first call, so a little more time is allowed for a second one
    // to turn up before the calls are counted.
    runLoop (300);
    ASSERT_EQ (opener.getCalls().size(), 1u) << "the http address launches nothing";
    EXPECT_EQ (calls[0], juce::StringArray (good.replace (" ", "%20")));
    // The settings object is a singleton, so the addresses go back to what they were for the tests
    // that follow.
    const std::scoped_lock lock (settings.mutex);
    settings.values.makerHomePage = stored.makerHomePage;
    settings.values.makerDocumentationPage = stored.makerDocumentationPage;
}

TEST_F (PagesOfTabsFixture, EachPagePlacesItsControlsInsideTheSurfaceWithoutOverlap)
{
    openPages();
    editor->setSize (1024, 576); // the editor's minimum size
    const auto output = juce::File (ZARNIT_TEST_OUTPUT_DIR).getChildFile ("pages");
    output.createDirectory();
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, true);
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 1);
    for (int tab : { 1, 2, 3, 4, 5, 6, 7 })
    {
        auto& s = openTab (tab);
        auto controls = placedControls();
        // The visualisation's meters share the surface's coordinates.
        for (juce::Component* meter : { static_cast<juce::Component*> (&s.getVisualization()->getPeakMeter()),
                                        static_cast<juce::Component*> (&s.getVisualization()->getGuardMeter()) })
            if (meter->isVisible() && ! meter->getBounds().isEmpty())
                controls.push_back (meter);
        // The meters were added to the list only if visible and not empty, so a longer list means
        // at least one is shown. That must hold for the tabs before tabUpdate and for none from
        // there on.
        EXPECT_EQ (controls.size() > placedControls().size(), tab < LoudnessGuiStandard::tabUpdate)
            << "tab " << tab << ": meters only beside a visualisation";
        // Guards against an almost empty page, on which the checks for bounds and overlap would
        // pass without testing much.
        EXPECT_GT (controls.size(), 3u) << "tab " << tab;
        for (size_t i = 0; i < controls.size(); ++i)
        {
            EXPECT_TRUE (s.getLocalBounds().contains (controls[i]->getBounds()))
                << "tab " << tab << ": " << controls[i]->getName() << " " << controls[i]->getBounds().toString();
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE (controls[i]->getBounds().intersects (controls[j]->getBounds()))
                    << "tab " << tab << ": " << controls[i]->getName() << " " << controls[i]->getBounds().toString() << " and "
                    << controls[j]->getName() << " " << controls[j]->getBounds().toString();
        }
        EXPECT_TRUE (writePng (s.createComponentSnapshot (s.getLocalBounds()), output.getChildFile ("page-" + juce::String (tab) + ".png")));
    }
}

// Every page on the screen, OpenGL drawing included, in both themes: the pictures go to
// test-output/pages/screen-<theme>-<tab>.png, and the page's background follows the theme.
TEST_F (PagesOfTabsFixture, EveryPageOnTheScreenFollowsTheTheme)
{
    openPages();
    editor->setSize (1024, 576);
    const auto output = juce::File (ZARNIT_TEST_OUTPUT_DIR).getChildFile ("pages");
    output.createDirectory();
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, true);
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 1);
    for (const bool dark : { false, true })
    {
        engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, dark);
        runLoop (100);
        // Runs over the tab constants as a range, so a tab inserted between the leveling and about
        // tabs is taken in as well.
        for (int tab = LoudnessGuiStandard::tabLeveling; tab <= LoudnessGuiStandard::tabAbout; ++tab)
        {
            openTab (tab);
            runLoop (100);
            // A frame has to be rendered before the screen is grabbed, or the picture could still
            // show the page before; the assertion ends the test if none comes.
            ASSERT_EQ (editor->waitForRenderedFrame(), LoudnessAudioProcessorEditor::FrameWait::rendered);
            // The corner left of the first tab shows the page's background. A loaded machine
            // reaches the screen late, so the grab is repeated for up to ten seconds.
            const auto grabPage = [this] { return grabScreen().getClippedImage (editor->getScreenBounds()); };
            // A brightness above 0.5 counts as light. With the dark theme a pixel of 0.1 gives
            // false, which equals ! dark, so the picture fits; the light theme needs the opposite.
            const auto showsTheme = [dark] (const juce::Image& image) { return (image.getPixelAt (3, 3).getBrightness() > 0.5f) == ! dark; };
            auto picture = grabPage();
            // Ends at the first picture that fits, at an invalid one or at the deadline. The last
            // picture is kept in each case and judged below.
            for (const auto deadline = juce::Time::getMillisecondCounter() + 10000;
                 picture.isValid() && ! showsTheme (picture) && juce::Time::getMillisecondCounter() < deadline;
                 picture = grabPage())
                runLoop (100);
            ASSERT_TRUE (picture.isValid());
            const auto name = juce::String ("screen-") + (dark ? "dark-" : "light-") + juce::String (tab) + ".png";
            // Written before the theme is checked, so the picture is on disk for a look when that
            // check fails.
            EXPECT_TRUE (writePng (picture, output.getChildFile (name)));
            EXPECT_TRUE (showsTheme (picture)) << name << ": " << picture.getPixelAt (3, 3).toDisplayString (false);
        }
    }
}
