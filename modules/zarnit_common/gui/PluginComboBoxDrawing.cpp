// Combo boxes: the body (shared with text buttons that look like a closed combo box), the
// chevrons, the text box inside and the options of its menu.
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginWidgetPainting.h"

namespace
{
    // A menu opened inside a parent smaller than this would be cut off: it goes on the desktop.
    constexpr int smallestMenuParentHeight = 104;
}

// The size and button rectangle JUCE passes in are ignored: the body is measured from the box
// itself, and drawComboBoxBody works out where the chevrons go.
void PluginLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool isButtonDown, int, int, int, int,
                                      juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();
    // Passing true counts child components, so hovering over or typing in the label inside the box
    // also lights the body. A disabled box is never hot, even while the button is down.
    const bool hot = enabled && (box.isMouseOver (true) || box.hasKeyboardFocus (true) || isButtonDown);
    drawComboBoxBody (g, box.getLocalBounds().toFloat(), box.findColour (juce::ComboBox::backgroundColourId), enabled,
                      hot, isButtonDown, hasStyleKey (box, "highlight"));
}

void PluginLookAndFeel::drawComboBoxBody (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                                          bool enabled, bool hot, bool down, bool highlight)
{
    // Half-pixel snap with ties to even: a body at 0 stays at 0, one at 1 moves to 2.
    const float x = (float) juce::roundToInt ((float) juce::roundToInt (area.getX()) + 0.5f);
    const float y = (float) juce::roundToInt ((float) juce::roundToInt (area.getY()) + 0.5f);
    // One pixel comes off each side length to make up for the snap. An area at x 1 with width 100
    // gives a body from 2 to 101, which still ends on the area's right edge. The max keeps an
    // empty area from giving a negative size.
    const float W = (float) std::max (juce::roundToInt (area.getWidth()) - 1, 0);
    const float H = (float) std::max (juce::roundToInt (area.getHeight()) - 1, 0);
    const juce::Rectangle<float> body (x, y, W, H);
    const auto shape = roundedPath (body, 6.0f);

    if (isLightTheme)
    {
        const auto accent = highlight ? palette.accentColour.darker (0.08f)
                                      : (styleIndex == 1 ? palette.deepAccentColour : palette.styleColour);
        // The light theme shows the disabled state only through this factor, so it has to reach
        // the fill, the outline and the divider alike.
        const float k = enabled ? 1.0f : 0.42f;
        auto fill = colour.interpolatedWith (palette.fieldColour, 0.82f);
        if (down)
            fill = fill.interpolatedWith (accent, 0.08f);
        else if (hot)
            fill = fill.interpolatedWith (accent, 0.035f);
        fillPathIn (g, shape, alphaTimes (fill, k));

        const auto outline = hot ? alphaFraction (accent, 0.36f)
                                 : (highlight ? alphaFraction (accent, 0.26f) : alphaByte (palette.foregroundColour, 43));
        strokePathIn (g, shape, alphaTimes (outline, k), hot ? 1.5f : 1.0f);
        // The divider sits at the same rounded x as the chevrons drawn at the end. Its alpha byte
        // is 20 when enabled and 9 when disabled (0.08 * 0.42 * 255 = 8.6).
        fillRectangle (g, { (float) juce::roundToInt (x + W - 20.0f), (float) juce::roundToInt (y), 1.0f, (float) juce::roundToInt (H) },
                       alphaByte (palette.foregroundColour, juce::roundToInt (0.08f * k * 255.0f)));
    }
    else
    {
        auto c = colour.interpolatedWith (juce::Colours::black, 0.22f);
        if (! enabled)
            c = alphaTimes (c, 0.55f);
        if (down)
            c = c.darker (0.1f);
        else if (hot)
            c = c.brighter (0.02f);

        // The end points lie at 34% and 66% of the width, so the shading leans slightly instead of
        // running straight down.
        fillPathWith (g, shape, makeGradient (contrastShade (c, 0.07f), { x + 0.34f * W, y }, recessShade (c, 0.32f),
                                              { x + 0.66f * W, y + H }, false, 0.55,
                                              c.interpolatedWith (palette.styleColour, highlight ? 0.06f : 0.03f).darker (0.08f)));
        drawTextureOverlay (g, shape, body, 0.048f * (hot ? 1.15f : 1.0f));

        // Each inset of one pixel takes one off the corner radius (6, 5, then 4 for the gloss),
        // which keeps the nested corners parallel.
        const auto inner = clampedRect (x + 1.0f, y + 1.0f, W - 2.0f, H - 2.0f);
        strokeRounded (g, body, 6.0f, alphaByte (juce::Colours::black, 82));
        strokeRounded (g, inner, 5.0f, alphaByte (juce::Colours::black, 51));
        strokeRounded (g, inner.translated (0.0f, 1.0f), 5.0f, alphaByte (juce::Colours::white, 15));
        fillGloss (g, clampedRect (x + 2.0f, y + 2.0f, W - 4.0f, std::max (H - 4.0f, 0.0f) * 0.42f), 4.0f,
                   alphaByte (juce::Colours::white, 13));

        // A highlighted box keeps its ring without hover, but a disabled one gets none. The wide,
        // faint stroke goes first so that the narrower, stronger one lies on top as a soft-edged
        // line.
        if (enabled && (hot || highlight))
        {
            const auto ring = highlight ? palette.accentColour.interpolatedWith (palette.foregroundColour, 0.5f)
                                        : palette.styleColour;
            const float first = highlight && ! hot ? 0.1f : 0.14f;
            strokePathIn (g, shape, alphaFraction (ring, first), 2.5f);
            strokePathIn (g, shape, alphaFraction (ring, hot ? 0.3f : 0.24f), highlight ? 1.5f : 1.0f);
        }
    }

    drawComboChevrons (g, (float) juce::roundToInt (x + W - 20.0f), y + (H - 14.0f) / 2.0f, 14.0f, 14.0f);
}

void PluginLookAndFeel::drawComboChevrons (juce::Graphics& g, float x, float y, float w, float h)
{
    // Both pairs share one centre. With a 14 pixel square the first has triangles 4.5 high and the
    // second 3.5, so the larger pair stays visible as a rim around the smaller one. Swapping the
    // calls would cover the small pair.
    drawChevronPair (g, clampedRect (x + 1.5f, y + 1.5f, w - 3.0f, h - 3.0f), palette.foregroundColour,
                     palette.baseColour, 0.8f);
    drawChevronPair (g, clampedRect (x + 2.5f, y + 2.5f, w - 5.0f, h - 5.0f), palette.foregroundColour,
                     palette.baseColour, 0.0f);
}

void PluginLookAndFeel::drawChevronPair (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour a, juce::Colour b,
                                         float mix)
{
    // s is both the height and the base width of each triangle; the width of r only sets the
    // centre. Taking off 1 leaves room for the two pixel gap between the triangles, so a height of
    // 2 or less draws nothing.
    const float cx = r.getX() + r.getWidth() / 2.0f, s = r.getHeight() / 2.0f - 1.0f;
    const float yc = r.getY() + r.getHeight() / 2.0f;
    if (s <= 0.0f)
        return;
    juce::Path chevrons;
    chevrons.addTriangle (cx - s / 2.0f, yc - 1.0f, cx, yc - 1.0f - s, cx + s / 2.0f, yc - 1.0f);
    chevrons.addTriangle (cx - s / 2.0f, yc + 1.0f, cx, yc + 1.0f + s, cx + s / 2.0f, yc + 1.0f);

    // Three passes over the same triangles; the last is on top.
    auto base = a.interpolatedWith (b, 0.4f);
    for (int pass = 0; pass < 3; ++pass)
    {
        // base carries over between passes, so mix builds up. With 0.8 the last pass is almost
        // entirely b; with 0 it is about 60% b (0.4, plus a third of the remaining 0.6).
        if (mix > 0.0f)
            base = base.interpolatedWith (b, mix);
        fillPathIn (g, chevrons, pass == 1 ? a : base.interpolatedWith (b, 1.0f - (float) pass / 3.0f));
    }
}

void PluginLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    const auto font = label.getLookAndFeel().getLabelFont (label);
    const auto border = getLabelBorderSize (label);
    // The text area follows the label's own border, moved up by one pixel, so the placeholder
    // depends on positionComboBoxText having placed the label.
    const juce::Rectangle<int> area (label.getX() + border.getLeft(), label.getY() + border.getTop() - 1,
                                     label.getWidth() - border.getLeftAndRight(),
                                     label.getHeight() - border.getTopAndBottom());
    if (area.isEmpty())
        return;
    g.setColour (findColour (juce::ComboBox::textColourId));
    g.setFont (font);
    g.drawText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), true);
}

juce::Font PluginLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return lookAndFeelManager->getFont (uiFontHeightFor (box.getHeight()));
}

juce::Label* PluginLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    // The combo box takes ownership of the returned label. The 13 point font is only a starting
    // value: positionComboBoxText replaces it with one that suits the box height.
    auto* label = new juce::Label();
    label->setJustificationType (juce::Justification::centredLeft);
    label->setFont (lookAndFeelManager->getFont (13.0f));
    lookAndFeelManager->setComponentLookAndFeel (label, *this, styleIndex, changeCounter);
    auto& properties = label->getProperties();
    properties.set ("themed", true);
    properties.set ("noshadow", true);
    // The highlight is copied once, at creation, whereas middleTruncate is read again at each
    // positioning.
    if (hasStyleKey (box, "highlight"))
        properties.set ("highlight", true);
    return label;
}

void PluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // For a box 100 wide the label spans 2 to 82, just short of the chevron triangles, which start
    // near 84. Changing the 20 here means checking the chevron offset in drawComboBoxBody.
    label.setBounds (2, 1, std::max (box.getWidth() - 20, 1), std::max (box.getHeight() - 2, 1));
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (box.getJustificationType());
    label.getProperties().set ("middleTruncate", hasStyleKey (box, "middleTruncate"));
}

juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);
    label.setFont (lookAndFeelManager->getFont (13.0f));
    label.getProperties().set ("themed", true);
    // These calls must follow the base class, whose row height and visible item they replace. Menu
    // item IDs are never 0 in JUCE, so 0 means that no item is forced into view.
    options = options.withStandardItemHeight (26).withItemThatMustBeVisible (0);
    auto* parent = box.getParentComponent();
    // A parent exactly 104 high already hosts the menu. A shorter one, or none at all, leaves the
    // options without this parent.
    if (parent != nullptr && parent->getHeight() >= smallestMenuParentHeight)
        options = options.withParentComponent (parent);
    return options;
}
