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

// Where the parts of a popup-menu item go: icon or tick, text, shortcut and submenu arrow (empty
// when absent), and the font the text is drawn in (no taller than the item allows). The margin
// at the sides is width / 20, at most 5; the shortcut takes the room it needs before the text.
struct PluginMenuItemLayout
{
    juce::Font font;
    juce::Rectangle<int> icon, text, shortcut, arrow;
};
PluginMenuItemLayout layoutPopupMenuItem (juce::Rectangle<int> area, juce::Font font, bool hasSubMenu,
                                          const juce::String& shortcutKeyText);

// The on state of a leveler mode button: its toggle state when it can toggle, else whether its
// text reads as on (not empty, "off", "byp", "bypass", "out", "disabled" or "none"); the limiter
// and compensation-action modes follow their "...Active" property when it is set.
bool isModeButtonOn (const juce::Button& button);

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

    // What the labels that middle-truncate show: middleTruncateText of the text in the font.
    juce::String getMiddleTruncatedText (const juce::String& text, const juce::Font& font, float maximumWidth) const
    {
        return middleTruncateText (font, text, maximumWidth);
    }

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

    // Text buttons.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool drawHighlighted, bool drawDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool drawHighlighted, bool drawDown) override;

    // Toggle buttons and tick boxes.
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool drawHighlighted, bool drawDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool drawHighlighted, bool drawDown) override;

    // Text editors.
    void fillTextEditorBackground (juce::Graphics&, int w, int h, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int w, int h, juce::TextEditor&) override;

    // Combo boxes. The body is shared with text buttons that look like a closed combo box.
    void drawComboBox (juce::Graphics&, int w, int h, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawComboBoxBody (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour, bool enabled, bool hot,
                           bool down, bool highlight);
    void drawComboChevrons (juce::Graphics&, float x, float y, float w, float h);
    void drawChevronPair (juce::Graphics&, juce::Rectangle<float> r, juce::Colour a, juce::Colour b, float mix);
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    // Popup menus.
    void drawPopupMenuBackground (juce::Graphics&, int w, int h) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int w, int h, const juce::PopupMenu::Options&) override;
    void drawMenuBackground (juce::Graphics&, int w, int h, bool menuHasParent);
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    // Labels.
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // Sliders.
    void drawLinearSlider (juce::Graphics&, int x, int y, int w, int h, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int w, int h, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Tab bars and table headers.
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                           juce::Component& extraComponent) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int w, int h, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

protected:
    PluginLookAndFeelManager* lookAndFeelManager;
    int styleIndex;
    bool isLightTheme = false;
    PluginPalette palette;
    int changeCounter = 0;

private:
    // A texture slot (background unless told otherwise) over an area, clipped to a shape when
    // one is given; nothing in a light theme.
    void drawTextureOverlay (juce::Graphics& g, const juce::Path& clip, juce::Rectangle<float> area, float opacity,
                             int slot = 0, int shape = 1, bool cover = false) const;

    // Kinds of text-button backgrounds and texts in the dark look.
    void drawStandardButtonBackground (juce::Graphics&, juce::Button&, bool drawHighlighted, bool drawDown);
    void drawSegmentedButtonBackground (juce::Graphics&, juce::Button&, bool drawHighlighted, bool drawDown);
    void drawModeButtonBackground (juce::Graphics&, juce::Button&, bool drawHighlighted, bool drawDown);
    void drawLightButtonBackground (juce::Graphics&, juce::Button&, bool drawHighlighted, bool drawDown);
    void drawPlainButtonText (juce::Graphics&, juce::TextButton&);
    void drawComboLikeButtonText (juce::Graphics&, juce::TextButton&);
    void drawThemedButtonText (juce::Graphics&, juce::TextButton&, bool drawHighlighted, bool drawDown);
    void drawGlowingModeText (juce::Graphics&, juce::TextButton&, bool drawHighlighted, bool drawDown);

    void drawLightTickBox (juce::Graphics&, juce::Rectangle<float> box, bool ticked, bool enabled, bool hot,
                           bool down, juce::Colour accent);
    void drawDarkTickBox (juce::Graphics&, juce::Rectangle<float> box, bool ticked, bool enabled, bool hot,
                          bool down, juce::Colour accent);

    void drawDarkLinearSlider (juce::Graphics&, juce::Rectangle<float> bounds, float sliderPos, float minSliderPos,
                               float maxSliderPos, float rangeStart, juce::Slider&);
    void drawLightLinearSlider (juce::Graphics&, juce::Rectangle<float> bounds, float sliderPos, float minSliderPos,
                                float maxSliderPos, float rangeStart, juce::Slider&);
    void drawSliderGroove (juce::Graphics&, const juce::Slider&, juce::Rectangle<float> groove, juce::Colour c, float a);
    void drawSliderWell (juce::Graphics&, juce::Rectangle<float> well, juce::Colour c, float a, bool hot, bool enabled);
    void drawSliderFill (juce::Graphics&, juce::Rectangle<float> well, juce::Rectangle<float> fill, juce::Colour c,
                         juce::Colour fillColour, juce::Colour styleTint, float a, bool hot);
    void drawSliderThumb (juce::Graphics&, const juce::Slider&, juce::Rectangle<float> thumb, juce::Colour c,
                          juce::Colour fillColour, juce::Colour styleTint, float a, bool hot, bool enabled);

    void applyColourIds();
    juce::TextLayout layoutTooltipText (const juce::String& text, float maxWidth, juce::Colour colour) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};
