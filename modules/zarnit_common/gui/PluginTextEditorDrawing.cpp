// Text-editor frames: flat, tinted in light themes, bevelled and textured in dark ones.
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginWidgetPainting.h"

namespace
{
    // Hot: focus on the editor or a child of it, or the mouse over the editor itself.
    bool isTextEditorHot (const juce::TextEditor& editor)
    {
        return editor.isEnabled() && (editor.hasKeyboardFocus (true) || editor.isMouseOver (false));
    }
}

// Lays the manager's texture over a shape that is already filled, in dark themes only. An empty
// clip path means no further clipping, which suits callers that have already reduced the clip
// region themselves, as drawDarkTickBox does for its well.
void PluginLookAndFeel::drawTextureOverlay (juce::Graphics& g, const juce::Path& clip, juce::Rectangle<float> area,
                                            float opacity, int slot, int shape, bool cover) const
{
    if (isLightTheme || ! hasArea (area) || opacity <= 0.0f)
        return;
    // Restores the caller's clip region on return, so layers drawn after the texture are not cut
    // to this shape.
    juce::Graphics::ScopedSaveState saved (g);
    if (! clip.isEmpty())
        g.reduceClipRegion (clip);
    if (! g.isClipEmpty())
        lookAndFeelManager->drawTexture (g, area, false, opacity, slot, shape, cover);
}

void PluginLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int w, int h, juce::TextEditor& editor)
{
    const auto editorBackground = editor.findColour (juce::TextEditor::backgroundColourId);
    if (hasStyleKey (editor, "flat"))
    {
        g.fillAll (editorBackground);
        return;
    }

    const bool enabled = editor.isEnabled();
    auto bg = editorBackground.interpolatedWith (juce::Colours::black, isLightTheme ? 0.012f : 0.28f);
    if (! enabled)
        bg = alphaTimes (bg, 0.55f);
    // The frame is one pixel smaller than the editor in both directions, 199 x 23 for 200 x 24.
    // drawTextEditorOutline computes the same size, and the two must stay equal for the outline to
    // sit on the edge of the fill.
    const float W = (float) juce::roundToInt (std::max (w - 1, 0)), H = (float) juce::roundToInt (std::max (h - 1, 0));
    const juce::Rectangle<float> area (0.0f, 0.0f, W, H);
    const bool hot = isTextEditorHot (editor);

    // Light themes end here with a single flat fill: no shadow, gradient, texture or gloss.
    if (isLightTheme)
    {
        auto c = bg.interpolatedWith (palette.fieldColour, 0.78f);
        if (hot)
            c = c.interpolatedWith (palette.deepAccentColour, 0.025f);
        fillRounded (g, area, 6.0f, c);
        return;
    }

    // The order matters from here on: the shadow lies beneath the plate, and texture and gloss go
    // over its gradient.
    drawWidgetShadow (g, editor, area);
    const auto shape = roundedPath (area, 6.0f);
    fillPathWith (g, shape, makeGradient (contrastShade (bg, 0.1f), { 0.18f * W, 0.0f }, recessShade (bg, 0.42f),
                                          { 0.82f * W, H }, false, 0.55,
                                          bg.interpolatedWith (palette.styleColour, 0.04f).darker (0.1f)));
    drawTextureOverlay (g, shape, area, 0.048f * (hot ? 1.15f : 1.0f));
    // The gloss covers the upper 55 % of what remains inside a 2 px margin: 10.45 px for H = 23.
    fillGloss (g, clampedRect (2.0f, 2.0f, W - 4.0f, std::max (H - 4.0f, 0.0f) * 0.55f), 4.0f,
               alphaByte (juce::Colours::white, 18));
}

// JUCE calls this after the editor's children are painted, so the outline lies over the text and
// the background from fillTextEditorBackground.
void PluginLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int w, int h, juce::TextEditor& editor)
{
    const bool enabled = editor.isEnabled();
    if (hasStyleKey (editor, "flat"))
    {
        if (! enabled || w <= 0 || h <= 0)
            return;
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawRect (0, 0, w, h, 1);
        return;
    }

    const float W = (float) juce::roundToInt (std::max (w - 1, 0)), H = (float) juce::roundToInt (std::max (h - 1, 0));
    const bool hot = isTextEditorHot (editor);
    // The half-pixel inset puts the middle of a 1 px stroke on the centre of the pixels, which
    // keeps the line sharp.
    const auto ring = clampedRect (0.5f, 0.5f, W - 1.0f, H - 1.0f);

    if (isLightTheme)
    {
        auto colour = hot ? alphaByte (palette.deepAccentColour, 102) : alphaByte (palette.foregroundColour, 46);
        // A disabled editor is never hot, so this fades the plain foreground outline, not the
        // accent one.
        if (! enabled)
            colour = alphaTimes (colour, 0.42f);
        strokeRounded (g, ring, 6.0f, colour, hot ? 1.5f : 1.0f);
        return;
    }

    const auto inner = clampedRect (1.0f, 1.0f, W - 2.0f, H - 2.0f);
    strokeRounded (g, { 0.0f, 0.0f, W, H }, 6.0f, alphaByte (juce::Colours::black, 87));
    strokeRounded (g, inner, 5.0f, alphaByte (juce::Colours::black, 51));
    // The faint white line one pixel below the dark one gives the frame its bevelled look.
    strokeRounded (g, inner.translated (0.0f, 1.0f), 5.0f, alphaByte (juce::Colours::white, 15));
    if (hot)
    {
        const auto r = palette.foregroundColour.interpolatedWith (palette.styleColour, 0.35f);
        // A wide faint stroke under a narrower, stronger one on the same ring makes a soft glow.
        strokeRounded (g, ring, 6.0f, alphaByte (r, 36), 2.5f);
        strokeRounded (g, ring, 6.0f, alphaByte (r, 76), 1.5f);
    }
}
