/*
 * Checks the threshold overlays of the loudness panels: which bands appear, where they lie, what
 * their labels say, which part the mouse grabs and how a drag changes the values. The hit and drag
 * tests start from the same region, a band of -25 to -21 on a 200 pixel axis spanning 70. The last
 * two tests cover the tolerance zone: a record is built from learned source levels and the target,
 * and the zone then follows from that record, the window, the mode and the measurement type.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/visualisation/LoudnessThresholdBands.h"
#include "zarnit_loudness/visualisation/LoudnessToleranceZone.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include <gtest/gtest.h>

namespace
{
const std::array<juce::Colour, 4> colours { juce::Colours::red, juce::Colours::grey, juce::Colours::green, juce::Colours::white };
const juce::Rectangle<float> bandsPanel (0, 0, 400, 200);

TEST (LoudnessThresholdBands, SetsByDynamicsTypeAndModes)
{
    LoudnessThresholdParams p;
    p.target = -23.0f;
    p.tolerance = 2.0f;
    p.thresholdLufs = -30.0f;
    p.thresholdDbfs = -6.0f;

    // The second argument is the measurement type of the panel. The target range belongs to the
    // target panel (2) and is target plus and minus tolerance, -23 +- 2; the source panel (0)
    // carries the low-level and sidechain zones, and so stays empty until their modes are set.
    auto bands = selectThresholdBands (p, 2, bandsPanel, -70.0f, 0.0f, colours);
    ASSERT_EQ (bands.size(), 1u);
    EXPECT_STREQ (bands[0].label, "target range: ");
    EXPECT_EQ (bands[0].type, 5);
    EXPECT_EQ (bands[0].lo, -25.0f);
    EXPECT_EQ (bands[0].hi, -21.0f);
    EXPECT_EQ (bands[0].param1, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    EXPECT_EQ (bands[0].param2, PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    EXPECT_TRUE (selectThresholdBands (p, 0, bandsPanel, -70.0f, 0.0f, colours).empty()) << "no zones without their modes";

    // Low-level -80 with a knee of 6 (type 2): the zone reaches up to -70, the knee -86 ... -80.
    p.lowLevelType = 2;
    p.lowLevelThreshold = -80.0f;
    p.lowLevelKnee = 6.0f;
    bands = selectThresholdBands (p, 0, bandsPanel, -90.0f, 0.0f, colours);
    ASSERT_EQ (bands.size(), 2u);
    EXPECT_EQ (bands[0].type, 10);
    // Edge mode 1 marks a band of which only the upper edge matters: its label names that one
    // value and leaves out the lower end, which is just the bottom of the range.
    EXPECT_EQ (bands[0].edgeMode, 1);
    EXPECT_EQ (bands[0].hi, -70.0f);
    EXPECT_EQ (thresholdLabelText (bands[0].label, 1, bands[0].rangeMin, bands[0].hi, " LUFS"), "low-level threshold: -70.00 LUFS");
    EXPECT_EQ (bands[1].type, 0);
    EXPECT_EQ (bands[1].lo, -86.0f);
    EXPECT_EQ (bands[1].hi, -80.0f);
    p.lowLevelType = 1;
    EXPECT_EQ (selectThresholdBands (p, 0, bandsPanel, -90.0f, 0.0f, colours).size(), 1u) << "type 1 has no knee";

    // A dual target with both zones: two zones and two ranges side by side.
    p.lowLevelType = 4;
    p.sidechainMode = 4;
    p.sidechainThreshold = -40.0f;
    p.sidechainKnee = 3.0f;
    bands = selectThresholdBands (p, 0, bandsPanel, -90.0f, 0.0f, colours);
    // Each half of the panel holds a zone followed by its range, so index 2 is the first band of
    // the right half. The low-level pair takes the left 200 pixels, the sidechain pair the right.
    ASSERT_EQ (bands.size(), 4u);
    EXPECT_EQ (bands[0].bounds, juce::Rectangle<float> (0, 0, 200, 200));
    EXPECT_EQ (bands[2].type, 11);
    EXPECT_EQ (bands[2].bounds, juce::Rectangle<float> (200, 0, 200, 200));
    bands = selectThresholdBands (p, 2, bandsPanel, -90.0f, 0.0f, colours);
    ASSERT_EQ (bands.size(), 2u);
    EXPECT_STREQ (bands[1].label, "secondary target range: ");
    EXPECT_EQ (bands[1].param1, PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS);
    EXPECT_EQ (bands[1].bounds, juce::Rectangle<float> (200, 0, 200, 200));

    // Threshold styles: one line on every panel, in dBFS for peak kinds.
    p.dynamicsType = 3;
    p.peakKind = true;
    bands = selectThresholdBands (p, 0, bandsPanel, -90.0f, 0.0f, colours);
    ASSERT_EQ (bands.size(), 1u);
    EXPECT_EQ (bands[0].type, 1);
    EXPECT_EQ (bands[0].param1, PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS);
    EXPECT_EQ (bands[0].lo, -6.0f);
    EXPECT_EQ (bands[0].hi, -6.0f);
    p.dynamicsType = 6;
    EXPECT_TRUE (selectThresholdBands (p, 2, bandsPanel, -90.0f, 0.0f, colours).empty());
}

TEST (LoudnessThresholdBands, BandRectanglesAndLabels)
{
    LoudnessThresholdDrawSpec s;
    s.rangeMin = -70.0f;
    s.rangeMax = 0.0f;
    s.lo = -25.0f;
    s.hi = -21.0f;
    // Edges come out of float divisions, so the rectangles are compared by the sum of their
    // differences and not for equality.
    const auto near = [] (juce::Rectangle<float> a, juce::Rectangle<float> b)
    {
        return std::abs (a.getX() - b.getX()) + std::abs (a.getY() - b.getY()) + std::abs (a.getWidth() - b.getWidth())
                   + std::abs (a.getHeight() - b.getHeight()) < 1.0e-3f;
    };
    // 70 dB span 200 pixels. The lower edge lies 45 dB above the minimum, so y is about 128.6,
    // counted from the bottom, and the 4 dB of the band are about 11.4 pixels high. The flag lays
    // the same values along the 400 pixel width instead.
    EXPECT_TRUE (near (*thresholdBandRectangle (s, bandsPanel, false), { 0, 45 * 200.0f / 70.0f, 400, 4 * 200.0f / 70.0f }));
    EXPECT_TRUE (near (*thresholdBandRectangle (s, bandsPanel, true), { 45 * 400.0f / 70.0f, 0, 4 * 400.0f / 70.0f, 200 }));
    s.lo = s.hi = -35.0f;
    EXPECT_EQ (thresholdBandRectangle (s, bandsPanel, false)->getHeight(), 2.0f) << "a line is 2 pixels thick";
    // A bound that is not finite has no place on the axis, so no rectangle comes back and a caller
    // has to test for that before using it.
    s.hi = std::numeric_limits<float>::infinity();
    EXPECT_FALSE (thresholdBandRectangle (s, bandsPanel, false).has_value());

    struct Label
    {
        const char* label;
        int edgeMode;
        float lo, hi;
        const char* unit;
        const char* text;
    };
    for (const auto& l : { Label { "target range: ", 0, -16.0f, -12.0f, " LUFS", "target range: -16.00 LUFS to -12.00 LUFS (range: 4.00 LUFS)" },
                           Label { "threshold: ", 0, -6.0f, -6.0f, " dBTP", "threshold: -6.00 dBTP to -6.00 dBTP (range: 0.00 dBTP)" },
                           Label { "sidechain threshold: ", 1, -70.0f, -40.5f, " LUFS", "sidechain threshold: -40.50 LUFS" } })
        EXPECT_EQ (thresholdLabelText (l.label, l.edgeMode, l.lo, l.hi, l.unit), l.text);
}

// A target range -25 ... -21 on a 0 ... 200 pixel vertical axis over -70 ... 0 (component
// coordinates: -25 at y = 200 - 45/70 x 200).
LoudnessThresholdHitRegion targetRegion()
{
    LoudnessThresholdHitRegion r;
    r.type = 5;
    r.rangeMin = -70.0f;
    r.rangeMax = 0.0f;
    r.panel = { 0, 0, 400, 200 };
    r.lo = -25.0f;
    r.hi = -21.0f;
    // Here y grows downwards, so the higher value gives the top: -21 lies at y = 60 and -25 at
    // about 71.4. The band must be kept in step with lo and hi, as the hit test works with it too.
    const float top = thresholdValueToScreen (r, r.hi, true), bottom = thresholdValueToScreen (r, r.lo, true);
    r.band = { 0, top, 400, bottom - top };
    return r;
}

// The result names the part under the mouse: 0 is a miss, 1 the lower edge, 2 the whole band and 3
// the upper edge.
TEST (LoudnessThresholdBands, HitTestParts)
{
    auto r = targetRegion();
    const float lower = thresholdValueToScreen (r, r.lo, true), upper = thresholdValueToScreen (r, r.hi, true);
    EXPECT_EQ (hitTestThresholdRegion (r, { 100, lower + 1.5f }, true), 1) << "2 pixels of grace outside, at the lower edge";
    EXPECT_EQ (hitTestThresholdRegion (r, { 100, lower + 3.0f }, true), 0);
    // The band is only about 11.4 pixels high, so both edges can be within reach at once and the
    // nearer one wins. At 5 pixels from the upper edge the lower one is about 6.4 away; in the
    // middle both are 5.7 away and the tie goes to the lower edge.
    EXPECT_EQ (hitTestThresholdRegion (r, { 100, upper + 5.0f }, true), 3) << "within 6 pixels of the upper edge";
    EXPECT_EQ (hitTestThresholdRegion (r, { 100, (lower + upper) / 2.0f }, true), 1) << "a narrow band: equidistant picks the lower edge";
    // Lowering the edge to -40 makes the band about 54 pixels high, so -30 is more than 25 pixels
    // from either edge. The rectangle is stretched to match the new value.
    r.lo = -40.0f;
    r.band = r.band.withBottom (thresholdValueToScreen (r, r.lo, true));
    EXPECT_EQ (hitTestThresholdRegion (r, { 100, thresholdValueToScreen (r, -30.0f, true) }, true), 2) << "inside: the whole band";
    r.type = 1;
    EXPECT_EQ (hitTestThresholdRegion (r, { 100, thresholdValueToScreen (r, -40.0f, true) }, true), 2) << "a line moves whole";
    r.type = 10;
    r.edgeMode = 1;
    EXPECT_EQ (hitTestThresholdRegion (r, { 100, thresholdValueToScreen (r, -21.0f, true) + 4.0f }, true), 3);
    EXPECT_EQ (hitTestThresholdRegion (r, { 100, thresholdValueToScreen (r, -35.0f, true) }, true), 2);
}

TEST (LoudnessThresholdBands, DragMaths)
{
    const auto r = targetRegion();
    // Builds the state as it is right after a mouse press. The start value is the inverse of the
    // screen mapping: at y = 71.4 it gives -70 + 128.6 / 200 x 70 = -25.
    const auto start = [&] (int part, juce::Point<float> at)
    {
        LoudnessThresholdDragState s;
        s.active = true;
        s.region = r;
        s.part = part;
        s.vertical = true;
        s.startPosition = at;
        s.startValue = r.rangeMin + (r.panel.getBottom() - at.y) / r.panel.getHeight() * (r.rangeMax - r.rangeMin);
        s.startLo = r.lo;
        s.startHi = r.hi;
        return s;
    };
    const float pxPerDb = 200.0f / 70.0f;
    const juce::Point<float> lowerEdge (100, thresholdValueToScreen (r, -25.0f, true));

    // The lower edge 2 dB down: the tolerance grows by 2, the target stays, in 0.1 steps.
    auto s = start (1, lowerEdge);
    // The extra 0.1 pixel is about 0.035 dB, less than one step. It keeps a float error from
    // leaving the movement just short of 2.0 and so losing a whole step.
    auto v = computeThresholdDrag (s, lowerEdge.translated (0, 2.0f * pxPerDb + 0.1f), {});
    ASSERT_TRUE (v.has_value());
    EXPECT_FLOAT_EQ (v->first, -27.0f);
    EXPECT_FLOAT_EQ (v->second, -19.0f);
    EXPECT_FLOAT_EQ ((v->first + v->second) / 2.0f, -23.0f);
    // A movement of 0.35 dB counts as 0.3: the unfinished part of a step is dropped.
    v = computeThresholdDrag (s, lowerEdge.translated (0, 0.35f * pxPerDb), {});
    EXPECT_NEAR (v->first, -25.3f, 1.0e-4f) << "steps of 0.1";

    // Alt moves a quarter as far.
    v = computeThresholdDrag (s, lowerEdge.translated (0, 2.0f * pxPerDb + 0.1f), { false, false, true });
    EXPECT_FLOAT_EQ (v->first, -25.5f);

    // The whole band moves with the grab point.
    const juce::Point<float> inside (100, thresholdValueToScreen (r, -23.0f, true));
    s = start (2, inside);
    v = computeThresholdDrag (s, inside.translated (0, -5.0f * pxPerDb), {});
    EXPECT_NEAR (v->first, -20.0f, 1.0e-4f);
    EXPECT_NEAR (v->second, -16.0f, 1.0e-4f);

    // Ctrl latches the position along the axis; moving across then widens by 0.1 per pixel.
    s = start (2, inside);
    // The result is ignored, but the calls have to run in this order because the drag state
    // remembers the latch. When Ctrl first appears, 3 dB up and 10 pixels across, both positions
    // are latched and nothing widens yet. The next call is 10 pixels further, so -22 ... -18
    // becomes -23 ... -17, while its 10 dB along the axis are ignored.
    computeThresholdDrag (s, inside.translated (0, -3.0f * pxPerDb), {});
    v = computeThresholdDrag (s, inside.translated (10.0f, -3.0f * pxPerDb), { false, true, false });
    EXPECT_NEAR (v->first, -22.0f, 1.0e-4f) << "latched where Ctrl went down";
    v = computeThresholdDrag (s, inside.translated (20.0f, -10.0f * pxPerDb), { false, true, false });
    EXPECT_NEAR (v->first, -23.0f, 1.0e-4f) << "10 pixels across widen by 1 on each side; the axis position stays latched";
    EXPECT_NEAR (v->second, -17.0f, 1.0e-4f);

    // The lower edge never passes the upper one.
    s = start (1, lowerEdge);
    // 20 dB up would take the lower edge to -5, far beyond the upper one. The two must stay at
    // least 0.001 apart; the 1.0e-6 only allows for float rounding.
    v = computeThresholdDrag (s, lowerEdge.translated (0, -20.0f * pxPerDb), {});
    EXPECT_LE (v->first, v->second - 0.001f + 1.0e-6f);
}
}

namespace
{

TEST (LoudnessRangeRecord, SourceWindowOnlyWhereTheToleranceModeLearnsIt)
{
    struct Case
    {
        int mode;
        std::pair<float, float> channel, overall;
        float lower, upper;
    };
    // Each pair is a centre and a width, so (-30, 6) is the window -33 ... -27. An empty window is
    // stored as lower = inf and upper = -inf, which no level can fall into. The last row shows
    // that a negative width does not fall back to the overall window, although one is given.
    const Case cases[] = {
        { 0, { -30.0f, 6.0f }, { -20.0f, 2.0f }, inf, -inf },     // Dead Zone learns nothing
        { 1, { -30.0f, 6.0f }, { -20.0f, 2.0f }, -33.0f, -27.0f }, // the channel's own window
        { 2, { -inf, -inf }, { -20.0f, 2.0f }, -21.0f, -19.0f },   // none of its own: the overall one
        { 1, { -30.0f, -1.0f }, { -20.0f, 2.0f }, inf, -inf },     // a negative width is no window
    };
    for (const auto& c : cases)
    {
        const auto r = makeThresholdRangeRecord (c.mode, c.channel, c.overall, -23.0f, 2.0f);
        EXPECT_EQ (r.sourceLower, c.lower) << c.mode;
        EXPECT_EQ (r.sourceUpper, c.upper) << c.mode;
        EXPECT_EQ (r.targetLower, -25.0f);
        EXPECT_EQ (r.targetUpper, -21.0f);
        // With a knee width of 0 the knees shrink onto the edges, so each edge of the target
        // appears twice.
        EXPECT_EQ (r.targetKnees, (std::array<float, 4> { -25.0f, -25.0f, -21.0f, -21.0f }));
        EXPECT_EQ (r.kneeWidth, 0.0f);
    }
}

TEST (LoudnessToleranceZone, EachStripShowsTheWindowOfItsOwnLevels)
{
    LoudnessToleranceZoneInputs in;
    in.colours = { juce::Colour (0xff3080f0), juce::Colour (0xff202020), juce::Colour (0xfff08030), juce::Colour (0xff30f080) };
    in.windowLower = -25.0f;
    in.windowUpper = -21.0f;
    in.record = makeThresholdRangeRecord (1, { -30.0f, 6.0f }, { -inf, -inf }, -23.0f, 2.0f);
    // For a source strip in mode 0 the target window is moved back by this gain, to the levels
    // that end up inside it: -25 - 5 = -30 and -21 - 5 = -26. In mode 1 the source strip shows the
    // learned window of the record instead.
    in.bandGain = 5.0f;

    struct Case
    {
        int mode, measurement;
        bool flag;
        float lower, upper;
        juce::Colour colour;
    };
    const auto target = in.colours[2], source = in.colours[0], normal = in.colours[1];
    const Case cases[] = {
        { 0, 2, false, -25.0f, -21.0f, target.withAlpha ((juce::uint8) 56) },        // 0.22 x 255
        { 0, 3, true, -25.0f, -21.0f, target.interpolatedWith (normal, 0.35f).withAlpha ((juce::uint8) 66) },   // 0.26 x 255
        { 0, 0, false, -30.0f, -26.0f, target.withAlpha ((juce::uint8) 56) },        // the source levels that land in it
        { 1, 0, false, -33.0f, -27.0f, source.interpolatedWith (normal, 0.25f).withAlpha ((juce::uint8) 0x38) },
        { 2, 2, false, -25.0f, -21.0f, target.withAlpha ((juce::uint8) 56) },        // levelled values: the target window
    };
    for (const auto& c : cases)
    {
        in.toleranceMode = c.mode;
        in.measurementType = c.measurement;
        in.bandFlag = c.flag;
        const auto zone = computeToleranceZone (in);
        ASSERT_TRUE (zone.on) << c.mode << " " << c.measurement;
        EXPECT_FLOAT_EQ (zone.lower, c.lower) << c.mode << " " << c.measurement;
        EXPECT_FLOAT_EQ (zone.upper, c.upper) << c.mode << " " << c.measurement;
        EXPECT_EQ (zone.colour.getARGB(), c.colour.getARGB()) << c.mode << " " << c.measurement;
    }

    // Mode 0 with the target measurement had a zone in the first case above, so delta alone must
    // be what turns it off. Each switch is put back before the next one is tried, to keep the
    // reasons apart.
    in.toleranceMode = 0;
    in.measurementType = 2;
    in.delta = true;
    EXPECT_FALSE (computeToleranceZone (in).on) << "no zone in delta views";
    in.delta = false;
    in.dynamicsType = 1;
    EXPECT_FALSE (computeToleranceZone (in).on) << "nor for the threshold styles";
    in.dynamicsType = 0;
    // Only the source measurement needs the gain to place its window, so the check moves to type
    // 0; a window shifted by an infinite gain would have no usable edges.
    in.measurementType = 0;
    in.bandGain = -inf;
    EXPECT_FALSE (computeToleranceZone (in).on) << "nor without a finite gain";
}
}
