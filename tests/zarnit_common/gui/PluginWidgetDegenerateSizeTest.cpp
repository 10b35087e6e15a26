/*
 * Drives the look and feel's drawing and layout methods with areas too small to hold what they
 * draw. For each theme the test builds one DegenerateSet, and for each list of style keys it calls
 * setKeys once and then paintAll at three sizes. No picture is compared. The widgets are reused
 * from round to round, so setKeys and paintAll set properties and bounds anew each time.
 */
#include "WidgetTestKit.h"

#include "support/GuiTestEnvironment.h"

namespace
{
// Every drawing override at 0 x 0, 1 x 1 and 3 x 3, with no style key, each key alone and all
// keys together, in both themes. JUCE asserts on empty gradient spans and inverted ranges; the
// test environment fails the test on any assertion logged.
struct DegenerateSet
{
    juce::TextButton button { "Limit" };
    juce::ToggleButton toggle { "Gate" };
    juce::TextEditor editor;
    juce::ComboBox box;
    juce::Label label { "", "a\nb" };
    juce::Slider linear { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    juce::Slider rotary { juce::Slider::Rotary, juce::Slider::TextBoxBelow };
    std::unique_ptr<juce::TabbedButtonBar> tabs = makeTabBar (juce::TabbedButtonBar::TabsAtLeft);
    juce::TableHeaderComponent header;
    // Declared last, so it is destroyed first and lets go of the widgets while they still exist.
    juce::Component parent;

    std::vector<juce::Component*> all() { return { &button, &toggle, &editor, &box, &label, &linear, &rotary, tabs.get(), &header }; }

    // The look and feel must outlive the set, because the widgets point to it until the destructor
    // runs.
    DegenerateSet (PluginLookAndFeel& lookAndFeel)
    {
        box.addItem ("EBU R128", 1);
        linear.setRange (-24.0, 24.0);
        rotary.setRange (-12.0, 12.0);
        toggle.setToggleState (true, juce::dontSendNotification);
        button.setClickingTogglesState (true);
        button.setConnectedEdges (juce::Button::ConnectedOnLeft);
        for (auto* c : all())
        {
            c->setLookAndFeel (&lookAndFeel);
            parent.addAndMakeVisible (c);
        }
    }

    // JUCE asserts when a look and feel is destroyed while a component still uses it, and a logged
    // assertion would fail the test.
    ~DegenerateSet()
    {
        for (auto* c : all())
            c->setLookAndFeel (nullptr);
    }

    void setKeys (const juce::StringArray& keys)
    {
        for (auto* c : all())
        {
            // The keys of the previous round have to go first, or a key meant to be tested alone
            // would be mixed with earlier ones.
            c->getProperties().clear();
            for (const auto& key : keys)
                c->getProperties().set (juce::Identifier (key), true);
        }
    }

    void paintAll (PluginLookAndFeel& lnf, int size)
    {
        parent.setSize (size, size);
        for (auto* c : all())
            c->setBounds (0, 0, size, size);
        // 4 x 4 pixels hold the largest size, 3; anything drawn beyond the picture is clipped.
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (image);
        const float s = (float) size;

        // One flag feeds nearly all switches of a call, so each method runs with them off and then
        // on, not in every mix.
        for (const bool flag : { false, true })
        {
            lnf.drawButtonBackground (g, button, {}, flag, flag);
            lnf.drawButtonText (g, button, flag, flag);
            lnf.drawToggleButton (g, toggle, flag, flag);
            lnf.drawTickBox (g, toggle, 0.0f, 0.0f, s, s, flag, flag, flag, flag);
            lnf.drawComboBox (g, size, size, flag, 0, 0, size, size, box);
            lnf.drawComboBoxBody (g, { 0.0f, 0.0f, s, s }, juce::Colours::grey, flag, flag, flag, flag);
            lnf.drawTabButton (*tabs->getTabButton (0), g, flag, flag);
            lnf.drawTableHeaderColumn (g, header, "Name", 1, size, size, flag, ! flag,
                                       flag ? juce::TableHeaderComponent::sortedForwards : juce::TableHeaderComponent::sortedBackwards);
            // The flag also makes the item a separator, so this loop covers separators and plain
            // items, each both inactive and highlighted.
            for (const bool highlighted : { false, true })
                lnf.drawPopupMenuItem (g, { 0, 0, size, size }, flag, highlighted, highlighted, flag, flag, "Item", "Ctrl+X",
                                       nullptr, nullptr);
        }
        lnf.fillTextEditorBackground (g, size, size, editor);
        lnf.drawTextEditorOutline (g, size, size, editor);
        lnf.drawComboBoxTextWhenNothingSelected (g, box, label);
        lnf.drawPopupMenuBackground (g, size, size);
        lnf.drawMenuBackground (g, size, size, true);
        lnf.drawLabel (g, label);
        lnf.drawTabbedButtonBarBackground (*tabs, g);
        for (const auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearVertical, juce::Slider::LinearBar,
                                  juce::Slider::LinearBarVertical, juce::Slider::TwoValueHorizontal,
                                  juce::Slider::TwoValueVertical, juce::Slider::ThreeValueHorizontal,
                                  juce::Slider::ThreeValueVertical })
        {
            // The slider gets the style as well, because getSliderLayout is handed no style and
            // can only read it from the slider.
            linear.setSliderStyle (style);
            lnf.drawLinearSlider (g, 0, 0, size, size, s / 2.0f, 0.0f, s, style, linear);
            lnf.getSliderLayout (linear);
        }
        lnf.drawRotarySlider (g, 0, 0, size, size, 0.3f, -2.4f, 2.4f, rotary);
        lnf.getSliderLayout (rotary);
    }
};

TEST (WidgetDrawing, DegenerateSizesAndEveryStyleKeyAssertNothing)
{
    for (const bool dark : { false, true })
    {
        GuiThemeFixture fixture (dark);
        const auto texture = makeNoiseTexture();
        for (const int slot : { TEXTURE_SLOT_BACKGROUND, TEXTURE_SLOT_SLIDER })
            fixture.manager.setTexture (slot, "", 576, texture.getData(), texture.getSize());
        auto& lookAndFeel = fixture.manager.getLookAndFeel (1);
        // Made after the fixture and so destroyed before it, while the look and feel still exists.
        DegenerateSet set (lookAndFeel);

        // Starts with no keys and all keys; the loop adds one list per key, so n keys give n + 2
        // rounds of three sizes.
        std::vector<juce::StringArray> keySets { {}, allStyleKeys };
        for (const auto& key : allStyleKeys)
            keySets.push_back (juce::StringArray (key));
        for (const auto& keys : keySets)
        {
            set.setKeys (keys);
            for (const int size : { 0, 1, 3 })
                set.paintAll (lookAndFeel, size);
        }
    }
}
}
