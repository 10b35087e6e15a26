/*
 * Lays out the visualisation group of the loudness tab: the button row, the optional range row and
 * the space left for the drawing. layoutVisualizationArea() runs the steps and hands one rectangle
 * through them; each step takes its strip away, so their order decides who gets which space. The
 * raster type, read anew in each helper, chooses the buttons and whether the range row edits delta
 * or loudness limits. The final rectangle goes to the surface and, when there is one, to the
 * visualisation.
 */
#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

using LoudnessGuiRowItems::rowHeight;
using LoudnessGuiRowItems::setSuffix;

namespace
{
    // Used as the gap between neighbouring items of the button row.
    constexpr float titleGap = 8.0f;
    constexpr float peakMeterWidth = 20.0f, guardMeterWidth = 40.0f;

    // Rasters 2 and 6 count as both histogram and delta view, 1 and 5 as histogram alone, 4 as
    // delta alone, and other values as neither. setupVisualizerButtons() therefore tests the two
    // separately.
    bool showsHistogram (int raster) { return raster == 1 || raster == 2 || raster == 5 || raster == 6; }
    bool isDeltaView (int raster) { return raster == 2 || raster == 4 || raster == 6; }

    // Cuts from the edges, never below zero size.
    juce::Rectangle<float> shrink (juce::Rectangle<float> area, float left, float top, float right, float bottom)
    {
        // The origin moves by the full left and top cuts even when no size is left: with cuts of
        // 12 and 12 a width of 400 becomes 376, while a width of 10 becomes 0 but still starts 12
        // further right.
        return { area.getX() + left, area.getY() + top, std::max (std::max (area.getWidth() - left, 0.0f) - right, 0.0f),
                 std::max (std::max (area.getHeight() - top, 0.0f) - bottom, 0.0f) };
    }
}

// The value passed in is overwritten at once; area then serves as the running remainder and leaves
// the method as the drawing rectangle. A group of 400 by 200 at the origin gives (12, 25) with
// size 376 by 170 after the margins.
void LoudnessGuiTab::layoutVisualizationArea (juce::Rectangle<float>& area)
{
    area = getGroup ("Visualization", {})->getBounds().toFloat();
    setupVisualizerButtons();
    area = shrink (area, 12.0f, 25.0f, 12.0f, 5.0f);
    layoutVisualRangeRow (area);

    setButtonIconText (*getToggleButton ("analyzeAll", "<layers_clear>", {}),
                       readBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL) ? "<layers>" : "<layers_clear>");

    // The peak meter's strip at the right and the guard meter's at the left, each a little taller
    // than the drawing between them. The meters are children of the visualisation, which covers
    // the surface, so surface coordinates place them. Their visibility is set here as the
    // visualisation sets it, so that it has nothing to change (and lay out) afterwards.
    auto* visualization = surface.getVisualization();
    const bool peakShown = readBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER);
    if (peakShown)
    {
        // setWidth() keeps the left edge, so after the cut getRight() is where the strip starts: a
        // width of 376 from x 12 shrinks to 356 and the meter gets x 368 to 388. An area narrower
        // than the strip goes to the meter whole.
        const float strip = std::min (area.getWidth(), peakMeterWidth);
        area.setWidth (area.getWidth() - strip);
        if (visualization != nullptr)
            visualization->getPeakMeter().setBounds (juce::Rectangle<float> (area.getRight(), area.getY() - 2.0f, strip, area.getHeight() + 3.0f)
                                                         .toNearestInt());
    }
    const bool guardShown = readInt (PLUGIN_PARAM_INT_GUARD_MODE) != 0;
    if (guardShown)
    {
        // The guard meter is placed before setX() moves the area, as it needs the old left edge.
        // setX() moves without resizing, so the width is cut separately: x 12 with width 356
        // becomes x 52 with width 316.
        const float strip = std::min (area.getWidth(), guardMeterWidth);
        if (visualization != nullptr)
            visualization->getGuardMeter().setBounds (juce::Rectangle<float> (area.getX(), area.getY() - 2.0f, strip, area.getHeight() + 3.0f)
                                                          .toNearestInt());
        area.setX (area.getX() + strip);
        area.setWidth (area.getWidth() - strip);
    }
    surface.drawingArea = area;
    if (visualization != nullptr)
    {
        visualization->getPeakMeter().setVisible (peakShown);
        visualization->getGuardMeter().setVisible (guardShown);
        visualization->setVisualizationBounds (area);
    }
}

void LoudnessGuiTab::setupVisualizerButtons()
{
    auto& widgets = surface.getWidgets();
    const int raster = readInt (PLUGIN_PARAM_INT_RASTER_TYPE);
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    // This growing spacer takes the free width and so keeps the buttons at the right.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight));
    const auto add = [&row] (juce::Component& component, float width)
    {
        component.setVisible (true);
        row.items.add (juce::FlexItem (component).withWidth (width).withHeight (rowHeight));
    };
    const auto gap = [&row] { row.items.add (juce::FlexItem().withWidth (titleGap).withHeight (rowHeight)); };

    // On the visualization page getRowVisualizerToggles() places this toggle, and one component
    // can have only one place, so the row leaves it out there.
    if (currentPageId != pageVisualization && showsHistogram (raster))
    {
        auto& hold = widgets.button (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD);
        add (hold, (float) getButtonTextWidth (hold));
        gap();
    }
    // A delta view offers the automatic and per-panel switches in place of the visual range
    // preset; the target preset follows in either case.
    if (isDeltaView (raster))
    {
        auto& automatic = widgets.button (PLUGIN_PARAM_BOOL_RANGE_AUTO);
        auto& perPanel = widgets.button (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
        add (automatic, (float) getButtonTextWidth (automatic));
        gap();
        add (perPanel, (float) getButtonTextWidth (perPanel));
    }
    else
    {
        auto& visual = *surface.rangeCombos[LoudnessGlobals::RANGE_PRESET_VISUAL];
        add (visual, (float) readRangeListWidth (LoudnessGlobals::RANGE_PRESET_VISUAL));
    }
    gap();
    auto& target = *surface.rangeCombos[LoudnessGlobals::RANGE_PRESET_TARGET];
    add (target, (float) readRangeListWidth (LoudnessGlobals::RANGE_PRESET_TARGET));
    gap();
    if (showsHistogram (raster))
    {
        auto& snapshots = *getButton ("<layers>", "viz");
        snapshots.setTooltip ("Snapshot settings");
        snapshots.onClick = [this, &snapshots] { triggerSnapshotsPopupMenu (&snapshots); };
        add (snapshots, 60.0f);
        gap();
    }
    auto& settings = *getButton ("<settings>", "viz");
    settings.setTooltip ("Visualization settings");
    settings.onClick = [this, &settings] { triggerVisualizerPopupMenu (&settings); };
    add (settings, 60.0f);
    gap();

    getGroup ("Visualization", {})->toBack();
    surface.layoutInGroupBelow (row, "Visualization", -6);
}

void LoudnessGuiTab::layoutVisualRangeRow (juce::Rectangle<float>& area)
{
    const int type = readLoudnessType();
    const bool delta = isDeltaView (readInt (PLUGIN_PARAM_INT_RASTER_TYPE));
    // The row appears when the visual range is manual, or in a delta view whose automatic range is
    // off. With manualVisualRange false, raster 2 still gets it once RANGE_AUTO is off, but raster
    // 1 does not. On this return the area is untouched.
    if (! getEngine()->manualVisualRange && ! (delta && ! readBool (PLUGIN_PARAM_BOOL_RANGE_AUTO)))
        return;
    const float height = std::min (area.getHeight(), 26.0f);
    // The strip lies 6 higher than the space it takes: with the area at y 25 the row covers 19 to
    // 45, while the area goes on at 51. An area lower than 26 gives up its whole height.
    const juce::Rectangle<float> strip (area.getX(), area.getY() - 6.0f, area.getWidth(), height);
    area.setY (area.getY() + height);
    area.setHeight (area.getHeight() - height);

    auto& widgets = surface.getWidgets();
    // These are parameter indices, not limits. Both sliders, the bar between them and the suffix
    // must belong to the same quantity, so all of them follow delta.
    const int minimum = delta ? PLUGIN_PARAM_FLOAT_DELTA_MIN : PLUGIN_PARAM_FLOAT_LOUDNESS_MIN;
    const int maximum = delta ? PLUGIN_PARAM_FLOAT_DELTA_MAX : PLUGIN_PARAM_FLOAT_LOUDNESS_MAX;
    auto* bar = surface.getRanges().getSlider (delta ? LoudnessGuiRanges::visualDelta : LoudnessGuiRanges::visualLoudness);
    const juce::String suffix = delta ? getLoudnessDeltaUnitSuffix (type) : getLoudnessUnitSuffix (type);
    auto& low = widgets.slider (minimum);
    auto& high = widgets.slider (maximum);
    setSuffix (low, suffix);
    setSuffix (high, suffix);

    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem (low).withWidth ((float) low.getTextBoxWidth()).withHeight (rowHeight).withMargin (rangeMinMargin));
    row.items.add (juce::FlexItem (*bar).withFlex (1.0f).withHeight (rowHeight).withMargin (rangeBarMargin));
    row.items.add (juce::FlexItem (high).withWidth ((float) high.getTextBoxWidth()).withHeight (rowHeight).withMargin (rangeMaxMargin));
    row.performLayout (strip);
}
