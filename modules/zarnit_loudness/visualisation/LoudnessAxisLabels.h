#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <vector>

// The axis labels of the visualisation: where each panel's value labels go (a band along the
// bottom or a column down the right), the label step, and the painting of labels and grid
// lines. Component coordinates (y down).

struct LoudnessLabelMetrics
{
    float rowHeight = 19.0f;        // font height + 6
    float columnWidth = 60.0f;      // width of " - -140.00 "
    float bandHeight = 38.0f;       // two rows
    float bottomSpacing = 80.0f;    // 1.5 x (width of " -140.00 " + 6)

    static LoudnessLabelMetrics fromFont (const juce::Font& font);
};

// Which switches the two label places follow: with vertical orientation the bottom band is the
// main axis ("showAxis", "showAxisLines") and the right column the alternative one; horizontal
// orientation swaps them.
struct LoudnessAxisSwitches
{
    bool bottomLabels = false, bottomLines = false, rightLabels = false, rightLines = false;
    bool perPanel = false;   // "rangePerPanel"

    static LoudnessAxisSwitches fromParameters (bool vertical, bool showAxis, bool showAxisLines, bool showAltAxis,
                                                bool showAltAxisLines, bool perPanel);
};

struct LoudnessAxisRecord
{
    juce::Rectangle<float> panel;   // tick positions run along it
    juce::Rectangle<float> fill;    // the whole label strip of the panel
    juce::Rectangle<float> label;   // where labels may go
    int measurementType = 1;        // whose range the labels show (1: the shared axis)
    bool bottom = true;             // along the bottom band, else down the right column

    bool operator== (const LoudnessAxisRecord& o) const
    {
        return panel == o.panel && fill == o.fill && label == o.label && measurementType == o.measurementType && bottom == o.bottom;
    }
};

// Registers the records of one panel (measurement type 1 for the shared axis) and returns the
// part of the panel left for the layers: without the band and column whose labels are shown.
juce::Rectangle<float> registerAxis (std::vector<LoudnessAxisRecord>& records, juce::Rectangle<float> panel,
                                     int measurementType, const LoudnessAxisSwitches& switches,
                                     const LoudnessLabelMetrics& metrics);

// The label step of a range over every registered record (-inf without records).
float tickStepFor (const std::vector<LoudnessAxisRecord>& records, float lo, float hi, const LoudnessLabelMetrics& metrics);

// The range rounded outwards to 0.01, as the labels run over it.
std::pair<float, float> roundedLabelRange (float lo, float hi);

struct LoudnessAxisPaint
{
    std::function<std::pair<float, float> (int measurementType)> range;   // displayed range with the margin
    std::array<juce::Colour, 4> colours;                                   // source, normal, target, output
    juce::Font font { 13.0f };
    float gridAlpha = 0.09f;
};

// Paints the label fill, tick labels and grid lines of every record whose rectangles are not
// empty.
void paintAxisLayer (juce::Graphics& g, const std::vector<LoudnessAxisRecord>& records, const LoudnessAxisSwitches& switches,
                     const LoudnessLabelMetrics& metrics, const LoudnessAxisPaint& paint);
