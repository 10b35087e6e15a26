/*
 * Turns panels into label strips and then draws ticks, values and grid lines into them.
 * Registration comes first: registerAxis appends to a shared record list and hands back the area
 * left for the layers, and paintAxisLayer later walks that list. The tick step is worked out from
 * the whole list, so every panel has to be registered before painting starts. The same switches
 * and metrics should go to both stages, since painting relies on the strip sizes fixed at
 * registration.
 */
#include "zarnit_loudness/visualisation/LoudnessAxisLabels.h"

#include "zarnit_loudness/visualisation/LoudnessTickStep.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationTexts.h"

#include <cmath>

LoudnessLabelMetrics LoudnessLabelMetrics::fromFont (const juce::Font& font)
{
    LoudnessLabelMetrics m;
    m.rowHeight = font.getHeight() + 6.0f;
    // The sample has the shape of the right column's " - %7.02f " format, so a value of up to
    // seven characters such as -140.00 fits the column. Change the two together.
    m.columnWidth = font.getStringWidthFloat (" - -140.00 ");
    // The upper row holds the tick mark and the lower one the value, as paintAxisLayer places
    // them.
    m.bandHeight = 2.0f * m.rowHeight;
    m.bottomSpacing = 1.5f * (font.getStringWidthFloat (" -140.00 ") + 6.0f);
    return m;
}

LoudnessAxisSwitches LoudnessAxisSwitches::fromParameters (bool vertical, bool showAxis, bool showAxisLines, bool showAltAxis,
                                                           bool showAltAxisLines, bool perPanel)
{
    LoudnessAxisSwitches s;
    s.bottomLabels = vertical ? showAxis : showAltAxis;
    s.bottomLines = vertical ? showAxisLines : showAltAxisLines;
    s.rightLabels = vertical ? showAltAxis : showAxis;
    s.rightLines = vertical ? showAltAxisLines : showAxisLines;
    s.perPanel = perPanel;
    return s;
}

juce::Rectangle<float> registerAxis (std::vector<LoudnessAxisRecord>& records, juce::Rectangle<float> panel,
                                     int measurementType, const LoudnessAxisSwitches& s, const LoudnessLabelMetrics& m)
{
    const bool bottomShown = s.bottomLabels || s.bottomLines;
    const bool rightShown = s.rightLabels || s.rightLines;
    const bool addBottom = bottomShown && measurementType != 1;
    // A shared right column belongs to type 1 alone; with perPanel each other type gets its own.
    // The bottom band is never made for type 1.
    const bool addRight = rightShown && (s.perPanel ? measurementType != 1 : measurementType == 1);

    if (addBottom)
    {
        LoudnessAxisRecord r;
        r.panel = panel;
        r.fill = { panel.getX(), panel.getBottom() - m.bandHeight, panel.getWidth(), m.bandHeight };
        r.label = r.fill;
        // Only with perPanel do both strips lie in the same panel, so only then must the band's
        // labels leave the corner to the column. The fill keeps its full width.
        if (s.perPanel && s.rightLabels)
            r.label.setWidth (std::max (0.0f, r.label.getWidth() - m.columnWidth));
        r.measurementType = measurementType;
        r.bottom = true;
        records.push_back (r);
    }
    if (addRight)
    {
        LoudnessAxisRecord r;
        r.panel = panel;
        r.fill = { panel.getRight() - m.columnWidth, panel.getY(), m.columnWidth, panel.getHeight() };
        r.label = r.fill;
        // The shorter height lowers the run length given to tickStepFor; the ticks themselves
        // still spread over the full panel height.
        if (bottomShown && s.bottomLabels)
            r.label.setHeight (std::max (0.0f, r.label.getHeight() - m.bandHeight));
        r.measurementType = measurementType;
        r.bottom = false;
        records.push_back (r);
    }

    // Strips that show only lines take no space, so the layers then reach under the grid to the
    // panel edge. The min keeps a panel smaller than a strip from being cut by more than it has.
    auto layers = panel;
    if (addBottom && s.bottomLabels)
        layers.removeFromBottom (std::min (layers.getHeight(), m.bandHeight));
    if (addRight && s.rightLabels)
        layers.removeFromRight (std::min (layers.getWidth(), m.columnWidth));
    return layers;
}

float tickStepFor (const std::vector<LoudnessAxisRecord>& records, float lo, float hi, const LoudnessLabelMetrics& m)
{
    std::vector<LoudnessAxisLabelRun> runs;
    runs.reserve (records.size());
    // A run is the length along which labels line up: width for a band, height for a column.
    // Taking all records gives panels with equal ranges the same step.
    for (const auto& r : records)
        runs.push_back ({ r.bottom ? r.label.getWidth() : r.label.getHeight(), r.bottom });
    return computeTickStep (lo, hi, runs, m.bottomSpacing, m.rowHeight);
}

std::pair<float, float> roundedLabelRange (float lo, float hi)
{
    // For example, -23.456 to -10.001 becomes -23.46 to -10.00. The max keeps the upper end from
    // falling below the lower one.
    const float u = std::floor (lo / 0.01f) * 0.01f;
    return { u, std::ceil (std::max (hi, u) / 0.01f) * 0.01f };
}

namespace
{
    void drawGrid (juce::Graphics& g, const LoudnessAxisRecord& r, float at, bool labelsShown, const LoudnessAxisPaint& p)
    {
        // Three one-pixel lines side by side at offsets -1, 0 and +1, the first at double
        // strength: an alpha of 0.09 gives 0.18, 0.09 and 0.09. With labels shown they stop at the
        // strip's edge.
        const float a = p.gridAlpha;
        const std::array<std::pair<juce::Colour, float>, 3> lines { { { p.colours[1], std::min (1.0f, 2.0f * a) },
                                                                      { p.colours[3], std::min (1.0f, a) },
                                                                      { p.colours[2], std::min (1.0f, a) } } };
        for (int k = 0; k < 3; ++k)
        {
            g.setColour (lines[(size_t) k].first.withMultipliedAlpha (lines[(size_t) k].second));
            const float offset = (float) (k - 1);
            if (r.bottom)
            {
                const float end = labelsShown ? r.fill.getY() : r.panel.getBottom();
                g.fillRect (juce::Rectangle<float> (at + offset, r.panel.getY(), 1.0f, std::max (0.0f, end - r.panel.getY())));
            }
            else
            {
                const float end = labelsShown ? r.fill.getX() : r.panel.getRight();
                g.fillRect (juce::Rectangle<float> (r.panel.getX(), at + offset, std::max (0.0f, end - r.panel.getX()), 1.0f));
            }
        }
    }
}

void paintAxisLayer (juce::Graphics& g, const std::vector<LoudnessAxisRecord>& records, const LoudnessAxisSwitches& s,
                     const LoudnessLabelMetrics& m, const LoudnessAxisPaint& p)
{
    g.setFont (p.font);
    for (const auto& r : records)
    {
        if (r.panel.isEmpty() || r.label.isEmpty())
            continue;
        const bool labels = r.bottom ? s.bottomLabels : s.rightLabels;
        const bool lines = r.bottom ? s.bottomLines : s.rightLines;
        // Filled before the range is checked, so the strip is painted even when no ticks can be
        // drawn.
        if (labels)
        {
            g.setColour (p.colours[1]);
            g.fillRect (r.fill);
        }
        const auto [lo, hi] = p.range (r.measurementType);
        if (! std::isfinite (lo) || ! std::isfinite (hi) || hi <= lo)
            continue;
        const auto [u, t] = roundedLabelRange (lo, hi);
        // The step may be -inf, which the next test catches before it is used as a divisor.
        const float step = tickStepFor (records, u, t, m);
        if (! std::isfinite (step) || step <= 0.0f)
            continue;
        const auto first = (int64_t) std::floor (u / step), lastTick = (int64_t) std::ceil (t / step);
        // Multiplying k by the step avoids the drift of repeated addition, and the cap bounds the
        // work at 1000 ticks when the step is tiny against the range.
        for (int64_t k = first; k <= lastTick && k - first < 1000; ++k)
        {
            const float v = (float) k * step;
            // Measured against the unrounded range, so ticks that exist only through the outward
            // rounding are dropped. With -60 to 0 and a step of 10, k runs from -6 to 0 and -30
            // lands at 0.5.
            float position = (v - lo) / (hi - lo);
            if (position < -0.0001f || position > 1.0001f)
                continue;
            // Snaps a tick just outside the range to exactly 0 or 1, which the equality tests for
            // the end labels below depend on.
            position = juce::jlimit (0.0f, 1.0f, position);
            if (r.bottom)
            {
                const float x = position * r.panel.getWidth() + r.panel.getX();
                if (labels)
                {
                    g.setColour (p.colours[3]);
                    g.drawText ("'", juce::Rectangle<float> (x - 10.0f, r.fill.getY(), 20.0f, m.rowHeight),
                                juce::Justification::centredTop, false);
                    const auto text = formatBounded (" %1.02f ", (double) v);
                    const float w = p.font.getStringWidthFloat (text) + 6.0f;
                    const juce::Rectangle<float> box (x - w / 2.0f, r.fill.getY() + m.rowHeight, w, m.rowHeight);
                    // The ends always carry their label; inner ticks only where the label fits.
                    if (position == 0.0f || position == 1.0f || r.label.contains (box))
                        g.drawText (text, box, juce::Justification::centred, false);
                }
                if (lines)
                    drawGrid (g, r, x, labels, p);
            }
            else
            {
                // Flipped because y grows downwards: the highest value sits at the panel's top.
                const float y = (1.0f - position) * r.panel.getHeight() + r.panel.getY();
                if (labels)
                {
                    g.setColour (p.colours[3]);
                    const auto text = formatBounded (" - %7.02f ", (double) v);
                    g.drawText (text, juce::Rectangle<float> (r.label.getX(), y - m.rowHeight / 2.0f, r.label.getWidth() - 3.0f, m.rowHeight),
                                juce::Justification::centredRight, false);
                }
                if (lines)
                    drawGrid (g, r, y, labels, p);
            }
        }
    }
}
