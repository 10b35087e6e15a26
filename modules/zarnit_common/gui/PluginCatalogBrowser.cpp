/*
 * Shows a panel over its parent in which a user filters items by category and text, selects one
 * and opens it or runs an action on it. showCatalog stores texts and callbacks and fills the
 * lists; a change of category or query goes through refilter, which rebuilds filteredRows, the
 * row-to-item index that selection, painting and opening rely on. Selection changes lead to
 * updateFooterActions, which adapts the buttons and may trigger a new layout. Opening or running
 * an action copies its callback before close clears the stored ones.
 */
#include "zarnit_common/gui/PluginCatalogBrowser.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginIconGlyphs.h"

namespace
{
    // Combinations with Shift, Ctrl or Alt do not match, so they keep their usual meaning in the
    // editor or further up.
    bool isPlainKey (const juce::KeyPress& key, int code)
    {
        const auto mods = key.getModifiers();
        return key.getKeyCode() == code && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    }

    // "Reverb" with the tags "hall, long" gives "Reverb  |  hall, long". If one part is empty, the
    // other stands alone without the divider.
    juce::String categoryLine (const PluginCatalogBrowser::Item& item)
    {
        if (item.tags.isEmpty())
            return item.category;
        return item.category.isEmpty() ? item.tags : item.category + "  |  " + item.tags;
    }

    // The UI face at a height, from one parsed typeface (rows are painted often).
    juce::Font uiFont (float height)
    {
        static const juce::Font font = createMonospaceFont (13.0f);
        // The size is 2 px below the nominal one, so 13 gives 11, and the floor keeps it above
        // zero.
        return font.withHeight (std::max (height - 2.0f, 0.1f));
    }
}

// Keeps the keyboard focus in the query while the up and down keys move the selection in the item
// list, so a user can type and choose without leaving the field.
class PluginCatalogBrowser::SearchEditor final : public PluginPlainTextEditor
{
public:
    explicit SearchEditor (PluginCatalogBrowser& browserToUse) : browser (browserToUse)
    {
        // In a single-line field Return reaches onReturnKey, which the browser uses to open the
        // selected item.
        setMultiLine (false);
        setReturnKeyStartsNewLine (false);
        setSelectAllWhenFocused (true);
        // The editor's default font is looked up among the machine's fonts; the hint and the
        // query are drawn in the UI face like the rows.
        setFont (uiFont (13.0f));
        setJustification (juce::Justification::centredLeft);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (isPlainKey (key, juce::KeyPress::upKey))
        {
            browser.moveSelection (-1);
            return true;
        }
        if (isPlainKey (key, juce::KeyPress::downKey))
        {
            browser.moveSelection (1);
            return true;
        }
        return PluginPlainTextEditor::keyPressed (key);
    }

private:
    PluginCatalogBrowser& browser;
};

// The model holds no data of its own. The row count comes straight from the browser's vector, so
// each change of that vector has to be followed by updateContent on the list.
class PluginCatalogBrowser::CategoryListModel final : public juce::ListBoxModel
{
public:
    explicit CategoryListModel (PluginCatalogBrowser& b) : browser (b) {}
    int getNumRows() override { return (int) browser.categories.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected) override
    {
        browser.paintCategoryRow (g, row, w, h, selected);
    }
    void selectedRowsChanged (int row) override { browser.selectCategoryRow (row); }

private:
    PluginCatalogBrowser& browser;
};

class PluginCatalogBrowser::ItemListModel final : public juce::ListBoxModel
{
public:
    explicit ItemListModel (PluginCatalogBrowser& b) : browser (b) {}
    int getNumRows() override { return (int) browser.filteredRows.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected) override
    {
        browser.paintItemRow (g, row, w, h, selected);
    }
    void listBoxItemClicked (int row, const juce::MouseEvent&) override
    {
        // openSelectedItem works on the list's selection and not on a row number, so the clicked
        // row has to be selected first.
        browser.itemList.selectRow (row);
        if (browser.texts.openOnSingleClick)
            browser.openSelectedItem (true);
    }
    // With opening on a single click, the first click has already closed the browser and cleared
    // onOpen, so the second finds nothing to open.
    void listBoxItemDoubleClicked (int, const juce::MouseEvent&) override { browser.openSelectedItem (true); }
    void selectedRowsChanged (int) override { browser.updateFooterActions(); }
    void returnKeyPressed (int) override { browser.openSelectedItem (true); }

private:
    PluginCatalogBrowser& browser;
};

// Listens to the list and its row components, and turns pointer positions into row numbers for the
// browser.
class PluginCatalogBrowser::ItemHoverTracker final : public juce::MouseListener
{
public:
    explicit ItemHoverTracker (PluginCatalogBrowser& b) : browser (b) {}

    void mouseMove (const juce::MouseEvent& event) override
    {
        auto& list = browser.itemList;
        // The event may come from a nested row component, so its position is first converted to
        // the list's coordinates.
        const auto position = event.getEventRelativeTo (&list).getPosition();
        int row = -1;
        if (position.x >= 0 && position.x < list.getWidth())
        {
            auto* viewport = list.getViewport();
            // Adds the scroll offset: scrolled by 100 with the pointer 30 px below the viewport's
            // top gives 130, which is row 3 at a row height of 40.
            const int y = viewport->getViewPositionY() + position.y - viewport->getY();
            row = y / std::max (1, list.getRowHeight());
            // The test on y is needed in addition to the row, because -5 / 40 rounds to 0 and
            // would point at the first row.
            if (y < 0 || row >= list.getModel()->getNumRows())
                row = -1;
        }
        browser.setHoveredRow (row);
    }

    void mouseExit (const juce::MouseEvent& event) override
    {
        // Moving from one row component to the next also sends an exit, so the hover ends only
        // when the pointer has left the whole list.
        if (! browser.itemList.getLocalBounds().contains (event.getEventRelativeTo (&browser.itemList).getPosition()))
            browser.setHoveredRow (-1);
    }

private:
    PluginCatalogBrowser& browser;
};

// The models, the tracker and the search field keep a reference to the browser, and the button
// callbacks capture it, so they are only valid during its lifetime.
PluginCatalogBrowser::PluginCatalogBrowser()
    : categoryModel (std::make_unique<CategoryListModel> (*this)),
      itemModel (std::make_unique<ItemListModel> (*this)),
      hoverTracker (std::make_unique<ItemHoverTracker> (*this)),
      searchField (std::make_unique<SearchEditor> (*this))
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    setVisible (false);

    categoryList.setModel (categoryModel.get());
    itemList.setModel (itemModel.get());
    for (auto* list : { &categoryList, &itemList })
        list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    categoryList.setRowHeight (texts.categoryRowHeight);
    itemList.setRowHeight (texts.itemRowHeight);
    // The second argument includes nested components; without it, movement over the rows would not
    // reach the tracker.
    itemList.addMouseListener (hoverTracker.get(), true);

    closeButton.setButtonText (iconGlyphTable ("<close>"));
    closeButton.getProperties().set ("themed", true);
    closeButton.getProperties().set ("symbolic", true);
    closeButton.setTooltip ("Close browser");

    for (auto* child : std::initializer_list<juce::Component*> { searchField.get(), &categoryList, &itemList, &openButton,
                                                                 &manageButton, &closeButton })
        addAndMakeVisible (child);
    // Added hidden, since updateFooterActions shows it only when an action matches the configured
    // footer id.
    addChildComponent (footerActionButton);
    footerActionButton.setComponentID ("footer-action");

    openButton.onClick = [this] { openSelectedItem (true); };
    footerActionButton.onClick = [this] { runFooterAction(); };
    manageButton.onClick = [this] { showActionsMenu(); };
    closeButton.onClick = [this] { close(); };
    searchField->onTextChange = [this] { refilter(); };
    searchField->onReturnKey = [this] { openSelectedItem (true); };
    searchField->onEscapeKey = [this] { close(); };
}

// The lists hold raw pointers to the models and the listener, so these are detached before any
// member is destroyed.
PluginCatalogBrowser::~PluginCatalogBrowser()
{
    itemList.removeMouseListener (hoverTracker.get());
    categoryList.setModel (nullptr);
    itemList.setModel (nullptr);
}

juce::TextEditor& PluginCatalogBrowser::getSearchField() noexcept { return *searchField; }

// The group comes before the category, and text made only of spaces counts as empty: a blank group
// with the category "Delay" gives "Delay".
juce::String PluginCatalogBrowser::getItemCategory (const Item& item)
{
    for (const auto* text : { &item.group, &item.category })
        if (const auto trimmed = text->trim(); trimmed.isNotEmpty())
            return trimmed;
    return "Uncategorized";
}

// Starts a new session. Texts and callbacks must be in place before setItems, because filtering
// already asks getActions for the footer.
void PluginCatalogBrowser::showCatalog (const Texts& newTexts, std::vector<Item> newItems, const juce::String& newSelectionId,
                                        OpenCallback open, ActionsCallback actions, ActionCallback action,
                                        std::function<void()> closed)
{
    texts = newTexts;
    onOpen = std::move (open);
    getActions = std::move (actions);
    onAction = std::move (action);
    onClose = std::move (closed);
    setName (texts.title.isEmpty() ? "Catalog browser" : texts.title);
    searchField->setTextToShowWhenEmpty (texts.searchHint, searchField->findColour (juce::TextEditor::textColourId).withAlpha ((juce::uint8) 140));
    openButton.setButtonText (texts.openText);
    openButton.setVisible (onOpen != nullptr && ! texts.openOnSingleClick);
    manageButton.setVisible (getActions != nullptr);
    categoryList.setRowHeight (std::max (1, texts.categoryRowHeight));
    itemList.setRowHeight (std::max (1, texts.itemRowHeight));
    for (auto* list : { &categoryList, &itemList })
        list->getViewport()->setSingleStepSizes (20, list->getRowHeight());
    // No change message is sent, so the filter does not run here on the previous items.
    searchField->setText ({}, false); // also clears its undo history
    // Back to the first row, so that setItems keeps "All" and not the category of the last
    // session.
    selectedCategoryRow = 0;
    hoveredRow = -1;
    setItems (std::move (newItems), newSelectionId);

    setVisible (true);
    toFront (false);
    // Bounds may be unchanged since the last session while the texts, row sizes and button widths
    // differ, so the layout is done explicitly.
    resized();
    // A component that is not on screen cannot take the keyboard focus.
    if (searchField->isShowing())
        searchField->grabKeyboardFocus();
    repaint();
}

// Can be called repeatedly: onClose runs only on the change from visible to hidden.
void PluginCatalogBrowser::close()
{
    const bool wasVisible = isVisible();
    setVisible (false);
    onOpen = nullptr;
    getActions = nullptr;
    onAction = nullptr;
    // The callback is taken out and all members are cleared before it runs, so it may call
    // showCatalog again without its new callbacks being wiped afterwards.
    auto closed = std::move (onClose);
    onClose = nullptr;
    if (wasVisible && closed)
        closed();
}

// Replaces the items but keeps the chosen category by name, since its row number can shift with
// the new content.
void PluginCatalogBrowser::setItems (std::vector<Item> newItems, const juce::String& newSelectionId)
{
    const auto keep = selectedCategoryRow > 0 && selectedCategoryRow < (int) categories.size()
                          ? categories[(size_t) selectedCategoryRow].name : juce::String ("All");
    items = std::move (newItems);
    selectionId = newSelectionId;
    rebuildCategories (keep);
    refilter();
}

// Gives each category the lowest order among its items. Delay with 5 and 1 and Reverb with 2 lead
// to All, Delay, Reverb.
void PluginCatalogBrowser::rebuildCategories (const juce::String& keepName)
{
    categories.clear();
    categories.push_back ({ "All", INT_MIN });
    for (const auto& item : items)
    {
        const auto key = getItemCategory (item);
        // Searching and sorting start after the first entry, so "All" stays in row 0, and an item
        // category that is also called "All" gets a row of its own.
        auto found = std::find_if (categories.begin() + 1, categories.end(), [&key] (const Category& c) { return c.name == key; });
        if (found != categories.end())
            found->order = std::min (found->order, item.order);
        else
            categories.push_back ({ key, item.order });
    }
    std::stable_sort (categories.begin() + 1, categories.end(), [] (const Category& a, const Category& b)
    {
        if (a.order != b.order)
            return a.order < b.order;
        // Equal orders fall back to the name without regard to case. Names that still tie keep the
        // order in which they were first met.
        return a.name.toUpperCase() < b.name.toUpperCase();
    });

    // Stays at "All" if the kept category no longer exists.
    selectedCategoryRow = 0;
    for (size_t i = 0; i < categories.size(); ++i)
        if (categories[i].name == keepName)
        {
            selectedCategoryRow = (int) i;
            break;
        }
    categoryList.updateContent();
    // selectedCategoryRow already holds this row, so the callback returns early in
    // selectCategoryRow and the caller filters just once.
    categoryList.selectRow (selectedCategoryRow);
}

void PluginCatalogBrowser::selectCategoryRow (int row)
{
    // A row of -1 means the list was deselected; ignoring it leaves the previous category active.
    if (row < 0 || row == selectedCategoryRow)
        return;
    selectedCategoryRow = row;
    refilter();
}

// Rebuilds filteredRows from category and query, then restores the selection. Any change to items
// has to end here, because the stored values are indices into that vector.
void PluginCatalogBrowser::refilter()
{
    const bool filtered = selectedCategoryRow > 0 && selectedCategoryRow < (int) categories.size();
    const auto category = filtered ? categories[(size_t) selectedCategoryRow].name : juce::String();
    const auto query = searchField->getText().trim().toLowerCase();
    filteredRows.clear();
    hoveredRow = -1;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (filtered && getItemCategory (item) != category)
            continue;
        // The fields form one string, so the query must occur in it as a continuous piece: "hall
        // long" does not match "long hall", yet a query may span the end of one field and the
        // start of the next.
        const auto text = (item.name + " " + item.category + " " + item.group + " " + item.tags + " " + item.description).toLowerCase();
        if (query.isEmpty() || text.contains (query))
            filteredRows.push_back ((int) i);
    }
    itemList.updateContent();
    // The selection returns to the stored id, not to the row a user last moved to. If that item is
    // filtered out, the first row is taken, so Return still has something to open.
    selectItemByName (selectionId);
    if (itemList.getSelectedRow() < 0 && ! filteredRows.empty())
        itemList.selectRow (0);
    // Called directly too, since the same row number can now stand for another item without the
    // list reporting a change.
    updateFooterActions();
}

// Gives null for any row outside the filtered list. The pointer leads into items and ends with the
// next setItems, so do not store it.
const PluginCatalogBrowser::Item* PluginCatalogBrowser::itemOfRow (int row) const
{
    return row >= 0 && row < (int) filteredRows.size() ? &items[(size_t) filteredRows[(size_t) row]] : nullptr;
}

const PluginCatalogBrowser::Item* PluginCatalogBrowser::getSelectedItem() const { return itemOfRow (itemList.getSelectedRow()); }

juce::String PluginCatalogBrowser::getSelectedItemId() const
{
    const auto* item = getSelectedItem();
    return item != nullptr ? item->id : juce::String();
}

void PluginCatalogBrowser::selectItemByName (const juce::String& id)
{
    for (size_t row = 0; row < filteredRows.size(); ++row)
        if (items[(size_t) filteredRows[row]].id == id)
        {
            itemList.selectRow ((int) row);
            return;
        }
    itemList.deselectAllRows();
}

// Marks the item in use and selects its row. If the filter hides it, the list is left without a
// selection.
void PluginCatalogBrowser::setCurrentItem (const juce::String& id)
{
    selectionId = id;
    for (auto& item : items)
        item.current = item.id == id;
    selectItemByName (id);
    updateFooterActions();
    // The mark can change while the selection stays the same, so the rows are repainted
    // explicitly.
    itemList.repaint();
}

void PluginCatalogBrowser::moveSelection (int delta)
{
    const int count = (int) filteredRows.size();
    if (count == 0)
        return;
    // No selection counts as row 0, so the down key then goes to row 1.
    const int current = std::max (itemList.getSelectedRow(), 0);
    // With 5 rows, -1 from row 0 gives (5 + 0 - 1) % 5 = 4. The second modulo covers steps larger
    // than the list, as % keeps a negative sign: -12 gives -2, then 3. Without wrapping the row
    // stops at the ends.
    const int next = texts.wrapSelection ? ((count + current + delta) % count + count) % count
                                         : juce::jlimit (0, count - 1, current + delta);
    itemList.selectRow (next);
}

void PluginCatalogBrowser::openSelectedItem (bool closeFirst)
{
    const auto id = getSelectedItemId();
    if (id.isEmpty() || ! onOpen)
        return;
    // Copied because close clears onOpen. The id was fetched earlier for the same reason: the
    // close callback may change the items.
    auto open = onOpen;
    if (closeFirst)
        close();
    open (id);
}

// Asks the callback afresh each time, and it also runs on hover and selection changes, so a slow
// callback would be felt there.
std::vector<PluginCatalogBrowser::Action> PluginCatalogBrowser::currentActions() const
{
    return getActions ? getActions (getSelectedItemId()) : std::vector<Action>();
}

bool PluginCatalogBrowser::isRunnable (const Action& action) const
{
    return action.enabled && (! action.needsSelection || getSelectedItem() != nullptr);
}

void PluginCatalogBrowser::runAction (const Action& action)
{
    if (! isRunnable (action) || ! onAction)
        return;
    const auto id = getSelectedItemId();
    auto run = onAction;
    // The browser closes before the action runs, so the action may open it again. The caller has
    // to own the action object, as close drops the browser's callbacks.
    close();
    run (action, id);
}

// The first action with the configured id wins, as in updateFooterActions, so the button runs what
// its label says.
void PluginCatalogBrowser::runFooterAction()
{
    for (const auto& action : currentActions())
        if (action.id == texts.footerActionId)
        {
            runAction (action);
            return;
        }
}

void PluginCatalogBrowser::showActionsMenu()
{
    auto actions = currentActions();
    if (actions.empty())
        return;
    juce::PopupMenu menu;
    for (size_t k = 0; k < actions.size(); ++k)
    {
        const auto& action = actions[k];
        if (texts.footerActionId.isNotEmpty() && action.id == texts.footerActionId)
            continue;
        if (action.separatorBefore)
            menu.addSeparator();
        // Menu ids are the index plus one, because a result of 0 means the menu was dismissed. A
        // skipped footer action leaves a gap: index 1 keeps id 2.
        menu.addItem ((int) k + 1, action.label, isRunnable (action));
    }
    // Asynchronous: a modal loop inside a plug-in editor would block the host's own loop.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&manageButton),
                        [safe = juce::Component::SafePointer<PluginCatalogBrowser> (this), actions] (int result)
                        {
                            // By the time of the choice the browser may be deleted, which empties
                            // the safe pointer, or closed, in which case runAction finds no
                            // callback. The copied list still matches the ids shown.
                            if (safe != nullptr && result >= 1 && result <= (int) actions.size())
                                safe->runAction (actions[(size_t) result - 1]);
                        });
}

// Derives footer button, menu button and open button from the current actions and selection. Call
// it after any change to either of them.
void PluginCatalogBrowser::updateFooterActions()
{
    const auto actions = currentActions();
    const Action* footerAction = nullptr;
    bool otherRunnable = false, hasOther = false;
    for (const auto& action : actions)
    {
        const bool isFooter = texts.footerActionId.isNotEmpty() && action.id == texts.footerActionId;
        if (isFooter && footerAction == nullptr)
            footerAction = &action;
        if (! isFooter)
        {
            hasOther = true;
            otherRunnable = otherRunnable || isRunnable (action);
        }
    }
    // Without a footer id the menu button stays visible even for an empty list and is merely
    // disabled. With one, it appears only if there are other actions.
    const bool hasMenu = getActions != nullptr && (texts.footerActionId.isEmpty() || hasOther);

    openButton.setEnabled (getSelectedItem() != nullptr && onOpen != nullptr);
    const bool footerWasVisible = footerActionButton.isVisible(), manageWasVisible = manageButton.isVisible();
    const auto footerText = footerActionButton.getButtonText();
    footerActionButton.setVisible (footerAction != nullptr);
    footerActionButton.setButtonText (footerAction != nullptr ? footerAction->label : juce::String());
    footerActionButton.setTooltip (footerAction != nullptr ? footerAction->tooltip : juce::String());
    footerActionButton.setEnabled (footerAction != nullptr && isRunnable (*footerAction) && onAction != nullptr);
    manageButton.setVisible (hasMenu);
    manageButton.setEnabled (otherRunnable);
    // Button widths depend on the captions, so a new layout is needed only when a caption or a
    // button's visibility has changed.
    if (footerWasVisible != footerActionButton.isVisible() || footerText != footerActionButton.getButtonText()
        || manageWasVisible != manageButton.isVisible())
        resized();
    repaint (footerBounds);
}

void PluginCatalogBrowser::setHoveredRow (int row)
{
    if (! texts.trackHover || row < 0 || row >= (int) filteredRows.size())
        row = -1;
    // Mouse moves arrive constantly; returning on an unchanged row avoids asking for actions and
    // repainting each time.
    if (row == hoveredRow)
        return;
    hoveredRow = row;
    updateFooterActions();
    itemList.repaint();
}

// Bounds without a size bring back the centred default panel.
void PluginCatalogBrowser::setPanelOverrideBounds (juce::Rectangle<int> bounds)
{
    panelOverrideBounds = bounds;
    resized();
}

void PluginCatalogBrowser::mouseDown (const juce::MouseEvent& event)
{
    // The component also covers the area around the panel, so a click there dismisses it.
    if (! panelBounds.contains (event.getPosition()))
        close();
}

// Handles the two keys when the search field does not have the focus; that field has its own
// callbacks for them.
bool PluginCatalogBrowser::keyPressed (const juce::KeyPress& key)
{
    if (isPlainKey (key, juce::KeyPress::escapeKey))
    {
        close();
        return true;
    }
    if (isPlainKey (key, juce::KeyPress::returnKey))
    {
        openSelectedItem (true);
        return true;
    }
    return false;
}

// Takes the header from the top, then the accessory, buttons and footer from the bottom, and
// leaves the remaining height to the lists. Each size and gap is limited to the space left, so
// small panels shrink to zero and not below.
void PluginCatalogBrowser::resized()
{
    const int W = getWidth(), H = getHeight();
    if (panelOverrideBounds.getWidth() > 0 && panelOverrideBounds.getHeight() > 0)
        panelBounds = panelOverrideBounds;
    else
    {
        const int w = std::max (0, W - 48), h = std::max (0, H - 48);
        const int pw = std::min (w, 620), ph = std::min (h, 390);
        // An area of 800 by 600 leaves 752 by 552 inside the margins, so the panel is 620 by 390
        // at 376 - 310 + 24 = 90 and 276 - 195 + 24 = 105.
        panelBounds = { w / 2 - pw / 2 + 24, h / 2 - ph / 2 + 24, pw, ph };
    }
    const int x0 = panelBounds.getX() + 8, y0 = panelBounds.getY() + 8;
    const int cw = std::max (0, panelBounds.getWidth() - 16), ch = std::max (0, panelBounds.getHeight() - 16);

    const int t = std::min (ch, 26);
    const int c = std::min (cw, 28);
    closeButton.setBounds (x0 + cw - c, y0, c, t);
    int r = cw - c;
    r -= std::min (r, 6);
    headerAccessoryBounds = {};
    if (texts.headerAccessoryWidth > 0)
    {
        const int a = std::min (r, texts.headerAccessoryWidth);
        headerAccessoryBounds = { x0 + r - a, y0, a, t };
        // With 500 px left and an accessory of 100, the search field gets 500 - 100 - 6 = 394.
        r -= a + std::min (r - a, 6);
    }
    searchField->setBounds (x0, y0, r, t);

    const int g = std::min (ch - t, 8);
    const int y = y0 + t + g;
    int rest = ch - t - g;
    bottomAccessoryBounds = {};
    if (texts.bottomAccessoryHeight > 0)
    {
        const int b = std::min (rest, texts.bottomAccessoryHeight);
        bottomAccessoryBounds = { x0, y + rest - b, cw, b };
        rest -= b + std::min (rest - b, 6);
    }
    if (openButton.isVisible() || footerActionButton.isVisible() || manageButton.isVisible())
    {
        const int o = std::min (rest, 26);
        const int rowY = y + rest - o;
        int space = cw;
        // Filled from the right, so the open button is outermost and has first claim on the width
        // when space runs short.
        for (auto* button : { &openButton, &footerActionButton, &manageButton })
        {
            if (! button->isVisible())
            {
                button->setBounds ({});
                continue;
            }
            const int width = std::min (getIconAwareButtonWidth (*button), space);
            button->setBounds (x0 + space - width, rowY, width, o);
            space -= width + std::min (space - width, 8);
        }
        rest -= o + std::min (rest - o, 6);
    }
    const int f = std::min (rest, texts.footerHeight);
    footerBounds = { x0, y + rest - f, cw, f };
    const int lh = rest - f - std::min (rest - f, 6);

    // Without a configured width the categories take a quarter: 604 / 4 = 151, within 120 to 170.
    // The items then get 604 - 151 - 8 = 445.
    const int preferred = texts.categoryListWidth > 0 ? texts.categoryListWidth : std::min (170, std::max (120, cw / 4));
    const int u = std::min (cw, preferred);
    categoryList.setBounds (x0, y, u, lh);
    const int e = std::min (cw - u, 8);
    itemList.setBounds (x0 + u + e, y, cw - u - e, lh);
}

// Falls back to the combo box text colour when the list text colour is fully transparent.
juce::Colour PluginCatalogBrowser::inkColour() const
{
    const auto listInk = findColour (juce::ListBox::textColourId);
    return listInk.isTransparent() ? findColour (juce::ComboBox::textColourId) : listInk;
}

void PluginCatalogBrowser::paint (juce::Graphics& g)
{
    if (texts.dimBackground)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 148));
    auto back = findColour (juce::ComboBox::backgroundColourId);
    if (back.isTransparent())
        back = juce::Colours::black.withAlpha ((juce::uint8) 240);
    auto line = findColour (juce::ComboBox::outlineColourId);
    const auto ink = findColour (juce::ComboBox::textColourId);
    if (line.isTransparent())
        line = ink.withAlpha ((juce::uint8) 178);

    const auto panel = panelBounds.toFloat();
    if (panel.isEmpty())
        return;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 82));
    g.fillRoundedRectangle (panel.translated (0.0f, 2.0f), 6.0f);
    g.setColour (back.withAlpha ((juce::uint8) 250));
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (line.withAlpha ((juce::uint8) 245));
    // The inset is limited to half the size, so a tiny panel does not turn inside out.
    g.drawRoundedRectangle (panel.reduced (std::min (0.75f, panel.getWidth() / 2), std::min (0.75f, panel.getHeight() / 2)), 6.0f, 1.5f);
    g.setColour (ink.withAlpha ((juce::uint8) 61));
    g.drawRoundedRectangle (panel.reduced (std::min (2.0f, panel.getWidth() / 2), std::min (2.0f, panel.getHeight() / 2)), 4.0f, 1.0f);

    if (footerBounds.isEmpty())
        return;
    // Keeps a long description inside the footer.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (footerBounds);
    const juce::Rectangle<int> text (footerBounds.getX() + 8, footerBounds.getY() + 3, std::max (0, footerBounds.getWidth() - 16),
                                     std::max (0, footerBounds.getHeight() - 6));
    g.setFont (uiFont (13.0f));
    g.setColour (ink.withAlpha ((juce::uint8) 230));
    // A hovered item is described ahead of the selected one, but only when hover tracking is on.
    const auto* item = texts.trackHover && hoveredRow >= 0 ? itemOfRow (hoveredRow) : getSelectedItem();
    if (item == nullptr)
    {
        g.drawText (texts.emptyText, text, juce::Justification::centredLeft, true);
        return;
    }
    auto rest = text;
    const auto first = rest.removeFromTop (std::min (rest.getHeight(), 14));
    g.drawFittedText (categoryLine (*item), first, juce::Justification::topLeft, 1);
    // The name stands in for a missing description, so the lower part is not left blank.
    g.drawFittedText (item->description.isEmpty() ? item->name : item->description, rest, juce::Justification::topLeft, 3);
}

void PluginCatalogBrowser::paintCategoryRow (juce::Graphics& g, int row, int w, int h, bool selected)
{
    // A list may ask for rows past the end when it fills its visible area.
    if (row < 0 || row >= (int) categories.size())
        return;
    const auto ink = inkColour();
    if (selected)
    {
        g.setColour (ink.withAlpha ((juce::uint8) 46));
        g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f), 4.0f);
    }
    g.setColour (selected ? ink : ink.withAlpha ((juce::uint8) 209));
    g.setFont (selected ? getBoldMonospaceFont (13.0f) : uiFont (13.0f));
    g.drawText (categories[(size_t) row].name, 8, 0, w - 12, h, juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::paintItemRow (juce::Graphics& g, int row, int w, int h, bool selected)
{
    const auto* item = itemOfRow (row);
    if (item == nullptr)
        return;
    const auto ink = inkColour();
    const bool hovered = row == hoveredRow;
    // Selection wins with 0.2, an alpha of 51. The item in use keeps 0.11 at rest and shares 0.14
    // with other hovered rows; 0 draws no background.
    const float tint = selected ? 0.2f : (item->current ? (hovered ? 0.14f : 0.11f) : (hovered ? 0.14f : 0.0f));
    if (tint > 0.0f)
    {
        g.setColour (ink.withAlpha ((juce::uint8) juce::roundToInt (tint * 255.0f)));
        g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f), 4.0f);
    }
    // A row 40 px high has 34 for text: 17 for the name and 17 for the line below. In a row of 16
    // the name takes all 10 and the second line gets no height.
    const int textHeight = std::max (0, h - 6), nameHeight = std::min (17, textHeight);
    g.setFont (item->current ? getBoldMonospaceFont (13.5f) : uiFont (13.5f));
    g.setColour (item->current ? ink : ink.withAlpha ((juce::uint8) 235));
    g.drawText (item->name, 8, 3, std::max (0, w - 16), nameHeight, juce::Justification::centredLeft, true);
    g.setFont (uiFont (11.0f));
    g.setColour (ink.withAlpha ((juce::uint8) 148));
    g.drawText (categoryLine (*item), 8, 3 + nameHeight, std::max (0, w - 16), textHeight - nameHeight,
                juce::Justification::centredLeft, true);
}
