/*
 * Drives the range sliders with simulated mouse gestures and compares the stored minimum and
 * maximum with what the slider shows. A test opens a slider at a fixed place, seeds the pair
 * through the engine, turns values into pixel positions, makes the gesture and runs the message
 * loop before reading anything back. Positions hold only while the slider keeps that place, so it
 * is placed again after a parameter change and before a position is worked out. One test also
 * listens to the parameter store, to see the states between the two writes of a pair.
 */
#include "zarnit_common/params/PluginParameterIndices.h"

#include "PagesFixture.h"

#include <atomic>

namespace
{
    // Checks the stored pair after every write of either end.
    class PairWatch : public PluginParamsListener
    {
    public:
        PairWatch (PluginParams& storeToWatch, int minimum, int maximum, bool zeroWidthAllowed)
            : store (storeToWatch), minimumIndex (minimum), maximumIndex (maximum), allowEqual (zeroWidthAllowed)
        {
            store.addListener (this);
        }
        ~PairWatch() override { store.removeListener (this); }

        // Ignores the passed values and reads both ends from the store, so it judges the pair
        // another reader would find at this moment. The pair -10 and -10 passes when zero width is
        // allowed and counts as inverted when it is not.
        void floatParameterChanged (int index, float, float, uint8_t) override
        {
            if (index != minimumIndex && index != maximumIndex)
                return;
            ++writes;
            const float low = store.getFloat (minimumIndex), high = store.getFloat (maximumIndex);
            if (allowEqual ? low > high : low >= high)
                ++inverted;
        }

        std::atomic<int> writes { 0 }, inverted { 0 };

    private:
        PluginParams& store;
        const int minimumIndex, maximumIndex;
        const bool allowEqual;
    };

    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

    // Components read the keyboard's modifiers from the process-wide state, not from the event.
    struct HeldKeys
    {
        explicit HeldKeys (juce::ModifierKeys keys) { juce::ModifierKeys::currentModifiers = keys; }
        // Clears the modifiers instead of bringing back earlier ones, so two of these must not be
        // nested.
        ~HeldKeys() { juce::ModifierKeys::currentModifiers = {}; }
    };
}

struct RangesFixture : PagesFixture
{
    static constexpr int sliderWidth = 700;

    LoudnessGuiRanges::RangeSlider& openSlider (int slot)
    {
        openPages();
        runLoop (200);
        auto& slider = *surface().getRanges().getSlider (slot);
        place (slider, { 40, 80, sliderWidth, 24 });
        return slider;
    }

    void setPair (LoudnessGuiRanges::RangeSlider& slider, float minimum, float maximum)
    {
        // Both ends change, so that both widgets are refreshed from the store.
        engine().setFloat (slider.minimumIndex, -69.0f);
        // Opening the pair to -69..0 first also keeps it ordered on the way: going from -60..-50
        // straight to -30..-10 would put the minimum above the old maximum for one write.
        engine().setFloat (slider.maximumIndex, 0.0f);
        engine().setFloat (slider.minimumIndex, minimum);
        engine().setFloat (slider.maximumIndex, maximum);
        runLoop();
        ASSERT_FLOAT_EQ ((float) slider.getMinValue(), minimum);
        ASSERT_FLOAT_EQ ((float) slider.getMaxValue(), maximum);
        // Every change relays the pages out, which parks the slider again.
        place (slider, { 40, 80, sliderWidth, 24 });
    }

    static juce::Point<float> at (LoudnessGuiRanges::RangeSlider& slider, double value)
    {
        // The point is local to the slider, and 12 is half its height of 24. The x depends on the
        // current width, so call this after the slider has been placed.
        return { (float) slider.getPositionOfValue (value), 12.0f };
    }

    float stored (int index) { return engine().getFloat (index); }
};

TEST_F (RangesFixture, DragsAndDoubleClicksUnderTheMouse)
{
    struct Case
    {
        const char* what;
        int slot;
        float minimum, maximum;
        // The gesture: from a value (or between the thumbs for NaN), by dx, dy, Ctrl; or a double click.
        float from;
        float dx, dy;
        bool withCtrl, doubleClick;
        float expectedMinimum, expectedMaximum, tolerance; // values snap to the host's 0.01 grid
    };
    const float between = std::numeric_limits<float>::quiet_NaN();
    // At this width 100 px is worth about 10 units, hence 30 px gives -23 or -17 from -20. In the
    // row with both defaults, the pair -60..-50 lies wholly below the default minimum of -30, so
    // writing that minimum first would cross the old maximum.
    const Case cases[] = {
        { "a source minimum past the maximum snaps back", LoudnessGuiRanges::sourceLufs, -30.0f, -10.0f, -30.0f, 300.0f, 0.0f, false, false, -30.0f, -10.0f, 1e-4f },
        { "a target range accepts equal ends", LoudnessGuiRanges::targetLufs, -30.0f, -10.0f, -30.0f, 300.0f, 0.0f, false, false, -10.0f, -10.0f, 1e-4f },
        { "same-pixel thumbs moving left move the minimum", LoudnessGuiRanges::targetLufs, -20.0f, -20.0f, -20.0f, -30.0f, 0.0f, false, false, -23.0f, -20.0f, 0.3f },
        { "same-pixel thumbs moving right move the maximum", LoudnessGuiRanges::targetLufs, -20.0f, -20.0f, -20.0f, 30.0f, 0.0f, false, false, -20.0f, -17.0f, 0.3f },
        { "Ctrl and 10 px down widen by 1.0 per side", LoudnessGuiRanges::sourceLufs, -30.0f, -10.0f, between, 0.0f, 10.0f, true, false, -31.0f, -9.0f, 1e-4f },
        { "a whole-range drag keeps the width", LoudnessGuiRanges::visualLoudness, -60.0f, -40.0f, between, 100.0f, 0.0f, false, false, -50.0f, -30.0f, 0.3f },
        { "a double click between the thumbs restores both defaults below the default minimum", LoudnessGuiRanges::sourceLufs, -60.0f, -50.0f, between, 0.0f, 0.0f, false, true, -30.0f, -10.0f, 1e-4f },
        { "a double click on the maximum thumb restores the maximum", LoudnessGuiRanges::visualDelta, -20.0f, 20.0f, 20.0f, 0.0f, 0.0f, false, true, -20.0f, 70.0f, 1e-4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& slider = openSlider (c.slot);
        setPair (slider, c.minimum, c.maximum);
        // NaN compares unequal even to itself, so it needs isnan. For -30..-10 the midpoint is
        // -20, clear of both thumbs.
        const auto start = at (slider, std::isnan (c.from) ? 0.5 * (c.minimum + c.maximum) : (double) c.from);
        const auto modifiers = c.withCtrl ? ctrl : juce::ModifierKeys();
        // Has to live until the gesture is over. Without Ctrl it sets empty modifiers, so nothing
        // carries over from an earlier row.
        const HeldKeys held (modifiers);
        if (c.doubleClick)
            mouse.doubleClick (slider, start);
        else
            mouse.dragFromTo (slider, start, start + juce::Point<float> (c.dx, c.dy), modifiers);
        runLoop();
        EXPECT_NEAR (stored (slider.minimumIndex), c.expectedMinimum, c.tolerance);
        EXPECT_NEAR (stored (slider.maximumIndex), c.expectedMaximum, c.tolerance);
        EXPECT_NEAR (slider.getMinValue(), stored (slider.minimumIndex), 1e-4) << "the slider shows what is stored";
        EXPECT_NEAR (slider.getMaxValue(), stored (slider.maximumIndex), 1e-4);
        // Closing the editor ends the life of the slider, so the reference must not be used past
        // this point.
        editor = nullptr;
        mouse.pause();
    }
}

// The pair -60..-55 moves up by about 30 units, to roughly -30..-25. Writing the minimum first
// would store -30 over -55 for a moment, so the maximum has to go first. On the way down the order
// must be the other way round.
TEST_F (RangesFixture, AWholeRangeJumpPastItsWidthNeverStoresAnInvertedPair)
{
    auto& slider = openSlider (LoudnessGuiRanges::sourceLufs);
    setPair (slider, -60.0f, -55.0f);
    // Created after the pair is seeded, so only writes made by the gestures are counted.
    PairWatch watch (engine(), slider.minimumIndex, slider.maximumIndex, false);
    const auto start = at (slider, -57.5);
    mouse.press (slider, start);
    mouse.drag (slider, start + juce::Point<float> (300.0f, 0.0f));
    mouse.release (slider, start + juce::Point<float> (300.0f, 0.0f));
    runLoop();
    // Without this check, a drag that wrote nothing would also pass the test for inverted pairs.
    EXPECT_GE (watch.writes.load(), 2);
    EXPECT_EQ (watch.inverted.load(), 0);
    EXPECT_NEAR (stored (slider.maximumIndex) - stored (slider.minimumIndex), 5.0f, 0.11f) << "the width is kept";
    EXPECT_GT (stored (slider.minimumIndex), -55.0f) << "the range moved past its old maximum";

    // And back down, further than its width again (the relayout after the edit parked it).
    place (slider, { 40, 80, sliderWidth, 24 });
    // The range landed only approximately where the pixels put it, so the grab point comes from
    // the slider's present values.
    const auto back = at (slider, 0.5 * (slider.getMinValue() + slider.getMaxValue()));
    mouse.pause();
    mouse.press (slider, back);
    mouse.drag (slider, back - juce::Point<float> (300.0f, 0.0f));
    mouse.release (slider, back - juce::Point<float> (300.0f, 0.0f));
    runLoop();
    EXPECT_EQ (watch.inverted.load(), 0);
    EXPECT_NEAR (stored (slider.minimumIndex), -60.0f, 0.3f);
}

TEST_F (RangesFixture, ADisabledSliderIgnoresDragsButResetsOnDoubleClick)
{
    auto& slider = openSlider (LoudnessGuiRanges::visualSample);
    setPair (slider, -30.0f, -10.0f);
    engine().setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, true);
    runLoop();
    // Checked first, because the ignored drag below proves something only if the slider is really
    // disabled.
    ASSERT_FALSE (slider.isEnabled()) << "the visualiser ranges follow rangeAuto";
    place (slider, { 40, 80, sliderWidth, 24 });
    const auto start = at (slider, -30.0);
    mouse.dragFromTo (slider, start, start + juce::Point<float> (-50.0f, 0.0f));
    runLoop();
    EXPECT_FLOAT_EQ (stored (slider.minimumIndex), -30.0f);
    mouse.pause();
    // Same point as the drag, on the minimum thumb: the drag left -30 in place, while the double
    // click writes the default of -40.
    mouse.doubleClick (slider, start);
    runLoop();
    EXPECT_FLOAT_EQ (stored (slider.minimumIndex), -40.0f);
}

// Here the slider deliberately shows something other than the stored pair: target -20 with
// tolerance 2 gives -22..-18, while the stored minimum stays at -30.
TEST_F (RangesFixture, ALoudnessTypeChangeReseatsTheTargetSliderAroundTheTarget)
{
    auto& target = openSlider (LoudnessGuiRanges::targetLufs);
    engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -20.0f);
    engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 2.0f);
    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE, 1);
    runLoop();
    // Going to 1 and back to 0 guarantees a real change of type, whichever of the two was set at
    // the start.
    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE, 0);
    runLoop();
    EXPECT_FLOAT_EQ ((float) target.getMinValue(), -22.0f);
    EXPECT_FLOAT_EQ ((float) target.getMaxValue(), -18.0f);
    EXPECT_FLOAT_EQ (stored (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS), -30.0f) << "re-seating writes nothing";
}
