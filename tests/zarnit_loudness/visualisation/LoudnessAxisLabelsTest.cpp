#include "zarnit_loudness/visualisation/LoudnessAxisLabels.h"
#include "zarnit_loudness/visualisation/LoudnessHover.h"
#include "zarnit_loudness/visualisation/LoudnessPanelLayout.h"

#include <gtest/gtest.h>

namespace
{
LoudnessLabelMetrics metrics()
{
    LoudnessLabelMetrics m;
    m.rowHeight = 20.0f;
    m.columnWidth = 60.0f;
    m.bandHeight = 40.0f;
    m.bottomSpacing = 90.0f;
    return m;
}

const juce::Rectangle<float> panel (100.0f, 50.0f, 400.0f, 300.0f);

TEST (LoudnessAxisLabels, RecordsAndTheAreaLeftForTheLayers)
{
    struct Case
    {
        const char* name;
        LoudnessAxisSwitches switches;
        int measurementType;
        int bottomRecords, rightRecords;
        juce::Rectangle<float> layers;
    };
    const auto sw = [] (bool vertical, bool axis, bool lines, bool alt, bool altLines, bool perPanel)
    { return LoudnessAxisSwitches::fromParameters (vertical, axis, lines, alt, altLines, perPanel); };
    const Case cases[] = {
        // Vertical: the bottom band is the main axis, the right column the alternative one.
        { "vertical, main labels", sw (true, true, false, false, false, false), 2, 1, 0, { 100, 50, 400, 260 } },
        { "shared axis has no bottom record", sw (true, true, false, false, false, false), 1, 0, 0, panel },
        { "shared right column on the shared axis", sw (true, false, false, true, false, false), 1, 0, 1, { 100, 50, 340, 300 } },
        { "no shared right column per panel", sw (true, false, false, true, false, false), 2, 0, 0, panel },
        { "per-panel right column", sw (true, false, false, true, false, true), 2, 0, 1, { 100, 50, 340, 300 } },
        // Horizontal swaps the two: showAxis is the right column.
        { "horizontal, main labels per panel", sw (false, true, false, false, false, true), 3, 0, 1, { 100, 50, 340, 300 } },
        // Lines alone keep a record (grid) but take no room.
        { "lines only", sw (true, false, true, false, false, false), 2, 1, 0, panel },
    };
    for (const auto& c : cases)
    {
        std::vector<LoudnessAxisRecord> records;
        const auto layers = registerAxis (records, panel, c.measurementType, c.switches, metrics());
        const auto bottoms = std::count_if (records.begin(), records.end(), [] (const auto& r) { return r.bottom; });
        EXPECT_EQ (bottoms, c.bottomRecords) << c.name;
        EXPECT_EQ ((int) records.size() - bottoms, c.rightRecords) << c.name;
        EXPECT_EQ (layers, c.layers) << c.name;
        for (const auto& r : records)
            EXPECT_EQ (r.measurementType, c.measurementType) << c.name;
    }

    // Both places shown per panel: the band stops short of the column and the column of the band.
    std::vector<LoudnessAxisRecord> records;
    registerAxis (records, panel, 2, sw (true, true, false, true, false, true), metrics());
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].fill, juce::Rectangle<float> (100, 310, 400, 40));
    EXPECT_EQ (records[0].label, juce::Rectangle<float> (100, 310, 340, 40));
    EXPECT_EQ (records[1].fill, juce::Rectangle<float> (440, 50, 60, 300));
    EXPECT_EQ (records[1].label, juce::Rectangle<float> (440, 50, 60, 260));
}

TEST (LoudnessAxisLabels, TickStepFollowsTheTightestRecord)
{
    std::vector<LoudnessAxisRecord> records;
    registerAxis (records, { 0, 0, 400, 100 }, 1, LoudnessAxisSwitches::fromParameters (true, false, false, true, false, false),
                  metrics());
    // A 100-pixel column with 20-pixel rows holds five labels: 70 dB needs steps of 18.
    EXPECT_EQ (tickStepFor (records, -70.0f, 0.0f, metrics()), 18.0f);
    registerAxis (records, { 0, 0, 400, 2000 }, 1, LoudnessAxisSwitches::fromParameters (true, false, false, true, false, false),
                  metrics());
    EXPECT_EQ (tickStepFor (records, -70.0f, 0.0f, metrics()), 18.0f) << "the shorter record decides";
    EXPECT_EQ (tickStepFor ({}, -70.0f, 0.0f, metrics()), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (roundedLabelRange (-23.456f, -12.001f), std::make_pair (-23.46f, -12.0f));
}

// Paints one bottom record into an image and reports which pixel columns got ink in the band.
struct PaintedAxis
{
    juce::Image image { juce::Image::ARGB, 400, 200, true };

    void paint (const LoudnessAxisSwitches& switches, std::pair<float, float> range, float labelWidth = 400.0f)
    {
        std::vector<LoudnessAxisRecord> records;
        registerAxis (records, { 0, 0, 400, 200 }, 2, switches, metrics());
        for (auto& r : records)
            r.label.setWidth (std::min (r.label.getWidth(), labelWidth));
        LoudnessAxisPaint paint;
        paint.range = [range] (int) { return range; };
        paint.colours = { juce::Colours::red, juce::Colour (0xff101010), juce::Colours::green, juce::Colours::white };
        juce::Graphics g (image);
        paintAxisLayer (g, records, switches, metrics(), paint);
    }

    int inkIn (juce::Rectangle<int> area, std::function<bool (juce::Colour)> isInk) const
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += isInk (image.getPixelAt (x, y)) ? 1 : 0;
        return n;
    }
};

// Label text: opaque light pixels (grid lines are faint).
bool bright (juce::Colour c) { return c.getAlpha() > 128 && c.getBrightness() > 0.6f && c.getSaturation() < 0.3f; }

TEST (LoudnessAxisLabels, PaintsLabelsFillAndGridAsTheSwitchesSay)
{
    {
        PaintedAxis axis;
        axis.paint (LoudnessAxisSwitches::fromParameters (true, true, false, false, false, false), { -30.0f, -10.0f });
        EXPECT_GT (axis.inkIn ({ 0, 160, 400, 40 }, bright), 50) << "labels in the band";
        EXPECT_EQ (axis.image.getPixelAt (200, 190).getAlpha(), 255) << "the band is filled";
        EXPECT_EQ (axis.inkIn ({ 0, 0, 400, 150 }, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0) << "no grid";
    }
    {
        // showAxis off, showAxisLines on: grid lines without labels and without the fill.
        PaintedAxis axis;
        axis.paint (LoudnessAxisSwitches::fromParameters (true, false, true, false, false, false), { -30.0f, -10.0f });
        EXPECT_EQ (axis.inkIn ({ 0, 160, 400, 40 }, bright), 0) << "no labels";
        EXPECT_GT (axis.inkIn ({ 0, 0, 400, 150 }, [] (juce::Colour c) { return c.getAlpha() > 0; }), 100) << "grid lines";
    }
    {
        // A band too short for any label (one label fits: steps of 48) still labels the tick at
        // the range's lower end.
        PaintedAxis axis;
        axis.paint (LoudnessAxisSwitches::fromParameters (true, true, false, false, false, false), { -48.0f, -10.0f }, 1.0f);
        EXPECT_GT (axis.inkIn ({ 0, 180, 40, 20 }, bright), 5) << "the lower end's label";
    }
}

TEST (LoudnessHover, ModesAndCrosshair)
{
    const juce::Rectangle<float> strip (0, 0, 200, 100), column (50, 40, 10, 60);
    struct Case
    {
        juce::Point<float> mouse;
        int mode;
        bool hit;
        juce::Rectangle<float> frame;
        float crossX, crossY;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { { 55, 50 }, 0, true, { 0, 40, 200, 60 }, inf, inf },
        { { 55, 10 }, 0, false, {}, inf, inf },
        { { 55, 50 }, 1, true, { 50, 0, 10, 100 }, inf, inf },
        { { 150, 50 }, 2, true, strip, 60, inf },   // any column of the element's rows
        { { 55, 10 }, 3, true, strip, inf, 40 },    // any row of the element's columns
        { { 55, 110 }, 3, false, {}, inf, inf },    // outside the panel
        { { inf, inf }, 0, false, {}, inf, inf },
    };
    for (const auto& c : cases)
    {
        const auto hit = testHover (c.mouse, column, strip, c.mode);
        ASSERT_EQ (hit.has_value(), c.hit) << c.mode << " at " << c.mouse.toString();
        if (hit)
        {
            EXPECT_EQ (hit->frame, c.frame);
            EXPECT_EQ (hit->crossX, c.crossX);
            EXPECT_EQ (hit->crossY, c.crossY);
        }
    }
}

TEST (LoudnessHover, ReadOutAvoidsTheHoveredBandAndStaysInside)
{
    const juce::Rectangle<float> area (0, 0, 800, 400);
    // Without anything to avoid: centred above the anchor.
    EXPECT_EQ (placeReadOut ({ 400, 200 }, { 100, 30 }, {}, area), juce::Rectangle<float> (350, 160, 100, 30));
    // Near the top the box is moved inside the area.
    EXPECT_EQ (placeReadOut ({ 400, 5 }, { 100, 30 }, {}, area).getY(), 0.0f);
    // A band around the anchor: the box goes beside it, clear of it.
    const juce::Rectangle<float> band (300, 150, 200, 100);
    const auto box = placeReadOut ({ 400, 200 }, { 100, 30 }, band, area);
    EXPECT_FALSE (box.intersects (band)) << box.toString();
    EXPECT_TRUE (area.contains (box));
}

TEST (LoudnessPanelLayout, RasterRowsOfTheWidestLayoutExceedTheDefaultTraceBuffer)
{
    LoudnessPanelLayoutInputs in;
    in.area = { 0, 0, 1920, 1080 };
    in.rasterType = 5;
    in.sourceMode = 3;
    in.targetMode = 4;
    in.outputMode = 4;
    in.companion = true;
    in.channelCount = 2;
    const auto layout = computePanelLayout (in);
    // Three panels x two channels x (histogram and partner: live + stored; trace, partner and
    // companion: trace + two peak lines).
    EXPECT_EQ (rasterRowsNeeded (layout), 3 * 2 * (2 * 2 + 3 * 3));
    EXPECT_GT (rasterRowsNeeded (layout), 64);
}
}
