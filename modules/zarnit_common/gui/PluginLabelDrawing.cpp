// Labels: themed plates (recessed in dark themes, flat in light ones; slider text boxes show a
// plate only while hot) and the text rules (wrapped, one line per text line, middle truncated).
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginWidgetPainting.h"

namespace
{
    // Decides from the direct parent alone: a label nested deeper inside a slider does not count.
    // drawLabel uses the answer to leave the plate and the outline out while the box is idle.
    bool isSliderTextBox (PluginLookAndFeel& lookAndFeel, const juce::Label& label)
    {
        auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());
        if (slider == nullptr)
            return false;
        const auto position = slider->getTextBoxPosition();
        const auto style = slider->getSliderStyle();
        const bool rotary = style >= juce::Slider::Rotary && style <= juce::Slider::RotaryHorizontalVerticalDrag;
        // Linear sliders qualify only with the box above or below; one at the side is drawn as an
        // ordinary label. Rotary sliders pass with any position, and the laid-out box below then
        // decides, so one without room for a box still reads false.
        if (! rotary && position != juce::Slider::TextBoxAbove && position != juce::Slider::TextBoxBelow)
            return false;
        const auto textBox = lookAndFeel.getSliderLayout (*slider).textBoxBounds;
        return textBox.getWidth() >= 1 && textBox.getHeight() > 0;
    }

    // Expects the ink colour to be set on g already. The rules are tried in order, so wordWrap
    // beats line splitting, and text holding a newline is never middle-truncated.
    void drawLabelText (juce::Graphics& g, const juce::Label& label, const juce::Font& font, juce::Rectangle<int> area)
    {
        if (area.isEmpty())
            return;
        const auto text = label.getText();
        const auto justification = label.getJustificationType();
        g.setFont (font);
        if (hasStyleKey (label, "wordWrap"))
        {
            // Only whole lines count: an area 40 high with a font 15 high gives 2 lines. The
            // minimum of 1 still draws text in an area lower than the font.
            const int lines = std::max (1, (int) ((float) area.getHeight() / font.getHeight()));
            g.drawFittedText (text, area, justification, lines, label.getMinimumHorizontalScale());
            return;
        }
        if (hasStyleKey (label, "multiline") || text.containsChar ('\n'))
        {
            auto lines = juce::StringArray::fromLines (text);
            if (lines.isEmpty())
                lines.add ({});
            // The height is shared evenly and rounded down: 50 pixels for 3 lines gives 16 each,
            // with 2 left over at the bottom. With more lines than pixels the height stays 1 and
            // the loop stops at the bottom edge, dropping the rest.
            const int lineHeight = std::max (1, area.getHeight() / std::max (1, lines.size()));
            for (int i = 0; i < lines.size() && area.getY() + i * lineHeight < area.getBottom(); ++i)
                g.drawText (lines[i], area.getX(), area.getY() + i * lineHeight, area.getWidth(), lineHeight, justification, true);
            return;
        }
        // The final true lets JUCE add its own ellipsis at the end, which covers text still too
        // wide after shortening.
        const auto shown = hasStyleKey (label, "middleTruncate") ? middleTruncateText (font, text, (float) area.getWidth()) : text;
        g.drawText (shown, area, justification, true);
    }
}

juce::Font PluginLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();
    // A font the page chose stays (shrunk to fit); the framework's default becomes the UI face.
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
    {
        // The limit is the height inside the border: a label 20 high with 2 above and 2 below caps
        // an 18 font at 16. With no inner height the font is left alone rather than set to zero or
        // less.
        const auto border = label.getBorderSize();
        const int inner = label.getHeight() - border.getTopAndBottom();
        if (inner > 0 && font.getHeight() > (float) inner)
            font.setHeight ((float) inner);
        return font;
    }
    // Here the size follows the full label height, border included, and a height set on the
    // default font is dropped.
    return lookAndFeelManager->getFont (uiFontHeightFor (label.getHeight()));
}

// Takes one of three paths: a plain JUCE-like label without the "themed" key, an outline alone
// while a themed label is edited, or plate, text and outline painted in that order so that the
// text lies on top.
void PluginLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const int w = label.getWidth(), h = label.getHeight();
    const bool enabled = label.isEnabled();
    const bool editing = label.isBeingEdited();

    auto ink = label.findColour (juce::Label::textColourId);
    // For the text colour accent wins over highlight, but the plate below still looks at
    // highlight, so a label with both keys gets accent text on a highlighted plate.
    if (hasStyleKey (label, "accent"))
        ink = isLightTheme ? palette.accentColour.darker (0.08f) : palette.accentColour;
    else if (hasStyleKey (label, "highlight"))
        ink = palette.accentColour.interpolatedWith (palette.foregroundColour, 0.5f);
    const float textFactor = hasStyleKey (label, "muted") ? 0.84f : 1.0f;
    const auto outlineColour = label.findColour (juce::Label::outlineColourId);
    const auto border = label.getBorderSize();

    if (! hasStyleKey (label, "themed"))
    {
        g.fillAll (label.findColour (juce::Label::backgroundColourId));
        if (! editing)
        {
            const float o = enabled ? 1.0f : 0.5f;
            g.setColour (alphaTimes (ink, o * textFactor));
            drawLabelText (g, label, getLabelFont (label), border.subtractedFrom (label.getLocalBounds()));
            g.setColour (alphaTimes (outlineColour, o));
        }
        else if (enabled)
            g.setColour (outlineColour);
        g.drawRect (label.getLocalBounds());
        return;
    }

    const auto plate = clampedRect (0.0f, 0.0f, (float) w - 1.0f, (float) h - 1.0f);
    const auto ring = clampedRect (0.5f, 0.5f, (float) w - 2.0f, (float) h - 2.0f);
    // Keyboard focus counts inside child components too, while the mouse must be over the label
    // itself. A disabled label is never hot.
    const bool hot = enabled && (label.hasKeyboardFocus (true) || label.isMouseOver (false));
    const bool textBox = isSliderTextBox (*this, label);
    const bool highlight = hasStyleKey (label, "highlight");
    const bool plain = hasStyleKey (label, "noshadow");
    const float opacity = enabled ? 1.0f : (isLightTheme ? 0.45f : 0.5f);

    // Neither plate nor text is painted while the label's editor is open. The light theme ignores
    // the label's outline colour here and uses the deep accent.
    if (editing)
    {
        if (! enabled)
            return;
        if (isLightTheme)
            strokeRounded (g, plate.reduced (0.5f), 6.0f, alphaByte (palette.deepAccentColour, 112), 1.5f);
        else if (w > 0 && h > 0)
        {
            g.setColour (outlineColour);
            g.drawRect (label.getLocalBounds());
        }
        return;
    }

    // Tested first, so a slider's text box ignores noshadow and highlight for its plate. A label
    // with noshadow matches no branch and keeps just its text and outline.
    if (textBox)
    {
        if (hot)
            fillRounded (g, plate, 6.0f, isLightTheme ? alphaByte (palette.foregroundColour, 18)
                                                      : alphaFraction (palette.foregroundColour, 0.07f));
    }
    else if (! plain && isLightTheme)
    {
        auto fill = highlight ? palette.selectedColour : palette.fieldColour;
        if (hot)
            fill = fill.interpolatedWith (palette.deepAccentColour, 0.035f);
        fillRounded (g, plate, 6.0f, alphaTimes (fill, opacity));
        // Hot is checked before highlight, so a highlighted label under the mouse takes the
        // stronger 0.34 outline.
        const auto outline = hot ? alphaFraction (palette.deepAccentColour, 0.34f)
                                 : (highlight ? alphaFraction (palette.deepAccentColour, 0.25f)
                                              : alphaFraction (palette.foregroundColour, 0.16f));
        strokeRounded (g, plate.reduced (0.5f), 6.0f, alphaTimes (outline, opacity), hot ? 1.5f : 1.0f);
    }
    else if (! plain)
    {
        const auto b = enabled ? palette.baseColour : alphaTimes (palette.baseColour, 0.55f);
        const auto shape = roundedPath (plate, 6.0f);
        fillPathWith (g, shape, makeGradient (recessShade (b, 0.65f), plate.getTopLeft(), contrastShade (b, 0.06f),
                                              plate.getBottomLeft(), false, 0.45, recessShade (b, 0.4f)));
        drawTextureOverlay (g, shape, plate, 0.48f * (hot ? 0.16f : 0.2f));
        const auto inner = clampedRect (1.0f, 1.0f, (float) w - 3.0f, (float) h - 3.0f);
        strokePathIn (g, shape, alphaByte (juce::Colours::black, 76), 1.0f);
        // A dark line with a faint light one a pixel lower makes the edge look sunken.
        strokeRounded (g, inner, 5.0f, alphaByte (juce::Colours::black, 66));
        strokeRounded (g, inner.translated (0.0f, 1.0f), 5.0f, alphaByte (juce::Colours::white, 15));
        if (enabled && (hot || highlight))
        {
            const auto colour = highlight ? palette.accentColour.interpolatedWith (palette.foregroundColour, 0.5f)
                                          : palette.foregroundColour;
            strokeRounded (g, ring, 6.0f, alphaFraction (colour, hot ? 0.18f : 0.14f), highlight ? 1.5f : 1.0f);
        }
    }

    // Factors multiply: a muted, disabled label in the light theme is drawn at 0.45 * 0.84, about
    // 0.38.
    g.setColour (alphaTimes (ink, opacity * textFactor));
    // The top moves up one pixel while the height stays, so themed text sits slightly higher than
    // unthemed text with the same border.
    drawLabelText (g, label, getLabelFont (label),
                   { border.getLeft(), border.getTop() - 1, w - border.getLeftAndRight(), h - border.getTopAndBottom() });

    if (! textBox && ! outlineColour.isTransparent())
        strokeRounded (g, isLightTheme ? plate.reduced (0.5f) : ring, 6.0f, alphaTimes (outlineColour, opacity));
}
