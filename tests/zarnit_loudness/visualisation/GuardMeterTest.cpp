/*
 * Tests the guard meter from its data up to the mouse. Free functions turn a percentile history
 * into a ribbon of rows and choose the channel whose record is shown; the component then draws,
 * finds the handle under a point and turns drags into parameter changes. The fixture's make() sets
 * the guard mode, publishes a snapshot and updates the meter, in that order. Handle positions come
 * from the engine's percentile parameters, which the tests set before making the meter.
 */
#include "zarnit_loudness/visualisation/GuardMeter.h"

#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "zarnit_loudness/visualisation/VisualizationMouse.h"
#include "support/GuiTestEnvironment.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
RollingValueHistory recordOf (std::initializer_list<float> percentiles)
{
    RollingValueHistory record;
    // Asks for four places more than there are values, so two percentiles get a history of six.
    record.reset ((int) percentiles.size() + 4);
    for (float p : percentiles)
        record.percentiles.push (p);
    return record;
}

TEST (GuardRibbon, RowsBetweenSamplesWeightedByRecency)
{
    // One sample: its row is marked with the weight of the oldest, 0.
    auto ribbon = buildGuardRibbon (recordOf ({ 50.0f }), true, 101);
    // With 101 rows, one row is one percentile point, so 50 lands in row 50.
    EXPECT_TRUE (ribbon[50].used);
    EXPECT_EQ (ribbon[50].intensity, 0.0f);
    EXPECT_EQ (std::count_if (ribbon.begin(), ribbon.end(), [] (auto& e) { return e.used; }), 1);

    // Two samples 40 rows apart: every row between them, with the newer sample's weight.
    ribbon = buildGuardRibbon (recordOf ({ 10.0f, 50.0f }), true, 101);
    for (int row = 0; row < 101; ++row)
    {
        // Both ends count, which makes 41 marked rows. Even row 10, where the older sample lies,
        // has the newer sample's weight.
        EXPECT_EQ (ribbon[(size_t) row].used, row >= 10 && row <= 50) << row;
        EXPECT_EQ (ribbon[(size_t) row].intensity, row >= 10 && row <= 50 ? 1.0f : 0.0f) << row;
    }
    // A gap breaks the chain; a guard that is off shows nothing.
    ribbon = buildGuardRibbon (recordOf ({ 10.0f, NAN, 50.0f }), true, 101);
    // Row 30 lies midway between 10 and 50, so it would be marked if the chain ran across the NAN.
    EXPECT_FALSE (ribbon[30].used);
    ribbon = buildGuardRibbon (recordOf ({ 10.0f, 50.0f }), false, 101);
    EXPECT_TRUE (std::none_of (ribbon.begin(), ribbon.end(), [] (auto& e) { return e.used; }));

    auto near = buildGuardRibbon (recordOf ({ 10.0f, 50.0f }), true, 101);
    // Small differences count as equal, which 0.019 still is. The next subtraction adds to this
    // one, and a total of 0.021 is a difference.
    near[20].intensity -= 0.019f;
    EXPECT_TRUE (ribbonEquals (near, buildGuardRibbon (recordOf ({ 10.0f, 50.0f }), true, 101)));
    near[20].intensity -= 0.002f;
    EXPECT_FALSE (ribbonEquals (near, buildGuardRibbon (recordOf ({ 10.0f, 50.0f }), true, 101)));
}

TEST (GuardSnapshot, ConfigurationAndTheChannelThatActsMost)
{
    RollingValueHistory quiet, acting;
    // The level counts by its size, so -2 dB weighs 2.
    quiet.latest.appliedGain = -2.0f;
    acting.latest.appliedGain = 0.5f;
    // The action is the distance from base to guarded gain, 4 - 1 = 3 dB, although this channel's
    // applied gain of 0.5 dB is the smaller one.
    acting.latest.baseGain = 1.0f;
    acting.latest.guardedGain = 4.0f;
    acting.latest.tailGuardActive = true;
    const RollingValueHistory* records[] = { &quiet, &acting };
    GuardSnapshot s;
    // Two records, guard mode 3 (both guards), then the tail and transient percentiles, given here
    // in the wrong order.
    chooseGuardRecord (s, records, 2, 3, 80.0f, 20.0f);
    EXPECT_EQ (s.channel, 1) << "an action of 3 dB outweighs a level of 2 dB";
    EXPECT_TRUE (s.acting);
    EXPECT_EQ (s.tailPercentile, 20.0f) << "out of order: swapped";
    EXPECT_EQ (s.transientPercentile, 80.0f);
    GuardSnapshot tailOnly;
    // With a count of 1 only the quiet record is looked at, so nothing acts. Mode 1 turns on the
    // tail guard alone, and 120 is limited to 100.
    chooseGuardRecord (tailOnly, records, 1, 1, 120.0f, 20.0f);
    EXPECT_TRUE (tailOnly.tailEnabled && ! tailOnly.transientEnabled);
    EXPECT_EQ (tailOnly.tailPercentile, 100.0f) << "clamped, not swapped with one guard";
    EXPECT_FALSE (tailOnly.acting);
}

struct GuardMeterFixture : ::testing::Test
{
    TemporaryHome home;
    LoudnessAudioProcessor processor;
    Loudness& engine = processor.getLoudness();
    LoudnessInterfaceManager hub;
    juce::StringArray messages;

    // The hub gets pointers to the processor and to objects inside it, so the processor is
    // declared before the hub.
    void SetUp() override { hub.setInterfaces ({ &engine, &processor.getLookAndFeelManager(), &processor }); }

    std::unique_ptr<GuardMeter> make (int w, int h, int guardMode)
    {
        engine.setInt (PLUGIN_PARAM_INT_GUARD_MODE, guardMode);
        // The callback stores read-out texts in this fixture, so a meter must not outlive it.
        auto meter = std::make_unique<GuardMeter> (hub, [this] (const juce::String& t, juce::Point<float>, juce::Rectangle<float>)
                                                   { messages.add (t); });
        meter->setSize (w, h);
        GuardSnapshot snapshot;
        snapshot.guardEnabled = true;
        // Mode 1 is the tail guard, 2 the transient guard and 3 both; the snapshot has to agree
        // with the engine parameter set above.
        snapshot.tailEnabled = guardMode == 1 || guardMode == 3;
        snapshot.transientEnabled = guardMode >= 2;
        snapshot.record = recordOf ({ 30.0f, 60.0f });
        meter->publish (snapshot);
        // The published snapshot is taken up here, so the meter is ready for painting and hit
        // tests when it is returned.
        meter->update();
        return meter;
    }
};

TEST_F (GuardMeterFixture, BelowSixteenByTwentySixNothingIsDrawnOrGrabbed)
{
    // Each size misses the minimum in one direction only: 15 is too narrow, 25 too low.
    for (auto [w, h] : { std::pair { 15, 40 }, std::pair { 40, 25 } })
    {
        auto meter = make (w, h, 3);
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            // The graphics context ends with this block, so the drawing is complete before the
            // pixels are read.
            juce::Graphics g (image);
            meter->paint (g);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << w << " x " << h;
        for (int y = 0; y < h; ++y)
            EXPECT_EQ (meter->hitTestHandle ({ (float) w / 2.0f, (float) y }), 0);
    }
    // Exactly the minimum size already has an inner area, which fixes the limit from the other
    // side.
    auto smallest = make (16, 26, 3);
    EXPECT_TRUE (smallest->getLayout().hasInner());
}

TEST_F (GuardMeterFixture, HandlesOnOneRowSplitAtTheMiddleAndFollowTheGuardMode)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, 50.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, 50.0f);
    auto meter = make (40, 126, 3);
    // The reference points into the first meter, which stays alive; the later meters have the same
    // size, so its coordinates fit them too.
    const auto& l = meter->getLayout();
    const float row = (float) l.percentileToRow (50.0f);
    // Both handles lie on the same row, so only the side of the centre line decides: 1 is the tail
    // handle on the left, 2 the transient handle on the right.
    EXPECT_EQ (meter->hitTestHandle ({ l.inner.getCentreX() - 2.0f, row }), 1);
    EXPECT_EQ (meter->hitTestHandle ({ l.inner.getCentreX() + 2.0f, row }), 2);
    EXPECT_EQ (meter->hitTestHandle ({ l.meter.getX(), row }), 1) << "inside the left tab";
    EXPECT_EQ (meter->hitTestHandle ({ l.meter.getRight(), row }), 2) << "inside the right tab";
    EXPECT_EQ (meter->hitTestHandle ({ l.inner.getCentreX(), row - 20.0f }), 0) << "out of reach";

    // Tail guard only: the transient handle is not offered.
    engine.setFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, 90.0f);
    auto tailOnly = make (40, 126, 1);
    EXPECT_EQ (tailOnly->hitTestHandle ({ l.inner.getCentreX(), (float) l.percentileToRow (90.0f) }), 0);
    // The tail handle stays at 50 and can be grabbed at the centre now that no other handle shares
    // its row.
    EXPECT_EQ (tailOnly->hitTestHandle ({ l.inner.getCentreX(), row }), 1);
    auto both = make (40, 126, 3);
    // The same point that gave 0 with the tail guard alone now finds the transient handle, so the
    // mode made the difference.
    EXPECT_EQ (both->hitTestHandle ({ l.inner.getCentreX(), (float) l.percentileToRow (90.0f) }), 2);
}

TEST_F (GuardMeterFixture, DragsAreOneHostGestureAndADoubleClickRestoresTheDefault)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, 10.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, 90.0f);
    auto meter = make (40, 126, 3);
    // Counts gestures on the tail parameter only.
    GestureCounter gestures (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE));
    const auto& l = meter->getLayout();
    // Two pixels left of the centre, on the tail handle's row.
    const juce::Point<float> start (l.inner.getCentreX() - 2.0f, (float) l.percentileToRow (10.0f));
    const float h = (float) l.innerInt.getHeight();

    meter->mouseDown (mouseEventAt (*meter, start));
    meter->mouseDrag (mouseEventAt (*meter, start.translated (0.0f, -h / 2.0f)));
    // Upwards is negative y and raises the value: 10 + 50 = 60.
    EXPECT_NEAR (engine.getFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE), 60.0f, 0.1f) << "half the inner height is 50 points";
    meter->mouseDrag (mouseEventAt (*meter, start.translated (0.0f, -h)));
    const auto& range = processor.getFloatRange (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE);
    // The full height is 100 points, so the drag asks for 10 + 100 = 110; the end of the range
    // wins if it is lower.
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE), std::min (110.0f, range.end)) << "clamped to the host range";
    EXPECT_TRUE (messages.size() > 0 && messages[messages.size() - 1].startsWith ("tail threshold: ")) << messages.joinIntoString ("|");
    meter->mouseUp (mouseEventAt (*meter, start.translated (0.0f, -h)));
    // Two drag moves between press and release still make one gesture.
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    const float wanted = processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, 0.0f);
    // The drag has moved the handle, so its row is worked out again from the current value.
    const juce::Point<float> at (l.inner.getCentreX() - 2.0f, (float) l.percentileToRow (engine.getFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE)));
    meter->mouseDoubleClick (mouseEventAt (*meter, at, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE), wanted);
    // The double click is a complete second gesture of its own, both begun and ended.
    EXPECT_EQ (gestures.begun, 2);
    EXPECT_EQ (gestures.ended, 2);
}
}
