#include "GuiThemeFixture.h"
#include "support/GuiTestEnvironment.h"

namespace
{
// A document window with its title bar, two titled groups (the second with a divider), an
// untitled divider and a tooltip, painted in one theme and written as a PNG for review.
struct ThemePicture
{
    juce::Image image;
    juce::Rectangle<int> titleBar;
};

ThemePicture paintThemedWindow (bool dark, const juce::String& fileName)
{
    GuiThemeFixture fixture (dark);
    const auto texture = makeNoiseTexture();
    fixture.manager.setTexture (TEXTURE_SLOT_PANEL, "", 576, texture.getData(), texture.getSize());
    auto& lookAndFeel = fixture.manager.getLookAndFeel (3);

    juce::Component content;
    juce::GroupComponent leveler ("leveler", "LEVELER"), limiter ("limiter", "LIMITER"), divider ("divider", "");
    juce::Label target ("target", "Target -23.0 LUFS");
    limiter.getProperties().set ("groupDivider", true);
    for (auto* child : std::initializer_list<juce::Component*> { &leveler, &limiter, &divider, &target })
        content.addAndMakeVisible (child);
    leveler.setBounds (10, 10, 220, 150);
    limiter.setBounds (240, 10, 220, 150);
    divider.setBounds (10, 170, 450, 20);
    target.setBounds (20, 40, 200, 24);

    juce::DocumentWindow window ("Zarnit Corvalen", lookAndFeel.getPalette().baseColour, juce::DocumentWindow::allButtons, true);
    window.setLookAndFeel (&lookAndFeel);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (&content, false);
    window.setSize (480, 300);
    window.setVisible (true);

    ThemePicture picture { window.createComponentSnapshot (window.getLocalBounds()), window.getTitleBarArea() };
    {
        const juce::String tip = "Loudness the leveler rides towards";
        const auto bounds = lookAndFeel.getTooltipBounds (tip, { 120, 90 }, window.getLocalBounds());
        juce::Graphics g (picture.image);
        g.setOrigin (bounds.getPosition());
        lookAndFeel.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
    }

    window.clearContentComponent();
    window.setLookAndFeel (nullptr);
    window.setVisible (false);

    writeTestPicture (picture.image, "theme", fileName);
    return picture;
}

// True when the title bar's last row is darker than the row above it all along its left part
// (a texture varies at random from row to row, a line does not).
bool hasTitleBarLine (const ThemePicture& picture)
{
    const int y = picture.titleBar.getBottom() - 1;
    for (int x = picture.titleBar.getX() + 2; x < picture.titleBar.getX() + 100; ++x)
        if (picture.image.getPixelAt (x, y).getBrightness() >= picture.image.getPixelAt (x, y - 1).getBrightness())
            return false;
    return true;
}

TEST (ThemePicture, LightAndDarkFactoryThemeDifferAndOnlyLightHasTheTitleLine)
{
    const auto light = paintThemedWindow (false, "window-light.png");
    const auto dark = paintThemedWindow (true, "window-dark.png");
    ASSERT_EQ (light.image.getBounds(), dark.image.getBounds());

    int differing = 0;
    for (int y = 0; y < light.image.getHeight(); ++y)
        for (int x = 0; x < light.image.getWidth(); ++x)
            differing += light.image.getPixelAt (x, y) != dark.image.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, light.image.getWidth() * light.image.getHeight() / 2);

    EXPECT_TRUE (hasTitleBarLine (light));
    EXPECT_FALSE (hasTitleBarLine (dark));
    EXPECT_GT (light.image.getPixelAt (200, 200).getBrightness(), 0.5f);
    EXPECT_LT (dark.image.getPixelAt (200, 200).getBrightness(), 0.5f);
}
}
