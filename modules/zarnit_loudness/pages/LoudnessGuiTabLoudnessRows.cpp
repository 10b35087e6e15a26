// The Loudness page (detector EQ, adaptive window) and the Limiter page (threshold, ceiling,
// look-ahead): their rows and page builders.

#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/params/PluginBuildKind.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

using namespace LoudnessGuiRowItems;

namespace
{
    // The detector EQ rows use the narrower label; the adaptive and limiter rows use
    // pageLabelWidth. limiterSideWidth is the right-hand column of the three limiter rows, and
    // sharing it keeps their sliders equally wide.
    constexpr float loudnessLabelWidth = 110.0f, pageLabelWidth = 130.0f, enableWidth = 26.0f, choiceWidth = 160.0f,
                    limiterSideWidth = 250.0f;
    // The look-ahead a double click returns to, when the host range allows it.
    constexpr double preferredLookaheadMs = 3.0;

    // Text box of a slider (position left, editable), set only when it differs.
    void setLeftTextBox (juce::Slider& slider, int width, int height)
    {
        // JUCE builds the text box anew on setTextBoxStyle, which would end an edit in progress.
        // Rows are set up again with each page update, so an unchanged style must not reach that
        // call. The false argument means "not read-only", which matches the isTextBoxEditable
        // test.
        if (slider.getTextBoxPosition() != juce::Slider::TextBoxLeft || slider.getTextBoxWidth() != width
            || slider.getTextBoxHeight() != height || slider.isTextBoxEditable() != true)
            slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, width, height);
    }

    // Mode 2 is the plain peak limiter and reads in dBFS; any other mode gets dBTP. That includes
    // mode 0, where the sliders using this suffix are hidden.
    const char* limiterLevelSuffix (int mode) { return mode == 2 ? " dBFS" : " dBTP"; }
}

// The monitor box takes the width left over by the label, the gap and the button, which is as wide
// as its own text.
juce::FlexBox& LoudnessGuiTab::getRowDetectorEQMonitor()
{
    auto& widgets = surface.getWidgets();
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("Monitor", loudnessLabelWidth, "detectorEQ").withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (widgets.comboBox (PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE)).withFlex (1.0f).withMargin (rowMargin));
    row.items.add (gap (5.0f));
    // Bound to the same parameter as "Show detector EQ" in the visualizer menu, so both switch one
    // setting.
    auto& show = widgets.button (PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ);
    row.items.add (item (show).withWidth ((float) getButtonTextWidth (show)).withMargin (rowMargin));
    return row;
}

// Both sliders grow by 1, so they share equally what the two labels and the gap leave free: 400
// pixels would give 200 each.
juce::FlexBox& LoudnessGuiTab::getRowDetectorEQTrimMix()
{
    auto& widgets = surface.getWidgets();
    auto& trim = widgets.slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM);
    auto& mix = widgets.slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX);
    setSuffix (trim, " dB");
    setSuffix (mix, "%");
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("Trim", loudnessLabelWidth, "detectorEQ").withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (trim).withFlex (1.0f).withMargin (rowMarginNoBottom));
    row.items.add (gap (5.0f));
    row.items.add (getLabelItem ("Mix", loudnessLabelWidth, "detectorEQ").withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (mix).withFlex (1.0f).withMargin (rowMarginNoBottom));
    return row;
}

// One filter row: label, enable toggle, the sliders with their grow factors, the shape combo box.
juce::FlexBox& LoudnessGuiTab::getRowDetectorEQBand (const juce::String& label, int enableIndex,
                                                     std::initializer_list<std::pair<int, float>> sliders, int shapeIndex)
{
    // The builder knows nothing about units or text boxes; each caller sets those on its sliders
    // before calling it.
    auto& widgets = surface.getWidgets();
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem (label, loudnessLabelWidth, "detectorEQ").withHeight (rowHeight).withMargin (rowMargin));
    auto& enable = widgets.button (enableIndex);
    // The row's label already names the filter, and the narrow enableWidth column has room for the
    // tick box only.
    enable.setButtonText ({});
    row.items.add (item (enable).withWidth (enableWidth).withMargin (rowMargin));
    // Grow factors split the free width in proportion. The mid band uses 1.55, 1.1 and 0.95, 3.6
    // in total, so 360 free pixels become 155 for frequency, 110 for gain and 95 for Q. A row with
    // one slider gives it everything.
    for (const auto& [index, grow] : sliders)
        row.items.add (item (widgets.slider (index)).withFlex (grow).withMargin (rowMarginNoBottom));
    row.items.add (item (widgets.comboBox (shapeIndex)).withWidth (choiceWidth).withMargin (rowMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowDetectorEQLowPass()
{
    setSuffix (surface.getWidgets().slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ), " Hz");
    return getRowDetectorEQBand ("Low-pass", PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED,
                                 { { PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ, 1.0f } }, PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE);
}

juce::FlexBox& LoudnessGuiTab::getRowDetectorEQMid()
{
    auto& widgets = surface.getWidgets();
    setSuffix (widgets.slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_FREQ), " Hz");
    setSuffix (widgets.slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN), " dB");
    // Q has no unit, so its suffix is explicitly empty.
    setSuffix (widgets.slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q), {});
    // Three sliders share this row, so gain and Q get fixed text box sizes. The frequency slider,
    // with the largest share, keeps the box it has.
    setLeftTextBox (widgets.slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN), 78, 20);
    setLeftTextBox (widgets.slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q), 70, 20);
    return getRowDetectorEQBand ("Mid", PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED,
                                 { { PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_FREQ, 1.55f },
                                   { PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN, 1.1f },
                                   { PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q, 0.95f } },
                                 PLUGIN_PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE);
}

juce::FlexBox& LoudnessGuiTab::getRowDetectorEQHighPass()
{
    setSuffix (surface.getWidgets().slider (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ), " Hz");
    return getRowDetectorEQBand ("High-pass", PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED,
                                 { { PLUGIN_PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ, 1.0f } }, PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE);
}

// Puts the two toggles at the left, each as wide as its own text, and the type box at the right.
juce::FlexBox& LoudnessGuiTab::getRowAdaptiveGeneral()
{
    auto& widgets = surface.getWidgets();
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("General", pageLabelWidth, "adaptive").withHeight (rowHeight).withMargin (rowMargin));
    for (int index : { PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES })
    {
        auto& toggle = widgets.button (index);
        row.items.add (item (toggle).withWidth ((float) getButtonTextWidth (toggle)).withMargin (rowMargin));
    }
    // Takes up the free width, so the type box stays at the right end however long the toggle
    // texts are.
    row.items.add (growingGap().withMargin (rowMargin));
    row.items.add (item (widgets.comboBox (PLUGIN_PARAM_INT_ADAPTIVE_TYPE)).withWidth (choiceWidth).withMargin (rowMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowAdaptiveThreshold()
{
    auto& threshold = surface.getWidgets().slider (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD);
    // Type 0 has no use for a threshold. The slider is only hidden and its item stays in the row,
    // so the label and the row height do not change with the type.
    threshold.setVisible (readInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE) != 0);
    // The unit depends on the loudness type, which can change between updates, so it is set again
    // each time the row is built.
    setSuffix (threshold, getLoudnessUnitSuffix (readLoudnessType()));
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("Threshold", pageLabelWidth, "adaptive").withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (threshold).withFlex (1.0f).withMargin (rowMargin));
    return row;
}

// Mode 0 hides the slider but leaves the mode box visible, since that box is how the limiter is
// switched on again from this page.
juce::FlexBox& LoudnessGuiTab::getRowLimiterThreshold()
{
    auto& widgets = surface.getWidgets();
    const int mode = readInt (PLUGIN_PARAM_INT_LIMITER_MODE);
    auto& threshold = widgets.slider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    threshold.setVisible (mode != 0);
    setSuffix (threshold, limiterLevelSuffix (mode));
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("Limiter threshold", pageLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (threshold).withFlex (1.0f).withMargin (rowMargin));
    row.items.add (item (widgets.comboBox (PLUGIN_PARAM_INT_LIMITER_MODE)).withWidth (limiterSideWidth).withMargin (rowMargin));
    return row;
}

// The ceiling shows only with the limiter on and the link off. In mode 1 with the link on, the
// link button stands beside an empty slider space; in mode 0 both are hidden and just the label
// remains.
juce::FlexBox& LoudnessGuiTab::getRowLimiterCeiling()
{
    const int mode = readInt (PLUGIN_PARAM_INT_LIMITER_MODE);
    const bool linked = readBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK);
    auto& link = *getToggleButton ("Threshold link", "<sync_disabled>", {});
    auto& ceiling = surface.getWidgets().slider (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    ceiling.setVisible (mode != 0 && ! linked);
    // The button is requested with the unlinked icon whatever the parameter says, so the icon for
    // the current state has to be set afterwards.
    setButtonIconText (link, linked ? "<sync>" : "<sync_disabled>");
    link.setVisible (mode != 0);
    setSuffix (ceiling, limiterLevelSuffix (mode));
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("Limiter ceiling", pageLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (ceiling).withFlex (1.0f).withMargin (rowMargin));
    row.items.add (item (link).withWidth (limiterSideWidth).withMargin (rowMargin));
    return row;
}

// Sets up the slider's range first, then its value, and the double-click value last, because the
// later steps depend on the range.
juce::FlexBox& LoudnessGuiTab::getRowLimiterLookahead()
{
    auto* engine = getEngine();
    auto& widgets = surface.getWidgets();
    auto& processor = surface.getAudioProcessor();
    auto& lookahead = widgets.slider (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
    // Only a published parameter has a host range (its range follows the look-ahead budget).
    if (takeHostRange (lookahead, processor, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS))
    {
        const auto& range = processor.getFloatRange (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
        // A new range can clamp the value the slider holds. The attachment therefore sends the
        // parameter's own value again, so that slider and parameter agree.
        if (auto& attachment = widgets.floatAttachments[PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS])
            attachment->sendInitialUpdate();
        // Without a look-ahead budget the double-click value is left as it was. Otherwise the
        // preferred 3 ms is clamped to the host range: 0 to 10 gives 3, 0 to 2 gives 2, and 4 to
        // 10 gives 4. The modifier lets an Alt-click reset the slider too.
        if (engine->getLookaheadBudget() != 0)
            lookahead.setDoubleClickReturnValue (true, std::max ((double) range.start, std::min ((double) range.end, preferredLookaheadMs)),
                                                 juce::ModifierKeys::altModifier);
    }
    lookahead.setVisible (readInt (PLUGIN_PARAM_INT_LIMITER_MODE) != 0);
    setSuffix (lookahead, " ms");
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("Limiter look-ahead", pageLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (lookahead).withFlex (1.0f).withMargin (rowMargin));
    // Stands in for the mode box and the link button of the rows above, so this slider ends at the
    // same place as theirs.
    row.items.add (gap (limiterSideWidth).withMargin (rowMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getGroupDetectorEQ()
{
    // A FlexItem made from a nested FlexBox points to that box and does not copy it. The rows come
    // from flexBoxPool for this reason: they have to live until the layout has run, long after
    // this method returns.
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    for (auto* row : { &getRowDetectorEQMonitor(), &getRowDetectorEQTrimMix(), &getRowDetectorEQLowPass(), &getRowDetectorEQMid(),
                       &getRowDetectorEQHighPass() })
        column.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin (rowMargin));
    return column;
}

// The list is evaluated from left to right, so the rows are built in the order in which they
// appear: threshold, ceiling, look-ahead.
juce::FlexBox& LoudnessGuiTab::getGroupLimiter()
{
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    for (auto* row : { &getRowLimiterThreshold(), &getRowLimiterCeiling(), &getRowLimiterLookahead() })
        column.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin (rowMargin));
    return column;
}

// Updates the main look-ahead slider, not the limiter's. When takeHostRange returns false the
// method ends there, and the value, enabled state and suffix keep what they had.
void LoudnessGuiTab::refreshLookaheadSlider()
{
    const int mode = readInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE);
    const auto budget = getEngine()->getLookaheadBudget();
    auto& widgets = surface.getWidgets();
    auto& lookahead = widgets.slider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS);
    if (! takeHostRange (lookahead, surface.getAudioProcessor(), PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS))
        return;
    // Has to follow the range change, which may have clamped the slider's value; the parameter's
    // value is then shown within the new range.
    if (auto& attachment = widgets.floatAttachments[PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS])
        attachment->sendInitialUpdate();
    // Both conditions count: mode 1 with a budget of 0 still leaves the slider disabled.
    lookahead.setEnabled (budget != 0 && mode != 0);
    setSuffix (lookahead, " ms");
}

// Groups come first, then the rows that fill them, then finishPage. Keep this order when adding a
// group.
void LoudnessGuiTab::updatePageLoudness()
{
    // The ARA build has no detector EQ, so neither its group nor its rows are created there. Both
    // tests of this flag must agree, or rows would be laid into a group that the page does not
    // have.
    const bool withDetectorEQ = getPluginBuildKind() != PLUGIN_BUILD_ARA;
    refreshLookaheadSlider();
    if (withDetectorEQ)
        layOutPageGroups (pageLoudness, { { "Detector EQ", 156.0f }, { "Adaptive window", 78.0f } });
    else
        layOutPageGroups (pageLoudness, { { "Adaptive window", 78.0f } });
    auto& adaptive = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    for (auto* row : { &getRowAdaptiveGeneral(), &getRowAdaptiveThreshold() })
        adaptive.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin (rowMargin));
    // The title ties the rows to their group, so it must be the same text as in the
    // layOutPageGroups call above.
    surface.layoutInGroup (adaptive, "Adaptive window", 1);
    if (withDetectorEQ)
        surface.layoutInGroup (getGroupDetectorEQ(), "Detector EQ", 1);
    finishPage();
}

// Follows the same sequence as updatePageLoudness, but with one group that does not depend on the
// build kind.
void LoudnessGuiTab::updatePageLimiter()
{
    layOutPageGroups (pageLimiter, { { "Limiter", 117.0f } });
    surface.layoutInGroup (getGroupLimiter(), "Limiter", 2);
    finishPage();
}
