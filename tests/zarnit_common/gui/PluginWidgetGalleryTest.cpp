/*
 * Paints a grid of widgets, one row per kind and one column per state, and checks the pixels and
 * the fonts used. For each cell paintGallery makes a new widget, places it, lets applyState change
 * it and paints it, noting its bounds in the returned Gallery. The last rows come from
 * makeDrawnKinds, whose cells call the look and feel directly and know their state from the start.
 * The test paints both themes and uses the noted bounds to compare the same cell in each.
 */
#include "WidgetTestKit.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "support/GuiTestEnvironment.h"

namespace
{
// Every widget kind in its normal, hot, down, disabled, toggled and "highlight" states, painted
// into one picture per theme for review (build/test-output/widgets/gallery-*.png).
enum GalleryState
{
    // The order matters: paintGallery casts column numbers to states, and the menu item shows its
    // shortcut for each state from down on.
    normal,
    hot,
    down,
    disabled,
    toggled,
    highlighted,
    // Has to stay last, since its value, 6, is the number of columns.
    stateCount
};

// Six columns make the picture 110 + 6 * 170 = 1130 px wide, and the padding leaves 154 x 30 px
// for a widget.
constexpr int nameWidth = 110, cellWidth = 170, cellHeight = 46, padding = 8;

void applyState (juce::Component& widget, GalleryState state)
{
    auto* button = dynamic_cast<juce::Button*> (&widget);
    auto* bar = dynamic_cast<juce::TabbedButtonBar*> (&widget);
    switch (state)
    {
        case disabled: widget.setEnabled (false); break;
        case highlighted: widget.getProperties().set ("highlight", true); break;
        case toggled:
            if (button != nullptr)
            {
                button->setClickingTogglesState (true);
                button->setToggleState (true, juce::dontSendNotification);
            }
            else if (bar != nullptr)
                bar->setCurrentTabIndex (1, false);
            else if (auto* box = dynamic_cast<juce::ComboBox*> (&widget))
            {
                // Id 0 clears the selection, which is what makes the box show this text.
                box->setTextWhenNothingSelected ("Choose ...");
                box->setSelectedId (0, juce::dontSendNotification);
            }
            else
                for (const auto* key : { "minRelative", "accent", "flat" })
                    widget.getProperties().set (key, true);
            break;
        case hot:
        case down:
            if (button != nullptr)
                button->setState (state == hot ? juce::Button::buttonOver : juce::Button::buttonDown);
            else if (bar != nullptr)
                bar->getTabButton (1)->setState (state == hot ? juce::Button::buttonOver : juce::Button::buttonDown);
            else if (auto* label = dynamic_cast<juce::Label*> (&widget); label != nullptr && state == down)
                label->showEditor();
            else
            {
                // The focus goes to the widget itself only if it wants it, so this comes first.
                // Hot and down look the same for these kinds.
                widget.setWantsKeyboardFocus (true);
                widget.grabKeyboardFocus();
            }
            break;
        case normal:
        case stateCount: break;
    }
}

// Rows drawn straight through the look and feel: a menu item and a table header column.
std::vector<WidgetKind> makeDrawnKinds (GalleryState state)
{
    const auto menuItem = [state]
    {
        auto cell = std::make_unique<DrawnCell>();
        cell->draw = [state] (juce::Graphics& g, PluginLookAndFeel& lookAndFeel, int w, int h)
        {
            lookAndFeel.drawPopupMenuBackground (g, w, h);
            const bool active = state != disabled;
            // A highlighted item is both lit and ticked, a toggled one is ticked but not lit, and
            // a disabled one is neither.
            const bool lit = state == hot || state == down || state == highlighted;
            lookAndFeel.drawPopupMenuItem (g, { 2, 3, w - 4, h - 6 }, false, active, lit, state == toggled || state == highlighted,
                                           state == down, "Load preset", state >= down ? "Ctrl+L" : "", nullptr, nullptr);
        };
        return std::unique_ptr<juce::Component> (std::move (cell));
    };
    const auto headerColumn = [state]
    {
        auto cell = std::make_unique<DrawnCell>();
        // The shared pointer keeps the lambda copyable, which a JUCE component held by value would
        // not.
        cell->draw = [state, header = std::make_shared<juce::TableHeaderComponent>()] (juce::Graphics& g, PluginLookAndFeel& lookAndFeel, int w, int h)
        {
            // The header holds the look and feel just for this call, so the cell may outlive it.
            header->setLookAndFeel (&lookAndFeel);
            const int flags = state == toggled ? juce::TableHeaderComponent::sortedForwards
                                               : (state == highlighted ? juce::TableHeaderComponent::sortedBackwards : 0);
            lookAndFeel.drawTableHeaderColumn (g, *header, "Name", 1, w, h, state == hot, state == down, flags);
            header->setLookAndFeel (nullptr);
        };
        return std::unique_ptr<juce::Component> (std::move (cell));
    };
    return { { "menu item", menuItem }, { "header column", headerColumn } };
}

struct Gallery
{
    juce::Image image;
    std::set<juce::String> faces;
    // Row by row, so the cell at a row and column has the index row * stateCount + column.
    std::vector<juce::Rectangle<int>> cells;
    juce::Colour background;
};

Gallery paintGallery (bool dark)
{
    GuiThemeFixture fixture (dark);
    const auto texture = makeNoiseTexture();
    for (const int slot : { TEXTURE_SLOT_BACKGROUND, TEXTURE_SLOT_PANEL, TEXTURE_SLOT_SLIDER })
        fixture.manager.setTexture (slot, "", 576, texture.getData(), texture.getSize());
    auto& lookAndFeel = fixture.manager.getLookAndFeel (1);

    auto kinds = makeWidgetKinds (lookAndFeel);
    // The 2 has to match the number of kinds makeDrawnKinds returns, because the rows past
    // kinds.size() index into that list.
    const int rows = (int) kinds.size() + 2;
    Gallery gallery;
    gallery.background = lookAndFeel.getPalette().baseColour;
    gallery.image = juce::Image (juce::Image::ARGB, nameWidth + stateCount * cellWidth, rows * cellHeight, true);
    // All drawing goes through this renderer, which collects the faces that are read at the end.
    FontRecordingRenderer renderer (gallery.image);
    juce::Graphics g (renderer);
    g.fillAll (gallery.background);

    juce::Component content;
    // Widgets added below inherit this look and feel from their parent.
    content.setLookAndFeel (&lookAndFeel);
    content.setBounds (0, 0, gallery.image.getWidth(), gallery.image.getHeight());
    content.addToDesktop (0);
    content.setVisible (true);

    for (int row = 0; row < rows; ++row)
    {
        g.setColour (lookAndFeel.getPalette().foregroundColour);
        g.setFont (fixture.manager.getFont (13.0f));
        const auto name = row < (int) kinds.size() ? kinds[(size_t) row].name : makeDrawnKinds (normal)[(size_t) (row - (int) kinds.size())].name;
        g.drawText (name, 6, row * cellHeight, nameWidth - 8, cellHeight, juce::Justification::centredLeft);

        for (int column = 0; column < stateCount; ++column)
        {
            const auto state = (GalleryState) column;
            // A component kind is made the same for each column and changed afterwards, while a
            // drawn kind must get its state here because its lambda captures it.
            auto widget = row < (int) kinds.size() ? kinds[(size_t) row].make()
                                                   : makeDrawnKinds (state)[(size_t) (row - (int) kinds.size())].make();
            const juce::Rectangle<int> cell (nameWidth + column * cellWidth, row * cellHeight, cellWidth, cellHeight);
            content.addAndMakeVisible (*widget);
            widget->setBounds (cell.reduced (padding));
            applyState (*widget, state);
            // The content starts at 0, 0 like the picture, so these bounds are picture
            // coordinates: row 1, column 2 gives 458, 54.
            gallery.cells.push_back (widget->getBounds());

            // Restores origin and clip after each cell; without it the offsets would add up.
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (widget->getPosition());
            g.reduceClipRegion (widget->getLocalBounds());
            widget->paintEntireComponent (g, false);
            content.removeChildComponent (widget.get());
        }
    }
    // Must happen before the fixture, which owns the look and feel's manager, goes out of scope.
    content.setLookAndFeel (nullptr);
    gallery.faces = renderer.faces;
    writeTestPicture (gallery.image, "widgets", dark ? "gallery-dark.png" : "gallery-light.png");
    return gallery;
}

// Compares with the exact background colour, so a widget painted wholly in that colour counts as
// empty.
bool cellHasDrawing (const Gallery& gallery, juce::Rectangle<int> cell)
{
    for (int y = cell.getY(); y < cell.getBottom(); ++y)
        for (int x = cell.getX(); x < cell.getRight(); ++x)
            if (gallery.image.getPixelAt (x, y) != gallery.background)
                return true;
    return false;
}

TEST (WidgetGallery, EveryCellDrawsInBothThemesWhichDifferAndOnlyEmbeddedFacesAreUsed)
{
    const auto light = paintGallery (false);
    const auto dark = paintGallery (true);

    for (const auto* gallery : { &light, &dark })
        for (size_t i = 0; i < gallery->cells.size(); ++i)
            EXPECT_TRUE (cellHasDrawing (*gallery, gallery->cells[i])) << (gallery == &dark ? "dark" : "light") << " cell " << i;

    // Cell by cell, the two themes differ clearly.
    for (size_t i = 0; i < light.cells.size(); ++i)
    {
        // A full cell has 154 * 30 = 4620 pixels, and more than a twentieth of them, 231, must
        // differ in brightness by over 0.2.
        int differing = 0;
        const auto cell = light.cells[i];
        for (int y = cell.getY(); y < cell.getBottom(); ++y)
            for (int x = cell.getX(); x < cell.getRight(); ++x)
                differing += std::abs (light.image.getPixelAt (x, y).getBrightness() - dark.image.getPixelAt (x, y).getBrightness()) > 0.2f;
        EXPECT_GT (differing, cell.getWidth() * cell.getHeight() / 20) << "cell " << i;
    }

    // A face looked up by name among the machine's fonts (as JUCE's bold style does) would be
    // another family.
    const auto ui = familyOf (createMonospaceFont (13.0f)), icon = familyOf (createIconFont (13.0f));
    // The sets must be equal, so a face that is missing fails the test just like one too many.
    const std::set<juce::String> expected { ui + " / Medium", ui + " / Bold", icon + " / Regular" };
    EXPECT_EQ (light.faces, expected);
    EXPECT_EQ (dark.faces, expected);
}
}
