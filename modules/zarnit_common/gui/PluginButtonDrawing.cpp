// Text buttons: plain themed buttons, light buttons, segmented groups, the leveler mode buttons
// with their indicator plate, buttons that look like a closed combo box, and sub-page buttons
// with a side marker and a chevron.
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginWidgetPainting.h"

namespace
{
    // Each of these property keys marks a button as a mode button. The limiter and compensation
    // keys also choose which stored state isModeButtonOn looks up first.
    const juce::Identifier limiterModeKey ("levelerLimiterMode"), contourModeKey ("levelerContourMode"),
        compensationModeKey ("levelerCompensationAction");

    bool isModeButton (const juce::Button& b)
    {
        return hasStyleKey (b, limiterModeKey) || hasStyleKey (b, contourModeKey) || hasStyleKey (b, compensationModeKey);
    }

    // Judges a state from a caption, for buttons that cannot toggle. The whole trimmed caption is
    // compared, so " Bypass " and an empty caption give false, while "Soft" or "Off 2" give true.
    bool textReadsOn (const juce::String& text)
    {
        // The words must stay in lower case, because the caption is lowered before the
        // case-sensitive lookup.
        static const juce::StringArray offWords { "off", "byp", "bypass", "out", "disabled", "none" };
        const auto word = text.trim().toLowerCase();
        return word.isNotEmpty() && ! offWords.contains (word);
    }

    // What every text-button drawing derives from the button and the framework's flags.
    struct ButtonLook
    {
        // connected is plain geometry, while connectedLook chooses the segment style and can be
        // set without any neighbour.
        bool enabled, focus, hot, canToggle, connected, connectedLook, on;
        bool left, right, top, bottom;
        bool highlight, subpage, subpageBack, symbolic;
        // A corner's flag is set only when neither of the two edges meeting there is joined to
        // another button.
        PluginCorners corners;
        // The frame of the dark backgrounds, (0.5, 0.5, w - 1, h - 1).
        float x, y, W, H;
    };

    // Gathers the state once per drawing call, so that backgrounds and texts derive hover, on
    // state and geometry by the same rules.
    ButtonLook readButtonLook (const juce::Button& b, bool drawHighlighted, bool drawDown)
    {
        ButtonLook s {};
        s.enabled = b.isEnabled();
        s.focus = b.hasKeyboardFocus (true);
        // Keyboard focus counts as hot, so keyboard users get the hover look too. A disabled
        // button is never hot, whatever the framework's flags say.
        s.hot = s.enabled && (b.isMouseOver (true) || s.focus || drawHighlighted || drawDown);
        s.canToggle = b.getClickingTogglesState() || b.isToggleable();
        s.left = b.isConnectedOnLeft();
        s.right = b.isConnectedOnRight();
        s.top = b.isConnectedOnTop();
        s.bottom = b.isConnectedOnBottom();
        s.connected = s.left || s.right || s.top || s.bottom;
        // The style key alone is enough for the segment look, whereas a toggle without the key
        // needs at least one joined edge.
        s.connectedLook = hasStyleKey (b, "segmented") || (s.canToggle && s.connected);
        // A mode button can be on without being a toggle, so its state comes from isModeButtonOn.
        // Any other button must be able to toggle before its toggle state counts.
        s.on = isModeButton (b) ? isModeButtonOn (b) : s.canToggle && b.getToggleState();
        s.highlight = hasStyleKey (b, "highlight");
        s.subpage = hasStyleKey (b, "subpage");
        s.subpageBack = s.subpage && hasStyleKey (b, "subpageBack");
        s.symbolic = hasStyleKey (b, "symbolic");
        // A button joined only on its right gets true, false, true, false: the two left corners
        // stay round and the two right ones become square.
        s.corners = { ! s.left && ! s.top, ! s.right && ! s.top, ! s.left && ! s.bottom, ! s.right && ! s.bottom };
        s.x = 0.5f;
        s.y = 0.5f;
        // The half-pixel inset puts a 1 px outline on whole pixels: a width of 80 gives a frame
        // from 0.5 to 79.5, whose right stroke covers 79 to 80. The lower bound stops an empty
        // button from getting a negative size.
        s.W = std::max ((float) b.getWidth() - 1.0f, 0.0f);
        s.H = std::max ((float) b.getHeight() - 1.0f, 0.0f);
        return s;
    }

    juce::Rectangle<float> frameOf (const ButtonLook& s) { return { s.x, s.y, s.W, s.H }; }

    // The recessed indicator plate of a mode button, 1 px lower while it is held down.
    juce::Rectangle<float> modePlate (const ButtonLook& s, bool drawDown)
    {
        // For a frame of 79 by 23 the inset is 0.12 * 23 = 2.76, and the plate starts at y = 2.85
        // with a height of 18.31. The limits keep a rim of 2 to 5 px at other sizes.
        const float i = juce::jlimit (2.0f, 5.0f, 0.12f * std::min (s.W, s.H));
        auto plate = clampedRect (s.x + i, s.y + 0.85f * i, s.W - 2.0f * i, s.H - 1.7f * i);
        // Taking half a pixel off the top and the bottom keeps the plate centred. Plates of 6 px
        // or less keep their full height.
        if (plate.getHeight() > 6.0f)
            plate = plate.withY (plate.getY() + 0.5f).withHeight (plate.getHeight() - 1.0f);
        // The background and the glowing text both call this with the same flag, so the caption
        // moves down together with its plate.
        return drawDown ? plate.translated (0.0f, 1.0f) : plate;
    }

    // A frame 23 px high would give 8.05 and is capped at 6, while one 15 px high gets 5.25.
    float modeFrameRadius (const ButtonLook& s) { return std::min (0.35f * std::min (s.W, s.H), 6.0f); }

    // The side indents of button texts: 2 + half (a quarter when connected there) of the corner.
    int textIndent (int fontHeightIndent, int corner, bool connectedThere)
    {
        // With a font indent of 8 and a corner of 12, a free side gets min (8, 2 + 6) = 8 and a
        // joined side min (8, 2 + 3) = 5. The divisions are in whole numbers.
        return std::min (fontHeightIndent, 2 + corner / (connectedThere ? 4 : 2));
    }
}

// Finds the state in two steps: a fallback from the toggle state or the caption, then a stored
// property that overrides it for limiter and compensation buttons. A contour button has no such
// property here and uses the fallback.
bool isModeButtonOn (const juce::Button& b)
{
    const bool canToggle = b.getClickingTogglesState() || b.isToggleable();
    const bool on = canToggle ? b.getToggleState() : textReadsOn (b.getButtonText());
    const auto& properties = b.getProperties();
    if (hasStyleKey (b, limiterModeKey))
        return (bool) properties.getWithDefault ("levelerLimiterActive", on);
    if (hasStyleKey (b, compensationModeKey))
        return (bool) properties.getWithDefault ("levelerCompensationActionActive", on);
    return on;
}

// The text methods also derive their side indents from this font's height, so a change of size
// here moves the captions as well.
juce::Font PluginLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const float height = uiFontHeightFor (buttonHeight);
    return hasStyleKey (button, "symbolic") ? lookAndFeelManager->getIconFont (height)
                                            : lookAndFeelManager->getFont (height);
}

// Chooses one painter per button. In the dark look a button without the "themed" key keeps the
// stock JUCE drawing, while the light look restyles every button.
void PluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                              bool drawHighlighted, bool drawDown)
{
    if (! isLightTheme && ! hasStyleKey (button, "themed"))
    {
        LookAndFeel_V4::drawButtonBackground (g, button, colour, drawHighlighted, drawDown);
        return;
    }
    // Tested before the split into light and dark, so a button that imitates a combo box gets the
    // shared combo box body in both looks.
    if (hasStyleKey (button, "comboBoxLike"))
    {
        const auto look = readButtonLook (button, drawHighlighted, drawDown);
        drawComboBoxBody (g, button.getLocalBounds().toFloat(), findColour (juce::ComboBox::backgroundColourId),
                          look.enabled, look.hot, drawDown, look.highlight);
        return;
    }
    // The order matters: the light look has no indicator plate, so mode buttons are only singled
    // out in the dark look, and there they win over the segment style even when they are joined.
    if (isLightTheme)
        drawLightButtonBackground (g, button, drawHighlighted, drawDown);
    else if (isModeButton (button))
        drawModeButtonBackground (g, button, drawHighlighted, drawDown);
    else if (readButtonLook (button, drawHighlighted, drawDown).connectedLook)
        drawSegmentedButtonBackground (g, button, drawHighlighted, drawDown);
    else
        drawStandardButtonBackground (g, button, drawHighlighted, drawDown);
}

// Paints from back to front: body, texture, edge, on bar, sub-page marker and finally the hover or
// focus outline. Each layer partly covers the one before, so the order is part of the look.
void PluginLookAndFeel::drawStandardButtonBackground (juce::Graphics& g, juce::Button& button, bool drawHighlighted,
                                                      bool drawDown)
{
    const auto s = readButtonLook (button, drawHighlighted, drawDown);
    const auto frame = frameOf (s);
    const auto r6 = roundedPath (frame, 6.0f, s.corners);

    // A switched-on button is filled with the foreground colour. drawThemedButtonText relies on
    // this and writes such captions in the base colour, so change both together.
    auto base = s.on ? palette.foregroundColour : palette.baseColour;
    if (s.subpage && ! s.on)
        base = base.interpolatedWith (palette.accentColour, 0.045f);
    if (! s.enabled)
        base = alphaTimes (base, 0.55f);
    // Pressed wins over highlighted. This tests the framework's flag and not s.hot, so keyboard
    // focus alone leaves the body unchanged and shows only in the outline at the end.
    if (drawDown)
        base = recessShade (base, 0.15f);
    else if (drawHighlighted)
        base = contrastShade (base, 0.02f);

    fillPathWith (g, r6, makeGradient (contrastShade (base, 0.05f), { s.x, s.y }, recessShade (base, 0.25f),
                                       { s.x + s.W, s.y + s.H }, true, 0.55, recessShade (base, 0.1f)));
    // The strength comes to 0.24 while highlighted and 0.192 otherwise.
    drawTextureOverlay (g, r6, frame, 0.48f * (drawHighlighted ? 0.5f : 0.4f));

    auto edge = s.highlight ? palette.accentColour.interpolatedWith (palette.foregroundColour, 0.5f) : base;
    if (! s.enabled)
        edge = alphaTimes (edge, 0.55f);
    // A highlighted button has an edge mixed from accent and foreground at double width; other
    // buttons take the edge from their own body colour.
    const float thickness = s.highlight ? 2.0f : 1.0f;
    const auto edgeLight = contrastShade (edge, 0.4f);
    strokePathIn (g, r6, alphaFraction (edgeLight, 0.3f), thickness);
    strokePathWith (g, r6, makeGradient (alphaFraction (edgeLight, 0.4f), { s.x, s.y },
                                         alphaFraction (s.highlight ? contrastShade (edge, 0.1f) : recessShade (edge, 0.6f), 0.4f),
                                         { s.x + s.W, s.y + s.H }, true),
                    thickness);

    if (s.on && s.enabled)
    {
        // Two bars make the on mark: a faint one of 4 px and a stronger one of 2 px whose lower
        // end meets the bottom of the frame. Both start 6 px in, clear of the rounded corners.
        const auto u = s.highlight ? palette.accentColour : palette.styleColour;
        fillRounded (g, clampedRect (s.x + 6.0f, s.y + s.H - 3.0f, s.W - 12.0f, 4.0f), 1.0f, alphaFraction (u, 0.3f));
        fillRounded (g, clampedRect (s.x + 6.0f, s.y + s.H - 2.0f, s.W - 12.0f, 2.0f), 1.0f, alphaFraction (u, 0.65f));
    }

    if (s.subpage)
    {
        const bool active = s.enabled && (drawHighlighted || drawDown || s.focus);
        // The marker keeps clear of the corners: a frame 23 px high gives an inset of 4.14, and
        // one 50 px high is held at 7.
        const float inset = juce::jlimit (4.0f, 7.0f, 0.18f * s.H);
        // The marker sits on the side away from the chevron: at the right for a back button, at
        // the left otherwise. The 2.5 px bar keeps 1 px to the frame on either side, as 3.5 - 2.5
        // = 1.
        const float m = s.subpageBack ? s.x + s.W - 3.5f : s.x + 1.0f;
        const float a = active ? 0.92f : (s.enabled ? 0.64f : 0.24f);
        // The halo reaches 1 px beyond the marker at each side and 1.5 px above and below, and it
        // must be painted first to stay behind the marker.
        fillRounded (g, clampedRect (m - 1.0f, s.y + inset - 1.5f, 4.5f, s.H - 2.0f * inset + 3.0f), 2.0f,
                     alphaFraction (palette.accentColour, 0.18f * a));
        fillRounded (g, clampedRect (m, s.y + inset, 2.5f, s.H - 2.0f * inset), 1.25f, alphaFraction (palette.accentColour, a));
    }

    if (s.enabled && (drawHighlighted || s.focus))
        strokePathIn (g, r6, alphaFraction (palette.foregroundColour, 0.12f), s.highlight ? 1.5f : 1.0f);
}

// Draws a segment either raised, when on or hot, or sunken, when at rest, and then adds the
// divider, the on bar and the hover outline.
void PluginLookAndFeel::drawSegmentedButtonBackground (juce::Graphics& g, juce::Button& button, bool drawHighlighted,
                                                       bool drawDown)
{
    const auto s = readButtonLook (button, drawHighlighted, drawDown);
    const auto frame = frameOf (s);
    const auto s6 = roundedPath (frame, 6.0f, s.corners);
    const auto a = s.hot ? palette.accentColour : palette.styleColour;
    const auto black = juce::Colours::black, white = juce::Colours::white;

    auto c = palette.baseColour.darker (0.2f);
    if (s.on)
        c = c.brighter (0.08f).interpolatedWith (a, s.hot ? 0.1f : 0.07f);
    else if (s.hot)
        c = c.brighter (0.03f);
    if (! s.enabled)
        c = alphaTimes (c, 0.55f);
    if (drawDown)
        c = c.darker (0.1f);

    // lift scales the whole raised look. A hot segment that is off gets 0.55, so its first
    // gradient shade is 0.12 * 0.55 + 0.08 = 0.146 instead of 0.2; zero selects the sunken branch.
    const float lift = s.on ? 1.0f : (s.hot ? 0.55f : 0.0f);
    if (lift > 0.0f)
    {
        fillPathWith (g, s6, makeGradient (contrastShade (c, 0.12f * lift + 0.08f), { s.x + 0.2f * s.W, s.y + 0.1f * s.H },
                                           recessShade (c, 0.3f * lift + 0.28f), { s.x + s.W, s.y + s.H }, true, 0.55,
                                           recessShade (c, 0.14f * lift + 0.18f)));
        drawTextureOverlay (g, s6, frame, 0.048f * lift * (s.hot ? 1.1f : 1.0f));
        strokePathIn (g, s6, alphaFraction (white, 0.08f * lift), 1.0f);
        strokeRounded (g, frame.reduced (1.0f), 5.0f, alphaFraction (black, 0.3f * lift), 1.0f, s.corners);
        if (s.on && s.enabled)
        {
            fillGloss (g, clampedRect (s.x + 2.0f, s.y + 2.0f, s.W - 4.0f, 0.55f * (s.H - 4.0f)), 4.0f, alphaFraction (white, 0.08f));
            // The wide faint stroke under the narrow stronger one gives a soft accent glow along
            // the edge.
            strokePathIn (g, s6, alphaFraction (a, 0.12f), 2.5f);
            strokePathIn (g, s6, alphaFraction (a, 0.3f), 1.5f);
        }
    }
    else
    {
        // The shading runs the other way here, from dark at the top to light at the bottom, which
        // makes the resting segment look pressed in.
        fillPathWith (g, s6, makeGradient (recessShade (c, 0.55f), { s.x, s.y }, contrastShade (c, 0.06f), { s.x, s.y + s.H },
                                           false, 0.45, recessShade (c, 0.35f)));
        strokePathIn (g, s6, alphaFraction (black, 0.26f), 1.0f);
    }

    // Only the left or the top edge gets a divider, so the line between two neighbours is drawn by
    // one of them alone. A segment joined on both edges draws just the left one.
    if (s.left)
    {
        fillRectangle (g, { s.x, s.y, 1.0f, s.H }, alphaFraction (black, 0.32f));
        fillRectangle (g, { s.x + 1.0f, s.y, 1.0f, s.H }, alphaFraction (white, 0.05f));
    }
    else if (s.top)
    {
        fillRectangle (g, { s.x, s.y, s.W, 1.0f }, alphaFraction (black, 0.32f));
        fillRectangle (g, { s.x, s.y + 1.0f, s.W, 1.0f }, alphaFraction (white, 0.05f));
    }

    if (s.on && s.enabled)
    {
        // In a row the on bar lies along the bottom, in a column along the right edge. A segment
        // without neighbours, or with neighbours in both directions, counts as a row.
        const bool horizontal = s.left || s.right || ! (s.top || s.bottom);
        const auto bar = horizontal ? clampedRect (s.x + 6.0f, s.y + s.H - 3.0f, s.W - 12.0f, 3.0f)
                                    : clampedRect (s.x + s.W - 3.0f, s.y + 6.0f, 3.0f, s.H - 12.0f);
        // The bar loses 6 px at each end, so a frame 12 px long leaves nothing to draw.
        if ((horizontal ? bar.getWidth() : bar.getHeight()) > 1.0f)
        {
            // Negative trims enlarge the rectangle by 2 px above and below, so the glow behind a 3
            // px bar is 7 px high.
            fillRounded (g, bar.withTrimmedTop (-2.0f).withTrimmedBottom (-2.0f), 1.0f, alphaFraction (a, 0.28f));
            fillRounded (g, bar, 1.0f, alphaFraction (a, 0.9f));
        }
    }

    if (s.enabled && (s.focus || s.hot))
        strokePathIn (g, s6, alphaFraction (a, s.focus ? 0.22f : 0.16f), s.hot ? 1.5f : 1.0f);
}

// Paints a translucent body first and then a darker plate set into it, on which
// drawGlowingModeText puts the caption.
void PluginLookAndFeel::drawModeButtonBackground (juce::Graphics& g, juce::Button& button, bool drawHighlighted,
                                                  bool drawDown)
{
    const auto s = readButtonLook (button, drawHighlighted, drawDown);
    const auto frame = frameOf (s);
    // Line opacities are multiplied by k, so the rims fade with the body when the button is
    // disabled.
    const float k = s.enabled ? 1.0f : 0.55f;
    const float r0 = modeFrameRadius (s);
    const auto r = roundedPath (frame, r0, s.corners);
    const auto black = juce::Colours::black, white = juce::Colours::white;

    auto f = s.on ? palette.baseColour.interpolatedWith (palette.accentColour, 0.07f) : palette.baseColour;
    // The body's opacity also carries the state: 0.68 when on, 0.6 when hot, and 0.52 * 0.55 =
    // 0.286 when off and disabled.
    const float j = (s.on ? 0.68f : (s.hot ? 0.6f : 0.52f)) * k;
    if (s.hot)
        f = f.brighter (0.02f);
    if (drawDown)
        f = f.darker (0.08f);
    if (! s.enabled)
        f = alphaTimes (f, 0.55f);

    // The shadow is limited to free-standing buttons, as it would show along the joins of a group.
    if (! s.connected)
        drawWidgetShadow (g, button, frame);
    const float tint = std::min (0.12f, s.on ? 0.1f : (s.hot ? 0.05f : 0.02f));
    fillPathWith (g, r, makeGradient (alphaFraction (contrastShade (f, 0.04f), j), { s.x + 0.2f * s.W, s.y },
                                      alphaFraction (recessShade (f, 0.12f), j), { s.x + s.W, s.y + s.H }, true, 0.55,
                                      alphaFraction (f.interpolatedWith (palette.accentColour, tint).darker (0.1f), 0.92f * j)));
    drawTextureOverlay (g, r, frame, 0.0168f * (s.hot ? 1.1f : 1.0f));
    strokePathIn (g, r, alphaFraction (black, 0.24f * k), 1.0f);
    const auto inner = frame.reduced (1.0f);
    strokeRounded (g, inner, std::max (r0 - 1.0f, 1.0f), alphaFraction (black, 0.15f * k), 1.0f, s.corners);
    strokeRounded (g, inner.translated (0.0f, 1.0f), std::max (r0 - 1.0f, 1.0f), alphaFraction (white, 0.05f * k), 1.0f, s.corners);

    const auto plate = modePlate (s, drawDown);
    // A frame radius of 6 and a plate 17.3 px high give min (7.8, 4) = 4. The height term keeps
    // the corners of a very flat plate from meeting.
    const float rp = std::min (0.45f * plate.getHeight(), std::max (r0 - 2.0f, 1.0f));
    auto q = palette.baseColour.interpolatedWith (black, 0.55f);
    q = s.on ? q.interpolatedWith (palette.accentColour, 0.1f) : q.interpolatedWith (palette.foregroundColour, 0.04f);
    if (s.hot)
        q = q.brighter (0.01f);
    if (! s.enabled)
        q = alphaTimes (q, 0.6f);
    // No corner flags are passed, because the plate is an island inside the button and does not
    // touch the neighbours.
    const auto platePath = roundedPath (plate, rp);
    fillPathWith (g, platePath, makeGradient (contrastShade (q, 0.1f), plate.getTopLeft(), recessShade (q, 0.55f),
                                              plate.getBottomLeft(), false, 0.55, q.interpolatedWith (black, 0.18f)));
    strokePathIn (g, platePath, alphaFraction (black, 0.85f * k), 1.0f);
    const auto innerPlate = plate.reduced (1.0f);
    const float innerRadius = std::max (rp - 1.0f, 1.0f);
    strokeRounded (g, innerPlate, innerRadius, alphaFraction (black, 0.55f * k));
    strokeRounded (g, innerPlate.translated (0.0f, 1.0f), innerRadius, alphaFraction (white, 0.04f * k));
    {
        // The clip to the plate must end with this block, otherwise the accent outline below would
        // be cut away around the frame.
        juce::Graphics::ScopedSaveState saved (g);
        const auto innerPath = roundedPath (innerPlate, innerRadius);
        if (! innerPath.isEmpty())
        {
            g.reduceClipRegion (innerPath);
            // The gradient reaches zero opacity at 55 % of the height, so the sheen stays in the
            // upper part although the whole path is filled.
            const auto upper = innerPlate.withHeight (0.55f * innerPlate.getHeight());
            fillPathWith (g, innerPath, makeGradient (alphaFraction (white, 0.05f * k), upper.getTopLeft(),
                                                      alphaFraction (white, 0.0f), upper.getBottomLeft()));
        }
    }

    if (s.enabled && (s.hot || s.on))
    {
        // A hot button that is off gets 65 % of the accent: with focus, 0.65 * 0.22 = 0.143 for
        // the narrow stroke.
        const float a = s.hot && ! s.on ? 0.65f : 1.0f;
        strokePathIn (g, r, alphaFraction (palette.accentColour, a * (s.focus ? 0.12f : 0.08f) * k), 1.5f);
        strokePathIn (g, r, alphaFraction (palette.accentColour, a * (s.focus ? 0.22f : 0.15f) * k), 1.0f);
    }
}

// The light look uses flat fills and shows states through small tints. This one method covers
// plain, segmented, mode and sub-page buttons alike.
void PluginLookAndFeel::drawLightButtonBackground (juce::Graphics& g, juce::Button& button, bool drawHighlighted,
                                                   bool drawDown)
{
    const auto s = readButtonLook (button, drawHighlighted, drawDown);
    const float W = (float) juce::roundToInt ((float) button.getWidth() - 1.0f);
    const float H = (float) juce::roundToInt ((float) button.getHeight() - 1.0f);
    // This frame starts at 0 and not at 0.5 as in readButtonLook, so the positions below use W and
    // H and must not be mixed with s.x or s.W.
    const auto frame = clampedRect (0.0f, 0.0f, W, H);
    const auto shape = roundedPath (frame, 6.0f, s.corners);
    const float n = s.enabled ? 1.0f : 0.42f;
    const auto a = s.highlight ? palette.accentColour.darker (0.08f)
                               : (styleIndex == 1 ? palette.deepAccentColour : palette.styleColour);

    juce::Colour fill;
    if (s.on)
        fill = palette.selectedColour.interpolatedWith (a, 0.035f);
    else
    {
        // Segments and resting sub-page buttons take the panel colour, other buttons the field
        // colour. A hot sub-page button thereby changes its base colour as well as its tint.
        fill = s.connectedLook || (s.subpage && ! s.hot) ? palette.panelColour : palette.fieldColour;
        if (s.hot)
            fill = fill.interpolatedWith (a, 0.055f);
        else if (s.highlight)
            fill = fill.interpolatedWith (a, 0.03f);
    }
    if (drawDown)
        fill = fill.interpolatedWith (palette.foregroundColour, 0.055f);
    fillPathIn (g, shape, alphaTimes (fill, n));

    // The first match wins: on, hot, highlighted, at rest. The byte values 107 and 38 stand for
    // about 42 % and 15 % opacity.
    const auto outline = s.on ? alphaByte (a, 107)
                              : (s.hot ? alphaFraction (a, 0.3f)
                                       : (s.highlight ? alphaFraction (a, 0.22f) : alphaByte (palette.foregroundColour, 38)));
    strokePathIn (g, shape, alphaTimes (outline, n), s.focus ? 1.5f : 1.0f);

    const auto separator = alphaFraction (palette.foregroundColour, 0.1f * n);
    if (s.left)
        fillRectangle (g, { 0.0f, 0.0f, 1.0f, H }, separator);
    else if (s.top)
        fillRectangle (g, { 0.0f, 0.0f, W, 1.0f }, separator);

    // Only segments get the on bar; another toggle shows its state by fill and outline alone. The
    // row or column rule is that of drawSegmentedButtonBackground.
    if (s.on && s.connectedLook && s.enabled)
    {
        const bool horizontal = s.left || s.right || ! (s.top || s.bottom);
        fillRounded (g, horizontal ? clampedRect (6.0f, H - 2.0f, W - 12.0f, 2.0f) : clampedRect (W - 2.0f, 6.0f, 2.0f, H - 12.0f),
                     1.0f, alphaByte (a, 224));
    }

    if (s.subpage)
    {
        const float inset = juce::jlimit (4.0f, 7.0f, 0.18f * H);
        const float alpha = s.hot ? 0.9f : (s.enabled ? 0.62f : 0.22f);
        // The marker mirrors exactly: 1 to 3 px from the left edge, or W - 3 to W - 1 for a back
        // button.
        fillRounded (g, clampedRect (s.subpageBack ? W - 3.0f : 1.0f, inset, 2.0f, H - 2.0f * inset), 1.0f,
                     alphaFraction (a, alpha));
    }
}

// The choice differs from the one for backgrounds: a button without "themed" gets the plain text
// even in the light look, where its background is still restyled.
void PluginLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool drawHighlighted, bool drawDown)
{
    if (! hasStyleKey (button, "themed"))
        drawPlainButtonText (g, button);
    else if (hasStyleKey (button, "comboBoxLike"))
        drawComboLikeButtonText (g, button);
    else if (! isLightTheme && isModeButton (button))
        drawGlowingModeText (g, button, drawHighlighted, drawDown);
    else
        drawThemedButtonText (g, button, drawHighlighted, drawDown);
}

void PluginLookAndFeel::drawPlainButtonText (juce::Graphics& g, juce::TextButton& button)
{
    const int w = button.getWidth(), h = button.getHeight();
    const auto font = getTextButtonFont (button, h);
    // The colours are looked up on the button, so a colour set on a single button takes effect
    // here. The themed captions take theirs from the palette.
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = alphaTimes (colour, 0.5f);

    const int yIndent = std::min (4, juce::roundToInt (0.3f * (float) h));
    const int corner = std::min (w, h) / 2;
    const int fontIndent = juce::roundToInt (0.6f * font.getHeight());
    // A button of 80 by 24 with a 14 px font has a font indent of 8 and a corner of 12, so a free
    // side is indented by 8, a joined one by 5.
    const int left = textIndent (fontIndent, corner, button.isConnectedOnLeft());
    const int right = textIndent (fontIndent, corner, button.isConnectedOnRight());
    const int textWidth = w - left - right;
    if (textWidth <= 0 || h - 2 * yIndent <= 0)
        return;
    g.setFont (font);
    g.setColour (colour);
    g.drawText (button.getButtonText(), left, yIndent, textWidth, h - 2 * yIndent, juce::Justification::centred, true);
}

void PluginLookAndFeel::drawComboLikeButtonText (juce::Graphics& g, juce::TextButton& button)
{
    const int w = button.getWidth(), h = button.getHeight();
    auto colour = findColour (juce::ComboBox::textColourId);
    if (! button.isEnabled())
        colour = alphaTimes (colour, 0.5f);
    // A width of 100 gives text from 7 to 77, keeping the right end free as in a closed combo box.
    // At a width of 25 the result is clamped to 0 and nothing is drawn.
    const juce::Rectangle<int> area (7, 1, std::max (0, std::max (1, w - 20) - 10), std::max (0, std::max (1, h - 2) - 2));
    if (area.isEmpty())
        return;
    g.setFont (getTextButtonFont (button, h));
    g.setColour (colour);
    g.drawText (button.getButtonText(), area, juce::Justification::centredLeft, true);
}

void PluginLookAndFeel::drawThemedButtonText (juce::Graphics& g, juce::TextButton& button, bool drawHighlighted,
                                              bool drawDown)
{
    const auto s = readButtonLook (button, drawHighlighted, drawDown);
    const int w = button.getWidth(), h = button.getHeight();
    const auto& fg = palette.foregroundColour;

    juce::Colour c;
    if (s.connectedLook && s.canToggle)
    {
        if (s.on && s.enabled)
        {
            auto a = s.highlight ? palette.accentColour : palette.styleColour;
            if (isLightTheme)
                a = a.darker (0.2f);
            c = fg.interpolatedWith (a, 0.28f);
            if (isLightTheme)
                c = c.darker (0.05f);
            // The mix with the accent may carry a lower opacity, so the caption is made fully
            // opaque again.
            c = alphaByte (c, 255);
        }
        else if (s.enabled)
            c = alphaFraction (fg, isLightTheme ? (s.hot ? 0.92f : 0.78f) : (s.hot ? 0.88f : 0.7f));
        else
            c = alphaFraction (fg, 0.45f);
    }
    else if (s.canToggle)
    {
        const bool toggled = button.getToggleState();
        // In the dark look the body of a toggled button has the foreground colour, so the caption
        // must switch to the base colour to stay readable.
        c = toggled && ! isLightTheme ? palette.baseColour : fg;
        c = alphaTimes (c, (toggled ? 1.0f : 0.85f) * (s.enabled ? 1.0f : 0.5f));
    }
    else
        c = s.enabled ? fg : alphaTimes (fg, 0.5f);
    const auto chevronAccent = isLightTheme ? palette.accentColour.darker (0.12f) : palette.accentColour;
    if (s.subpage && s.enabled)
        c = c.interpolatedWith (chevronAccent, s.hot ? 0.34f : 0.18f);

    const auto font = getTextButtonFont (button, h);
    const int yIndent = std::min (4, juce::roundToInt (0.3f * (float) h));
    const int fontIndent = juce::roundToInt (0.6f * font.getHeight());
    // The corner is fixed at 6 here: a free side gets at most 6 / 2 + 2 = 5, a joined one 6 / 4 +
    // 2 = 3 in whole numbers.
    int left = std::min (fontIndent, 6 / (s.left ? 4 : 2) + 2);
    int right = std::min (fontIndent, 6 / (s.right ? 4 : 2) + 2);
    const int zone = juce::jlimit (13, 18, h / 2);
    // Reserves room on the chevron's side only, so the caption is centred in what remains. A
    // height of 24 reserves 13 px, and heights from 36 up reserve 18.
    if (s.subpage)
        (s.subpageBack ? left : right) += zone;

    const int textWidth = w - left - right;
    if (textWidth > 0 && h - 2 * yIndent > 0)
    {
        g.setFont (font);
        g.setColour (c);
        g.drawText (button.getButtonText(), left - 1, yIndent + (s.symbolic ? 1 : 0), textWidth, h - 2 * yIndent,
                    juce::Justification::centred, true);
    }

    if (s.subpage)
    {
        const float cx = s.subpageBack ? 0.65f * (float) zone : (float) w - 0.65f * (float) zone;
        const float half = juce::jlimit (3.5f, 5.0f, 0.14f * (float) h);
        const float cy = 0.5f * (float) h + (drawDown ? 1.0f : 0.0f);
        // The sign turns the chevron: the tip lies at cx + dx, so a negative value points left for
        // a back button. At a height of 24, half is 3.5 and dx is 1.925.
        const float dx = s.subpageBack ? -0.55f * half : 0.55f * half;
        juce::Path chevron;
        chevron.startNewSubPath (cx - dx, cy - half);
        chevron.lineTo (cx + dx, cy);
        chevron.lineTo (cx - dx, cy + half);
        strokePathIn (g, chevron, alphaFraction (chevronAccent, s.hot ? 0.95f : (s.enabled ? 0.72f : 0.3f)), 1.6f, true);
    }
}

// Imitates a glow without blurring, by drawing the caption several times at low opacity before the
// final ink.
void PluginLookAndFeel::drawGlowingModeText (juce::Graphics& g, juce::TextButton& button, bool drawHighlighted,
                                             bool drawDown)
{
    const auto s = readButtonLook (button, drawHighlighted, drawDown);
    const auto plate = modePlate (s, drawDown);
    // The size follows the plate and not the button: a plate 17.3 px high gives 10.7, within the
    // limits of 10 and 18.
    const auto font = lookAndFeelManager->getFont (juce::jlimit (10.0f, 18.0f, 0.62f * plate.getHeight()))
                          .withExtraKerningFactor (0.08f);
    const auto area = plate.reduced (std::max (0.06f * plate.getWidth(), 4.0f), std::max (0.16f * plate.getHeight(), 2.0f));
    if (! hasArea (area))
        return;
    const float e = s.enabled ? 1.0f : 0.45f;
    const auto& accent = palette.accentColour;
    auto ink = s.on ? accent : alphaTimes (palette.foregroundColour, 0.7f);
    if (s.hot)
        ink = ink.brighter (0.07f);
    ink = alphaTimes (ink, e);

    const auto text = button.getButtonText();
    g.setFont (font);
    const auto drawAt = [&] (juce::Colour colour, float dx, float dy)
    {
        g.setColour (colour);
        g.drawText (text, area.translated (dx, dy), juce::Justification::centred, true);
    };
    // Four copies shifted by 1 px form the ring and a fifth lies in the centre. Drawing text five
    // times costs more than a plain caption, so only lit or hot buttons do it.
    const auto drawGlow = [&] (float ring, float centre)
    {
        for (const auto offset : { juce::Point<float> (0, -1), { 0, 1 }, { -1, 0 }, { 1, 0 } })
            drawAt (alphaFraction (accent, ring * e), offset.x, offset.y);
        drawAt (alphaFraction (accent, centre * e), 0.0f, 0.0f);
    };
    if (s.on && s.enabled)
        drawGlow (s.hot ? 0.32f : 0.26f, s.hot ? 0.18f : 0.14f);
    else if (s.enabled)
    {
        // An unlit caption gets a dark copy below and a faint light one above, so that it looks
        // embossed on the plate.
        drawAt (alphaFraction (juce::Colours::black, 0.55f * e), 0.0f, 1.0f);
        drawAt (alphaFraction (juce::Colours::white, 0.04f * e), 0.0f, -1.0f);
        if (s.hot)
            drawGlow (0.32f * 0.3f, 0.18f * 0.3f);
    }
    // Must come last, or the glow copies would cover the sharp text.
    drawAt (ink, 0.0f, 0.0f);
}
