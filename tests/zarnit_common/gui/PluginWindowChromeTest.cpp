/*
 * Checks the look and feel's drawing and layout helpers by calling them directly, with no window
 * on screen. Drawing goes to ARGB images that start fully transparent, so non-zero alpha marks a
 * painted pixel, and tests count such pixels or probe chosen ones. Tooltip placement and rectangle
 * rounding return plain geometry and are compared as numbers.
 */
#include "GuiThemeFixture.h"
#include "support/GuiTestEnvironment.h"

namespace
{
struct Chrome : ::testing::Test
{
    GuiThemeFixture fixture;
    // Comes out of fixture, so it must stay declared after it: members are initialised in
    // declaration order.
    PluginLookAndFeel& lookAndFeel = fixture.manager.getLookAndFeel (1);

    static int countPainted (const juce::Image& image)
    {
        int painted = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                painted += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return painted;
    }

    juce::Image paintGroup (int w, int h, const juce::String& title, bool divider)
    {
        juce::GroupComponent group ("group", title);
        group.getProperties().set ("groupDivider", divider);
        group.setLookAndFeel (&lookAndFeel);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        lookAndFeel.drawGroupComponentOutline (g, w, h, title, juce::Justification::left, group);
        group.setLookAndFeel (nullptr);
        return image;
    }
};

TEST_F (Chrome, SoftShadowLayers)
{
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawSoftShadow (g, { 20.0f, 20.0f, 20.0f, 20.0f }, 5.0f, juce::Colours::black, {}, 0.0f);
    }
    EXPECT_EQ (countPainted (image), 0) << "spread 0 draws nothing, not even the rectangle";
    {
        juce::Graphics g (image);
        lookAndFeel.drawSoftShadow (g, { 20.0f, 20.0f, 20.0f, 20.0f }, 5.0f, juce::Colours::black, {}, 6.0f);
    }
    // All seven layers cover the core: 1 - (1 - 0.0222)(1 - 0.0889)(1 - 0.2)(1 - 0.3556)(1 - 0.5556)(1 - 0.8) = 0.959.
    EXPECT_NEAR (image.getPixelAt (30, 30).getAlpha(), 245, 2);
    // The rectangle's top is at 20, so a spread of 6 reaches y 14. The layer opacities are 0.8 *
    // (k / 6)^2: k 0 is the widest, and k 1 to 6 give the six factors above, or 0.959 * 255 = 245
    // in the core.
    EXPECT_EQ (image.getPixelAt (30, 14).getAlpha(), 0) << "the widest layer is fully transparent";
    EXPECT_GT (image.getPixelAt (30, 17).getAlpha(), 0);
}

TEST_F (Chrome, GroupDividersAndTitles)
{
    EXPECT_EQ (countPainted (paintGroup (40, 40, "", false)), 0) << "untitled 40 x 40: nothing";

    const auto vertical = paintGroup (30, 200, "", false);
    // 196 fits a one pixel wide line along the 200 pixel side, stopping 4 pixels short in total.
    EXPECT_EQ (countPainted (vertical), 196);
    EXPECT_GT (vertical.getPixelAt (15, 100).getAlpha(), 0) << "a vertical divider at x 15";

    const auto horizontal = paintGroup (200, 30, "", false);
    EXPECT_EQ (countPainted (horizontal), 196);
    EXPECT_GT (horizontal.getPixelAt (100, 15).getAlpha(), 0);

    const auto titled = paintGroup (200, 100, "LEVELER", false);
    EXPECT_EQ (titled.getPixelAt (0, 50).getAlpha(), 0);
    EXPECT_GT (countPainted (titled), 0) << "only the title";
    EXPECT_GT (paintGroup (200, 100, "LEVELER", true).getPixelAt (0, 50).getAlpha(), 0) << "divider at the left edge";
}

TEST_F (Chrome, TooltipPlacement)
{
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const auto word = lookAndFeel.getTooltipBounds ("Gain", { 100, 100 }, parent);
    EXPECT_EQ (word.getPosition(), juce::Point (124, 106)) << "below and to the right in the upper-left half";
    EXPECT_LT (word.getWidth(), 120 + 14) << "a short word keeps its natural width";
    EXPECT_GT (word.getWidth(), 14);

    const auto corner = lookAndFeel.getTooltipBounds ("Target loudness", { 900, 700 }, parent);
    EXPECT_EQ (corner.getRight(), 900 - 12);
    EXPECT_EQ (corner.getBottom(), 700 - 6);

    // With an empty parent area only nearness is required: within 200 pixels of the pointer at 50,
    // thus -150 to 250 on both axes.
    const auto nowhere = lookAndFeel.getTooltipBounds ("A longer tooltip that wraps over a few lines of text", { 50, 50 }, {});
    EXPECT_TRUE (juce::Rectangle<int> (-150, -150, 400, 400).contains (nowhere));

    const juce::String longText = juce::String::repeatedString ("word ", 80);
    EXPECT_LE (lookAndFeel.getTooltipBounds (longText, { 10, 10 }, parent).getWidth(), 420 + 14);
}

TEST_F (Chrome, RoundingToPixelsTiesToEven)
{
    // Position and size are rounded separately: width 2.5 becomes 2, whereas rounding the edges
    // 0.5 and 3.0 would give 3.
    EXPECT_EQ (roundRectangleToPixels ({ 0.5f, 1.5f, 2.5f, 3.4f }), juce::Rectangle<float> (0.0f, 2.0f, 2.0f, 3.0f));
}
}
