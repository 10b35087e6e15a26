// Window chrome, group outlines, tooltips and popup windows of the maker's look and feel.
#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"

namespace
{
    // Shared by the border and the title bar, so that both show the dark theme's texture at the
    // same strength.
    constexpr float chromeTextureOpacity = 0.12f;
}

void PluginLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                   juce::ResizableWindow&)
{
    // JUCE draws this over the window whenever it is not full screen: it is the background.
    if (isLightTheme)
    {
        g.fillAll (palette.baseColour.interpolatedWith (palette.accentColour, 0.018f));
        return;
    }
    g.fillAll (palette.baseColour);
    // The texture is mostly transparent at this opacity, so it relies on the flat fill beneath it.
    lookAndFeelManager->drawTexture (g, { 0.0f, 0.0f, (float) w, (float) h }, false, chromeTextureOpacity,
                                     TEXTURE_SLOT_PANEL, TEXTURE_SHAPE_RECTANGLE, false);
}

void PluginLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                    int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                    bool drawTitleTextOnLeft)
{
    // A title bar without area would give a meaningless font height and icon size below.
    if (w * h == 0)
        return;

    if (isLightTheme)
    {
        g.fillAll (palette.baseColour.interpolatedWith (juce::Colours::white, 0.24f).interpolatedWith (palette.accentColour, 0.018f));
        g.setColour (palette.foregroundColour.withAlpha ((juce::uint8) 41));
        g.fillRect (0, h - 1, w, 1);
    }
    else
    {
        lookAndFeelManager->drawTexture (g, { 0.0f, 0.0f, (float) w, (float) h }, true, chromeTextureOpacity,
                                         TEXTURE_SLOT_PANEL, TEXTURE_SHAPE_ROUNDED, false);
    }

    // A window with this key keeps the bar's background but gets neither icon nor text.
    if (hasStyleKey (window, "hideDocumentWindowTitle"))
        return;

    // The title takes 65 % of the bar height, so a bar 30 high asks for a 19.5 font. The lower
    // limit keeps the requested height above zero.
    const auto font = getTitleFont (juce::jlimit (0.1f, 10000.0f, 0.65f * (float) h));
    const int textW = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    int iconW = 0, iconH = 0;
    if (icon != nullptr && icon->isValid())
    {
        // The icon is scaled to the font height with its proportions kept, plus 4 pixels of gap.
        // At a font height of 19.5, a 64 x 32 icon becomes 19 high and 19 * 64 / 32 + 4 = 42 wide.
        iconH = (int) font.getHeight();
        iconW = iconH * icon->getWidth() / icon->getHeight() + 4;
    }

    // Icon and text are placed as one block, centred on the whole window and then pushed back into
    // the title space. With w = 400, a space of 300 starting at 10 and a block of 250, centring
    // gives 75; that would end at 325, past 310, so x becomes 60.
    int tw = std::min (iconW + textW, titleSpaceW);
    int x = drawTitleTextOnLeft ? titleSpaceX : std::max (titleSpaceX, (w - tw) / 2);
    if (x + tw > titleSpaceX + titleSpaceW)
        x = titleSpaceX + titleSpaceW - tw;

    if (iconW > 0)
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, x, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        x += iconW;
        // The text gets what the icon leaves of the block, and drawText() shortens it with an
        // ellipsis if that is too narrow.
        tw -= iconW;
    }

    const int textId = juce::DocumentWindow::textColourId;
    // A text colour set on the window or on this look and feel wins; the colour scheme is used
    // only when neither has one.
    g.setColour (window.isColourSpecified (textId) || isColourSpecified (textId)
                     ? window.findColour (textId)
                     : getCurrentColourScheme().getUIColour (ColourScheme::defaultText));
    g.setFont (font);
    g.drawText (window.getName(), x, 0, tw, h, juce::Justification::centredLeft, true);
}

void PluginLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                                   const juce::Justification& justification, juce::GroupComponent& group)
{
    // Groups never get a frame: a title, and dividers where the page asks for them.
    const float enabledFactor = group.isEnabled() ? 1.0f : 0.5f;
    // Disabled groups get half the line strength: in the dark theme 0.08 * 255 rounds to alpha 20,
    // and to 10 when disabled.
    const auto lineColour = palette.foregroundColour.withAlpha (
        (juce::uint8) juce::roundToInt ((isLightTheme ? 0.1f : 0.08f) * enabledFactor * 255.0f));

    if (text.isEmpty())
    {
        g.setColour (lineColour);
        if (h > 39 && w > 39)
            return;
        if (h > 39)
            g.fillRect (w / 2, 2, 1, h - 4);
        else
            g.fillRect (2, h / 2, w - 4, 1);
        return;
    }

    if (hasStyleKey (group, "groupDivider"))
    {
        g.setColour (lineColour);
        g.fillRect (0, 2, 1, h - 2);
    }

    // The extra kerning has to be on the font before the title is measured, because it widens the
    // text.
    const auto font = lookAndFeelManager->getFont (12.0f).withExtraKerningFactor (0.12f);
    // Leaves a margin of 7 pixels on either side, and the title gets 2 pixels more than its
    // measured width where there is room.
    const float area = (float) std::max (w - 14, 0);
    const float titleWidth = std::min (font.getStringWidthFloat (text) + 2.0f, area);
    float x = 7.0f;
    // The justification moves the title's box, not the text inside it, which stays left aligned.
    // For w = 200 and a title 60 wide, x is 70 when centred and 133 when right aligned.
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = ((float) w - titleWidth) / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        x = (float) w - 7.0f - titleWidth;

    const auto textColour = group.findColour (juce::GroupComponent::textColourId);
    g.setColour (textColour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt ((float) textColour.getAlpha() * 0.62f * enabledFactor))));
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (x, -1.0f, titleWidth, 15.0f), juce::Justification::centredLeft, true);
}

// Used both for measuring and for drawing a tooltip, so font and wrapping rules stay the same in
// both. The very large height keeps long tips from being cut off.
juce::TextLayout PluginLookAndFeel::layoutTooltipText (const juce::String& text, float maxWidth, juce::Colour colour) const
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::topLeft);
    attributed.append (text, lookAndFeelManager->getSecondaryFont (13.0f), colour);
    juce::TextLayout layout;
    layout.createLayout (attributed, maxWidth, 10000000.0f);
    return layout;
}

juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // Without a usable parent area, a 400 x 400 square around the pointer stands in, so the
    // placement below still has something to work with.
    if (parentArea.getWidth() <= 0 || parentArea.getHeight() <= 0)
        parentArea = { screenPos.x - 200, screenPos.y - 200, 400, 400 };

    // The wrapping width follows the parent within limits: a parent 300 wide gives 288, one 1000
    // wide gives 420.
    const float maxWidth = (float) juce::jlimit (120, 420, parentArea.getWidth() - 12);
    const auto layout = layoutTooltipText (tipText, maxWidth, juce::Colours::black);
    // The size comes from the lines themselves, so a short tip does not take the whole wrapping
    // width. The colour passed above plays no part in measuring.
    juce::Rectangle<float> lines;
    for (int i = 0; i < layout.getNumLines(); ++i)
        lines = i == 0 ? layout.getLine (i).getLineBounds() : lines.getUnion (layout.getLine (i).getLineBounds());

    // drawTooltip() takes 12 pixels off the width again, so these 14 leave more than a pixel spare
    // even after truncation, and the text wraps as measured. A line of 100.6 gives w = 114 and a
    // text width of 102.
    const int w = (int) (lines.getWidth() + 14.0f);
    const int h = (int) (lines.getHeight() + 6.0f);
    // The tip opens towards the middle of the parent. In an area from 0 to 1000 with a tip 100
    // wide, a pointer at 800 puts it at 688 and a pointer at 200 puts it at 224. The final
    // constraint moves it back inside if it still sticks out.
    const int x = parentArea.getX() + parentArea.getWidth() / 2 < screenPos.x ? screenPos.x - w - 12 : screenPos.x + 24;
    const int y = parentArea.getY() + parentArea.getHeight() / 2 < screenPos.y ? screenPos.y - h - 6 : screenPos.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void PluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int w, int h)
{
    // The look and feel's own tooltip colours, whatever the tooltip window was given.
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (0, 0, w, h);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, w, h, 1);

    const float textWidth = (float) std::max (w - 12, 0);
    layoutTooltipText (text, textWidth, findColour (juce::TooltipWindow::textColourId))
        .draw (g, { 6.0f, 2.0f, textWidth, (float) std::max (h - 8, 0) });
}

// Fills the caller's layout with the trimmed tab text. The underline marks keyboard focus on the
// button itself; focus in a child component does not count.
void PluginLookAndFeel::layoutTabText (juce::TabBarButton& button, float maxWidth, juce::Colour colour,
                                       juce::TextLayout& layout) const
{
    auto font = lookAndFeelManager->getFont (13.0f);
    font.setUnderline (button.hasKeyboardFocus (false));
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.append (button.getButtonText().trim(), font, colour);
    layout.createLayout (attributed, maxWidth);
}

void PluginLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // The rounded menu background leaves its corners transparent.
    if (window.isOnDesktop())
        window.setOpaque (false);
}
