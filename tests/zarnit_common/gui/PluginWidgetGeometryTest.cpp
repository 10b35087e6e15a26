/*
 * Checks the look and feel's exact results: pixel positions, on and off states, font heights,
 * slider and menu layouts, and label text rules. Most drawing checks call one method through
 * paintWith and scan the picture with the small pixel helpers, while others take a snapshot of a
 * whole component. Layout and font checks compare returned values without painting. A widget that
 * is given a look and feel has it taken away again before the fixture that holds it ends.
 */
#include "WidgetTestKit.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "support/GuiTestEnvironment.h"

namespace
{
// Pictures of single widgets on a transparent canvas, for checks where the drawing rules give
// exact geometry.
juce::Image paintWith (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    // The canvas starts fully transparent, so a pixel's alpha tells whether and how strongly
    // something was drawn there.
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// Scans row y from the left. The alpha limit decides how much of a soft edge counts as the start
// of a shape; -1 means that no pixel reaches it.
int firstColumnAtLeast (const juce::Image& image, int y, int alpha)
{
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, y).getAlpha() >= alpha)
            return x;
    return -1;
}

// The same scan down column x, again with -1 for no hit.
int firstRowAtLeast (const juce::Image& image, int x, int alpha)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() >= alpha)
            return y;
    return -1;
}

// Even the faintest soft edge counts here, so 0 means that nothing visible was drawn.
int countDrawnPixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0;
    return n;
}

// Both themes live side by side, so a test can switch between them. The references lookAndFeel
// returns are valid as long as this object.
struct Themes
{
    GuiThemeFixture light { false }, dark { true };
    PluginLookAndFeel& lookAndFeel (bool isDark) { return (isDark ? dark : light).manager.getLookAndFeel (1); }
};

TEST (WidgetGeometry, PixelPositions)
{
    Themes themes;

    // The combo box's separator sits 20 px left of the body's right edge, in light themes only.
    for (const bool dark : { false, true })
    {
        auto& lnf = themes.lookAndFeel (dark);
        juce::ComboBox box;
        box.setLookAndFeel (&lnf);
        box.setBounds (0, 0, 120, 26);
        // The button rectangle is passed as zeros, so it cannot be what places the separator at x
        // = 99.
        const auto image = paintWith (120, 26, [&] (juce::Graphics& g) { lnf.drawComboBox (g, 120, 26, false, 0, 0, 0, 0, box); });
        const int separatorX = 119 - 20;
        // Each column is compared with one two pixels to its left: a light theme must be darker at
        // the separator by more than 0.02, a dark one must match within 0.01.
        const auto at = [&] (int x) { return image.getPixelAt (x, 3).getBrightness(); };
        if (dark)
            EXPECT_NEAR (at (separatorX), at (separatorX - 2), 0.01f);
        else
            EXPECT_LT (at (separatorX), at (separatorX - 2) - 0.02f);
        box.setLookAndFeel (nullptr);
    }

    // The body snaps to half pixels with ties to even: 0 stays 0, 1 moves to 2.
    auto& light = themes.lookAndFeel (false);
    // Two positions are needed to tell the rounding rules apart: with ties to even, 0.5 goes to 0
    // and 1.5 to 2, whereas rounding halves up would give 1 and 2.
    for (const auto& [areaX, expectedX] : { std::pair { 0.0f, 0 }, std::pair { 1.0f, 2 } })
    {
        const auto image = paintWith (50, 24, [&] (juce::Graphics& g)
                                      { light.drawComboBoxBody (g, { areaX, 0.0f, 40.0f, 20.0f }, juce::Colours::white, true, false, false, false); });
        EXPECT_EQ (firstColumnAtLeast (image, 10, 128), expectedX) << areaX;
    }

    // A 20 px toggle button puts its 15 px tick box at y 2.
    {
        juce::ToggleButton toggle ("Gate");
        toggle.setLookAndFeel (&light);
        toggle.setBounds (0, 0, 100, 20);
        toggle.setToggleState (true, juce::dontSendNotification);
        // Without a shadow, the first strong pixel found is the box's own edge.
        toggle.getProperties().set ("noshadow", true);
        const auto image = paintWith (100, 20, [&] (juce::Graphics& g) { light.drawToggleButton (g, toggle, false, false); });
        // The 15 px box spans x 6 to 20 and y 2 to 16, so column 13 and row 10 both cut through it
        // well away from the corners.
        EXPECT_EQ (firstRowAtLeast (image, 13, 200), 2);
        EXPECT_EQ (firstColumnAtLeast (image, 10, 200), 6);
        toggle.setLookAndFeel (nullptr);
    }

    // A dark horizontal slider needs more than 20 px of width.
    {
        auto& dark = themes.lookAndFeel (true);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&dark);
        slider.setBounds (0, 0, 60, 30);
        // Tests both sides of the limit. The slider positions stay the same, so the width alone
        // decides whether anything is drawn.
        for (const auto& [width, draws] : { std::pair { 20, false }, std::pair { 21, true } })
        {
            const auto image = paintWith (60, 30, [&] (juce::Graphics& g)
                                          { dark.drawLinearSlider (g, 10, 0, width, 30, 15.0f, 10.0f, 31.0f, juce::Slider::LinearHorizontal, slider); });
            EXPECT_EQ (countDrawnPixels (image) > 0, draws) << width;
        }
        slider.setLookAndFeel (nullptr);
    }

    // The filled range starts at zero when the range straddles it, at the minimum with
    // "minRelative" or when the range starts at zero.
    {
        struct Case
        {
            // fillsLowQuarter is the expected result: whether the track a quarter of the way up
            // looks like the filled part.
            double minimum, maximum;
            bool minRelative, fillsLowQuarter;
        };
        for (const auto& c : { Case { -24.0, 24.0, false, false }, Case { -24.0, 24.0, true, true }, Case { 0.0, 48.0, false, true } })
        {
            juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            slider.setLookAndFeel (&light);
            slider.setRange (c.minimum, c.maximum);
            slider.setBounds (0, 0, 200, 30);
            // Three quarters of the range: 12 for -24 to 24, and 36 for 0 to 48.
            slider.setValue (c.minimum + 0.75 * (c.maximum - c.minimum), juce::dontSendNotification);
            slider.getProperties().set ("minRelative", c.minRelative);
            const auto image = slider.createComponentSnapshot (slider.getLocalBounds());
            // Turns a share of the range into a pixel on row 15, the middle of the 30 px height,
            // by way of the slider's own value mapping.
            const auto pixelAt = [&] (double proportion)
            { return image.getPixelAt ((int) slider.getPositionOfValue (c.minimum + proportion * (c.maximum - c.minimum)), 15); };
            EXPECT_NE (pixelAt (0.6), pixelAt (0.95));                          // filled vs. empty track
            // For -24 to 24 the quarter point is -12. A fill from zero to 12 leaves it out, and a
            // fill from the minimum covers it. The point at 0.6 is 4.8 and is filled either way.
            EXPECT_EQ (pixelAt (0.25) == pixelAt (0.6), c.fillsLowQuarter) << c.minimum << " " << c.minRelative;
            slider.setLookAndFeel (nullptr);
        }
    }

    // A menu in its own window keeps 2 transparent pixels; with a parent it fills its area.
    {
        const auto own = paintWith (100, 60, [&] (juce::Graphics& g) { light.drawPopupMenuBackground (g, 100, 60); });
        // The outline is stroked on the inset edge: only its soft outer half reaches pixel 1.
        EXPECT_EQ (own.getPixelAt (0, 30).getAlpha(), 0);
        EXPECT_EQ (own.getPixelAt (50, 0).getAlpha(), 0);
        EXPECT_LT (own.getPixelAt (1, 30).getAlpha(), 40);
        EXPECT_LT (own.getPixelAt (50, 1).getAlpha(), 40);
        EXPECT_GT (own.getPixelAt (3, 30).getAlpha(), 128);
        juce::Component parent;
        // The parent is passed only through the options, so this case needs the variant of the
        // method that takes them.
        const auto inside = paintWith (100, 60, [&] (juce::Graphics& g)
                                       { light.drawPopupMenuBackgroundWithOptions (g, 100, 60, juce::PopupMenu::Options().withParentComponent (&parent)); });
        EXPECT_EQ (inside.getPixelAt (0, 0).getAlpha(), 255);
    }

    // The current tab's accent bar; none while the tab is disabled.
    for (const bool enabled : { true, false })
    {
        auto bar = makeTabBar (juce::TabbedButtonBar::TabsAtTop);
        bar->setLookAndFeel (&light);
        bar->setBounds (0, 0, 300, 30);
        // JUCE treats a component as disabled when its parent is, so disabling the bar disables
        // its tabs.
        bar->setEnabled (enabled);
        auto& tab = *bar->getTabButton (0);
        const auto image = paintWith (tab.getWidth(), tab.getHeight(), [&] (juce::Graphics& g) { light.drawTabButton (tab, g, false, false); });
        // Active area 30 px high, inset 2.5 (rounded to 2) and 25 high: the bar covers rows 25 and 26.
        ASSERT_EQ (tab.getActiveArea().getHeight(), 30);
        EXPECT_EQ (image.getPixelAt (tab.getWidth() / 2, 25).getAlpha() > 200, enabled) << enabled;
        EXPECT_EQ (image.getPixelAt (tab.getWidth() / 2, 26).getAlpha() > 200, enabled) << enabled;
        bar->setLookAndFeel (nullptr);
    }
}

// Checks what makes a mode button count as on: its toggle state if it toggles, else the active
// property of its mode, else its text.
TEST (WidgetGeometry, ModeButtonOnStates)
{
    struct Case
    {
        const char* text;
        const char* mode;
        // Left void, the active property is not set at all, which is different from setting it to
        // false.
        juce::var active;
        bool on;
    };
    // Without an active property the text decides: "Bypass", "OFF", " none " and an empty text
    // mean off, so case and outer spaces do not matter. Where the mode has its property, that wins
    // over the text, as "Off" with true shows.
    const Case cases[] = {
        { "Bypass", "levelerContourMode", {}, false },
        { "OFF", "levelerContourMode", {}, false },
        { " none ", "levelerContourMode", {}, false },
        { "", "levelerContourMode", {}, false },
        { "Limit", "levelerContourMode", {}, true },
        { "Limit", "levelerLimiterMode", {}, true },
        { "Limit", "levelerLimiterMode", false, false },
        { "Off", "levelerLimiterMode", true, true },
        { "Out", "levelerCompensationAction", true, true },
        { "Boost", "levelerCompensationAction", false, false },
        // The active property belongs to its own mode only.
        { "Limit", "levelerContourMode", false, true },
    };
    for (const auto& c : cases)
    {
        juce::TextButton button (c.text);
        button.getProperties().set (c.mode, true);
        // Contour buttons are given the limiter's property as well. It is not theirs, and the last
        // case relies on that to show that it is ignored.
        if (! c.active.isVoid())
            button.getProperties().set (juce::String (c.mode) == "levelerLimiterMode" || juce::String (c.mode) == "levelerContourMode"
                                            ? "levelerLimiterActive" : "levelerCompensationActionActive",
                                        c.active);
        EXPECT_EQ (isModeButtonOn (button), c.on) << c.text << " " << c.mode;
    }

    // A button that toggles follows its toggle state, whatever its text.
    juce::TextButton toggling ("Bypass");
    // By mode and text alone this button would be off, as in the first case above, so only the
    // toggle state can turn it on.
    toggling.getProperties().set ("levelerContourMode", true);
    toggling.setClickingTogglesState (true);
    toggling.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (isModeButtonOn (toggling));
}

TEST (WidgetGeometry, FontHeights)
{
    GuiThemeFixture fixture;
    auto& lnf = fixture.manager.getLookAndFeel (1);
    // The font made for a size can have another height than the one asked for, so expected values
    // go through the same getFont call before they are compared.
    const auto ui = [&] (float height) { return fixture.manager.getFont (height).getHeight(); };

    struct Case
    {
        int height;
        float expected;
    };
    // The size is the button height less 2, kept between 3 and 13: 10 gives 8, 4 would give 2 and
    // is raised to 3, and 40 is cut to 13. A height of 0 gives the full 13.
    for (const auto& c : { Case { 10, 8.0f }, Case { 0, 13.0f }, Case { 4, 3.0f }, Case { 40, 13.0f } })
    {
        juce::TextButton button ("Apply");
        EXPECT_EQ (lnf.getTextButtonFont (button, c.height).getHeight(), ui (c.expected)) << c.height;
        // The key changes the face to the icon font, and the size rule stays the same.
        button.getProperties().set ("symbolic", true);
        EXPECT_EQ (lnf.getTextButtonFont (button, c.height).getHeight(), fixture.manager.getIconFont (c.expected).getHeight());
    }
    // Combo boxes follow the same rule: 14 - 2 = 12, 2 is raised to the least size of 3, and 0
    // gives 13.
    for (const auto& c : { Case { 14, 12.0f }, Case { 2, 3.0f }, Case { 0, 13.0f } })
    {
        juce::ComboBox box;
        box.setSize (100, c.height);
        EXPECT_EQ (lnf.getComboBoxFont (box).getHeight(), ui (c.expected)) << c.height;
    }
    EXPECT_EQ (lnf.getPopupMenuFont().getHeight(), ui (14.0f));

    // A font the page set stays, shrunk to the label's inner height; the default becomes the UI face.
    juce::Label label;
    // With JUCE's default border of 1 px above and below, a height of 10 leaves 8 px inside.
    label.setSize (100, 10);
    EXPECT_EQ (familyOf (lnf.getLabelFont (label)), familyOf (createMonospaceFont (13.0f)));
    EXPECT_EQ (lnf.getLabelFont (label).getHeight(), ui (8.0f));
    label.setFont (getTitleFont (20.0f));
    label.setBorderSize ({ 1, 2, 1, 2 });
    // Compared with plain 8, not with ui (8): a font set on the label keeps its family and is
    // scaled to the inner height, 10 - 1 - 1, directly.
    EXPECT_EQ (lnf.getLabelFont (label).getHeight(), 8.0f);
    EXPECT_EQ (familyOf (lnf.getLabelFont (label)), familyOf (getTitleFont (8.0f)));

    // Bold is the embedded bold weight of the UI face.
    const auto bold = getBoldMonospaceFont (13.0f);
    EXPECT_EQ (familyOf (bold), familyOf (createMonospaceFont (13.0f)));
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");
    // Asking for 13 gives a font that is 11 high.
    EXPECT_EQ (bold.getHeight(), 11.0f);
}

// Checks the space the look and feel gives to a slider's text box and track, first as fixed sizes,
// then relative to the layout of its JUCE base class.
TEST (WidgetGeometry, SliderLayouts)
{
    GuiThemeFixture fixture;
    auto& lnf = fixture.manager.getLookAndFeel (1);
    struct Case
    {
        juce::Slider::SliderStyle style;
        int w, h;
        const char* key;
        // Expects empty slider bounds, which is how the layout says that there is no room for the
        // track.
        bool sliderHidden;
        int textBoxWidth, textBoxHeight;
    };
    // The text box is 90 x 22 by default, even in a slider just 80 px wide, which then has no
    // track. "condensed" takes 50 px off the box, 90 - 50 = 40, and "textboxOnly" gives it the
    // whole 300 x 30. A vertical slider 24 px high has 2 px left beside the box, too little for a
    // track.
    const Case cases[] = {
        { juce::Slider::LinearHorizontal, 80, 30, nullptr, true, 90, 22 },
        { juce::Slider::LinearHorizontal, 300, 30, nullptr, false, 90, 22 },
        { juce::Slider::LinearHorizontal, 300, 30, "condensed", false, 40, 22 },
        { juce::Slider::LinearHorizontal, 300, 30, "textboxOnly", true, 300, 30 },
        { juce::Slider::LinearVertical, 40, 24, nullptr, true, 90, 22 },
        { juce::Slider::LinearVertical, 40, 200, nullptr, false, 90, 22 },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, juce::Slider::TextBoxLeft);
        slider.setBounds (0, 0, c.w, c.h);
        if (c.key != nullptr)
            slider.getProperties().set (c.key, true);
        const auto layout = lnf.getSliderLayout (slider);
        EXPECT_EQ (layout.textBoxBounds.getWidth(), c.textBoxWidth) << c.w << " " << (c.key ? c.key : "");
        EXPECT_EQ (layout.textBoxBounds.getHeight(), c.textBoxHeight);
        EXPECT_EQ (layout.sliderBounds.isEmpty(), c.sliderHidden);
    }

    // Around JUCE's own layout: 8 px in from each end, and "condensed" 50 px wider to the left.
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    slider.setBounds (0, 0, 300, 30);
    const auto plain = lnf.getSliderLayout (slider).sliderBounds;
    // Naming the base class bypasses the override, so this is JUCE's own layout for the same
    // slider.
    const auto base = lnf.LookAndFeel_V2::getSliderLayout (slider).sliderBounds;
    EXPECT_EQ (plain.getX(), base.getX() + 8);
    EXPECT_EQ (plain.getWidth(), base.getWidth() - 16);
    slider.getProperties().set ("condensed", true);
    const auto condensed = lnf.getSliderLayout (slider).sliderBounds;
    // The track gains the 50 px that the text box gives up and keeps the 8 px inset at each end,
    // so it starts 42 px further left than the base and is 34 px wider.
    EXPECT_EQ (condensed.getX(), base.getX() - 50 + 8);
    EXPECT_EQ (condensed.getWidth(), base.getWidth() + 50 - 16);
}

// Rows of ink in a picture: runs of rows that hold a pixel differing from the first pixel.
int countInkBands (const juce::Image& image)
{
    // The pixel at 0, 0 stands for the background, so it must be free of ink. A band is counted
    // where a row with ink follows one without. Letters on a line share its rows, so the tall ones
    // close the gap under the dot of an i.
    int bands = 0;
    bool inBand = false;
    const auto background = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool ink = false;
        for (int x = 0; x < image.getWidth() && ! ink; ++x)
            ink = image.getPixelAt (x, y) != background;
        bands += ink && ! inBand;
        inBand = ink;
    }
    return bands;
}

TEST (WidgetGeometry, LabelTextRules)
{
    GuiThemeFixture fixture;
    auto& lnf = fixture.manager.getLookAndFeel (1);
    // Takes a snapshot of one label with the given keys. A white background and a transparent
    // outline keep the first pixel and the edges free of ink, which countInkBands needs.
    const auto paintLabel = [&] (const juce::String& text, std::initializer_list<const char*> keys, int w = 120, int h = 40)
    {
        juce::Label label ("", text);
        label.setLookAndFeel (&lnf);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::white);
        label.setColour (juce::Label::outlineColourId, juce::Colours::transparentWhite);
        label.setBounds (0, 0, w, h);
        for (const auto* key : keys)
            label.getProperties().set (key, true);
        auto image = label.createComponentSnapshot (label.getLocalBounds());
        label.setLookAndFeel (nullptr);
        return image;
    };
    // Expects two pictures of equal size, as it walks over the first one's width and height only.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    // Only a line break splits a short text. "multiline" leaves it on one line because it fits
    // into 120 px, while "wordWrap" breaks the longer text at 80 px.
    EXPECT_EQ (countInkBands (paintLabel ("Level\nGain", {})), 2);
    EXPECT_EQ (countInkBands (paintLabel ("Level Gain", {})), 1);
    EXPECT_EQ (countInkBands (paintLabel ("Level Gain", { "multiline" })), 1);
    EXPECT_EQ (countInkBands (paintLabel ("Target loudness of the leveler", { "wordWrap" }, 80)), 2);

    // With both keys set, "accent" wins: the picture equals the one with "accent" alone. The two
    // checks after that show that "highlight" alone and no key look different, so the match means
    // something.
    const auto accent = paintLabel ("Limit", { "accent" });
    EXPECT_TRUE (same (paintLabel ("Limit", { "accent", "highlight" }), accent));
    EXPECT_FALSE (same (paintLabel ("Limit", { "highlight" }), accent));
    EXPECT_FALSE (same (paintLabel ("Limit", {}), accent));
}

// Checks the rectangles and the font that layoutPopupMenuItem returns for one item, without
// painting it.
TEST (WidgetGeometry, MenuItemLayout)
{
    GuiThemeFixture fixture;
    const auto font = fixture.manager.getFont (14.0f);
    struct Case
    {
        int width;
        int margin;
    };
    // The margin is a twentieth of the width, rounded down and at most 5: 19 gives 0, 99 gives 4,
    // and 200 would give 10 but stays at 5. The icon starts 1 px further in.
    for (const auto& c : { Case { 19, 0 }, Case { 20, 1 }, Case { 100, 5 }, Case { 99, 4 }, Case { 200, 5 } })
        EXPECT_EQ (layoutPopupMenuItem ({ 0, 0, c.width, 26 }, font, false, {}).icon.getX(), 1 + c.margin) << c.width;

    // A shortcut with no room takes the width that is left before the text gets any.
    const auto narrow = layoutPopupMenuItem ({ 0, 0, 60, 26 }, font, false, "Ctrl+Shift+L");
    EXPECT_EQ (narrow.text.getWidth(), 0);
    // The text has no width, so the shortcut begins at the very spot where the text would.
    EXPECT_EQ (narrow.shortcut.getX(), narrow.text.getX());
    EXPECT_GT (narrow.shortcut.getWidth(), 0);

    const auto wide = layoutPopupMenuItem ({ 0, 0, 300, 26 }, font, true, "Ctrl+L");
    // From the right edge at 300, 1 px of inset and 5 px of margin come off, which leaves 294. The
    // shortcut and then the text follow to the left of the arrow.
    EXPECT_EQ (wide.arrow.getRight(), 300 - 1 - 5);
    EXPECT_LT (wide.shortcut.getRight(), wide.arrow.getX());
    EXPECT_LT (wide.text.getRight(), wide.shortcut.getX());
    // The font never gets taller than the item allows.
    EXPECT_LE (layoutPopupMenuItem ({ 0, 0, 100, 8 }, font, false, {}).font.getHeight(), 6.0f / 1.3f);
}
}
