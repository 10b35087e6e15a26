/*
 * Divides one frame's drawing area into side panels, loudness panels and per-channel strips,
 * keeping no state between calls. computePanelLayout counts the panels first, takes the side
 * panels off the area, lets the axis callbacks shrink the rest, and then gives each panel its
 * layers in drawing order. effectiveLayoutMode and partnerOf decide which panels appear and whose
 * data lies beneath. rasterRowsNeeded walks a finished layout, so it has to run after
 * computePanelLayout.
 */
#include "zarnit_loudness/visualisation/LoudnessPanelLayout.h"

#include "zarnit_loudness/metering/LoudnessTypes.h"

namespace
{
    constexpr float sidePanelWidth = 150.0f;

    bool isDeltaRaster (int rasterType) { return rasterType == 2 || rasterType == 4 || rasterType == 6; }

    // The raster kinds of a panel and, for combined views, the half each kind fills.
    std::vector<std::pair<int, juce::Rectangle<float>>> kindsOf (int rasterType, juce::Rectangle<float> panel, bool vertical)
    {
        if (rasterType >= 1 && rasterType <= 4)
            return { { rasterType, panel } };
        // Combined views split into a histogram part and a history part: 5 gives kinds 1 and 3, 6
        // gives their delta forms 2 and 4. A vertical panel 100 high at y 0 has its histogram at
        // 0..50 and its history at 50..100.
        if (rasterType == 5 || rasterType == 6)
        {
            // Render coordinates grow upwards: the lower half is the one at the smaller y.
            const auto first = vertical ? panel.withHeight (panel.getHeight() / 2.0f) : panel.withWidth (panel.getWidth() / 2.0f);
            const auto second = vertical ? panel.withTop (panel.getY() + panel.getHeight() / 2.0f)
                                         : panel.withLeft (panel.getX() + panel.getWidth() / 2.0f);
            return { { rasterType == 5 ? 1 : 2, first }, { rasterType == 5 ? 3 : 4, second } };
        }
        // Without a kind, as for raster type 0, the panel is still laid out but gets no layers.
        return {};
    }
}

int effectiveLayoutMode (int measurementType, int mode)
{
    // Only mode 1 is resolved; out-of-range modes pass through and are filtered by the caller.
    if (mode != 1)
        return mode;
    return measurementType == MEASUREMENT_TYPE_SOURCE ? 2 : measurementType == MEASUREMENT_TYPE_TARGET ? 0 : 4;
}

int partnerOf (int measurementType, int mode)
{
    if (mode != 3 && mode != 4)
        return -1;
    // Mode 3 picks the lower-numbered of the two other types, mode 4 the higher.
    switch (measurementType)
    {
        case MEASUREMENT_TYPE_SOURCE: return mode == 3 ? MEASUREMENT_TYPE_TARGET : MEASUREMENT_TYPE_OUTPUT;
        case MEASUREMENT_TYPE_TARGET: return mode == 3 ? MEASUREMENT_TYPE_SOURCE : MEASUREMENT_TYPE_OUTPUT;
        default: return mode == 3 ? MEASUREMENT_TYPE_SOURCE : MEASUREMENT_TYPE_TARGET;
    }
}

LoudnessPanelLayout computePanelLayout (const LoudnessPanelLayoutInputs& in)
{
    LoudnessPanelLayout layout;
    layout.delta = isDeltaRaster (in.rasterType);

    // The target counts from mode 2 because its mode 1 resolves to no panel, whereas mode 1 gives
    // source and output one. This count sets the slot width, so it has to agree with the panels
    // the loop below keeps.
    int count = (in.sourceMode != 0 ? 1 : 0) + (in.targetMode > 1 ? 1 : 0) + (in.outputMode != 0 ? 1 : 0);
    // Delta views show no source panel, so its share is given back: 3 becomes 2, and source alone
    // becomes 0.
    if (layout.delta && in.sourceMode != 0)
        count = count >= 2 ? count - 1 : 0;
    layout.panelCount = count;
    layout.severalPanels = count > 1;

    auto area = in.area;
    if (! layout.delta)
    {
        const int wanted = (in.detectorEqWanted ? 1 : 0) + (in.transferWanted ? 1 : 0);
        // At a width of 200 with both side panels wanted, fit is 1, so the transfer panel is
        // placed and the detector EQ is dropped.
        const int fit = (int) std::floor (area.getWidth() / sidePanelWidth);
        if (wanted > 0 && fit > 0)
        {
            const bool both = wanted == 2;
            if (in.detectorEqWanted && ! (fit == 1 && both))
                layout.detectorEq = area.removeFromLeft (std::min (area.getWidth(), sidePanelWidth));
            if (in.transferWanted)
                layout.transfer = area.removeFromRight (std::min (area.getWidth(), sidePanelWidth));
        }
    }
    // Runs after the side panels are removed and before slots are cut, because slotRectangle
    // divides whatever area holds from here on.
    if (in.areaAxes)
        area = in.areaAxes (area);
    layout.loudnessArea = area;

    int slot = 0;
    const auto slotRectangle = [&] (int index)
    {
        // Also keeps a count of 0 from reaching the division below.
        if (index >= count)
            return juce::Rectangle<float>();
        const float w = area.getWidth() / (float) count;
        return juce::Rectangle<float> (area.getX() + (float) index * w, area.getY(), w, area.getHeight());
    };
    const int channels = std::max (1, in.channelCount);

    for (int type : { MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT })
    {
        const int raw = type == MEASUREMENT_TYPE_SOURCE ? in.sourceMode : type == MEASUREMENT_TYPE_TARGET ? in.targetMode : in.outputMode;
        const int mode = effectiveLayoutMode (type, raw);
        // Skipped types leave slot untouched, so the remaining panels close up without a gap.
        if (mode < 2 || mode > 4 || (type == MEASUREMENT_TYPE_SOURCE && layout.delta))
            continue;

        LoudnessPanel panel { type, mode, slotRectangle (slot++), {} };
        if (in.panelAxes)
            panel.rectangle = in.panelAxes (type, panel.rectangle);
        for (const auto& [kind, half] : kindsOf (in.rasterType, panel.rectangle, in.vertical))
        {
            for (int channel = 0; channel < channels; ++channel)
            {
                const auto strip = in.vertical
                    ? juce::Rectangle<float> (half.getX(), half.getY() + (float) channel * half.getHeight() / (float) channels,
                                              half.getWidth(), half.getHeight() / (float) channels)
                    : juce::Rectangle<float> (half.getX() + (float) channel * half.getWidth() / (float) channels, half.getY(),
                                              half.getWidth() / (float) channels, half.getHeight());
                const bool histogram = kind <= 2;
                // Two channels' histograms grow outwards from where their strips meet.
                const int channelKind = histogram && channels == 2 ? channel + 1 : 0;
                // Delta views have no source data of their own to draw.
                const int partner = partnerOf (type, mode);
                // The partner is pushed before the panel's own layer, so it ends up underneath.
                if (partner >= 0 && ! (layout.delta && partner == MEASUREMENT_TYPE_SOURCE))
                    panel.layers.push_back ({ partner, kind, strip, channel, channelKind, false });
                panel.layers.push_back ({ type, kind, strip, channel, channelKind, false });
                if (! histogram && in.companion)
                    panel.layers.push_back ({ MEASUREMENT_TYPE_SOURCE, kind, strip, channel, 0, true });
            }
        }
        layout.panels.push_back (std::move (panel));
    }
    return layout;
}

int rasterRowsNeeded (const LoudnessPanelLayout& layout)
{
    int rows = (layout.detectorEq.isEmpty() ? 0 : 1) + (layout.transfer.isEmpty() ? 0 : 1);
    // A stereo panel of raster type 5 with no partner or companion has two histogram and two
    // history layers: 2 * 2 + 2 * 3 = 10 rows.
    for (const auto& panel : layout.panels)
        for (const auto& layer : panel.layers)
            rows += layer.rasterKind <= 2 ? 2 : 3;
    return rows;
}
