/*
 * Renders the meter into an off-screen image and compares single pixels with colours taken from
 * the live theme. The fixture supplies a processor and a hub filled with its interfaces; each test
 * builds its own meter on that hub, sends values through the mailbox and reads the result back.
 * Further tests cover when new values count as a change, painting with an empty hub, and the
 * effect of a click on the engine's peak hold.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/visualisation/PeakGRMeter.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/GuiTestEnvironment.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
struct PeakMeter : ::testing::Test
{
    // Members are built in this order and destroyed in reverse, so the temporary home exists for
    // the processor's whole life. The manager reference is initialised from the processor and must
    // stay below it.
    TemporaryHome home;
    LoudnessAudioProcessor processor;
    LoudnessInterfaceManager hub;
    PluginLookAndFeelManager& manager = processor.getLookAndFeelManager();

    void SetUp() override { hub.setInterfaces ({ &processor.getLoudness(), &manager, &processor }); }

    // The order in Values is peak, peak hold, ceiling, total gain change and limiter reduction,
    // all in dB; -inf leaves the first three undrawn. Written values reach the display only
    // through takeMailbox(), so it must run before painting.
    juce::Image paint (PeakGRMeter& meter, int height, const PeakGRMeter::Values& values)
    {
        meter.setSize (12, height);
        meter.writeMailbox (values);
        meter.takeMailbox();
        juce::Image image (juce::Image::ARGB, 12, height, true);
        juce::Graphics g (image);
        meter.paintEntireComponent (g, true);
        return image;
    }

    // Keeps the hue and saturation of the named colour but takes the brightness of theme colour 0,
    // so expectations follow the theme.
    juce::Colour derived (juce::Colour named) const
    {
        const auto c0 = manager.getEffectiveColour (0);
        return juce::Colour::fromHSV (named.getHue(), named.getSaturation(), c0.getBrightness(), 1.0f);
    }
};

// Sums the differences of the three channels and ignores alpha. Being off by 2 in each channel
// gives 6 and passes; 3 in each gives 9 and fails.
bool near (juce::Colour a, juce::Colour b) { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) <= 6; }


TEST_F (PeakMeter, LedsHoldAndCeiling)
{
    PeakGRMeter meter (hub);
    const auto c0 = manager.getEffectiveColour (0), c1 = manager.getEffectiveColour (1), c3 = manager.getEffectiveColour (3);
    const auto dim = c1.interpolatedWith (c3, 0.5f), orange = derived (juce::Colour (255, 165, 0));

    // Height 172: 160 pixels of LEDs, 40 LEDs of 1 dB, LED i at row 12 + 4 i for -i dB. The
    // column is lit from the bottom up to the peak: orange from -6 dB up, the source colour below.
    struct Case
    {
        float peak;
        int firstLit;   // 40: none
    };
    for (const Case c : { Case { -5.0f, 5 }, Case { -7.0f, 7 }, Case { std::numeric_limits<float>::quiet_NaN(), 40 } })
    {
        const auto image = paint (meter, 172, { c.peak, -inf, -inf, 0.0f, 0.0f });
        for (int i = 0; i < 40; ++i)
        {
            const auto pixel = image.getPixelAt (6, 12 + 4 * i);
            // For a peak of -5 dB, LEDs 0 to 4 are dim, 5 and 6 orange, and 7 to 39 the source
            // colour. At -7 dB no orange appears, and NaN leaves all 40 dim.
            const auto wanted = i < c.firstLit ? dim : i <= 6 ? orange : c0;
            EXPECT_TRUE (near (pixel, wanted)) << "peak " << c.peak << ", LED " << i << ": " << pixel.toDisplayString (false);
        }
        EXPECT_FALSE (near (image.getPixelAt (6, 12 + 4 * 39 + 2), dim)) << "no 41st LED";
    }

    // A hold above 0 dB shows the red bar; the ceiling at -10 dB darkens the LEDs above it and
    // draws its line at row 12 + 40.
    const auto held = paint (meter, 172, { -20.0f, 1.5f, -10.0f, 0.0f, 0.0f });
    // Row 4 lies above the first LED at row 12, so the bar cannot be mistaken for a lit LED.
    EXPECT_TRUE (near (held.getPixelAt (6, 4), derived (juce::Colours::red)));
    EXPECT_TRUE (held.getPixelAt (6, 12).getBrightness() < orange.getBrightness() - 0.05f) << "darkened above the ceiling";
    EXPECT_GT (held.getPixelAt (6, 52).getBrightness(), c3.getBrightness() - 0.01f) << "the ceiling line";
    EXPECT_FALSE (near (paint (meter, 172, { -20.0f, -0.5f, -inf, 0.0f, 0.0f }).getPixelAt (6, 4), derived (juce::Colours::red)))
        << "a hold at or below 0 dB is not shown";
}

TEST_F (PeakMeter, TooShortForOneLedDrawsNoLedsCeilingOrStrip)
{
    PeakGRMeter meter (hub);
    const auto c1 = manager.getEffectiveColour (1), c3 = manager.getEffectiveColour (3);
    const auto background = c3.interpolatedWith (c1, 0.9f);
    // The LEDs start at row 12, which leaves 1 pixel at height 13 and less than nothing at height
    // 10.
    for (int height : { 13, 10 })
    {
        // These values would show LEDs, a ceiling and a gain strip on a taller meter, so a plain
        // background proves that height alone suppresses them.
        const auto image = paint (meter, height, { 0.0f, -inf, -3.0f, -5.0f, 3.0f });
        // The outermost pixel on each side is left out of the comparison.
        for (int y = 1; y < height - 1; ++y)
            for (int x = 1; x < 11; ++x)
                EXPECT_TRUE (near (image.getPixelAt (x, y), background)) << height << " px at " << x << ", " << y;
    }
}

TEST_F (PeakMeter, GainStripShowsLimiterReductionAndTheRestOfTheChange)
{
    PeakGRMeter meter (hub);
    const auto orange = derived (juce::Colour (255, 165, 0)), yellow = derived (juce::Colour (255, 255, 0));
    // Tests the rightmost pixel column over rows from `from` up to but not including `to`.
    const auto column = [] (const juce::Image& image, int from, int to, juce::Colour c)
    {
        for (int y = from; y < to; ++y)
            if (! near (image.getPixelAt (11, y), c))
                return false;
        return true;
    };
    // 3 dB limiter reduction with -5 dB in all: 12 pixels of orange from the top (3/40 of 160),
    // then 8 of yellow (2/40).
    auto image = paint (meter, 172, { -inf, -inf, -inf, -5.0f, 3.0f });
    EXPECT_TRUE (column (image, 2, 14, orange));
    EXPECT_TRUE (column (image, 14, 22, yellow));
    EXPECT_FALSE (near (image.getPixelAt (11, 23), yellow));
    // +4 dB without limiting: 16 pixels of yellow rising from 4 above the bottom.
    image = paint (meter, 172, { -inf, -inf, -inf, 4.0f, 0.0f });
    EXPECT_TRUE (column (image, 152, 168, yellow));
    EXPECT_FALSE (near (image.getPixelAt (11, 151), yellow));
    EXPECT_FALSE (near (image.getPixelAt (11, 10), orange));
}

TEST_F (PeakMeter, ChangesUnderAHundredthOfADecibelDoNotRepaint)
{
    PeakGRMeter meter (hub);
    EXPECT_FALSE (meter.takeMailbox()) << "nothing new";
    meter.writeMailbox ({ -12.0f, -inf, -1.0f, 2.0f, 0.5f });
    EXPECT_TRUE (meter.takeMailbox());
    // The changes are 0.005 and 0.009 dB, each below the step of 0.01, so the displayed peak stays
    // at -12.0.
    meter.writeMailbox ({ -12.005f, -inf, -1.0f, 2.009f, 0.5f });
    EXPECT_FALSE (meter.takeMailbox());
    EXPECT_EQ (meter.getDisplayedValues()[0], -12.0f);
    // This is 0.02 dB from the displayed -12.0, enough on its own to count as a change.
    meter.writeMailbox ({ -12.02f, -inf, -1.0f, 2.0f, 0.5f });
    EXPECT_TRUE (meter.takeMailbox());
}

TEST_F (PeakMeter, WithoutAManagerItPaintsBlackAndAClickClearsThePeakHold)
{
    // No interfaces are set on this hub, so the meter has no theme to take colours from.
    LoudnessInterfaceManager bare;
    PeakGRMeter unthemed (bare);
    unthemed.setSize (12, 60);
    juce::Image image (juce::Image::ARGB, 12, 60, true);
    {
        juce::Graphics g (image);
        unthemed.paintEntireComponent (g, true);
    }
    EXPECT_EQ (image.getPixelAt (6, 30), juce::Colours::black);

    auto& engine = processor.getLoudness();
    PeakGRMeter meter (hub);
    {
        // The inner scope ends the lock before the click, so the test does not hold it while
        // mouseDown() runs. It is taken again below to read the result.
        const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
        engine.history.getPeakHold().prepareMax (4, 1);
        engine.history.getPeakHold().pushMax (0.5f, 0);
        ASSERT_EQ (engine.history.getPeakHold().getMax (0), 0.5f);
    }
    meter.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &meter, &meter, juce::Time(), {}, juce::Time(), 1, false));
    const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
    // Only a drop below the pushed 0.5 is required; the value left after clearing is not fixed.
    EXPECT_LT (engine.history.getPeakHold().getMax (0), 0.5f);
}
}
