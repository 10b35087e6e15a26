#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

// The leveler's thresholds as bands over the panels: which bands a panel shows, where a band
// lies, how the mouse finds and drags one, and the texts it offers. Pure functions; the
// visualisation's LoudnessThresholds draws and edits with them.

struct LoudnessThresholdDrawSpec
{
    const char* label = "";
    float rangeMin = 0.0f, rangeMax = 0.0f;
    juce::Rectangle<float> bounds;      // render coordinates; empty: the current panel
    juce::Rectangle<float> hitBounds;   // empty: the band itself
    juce::uint32 colour = 0;
    int style = 0;
    const char* unit = nullptr;         // null: the current loudness type's suffix
    float lo = 0.0f, hi = 0.0f;
    float alpha = 1.0f;
    std::array<juce::uint8, 4> edgeFlags {};
    bool thin = false, rails = false, noFade = false;
    int edgeMode = 0;                   // 0 a range lo..hi, 1 a zone from the axis' bottom up to hi
    int type = 0;                       // hit type: 0 none, 1 line, 5 target range, 10 low-level, 11 sidechain
    int measurementType = 0;
    int channel = -1;
    int param1 = -1, param2 = -1;
};

// The parameters the bands follow, read once per panel.
struct LoudnessThresholdParams
{
    int dynamicsType = 0, lowLevelType = 0, sidechainMode = 0;
    bool vertical = false;              // rasterOrientation 1: the value axis runs along x
    bool peakKind = false;
    float thresholdLufs = 0, thresholdDbfs = 0;
    float target = 0, tolerance = 0, secondary = 0, secondaryTolerance = 0;
    float lowLevelThreshold = 0, lowLevelKnee = 0, sidechainThreshold = 0, sidechainKnee = 0;
};

// The bands of one panel (measurement type 0 for the source panel, 2 for target and output)
// in drawing order, with colours from the four theme colours.
std::vector<LoudnessThresholdDrawSpec> selectThresholdBands (const LoudnessThresholdParams& params, int measurementType,
                                                             juce::Rectangle<float> panel, float rangeMin, float rangeMax,
                                                             const std::array<juce::Colour, 4>& colours);

// The band's rectangle in the area (render coordinates, values growing upwards or rightwards);
// none for an invalid range or values that are not finite. At least 2 pixels thick.
std::optional<juce::Rectangle<float>> thresholdBandRectangle (const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> area,
                                                              bool valueAlongX);

// "label lo unit to hi unit (range: w unit)", or "label hi unit" for a zone.
juce::String thresholdLabelText (const juce::String& label, int edgeMode, float lo, float hi, const juce::String& unit);

// A band the mouse can grab, in component coordinates (y down).
struct LoudnessThresholdHitRegion
{
    int type = 0, measurementType = 0, channel = -1;
    juce::String label, unit;
    float rangeMin = 0, rangeMax = 0;
    juce::Rectangle<float> panel;
    int edgeMode = 0;
    float lo = 0, hi = 0;
    int param1 = -1, param2 = -1;
    juce::Rectangle<float> band;
};

// Position of a value along the region's axis (component coordinates).
float thresholdValueToScreen (const LoudnessThresholdHitRegion& region, float value, bool verticalAxis);
// The part under the point: 1 lower edge, 2 the whole band, 3 upper edge; 0 none. A line is
// always grabbed whole.
int hitTestThresholdRegion (const LoudnessThresholdHitRegion& region, juce::Point<float> point, bool verticalAxis);

struct LoudnessThresholdDragState
{
    bool active = false;
    bool fineLatched = false;     // the command modifier was down at the last event
    LoudnessThresholdHitRegion region;
    int part = 0;
    bool vertical = true;         // the value axis runs along y
    juce::Point<float> startPosition;
    float startValue = 0, startLo = 0, startHi = 0;
};

struct LoudnessDragModifiers
{
    bool shift = false, command = false, alt = false;
};

// The new (lo, hi) of a drag at the position; updates the state's latch. None when the region
// or its panel cannot be dragged.
std::optional<std::pair<float, float>> computeThresholdDrag (LoudnessThresholdDragState& state, juce::Point<float> position,
                                                             LoudnessDragModifiers mods);

// The highlight strip of a region's values (component coordinates), at least 6 pixels thick.
juce::Rectangle<float> thresholdTooltipArea (const LoudnessThresholdHitRegion& region, float lo, float hi, bool verticalAxis);
