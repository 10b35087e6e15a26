#pragma once

#include "zarnit_common/gui/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <climits>
#include <functional>
#include <vector>

// A searchable browser over a catalogue of named items, shown as an overlay over a whole editor:
// a backdrop, and a panel with a search field, categories at the left, the matching items at the
// right, a footer describing the selected (or hovered) item and a row of action buttons. The
// owner hands over texts, items and callbacks; the browser reports back only through the
// callbacks. Escape, a click outside the panel, the close button or opening an item close it.
//
// Message thread only. Callbacks may close or refill the browser: the browser calls copies.
class PluginCatalogBrowser : public juce::Component
{
public:
    struct Item
    {
        juce::String id, name, category, group, tags, description;
        int order = 0;
        bool current = false;
    };

    struct Action
    {
        juce::String id, label;
        bool enabled = true, needsSelection = false, separatorBefore = false;
        juce::String tooltip;
    };

    struct Texts
    {
        juce::String title, searchHint { "Search" }, openText { "Open" }, emptyText { "No matching items" };
        bool openOnSingleClick = false, wrapSelection = false, dimBackground = true, trackHover = false;
        int categoryRowHeight = 24, itemRowHeight = 36, categoryListWidth = 154, footerHeight = 56;
        int headerAccessoryWidth = 0, bottomAccessoryHeight = 0;
        juce::String footerActionId;
    };

    struct Category
    {
        juce::String name;
        int order = 0;
    };

    using OpenCallback = std::function<void (const juce::String& id)>;
    using ActionsCallback = std::function<std::vector<Action> (const juce::String& selectedId)>;
    using ActionCallback = std::function<void (const Action&, const juce::String& selectedId)>;

    PluginCatalogBrowser();
    ~PluginCatalogBrowser() override;

    // Shows the browser on "All", with an empty, focused search field. Any callback may be empty.
    void showCatalog (const Texts& texts, std::vector<Item> items, const juce::String& selectionId, OpenCallback onOpen,
                      ActionsCallback getActions, ActionCallback onAction, std::function<void()> onClose);
    // Hides the browser and drops the callbacks; onClose runs when it was visible.
    void close();
    // Replaces the items (refreshing an open browser), keeping the category by name.
    void setItems (std::vector<Item> items, const juce::String& selectionId);

    const Item* getSelectedItem() const;
    juce::String getSelectedItemId() const;
    // Selects the first shown item of that id, or nothing.
    void selectItemByName (const juce::String& id);
    // Makes the item of that id the one in effect (the only current item) and selects it;
    // an id no item has leaves none current and nothing selected.
    void setCurrentItem (const juce::String& id);
    void moveSelection (int delta);
    void openSelectedItem (bool closeFirst);
    void updateFooterActions();

    // The category an item is listed under: its group, else its category, else "Uncategorized".
    static juce::String getItemCategory (const Item& item);

    const std::vector<Category>& getCategories() const noexcept { return categories; }
    const std::vector<int>& getFilteredRows() const noexcept { return filteredRows; }
    // The item row under the mouse while hover tracking is on; -1 for none.
    int getHoveredRow() const noexcept { return hoveredRow; }
    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    juce::Rectangle<int> getHeaderAccessoryBounds() const noexcept { return headerAccessoryBounds; }
    juce::Rectangle<int> getBottomAccessoryBounds() const noexcept { return bottomAccessoryBounds; }
    // A panel placed by an owner or subclass; empty for the centred default.
    void setPanelOverrideBounds (juce::Rectangle<int> bounds);

    juce::TextEditor& getSearchField() noexcept;
    juce::ListBox& getCategoryList() noexcept { return categoryList; }
    juce::ListBox& getItemList() noexcept { return itemList; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getFooterActionButton() noexcept { return footerActionButton; }
    juce::TextButton& getManageButton() noexcept { return manageButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    class SearchEditor;
    class CategoryListModel;
    class ItemListModel;
    class ItemHoverTracker;

    void rebuildCategories (const juce::String& keepName);
    void refilter();
    void setHoveredRow (int row);
    void selectCategoryRow (int row);
    std::vector<Action> currentActions() const;
    bool isRunnable (const Action& action) const;
    void runAction (const Action& action);
    void runFooterAction();
    void showActionsMenu();
    const Item* itemOfRow (int row) const;
    void paintCategoryRow (juce::Graphics&, int row, int w, int h, bool selected);
    void paintItemRow (juce::Graphics&, int row, int w, int h, bool selected);
    juce::Colour inkColour() const;

    Texts texts;
    std::vector<Item> items;
    std::vector<Category> categories;
    std::vector<int> filteredRows;
    juce::String selectionId;
    OpenCallback onOpen;
    ActionsCallback getActions;
    ActionCallback onAction;
    std::function<void()> onClose;

    std::unique_ptr<CategoryListModel> categoryModel;
    std::unique_ptr<ItemListModel> itemModel;
    std::unique_ptr<ItemHoverTracker> hoverTracker;
    std::unique_ptr<SearchEditor> searchField;
    juce::ListBox categoryList { "Catalog categories" }, itemList { "Catalog items" };
    juce::TextButton openButton, footerActionButton, manageButton { "Manage..." }, closeButton;

    juce::Rectangle<int> panelOverrideBounds, panelBounds, footerBounds, headerAccessoryBounds, bottomAccessoryBounds;
    int selectedCategoryRow = 0;
    int hoveredRow = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCatalogBrowser)
};
