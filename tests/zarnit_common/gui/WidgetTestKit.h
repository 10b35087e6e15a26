#pragma once

#include "GuiThemeFixture.h"

#include "zarnit_common/gui/PluginIconGlyphs.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

// Every style key the widget drawing reads.
inline const juce::StringArray allStyleKeys { "themed", "noshadow", "highlight", "symbolic", "subpage", "subpageBack",
                                              "segmented", "comboBoxLike", "levelerLimiterMode", "levelerContourMode",
                                              "levelerCompensationAction", "levelerLimiterActive",
                                              "levelerCompensationActionActive", "minRelative", "condensed",
                                              "textboxOnly", "accent", "muted", "wordWrap", "multiline",
                                              "middleTruncate", "flat" };

// A software renderer that remembers the typeface (family and style) of every font it is given.
class FontRecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit FontRecordingRenderer (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void setFont (const juce::Font& font) override
    {
        if (auto typeface = font.getTypefacePtr())
            faces.insert (typeface->getName() + " / " + typeface->getStyle());
        juce::LowLevelGraphicsSoftwareRenderer::setFont (font);
    }

    std::set<juce::String> faces;
};

// The family names of the embedded UI and icon faces, read from their own typefaces.
inline juce::String familyOf (const juce::Font& font) { return font.getTypefacePtr()->getName(); }

// A component that paints itself through a look-and-feel call (menu items, header columns).
struct DrawnCell : juce::Component
{
    std::function<void (juce::Graphics&, PluginLookAndFeel&, int w, int h)> draw;
    void paint (juce::Graphics& g) override
    {
        draw (g, dynamic_cast<PluginLookAndFeel&> (getLookAndFeel()), getWidth(), getHeight());
    }
};

// A tab bar of three tabs, the first current.
inline std::unique_ptr<juce::TabbedButtonBar> makeTabBar (juce::TabbedButtonBar::Orientation orientation)
{
    auto bar = std::make_unique<juce::TabbedButtonBar> (orientation);
    for (const auto* name : { "Leveler", "Limiter", "Meter" })
        bar->addTab (name, juce::Colours::transparentBlack, -1);
    bar->setCurrentTabIndex (0, false);
    return bar;
}

// One of each kind of widget the look and feel draws, built for a gallery cell or a paint at an
// odd size. Names are the gallery's row titles.
struct WidgetKind
{
    const char* name;
    std::function<std::unique_ptr<juce::Component>()> make;
};

// The widgets take the look and feel of their parent, except the text editor: JUCE's editor
// colours its text when the text is set, so it gets the look and feel (and the UI font, as pages
// give it) before its text.
inline std::vector<WidgetKind> makeWidgetKinds (PluginLookAndFeel& lookAndFeel)
{
    const auto textButton = [] (const char* text, std::initializer_list<const char*> keys)
    {
        return [text, keys = std::vector<const char*> (keys)]
        {
            auto button = std::make_unique<juce::TextButton> (iconGlyphTable (text));
            button->getProperties().set ("themed", true);
            for (const auto* key : keys)
                button->getProperties().set (key, true);
            return std::unique_ptr<juce::Component> (std::move (button));
        };
    };
    return {
        { "button", textButton ("Apply", {}) },
        { "plain button", [] { return std::unique_ptr<juce::Component> (std::make_unique<juce::TextButton> ("Plain")); } },
        { "segmented", [] {
              auto button = std::make_unique<juce::TextButton> ("Mid");
              button->getProperties().set ("themed", true);
              button->setClickingTogglesState (true);
              button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
              return std::unique_ptr<juce::Component> (std::move (button));
          } },
        { "mode", textButton ("Limit", { "levelerLimiterMode" }) },
        { "combo-like", textButton ("Preset A", { "comboBoxLike" }) },
        { "subpage", textButton ("Advanced", { "subpage" }) },
        { "subpage back", textButton ("Back", { "subpage", "subpageBack" }) },
        { "symbolic", textButton ("<settings>", { "symbolic" }) },
        { "toggle", [] { return std::unique_ptr<juce::Component> (std::make_unique<juce::ToggleButton> ("Gate")); } },
        { "slider", [] {
              auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
              slider->setRange (-24.0, 24.0);
              slider->setValue (9.0, juce::dontSendNotification);
              return std::unique_ptr<juce::Component> (std::move (slider));
          } },
        { "two-value", [] {
              auto slider = std::make_unique<juce::Slider> (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
              slider->setRange (0.0, 10.0);
              slider->setMinAndMaxValues (2.0, 7.0, juce::dontSendNotification);
              return std::unique_ptr<juce::Component> (std::move (slider));
          } },
        { "rotary", [] {
              auto slider = std::make_unique<juce::Slider> (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
              slider->setRange (-12.0, 12.0);
              slider->setValue (5.0, juce::dontSendNotification);
              return std::unique_ptr<juce::Component> (std::move (slider));
          } },
        { "label", [] {
              auto label = std::make_unique<juce::Label> ("", "-23.0 LUFS");
              label->getProperties().set ("themed", true);
              return std::unique_ptr<juce::Component> (std::move (label));
          } },
        { "combo box", [] {
              auto box = std::make_unique<juce::ComboBox>();
              box->addItemList ({ "EBU R128", "ATSC A/85" }, 1);
              box->setSelectedId (1, juce::dontSendNotification);
              return std::unique_ptr<juce::Component> (std::move (box));
          } },
        { "text editor", [&lookAndFeel] {
              auto editor = std::make_unique<juce::TextEditor>();
              editor->setLookAndFeel (&lookAndFeel);
              editor->setFont (lookAndFeel.getManager().getFont (13.0f));
              editor->setText ("My preset", false);
              return std::unique_ptr<juce::Component> (std::move (editor));
          } },
        { "tabs", [] { return std::unique_ptr<juce::Component> (makeTabBar (juce::TabbedButtonBar::TabsAtTop)); } },
    };
}
