#pragma once

#include "zarnit_common/PluginTests/PluginTests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <string>
#include <vector>

// One row of the test table; its index in the row list is the case's test id.
struct PluginTestGuiRow
{
    std::string group;
    std::string name;
    std::string status;
};

// The test table and the runner the program uses: one row per queued case ("Test", "Subtest",
// "Status"), its status going "Queued", "Running...", then "Success" (green) or "Failure" (red).
// Workers change rows under the runner mutex and post one coalesced refresh to the message
// thread; they never touch the table itself. Sorting by a column reorders only what is shown:
// the rows stay in id order, so a later status change still reaches its own case.
class PluginTestGuiStandard : public juce::Component, public juce::TableListBoxModel, public PluginTests
{
public:
    static constexpr int refreshCommand = 0;

    // Options from the process's command line, or from the given arguments.
    PluginTestGuiStandard();
    explicit PluginTestGuiStandard (const juce::ArgumentList& arguments);
    // Waits for every queued case first.
    ~PluginTestGuiStandard() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;

    int registerTest (const std::string& group, const std::string& name) override;
    void testStarted (const std::string& group, const std::string& name, int id) override;
    void testFinished (const std::string& group, const std::string& name, int id, bool passed, int64_t elapsedMs,
                       const std::string& message) override;

    // The row shown at a display position (message thread); an empty row outside the table.
    PluginTestGuiRow getDisplayedRow (int displayRow) const;
    juce::TableListBox& getTable() noexcept { return table; }
    // True while a refresh message is on its way.
    bool isRefreshPending() const noexcept { return refreshPending.load(); }

private:
    int addRow (const std::string& group, const std::string& name);
    void setRowStatus (int id, const std::string& status);
    void requestRefresh();
    // Under the runner mutex; null outside the table.
    const PluginTestGuiRow* findDisplayedRow (int displayRow) const;

    juce::TableListBox table;
    std::vector<PluginTestGuiRow> rows;
    // Display position -> row index; changed only on the message thread, under the runner mutex.
    std::vector<int> displayOrder;
    juce::Font cellFont;
    std::atomic<bool> refreshPending { false };
};
