#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// What the drawing area shows in one frame: the loudness panels (side by side, in the order
// source, target, output), the side panels and the raster kinds. Render coordinates.
struct LoudnessPanelLayoutInputs
{
    juce::Rectangle<float> area;
    int rasterType = 0;                  // 0 none .. 6 combined delta
    int sourceMode = 0, targetMode = 0, outputMode = 0;   // layout modes 0..4
    bool detectorEqWanted = false;       // the detector-EQ panel's visibility test holds
    bool transferWanted = false;         // dynamicsType not 0, or showTransfer
    bool vertical = false;               // rasterOrientation 1
    bool companion = false;              // showCompanion with a sidechain mode 1..5
    int channelCount = 1;
    // Registers a panel's axes and gives the part of it left for the layers; the whole panel
    // when not set.
    std::function<juce::Rectangle<float> (int measurementType, juce::Rectangle<float> panel)> panelAxes;
    // The same for the shared axis, over what the side panels leave.
    std::function<juce::Rectangle<float> (juce::Rectangle<float> area)> areaAxes;
};

struct LoudnessPanelLayer
{
    int measurementType;   // whose data the layer draws
    int rasterKind;        // 1 histogram, 2 delta histogram, 3 history, 4 delta history
    juce::Rectangle<float> strip;
    int channel;
    int channelKind;       // histograms: 0 centred, 1 from the far edge, 2 from the near edge
    bool companion;        // the sidechain trace of the strip's channel
};

struct LoudnessPanel
{
    int measurementType;              // 0 source, 2 target, 3 output
    int mode;                         // effective layout mode 2..4
    juce::Rectangle<float> rectangle;
    std::vector<LoudnessPanelLayer> layers;   // in drawing order
};

struct LoudnessPanelLayout
{
    std::vector<LoudnessPanel> panels;
    juce::Rectangle<float> detectorEq, transfer;   // empty when not shown
    juce::Rectangle<float> loudnessArea;           // what is left for the loudness panels
    int panelCount = 0;
    bool severalPanels = false;
    bool delta = false;
};

// The layout of one frame (pure).
LoudnessPanelLayout computePanelLayout (const LoudnessPanelLayoutInputs& inputs);

// Raster rows a frame of this layout can draw at most: a stored and a live histogram per
// histogram layer, a trace and two peak lines per history layer, one per side panel.
int rasterRowsNeeded (const LoudnessPanelLayout& layout);

// Layout modes "Auto": source acts as "Source only", target as "None", output as "Output over
// Target".
int effectiveLayoutMode (int measurementType, int mode);
// The panel drawn below a panel in modes 3 and 4 (-1 for other modes).
int partnerOf (int measurementType, int mode);
