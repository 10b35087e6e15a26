/*
 * Shows the rows of the update feed in a sortable table that acts as its own model. runUpdateCheck
 * runs a checker and hands its rows, or a single failure row, to setRows, which applies the
 * header's current sort again. The list box then asks back for the row count, the painting and the
 * cell components. Painting, sorting and column sizing draw on the same cellText, so they agree on
 * what a cell says. Colours and fonts come from the look-and-feel manager, with plain fallbacks
 * while there is none.
 */
#include "zarnit_loudness/pages/update/LoudnessUpdateTable.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/platform/PluginLinkOpener.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"
#include "zarnit_loudness/update/LoudnessUpdateChecker.h"

#include <algorithm>

namespace
{
constexpr float cellFontHeight = 13.0f;
constexpr int minimumColumnWidth = 50;
constexpr int autoSizePadding = 8;

struct ColumnSpec
{
    int id;
    const char* header;
    int width;
};

// The order here is the columns' first order from left to right, and the widths add up to 960. Ids
// must not be 0, which the header uses for "no sort column".
constexpr ColumnSpec columns[] = {
    { LoudnessUpdateTable::productColumn, "Product", 240 },
    { LoudnessUpdateTable::currentVersionColumn, "Current Version", 215 },
    { LoudnessUpdateTable::latestVersionColumn, "Latest Version", 215 },
    { LoudnessUpdateTable::downloadColumn, "Download", 290 },
};

juce::String cellText (const UpdateFeedRow& entry, int columnId)
{
    switch (columnId)
    {
        case LoudnessUpdateTable::productColumn: return entry.name;
        case LoudnessUpdateTable::currentVersionColumn:
            // The installed version is known for this product alone, so a row with another name
            // shows a dash.
            return entry.name == LoudnessUpdateTable::productName ? LoudnessUpdateTable::installedVersion : "-";
        case LoudnessUpdateTable::latestVersionColumn: return entry.version;
        case LoudnessUpdateTable::downloadColumn: return entry.download;
        default: return {};
    }
}
} // namespace

// A download cell. JUCE's own hyperlink launches its address through the system's shell
// handler; this one only ever hands a checked address to the link opener.
class LoudnessUpdateTable::DownloadLink : public juce::HyperlinkButton
{
public:
    // Text, tooltip and opened address come from one string, so a link reused for another row
    // can't show one address and open another.
    void setAddress (const juce::String& newAddress)
    {
        address = newAddress;
        setButtonText (address);
        setTooltip (address);
    }

protected:
    void clicked() override
    {
        if (const auto opened = openLink (address); opened.failed())
            juce::Logger::writeToLog (opened.getErrorMessage());
    }

private:
    juce::String address;
};

LoudnessUpdateTable::LoudnessUpdateTable() : juce::TableListBox ({}, nullptr)
{
    // Set in the body because the base constructor runs before this object can answer as a model.
    setModel (this);
    setOutlineThickness (1);
    for (const auto& column : columns)
        getHeader().addColumn (column.header, column.id, column.width, minimumColumnWidth);
}

LoudnessUpdateTable::~LoudnessUpdateTable()
{
    // The cells' components go with the table; the model must not be asked for them again.
    setModel (nullptr);
}

void LoudnessUpdateTable::setLookAndFeelManager (PluginLookAndFeelManager* manager)
{
    // Held as a plain pointer and not owned, so the manager must outlive its use here. Null is
    // allowed and selects the fallback colours and font.
    lookAndFeelManager = manager;
    setColour (juce::ListBox::outlineColourId, themeColour (THEME_COLOUR_OUTPUT));
    setColour (juce::ListBox::textColourId, themeColour (THEME_COLOUR_OUTPUT));
    // 0x99 is 153 of 255, so the background is 60 percent opaque.
    setColour (juce::ListBox::backgroundColourId, themeColour (THEME_COLOUR_NORMAL).withAlpha ((juce::uint8) 0x99));
    // Makes the table ask for its cell components again, so that existing links take on the new
    // style too.
    updateContent();
    repaint();
}

void LoudnessUpdateTable::setRows (std::vector<UpdateFeedRow> newRows)
{
    rows = std::move (newRows);
    // New rows arrive in feed order. A sort chosen earlier is applied again; with no sort column
    // the feed order stays.
    if (const int sortColumn = getHeader().getSortColumnId(); sortColumn != 0)
        sortOrderChanged (sortColumn, getHeader().isSortedForwards());
    updateContent();
    repaint();
}

juce::String LoudnessUpdateTable::getCellText (int row, int columnId) const
{
    // The table can ask for rows past the end, which get an empty text.
    if (row < 0 || (size_t) row >= rows.size())
        return {};
    return cellText (rows[(size_t) row], columnId);
}

void LoudnessUpdateTable::runUpdateCheck (LoudnessInterfaceManager& hub)
{
    auto checker = checkerFactoryForTests ? checkerFactoryForTests (hub) : std::make_unique<LoudnessUpdateChecker> (hub);
    checker->setStatusMessage ("fetching update info ...");
    if (lookAndFeelManager != nullptr && checker->getAlertWindow() != nullptr)
        applyLookAndFeelStyle (*lookAndFeelManager, 1, checker->getAlertWindow());

    checker->runThread();

    // The state is read directly after runThread, so the check has to be finished by then. Any
    // other state replaces the old rows with one whose download cell holds the maker's home page.
    if (checker->getState() == UPDATE_CHECK_DONE)
        setRows (checker->getRows());
    else
        setRows ({ { failedCheckText, "-", LoudnessGlobalSettings::getInstance().get().makerHomePage } });
}

int LoudnessUpdateTable::getNumRows() { return (int) rows.size(); }

juce::Colour LoudnessUpdateTable::themeColour (int index) const
{
    if (lookAndFeelManager == nullptr)
        return index == THEME_COLOUR_NORMAL ? juce::Colours::white : juce::Colours::black;
    return lookAndFeelManager->getEffectiveColour (index);
}

juce::Colour LoudnessUpdateTable::oddRowColour() const
{
    // One tenth of the way from the background to the text colour; with the fallback white and
    // black this is a light grey.
    return themeColour (THEME_COLOUR_NORMAL).interpolatedWith (themeColour (THEME_COLOUR_OUTPUT), 0.1f);
}

juce::Font LoudnessUpdateTable::cellFont() const
{
    return lookAndFeelManager != nullptr ? lookAndFeelManager->getSecondaryFont (cellFontHeight)
                                         : juce::Font (cellFontHeight);
}

// Both paintCell and refreshComponentForCell go by this answer, so an address is either painted or
// shown as a link, not both.
bool LoudnessUpdateTable::showsLink (int row) const
{
    return checkLinkAddress (getCellText (row, downloadColumn)).wasOk();
}

void LoudnessUpdateTable::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (selected)
        g.fillAll (themeColour (THEME_COLOUR_OUTPUT));
    else if (row % 2 == 1)
        g.fillAll (oddRowColour());
}

void LoudnessUpdateTable::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    const auto text = getCellText (row, columnId);
    // A link draws its own text.
    const bool linked = columnId == downloadColumn && showsLink (row);
    if (text.isNotEmpty() && ! linked)
    {
        g.setFont (cellFont());
        g.setColour (themeColour (selected ? THEME_COLOUR_NORMAL : THEME_COLOUR_OUTPUT));
        g.drawText (text, 2, 1, width - 4, height, juce::Justification::centredLeft, true);
    }
    // A one-pixel divider at the right edge. It has the fill colour of selected and of odd rows,
    // so it stands out just on unselected even ones.
    g.setColour (selected ? themeColour (THEME_COLOUR_OUTPUT) : oddRowColour());
    g.fillRect (width - 1, 0, 1, height);
}

// The table hands over the existing component: it must be returned for further use or deleted
// here, and a new one becomes the table's.
juce::Component* LoudnessUpdateTable::refreshComponentForCell (int row, int columnId, bool selected,
                                                               juce::Component* existing)
{
    if (columnId != downloadColumn || ! showsLink (row))
    {
        delete existing;
        return nullptr;
    }

    auto* link = dynamic_cast<DownloadLink*> (existing);
    if (link == nullptr)
    {
        delete existing;
        link = new DownloadLink();
        auto font = cellFont();
        font.setUnderline (true);
        link->setFont (font, false, juce::Justification::centredLeft);
    }
    // Set even on a reused link, because scrolling or sorting can bring another row's address to
    // the same component.
    link->setAddress (getCellText (row, downloadColumn));
    if (lookAndFeelManager != nullptr)
        applyLookAndFeelStyle (*lookAndFeelManager, selected ? 1 : 3, link);
    return link;
}

void LoudnessUpdateTable::sortOrderChanged (int columnId, bool forwards)
{
    if (columnId == 0)
        return;
    const auto before = [columnId, forwards] (const UpdateFeedRow& a, const UpdateFeedRow& b)
    {
        // Natural order compares runs of digits as numbers, so "1.9" comes before "1.10".
        const int order = cellText (a, columnId).compareNatural (cellText (b, columnId));
        // Backwards swaps the comparison instead of negating it. Equal texts then give false both
        // ways, as std::sort requires; their order among themselves isn't fixed.
        return forwards ? order < 0 : order > 0;
    };
    std::sort (rows.begin(), rows.end(), before);
    updateContent();
    repaint();
}

int LoudnessUpdateTable::getColumnAutoSizeWidth (int columnId)
{
    const auto font = cellFont();
    // Starts at the minimum, so an empty column gets 50 + 8 = 58. A widest text of 120.3 is
    // rounded up to 121 and gives 129. The header's own text isn't measured.
    int widest = minimumColumnWidth;
    for (int row = 0; row < getNumRows(); ++row)
        if (const auto text = getCellText (row, columnId); text.isNotEmpty())
            widest = std::max (widest, (int) std::ceil (font.getStringWidthFloat (text)));
    return widest + autoSizePadding;
}
