#pragma once

#include "zarnit_common/gui/PluginThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginLookAndFeelManager;

// The fifteen colours every drawing override derives its colours from, computed from the
// manager's four effective theme colours for one style.
struct PluginPalette
{
    juce::Colour styleColour, accentColour, baseColour, foregroundColour, panelColour, knobColour, fieldColour,
        trackColour, selectedColour, outlineColour, dividerColour, accentWashColour, frameColour, deepAccentColour,
        headerTextColour;
    // HSB brightness of baseColour (after its brightening) is 0.5 or more.
    bool isLightTheme = false;
};

// Palette of a style from the effective colours E0..E3; a style outside 0..3 takes E1 as its
// own colour. Pure.
PluginPalette computePluginPalette (const PluginThemeColours& effective, int styleIndex);

// The nine UI colours of JUCE's scheme for a palette.
juce::LookAndFeel_V4::ColourScheme computePluginColourScheme (const PluginPalette& palette);

// Reads a boolean style key of a component; a missing key reads false.
bool hasStyleKey (const juce::Component& component, const juce::Identifier& key);

// Shortens a text in its middle with "…" until it fits maxWidth in the font (head one character
// longer than the tail when the kept count is odd; whitespace at the inner ends dropped).
// Returns the text unchanged when it fits; the result can still be too wide when even "…" is.
juce::String middleTruncateText (const juce::Font& font, const juce::String& text, float maxWidth);

// Rounds position and size to whole pixels (ties to even).
juce::Rectangle<float> roundRectangleToPixels (juce::Rectangle<float> rectangle);

// The maker's look and feel of one style: the palette pushed into JUCE's colour scheme and
// colour ids, and the drawing of the widgets, window chrome, groups and tooltips. The manager
// owns the instances, one per style slot.
//
// Message thread only (painting of an editor's components on its render thread holds the
// message-manager lock); drawing keeps no state between paints.
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PluginLookAndFeel (PluginLookAndFeelManager& manager, int styleIndex);
    ~PluginLookAndFeel() override;

    // Recomputes the palette, the light flag, the colour scheme and the colour ids from the
    // manager's effective colours, then increments the change counter. Repaints nothing.
    void updateColourScheme();

    PluginLookAndFeelManager& getManager() const noexcept { return *lookAndFeelManager; }
    int getStyleIndex() const noexcept { return styleIndex; }
    int getChangeCounter() const noexcept { return changeCounter; }
    bool isLightLook() const noexcept { return isLightTheme; }
    const PluginPalette& getPalette() const noexcept { return palette; }

    // Shading that flips with the theme: recessed towards the background, contrast away from it.
    juce::Colour recessShade (juce::Colour colour, float amount) const;
    juce::Colour contrastShade (juce::Colour colour, float amount) const;

    // Seven layered rounded rectangles fading out over spread pixels; nothing at spread 0.
    void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, juce::Colour colour,
                         juce::Point<float> offset, float spread) const;
    // The soft drop shadow under a widget, lighter while it is disabled.
    void drawWidgetShadow (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> area) const;
    // An inner glow along the inside of a closed path.
    void drawPathGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width,
                       juce::Point<float> offset) const;

    // The caption layout of a tab button (UI face at 13, underlined while the tab has focus).
    void layoutTabText (juce::TabBarButton& button, float maxWidth, juce::Colour colour, juce::TextLayout& layout) const;

    // Window chrome, groups, tooltips and popup windows.
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    void drawGroupComponentOutline (juce::Graphics&, int w, int h, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int w, int h) override;
    void preparePopupMenuWindow (juce::Component& window) override;

protected:
    PluginLookAndFeelManager* lookAndFeelManager;
    int styleIndex;
    bool isLightTheme = false;
    PluginPalette palette;
    int changeCounter = 0;

private:
    void applyColourIds();
    juce::TextLayout layoutTooltipText (const juce::String& text, float maxWidth, juce::Colour colour) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};
