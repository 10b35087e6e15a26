#pragma once

#include "zarnit_common/update/UpdateFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class LoudnessInterfaceManager;
class LoudnessUpdateChecker;
class PluginLookAndFeelManager;

// The Update page's product table: one row per product of the update feed with its installed
// and latest version and its download page. The table is its own model and keeps its rows, so
// the page makes it once and only re-places it on every layout pass: scroll position, selection
// and the header's sort mark survive the relayouts that every engine change brings.
//
// Download addresses come from the network. Only a well-formed https address becomes a link,
// and a click hands it to the link opener as one argument; any other text is shown unlinked.
//
// Message thread only.
class LoudnessUpdateTable : public juce::TableListBox, private juce::TableListBoxModel
{
public:
    enum ColumnId
    {
        productColumn = 1,
        currentVersionColumn = 2,
        latestVersionColumn = 3,
        downloadColumn = 4
    };

    // The name of this product in the feed, and the version it shows as installed.
    static constexpr const char* productName = "Corvalen";
    static constexpr const char* installedVersion = "6.1.6";
    static constexpr const char* failedCheckText = "update check failed";

    LoudnessUpdateTable();
    ~LoudnessUpdateTable() override;

    // The colours and fonts follow this manager (null until the page has one).
    void setLookAndFeelManager (PluginLookAndFeelManager* manager);

    // Replaces the rows; a sort the header shows is applied to them.
    void setRows (std::vector<UpdateFeedRow> newRows);
    const std::vector<UpdateFeedRow>& getRows() const noexcept { return rows; }

    // The text of a cell; empty for a row or column that does not exist.
    juce::String getCellText (int row, int columnId) const;

    // Asks the update feed behind a modal progress window, through a checker attached to the
    // hub, then shows its rows, or after a failed check the one failure row that links the
    // maker's home page.
    void runUpdateCheck (LoudnessInterfaceManager& hub);

    // Tests replace the checker (a loopback feed) through this seam.
    using CheckerFactory = std::function<std::unique_ptr<LoudnessUpdateChecker> (LoudnessInterfaceManager&)>;
    static inline CheckerFactory checkerFactoryForTests;

private:
    class DownloadLink;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void sortOrderChanged (int columnId, bool forwards) override;
    int getColumnAutoSizeWidth (int columnId) override;

    juce::Colour themeColour (int index) const;
    juce::Colour oddRowColour() const;
    juce::Font cellFont() const;
    bool showsLink (int row) const;

    std::vector<UpdateFeedRow> rows;
    PluginLookAndFeelManager* lookAndFeelManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessUpdateTable)
};
