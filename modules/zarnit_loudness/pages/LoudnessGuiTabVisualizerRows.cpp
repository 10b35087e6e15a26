// The Visualization page: the visualizer settings column and the history time row.

#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

using namespace LoudnessGuiRowItems;

namespace
{
    constexpr float visualizerLabelWidth = 130.0f, unitWidth = 160.0f;

    // The history length slider of each unit position: samples, seconds, minutes, beats.
    struct HistoryUnit
    {
        // Index of the parameter whose slider is shown, not a slider position.
        int slider;
        int denominator;   // -1: none
        // nullptr leaves the slider's suffix as it is.
        const char* suffix;
    };
    // The order must match the positions of the units combo box, since getRowHistoryTime() uses
    // the shown choice as the index here. Only the beats entry has a denominator: its length is
    // written as a fraction of two sliders.
    constexpr HistoryUnit historyUnits[] = {
        { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, -1, " smp" },
        { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, -1, " secs" },
        { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, -1, " mins" },
        { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, nullptr },
    };
}

// The rows are returned by reference from flexBoxPool because a FlexItem only points to a nested
// box; a local FlexBox would be gone by the time the group is laid out.
juce::FlexBox& LoudnessGuiTab::getRowVisualizerGeneral()
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("General", visualizerLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (surface.getWidgets().comboBox (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE)).withFlex (1.0f).withMargin (rowMargin));
    row.items.add (item (*surface.bitsPerPixelCombo).withFlex (1.0f).withMargin (rowMargin));
    return row;
}

// Puts the sliders after the label in the order given. Each has flex 1, so they share the
// remaining width evenly: three sliders get about a third each, while the single one for the
// bucket size fills the row.
juce::FlexBox& LoudnessGuiTab::getRowOfSliders (const juce::String& label, std::initializer_list<int> sliders)
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem (label, visualizerLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
    for (int index : sliders)
        row.items.add (item (surface.getWidgets().slider (index)).withFlex (1.0f).withMargin (rowMarginNoBottom));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowDeltaField()
{
    return getRowOfSliders ("Delta X,Y,T", { PLUGIN_PARAM_FLOAT_DELTA_X, PLUGIN_PARAM_FLOAT_DELTA_Y, PLUGIN_PARAM_FLOAT_DELTA_T });
}

juce::FlexBox& LoudnessGuiTab::getRowShaderParams()
{
    return getRowOfSliders ("Shader params", { PLUGIN_PARAM_FLOAT_SHADER_PARAM_1, PLUGIN_PARAM_FLOAT_SHADER_PARAM_2, PLUGIN_PARAM_FLOAT_SHADER_PARAM_3 });
}

juce::FlexBox& LoudnessGuiTab::getRowPanelParams()
{
    return getRowOfSliders ("Panel params", { PLUGIN_PARAM_FLOAT_PANEL_PARAM_1, PLUGIN_PARAM_FLOAT_PANEL_PARAM_2, PLUGIN_PARAM_FLOAT_PANEL_PARAM_3 });
}

juce::FlexBox& LoudnessGuiTab::getRowVisualizerToggles()
{
    auto& widgets = surface.getWidgets();
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    // The growing gap comes first and takes the free width, so the toggles stand at the right
    // whether four or five of them are placed.
    row.items.add (growingGap().withMargin (rowMargin));
    // In milk mode the thresholds cannot be shown: their toggle is not placed at all.
    const bool milk = readBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    for (int index : { PLUGIN_PARAM_BOOL_BREATH, PLUGIN_PARAM_BOOL_BAR_MODE, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, PLUGIN_PARAM_BOOL_DELTA_FIELD,
                       PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS })
    {
        if (milk && index == PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS)
            continue;
        auto& toggle = widgets.button (index);
        row.items.add (item (toggle).withWidth ((float) getButtonTextWidth (toggle)).withMargin (rowMargin));
    }
    return row;
}

juce::FlexBox& LoudnessGuiTab::getGroupVisualizer()
{
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    // A braced list is evaluated from left to right, so the rows are built in the order in which
    // the column shows them. Taking their addresses works because each call returns a box of the
    // pool, not a temporary.
    for (auto* row : { &getRowVisualizerGeneral(), &getRowOfSliders ("Bucket size", { PLUGIN_PARAM_FLOAT_BUCKET_SIZE }),
                       &getRowDeltaField(), &getRowShaderParams(), &getRowPanelParams(), &getRowVisualizerToggles() })
        column.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin (rowMargin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowHistoryTime()
{
    auto& widgets = surface.getWidgets();
    auto& units = widgets.comboBox (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS);
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    const int position = readShownChoice (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS);
    // A choice outside the table adds neither label nor slider, but the units box is still placed
    // below, so another unit can be chosen.
    if (position >= 0 && position < (int) std::size (historyUnits))
    {
        const auto& unit = historyUnits[position];
        auto& length = widgets.slider (unit.slider);
        if (unit.suffix != nullptr)
            setSuffix (length, unit.suffix);
        row.items.add (getLabelItem ("History time", visualizerLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
        row.items.add (item (length).withFlex (1.0f).withMargin (rowMarginNoBottom));
        // At position 3 the row reads numerator slider, slash, denominator slider, units; at
        // positions 0 to 2 it has one slider with its suffix before the units.
        if (unit.denominator >= 0)
        {
            row.items.add (getLabelItem ("/ ", 0.0f, "history").withHeight (rowHeight).withMargin (rowMargin));
            row.items.add (item (widgets.slider (unit.denominator)).withFlex (1.0f).withMargin (rowMarginNoBottom));
        }
    }
    row.items.add (item (units).withWidth (unitWidth).withMargin (rowMargin));
    return row;
}

void LoudnessGuiTab::updatePageVisualization()
{
    // The groups are laid out first, since the boxes below are then placed inside them by name;
    // the names here and in those calls must agree. finishPage() comes last, once the contents
    // have their places.
    layOutPageGroups (pageVisualization, { { "Visualizer", 182.0f }, { "History", 52.0f } });
    auto& history = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    history.items.add (juce::FlexItem (getRowHistoryTime()).withHeight (rowHeight).withMargin (rowMargin));
    surface.layoutInGroup (history, "History", 1);
    surface.layoutInGroup (getGroupVisualizer(), "Visualizer", 1);
    finishPage();
}
