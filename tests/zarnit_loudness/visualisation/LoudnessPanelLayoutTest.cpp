/*
 * Checks how the loudness view divides its area into panels, side panels and the layers inside a
 * panel. Each case builds its inputs with one helper, computes a layout and compares measurement
 * types and rectangles; the computation keeps nothing between calls that the tests would have to
 * reset. Measurement types are 0 for source, 2 for target and 3 for output, while the modes use 0
 * for off, 1 for Auto and 2 for on.
 */
#include "zarnit_loudness/visualisation/LoudnessPanelLayout.h"

#include <gtest/gtest.h>

namespace
{
// The area starts at the origin and is 900 x 400 unless a width is given, so halves and offsets
// can be read straight off the expected rectangles.
LoudnessPanelLayoutInputs inputs (int raster, int sourceMode, int targetMode, int outputMode, float width = 900.0f)
{
    LoudnessPanelLayoutInputs in;
    in.area = { 0.0f, 0.0f, width, 400.0f };
    in.rasterType = raster;
    in.sourceMode = sourceMode;
    in.targetMode = targetMode;
    in.outputMode = outputMode;
    return in;
}

std::vector<int> typesOf (const LoudnessPanelLayout& layout)
{
    std::vector<int> types;
    for (const auto& panel : layout.panels)
        types.push_back (panel.measurementType);
    return types;
}

TEST (LoudnessPanelLayout, PanelsByLayoutMode)
{
    struct Case
    {
        int raster, source, target, output;
        std::vector<int> panels;
        const char* why;
    };
    // Auto is not the same for all three: with every mode at 1 the target stays away while source
    // and output appear. The delta rows show that a dropped source leaves no empty slot behind.
    const Case cases[] = {
        { 3, 0, 0, 0, {}, "every mode off: no panel" },
        { 3, 1, 1, 1, { 0, 3 }, "target Auto shows none; source and output Auto show theirs" },
        { 1, 2, 2, 2, { 0, 2, 3 }, "all three" },
        { 4, 2, 2, 2, { 2, 3 }, "delta views drop the source panel" },
        { 4, 2, 0, 0, {}, "delta with the source alone: nothing" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (typesOf (computePanelLayout (inputs (c.raster, c.source, c.target, c.output))), c.panels) << c.why;

    const auto delta = computePanelLayout (inputs (4, 2, 2, 2));
    EXPECT_EQ (delta.panels[0].rectangle, juce::Rectangle<float> (0.0f, 0.0f, 450.0f, 400.0f));
    EXPECT_EQ (delta.panels[1].rectangle.getX(), 450.0f) << "target at x, output at x + w / 2";

    const auto autoOutput = computePanelLayout (inputs (3, 0, 0, 1));
    // An assertion that stops the test is needed here, because the next lines read the first
    // panel.
    ASSERT_EQ (autoOutput.panels.size(), 1u);
    EXPECT_EQ (autoOutput.panels[0].layers.front().measurementType, 2) << "Output Auto is Output over Target";
    EXPECT_EQ (autoOutput.panels[0].layers.back().measurementType, 3);
}

TEST (LoudnessPanelLayout, SidePanelsNeedOneHundredFiftyPixelsEach)
{
    auto narrow = inputs (3, 2, 0, 0, 299.0f);
    // Both side panels are wanted, but 299 pixels hold only one of 150. The transfer panel wins
    // and sits at the right edge, at 299 - 150 = 149.
    narrow.detectorEqWanted = narrow.transferWanted = true;
    const auto one = computePanelLayout (narrow);
    EXPECT_TRUE (one.detectorEq.isEmpty());
    EXPECT_EQ (one.transfer, juce::Rectangle<float> (149.0f, 0.0f, 150.0f, 400.0f));

    auto wide = narrow;
    // One pixel more and both fit. They then use up the whole width, so the loudness area is left
    // with a width of 0.
    wide.area.setWidth (300.0f);
    const auto both = computePanelLayout (wide);
    EXPECT_EQ (both.detectorEq.getWidth(), 150.0f);
    EXPECT_EQ (both.transfer.getX(), 150.0f);
    EXPECT_EQ (both.loudnessArea.getWidth(), 0.0f);

    const auto none = computePanelLayout (inputs (3, 0, 0, 0, 900.0f));
    EXPECT_TRUE (none.panels.empty());
    auto noneWithSides = inputs (3, 0, 0, 0, 900.0f);
    noneWithSides.transferWanted = true;
    EXPECT_EQ (computePanelLayout (noneWithSides).transfer.getWidth(), 150.0f) << "side panels keep their place";
}

TEST (LoudnessPanelLayout, CombinedVerticalAndChannelStrips)
{
    auto in = inputs (6, 0, 2, 0);
    in.vertical = true;
    const auto layout = computePanelLayout (in);
    ASSERT_EQ (layout.panels.size(), 1u);
    const auto& layers = layout.panels[0].layers;
    ASSERT_EQ (layers.size(), 2u);
    // Strip coordinates run upwards from the bottom, which is why y = 0 is the lower half and y =
    // 200 the upper one.
    EXPECT_EQ (layers[0].rasterKind, 2);
    EXPECT_EQ (layers[0].strip, juce::Rectangle<float> (0.0f, 0.0f, 900.0f, 200.0f)) << "delta histogram in the lower half";
    EXPECT_EQ (layers[1].rasterKind, 4);
    EXPECT_EQ (layers[1].strip, juce::Rectangle<float> (0.0f, 200.0f, 900.0f, 200.0f)) << "delta history in the upper half";

    auto stereo = inputs (1, 2, 0, 0);
    // Two channels split the 900 pixels of the panel into two strips of 450, one layer per
    // channel, so the second starts at 450.
    stereo.channelCount = 2;
    const auto twoStrips = computePanelLayout (stereo);
    ASSERT_EQ (twoStrips.panels[0].layers.size(), 2u);
    EXPECT_EQ (twoStrips.panels[0].layers[0].channelKind, 1) << "back to back";
    EXPECT_EQ (twoStrips.panels[0].layers[1].channelKind, 2);
    EXPECT_EQ (twoStrips.panels[0].layers[1].strip.getX(), 450.0f);

    auto linked = inputs (1, 2, 0, 0);
    linked.channelCount = 1;
    EXPECT_EQ (computePanelLayout (linked).panels[0].layers.size(), 1u) << "a linked type draws one strip";
}
}
