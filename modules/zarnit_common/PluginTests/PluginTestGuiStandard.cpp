/*
 * Shows the runner's cases as a table whose status column follows the run. Each registered case
 * appends a row, and the row's index is the case's id. displayOrder holds those ids in screen
 * order, so sorting moves ids only and a status change still finds its row. Both lists are used
 * under the runner's mutex, because cases report from other threads. A change sets refreshPending
 * and posts a command; the message thread then updates the table.
 */
#include "zarnit_common/PluginTests/PluginTestGuiStandard.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/platform/PluginCommandLine.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Column
{
    int id;
    const char* title;
    int width;
};

// Ids start at 1 because JUCE reserves 0, which sortOrderChanged receives when no column is
// sorted.
constexpr Column columns[] = {
    { 1, "Test", 240 },
    { 2, "Subtest", 400 },
    { 3, "Status", 100 },
};
constexpr int minimumColumnWidth = 50;
constexpr int autoSizePadding = 8;

// An id other than 1 or 2 yields the status, so callers with unchecked ids must test them first.
// The result refers into the row: use it only while the runner's mutex is held.
const std::string& columnText (const PluginTestGuiRow& row, int columnId)
{
    return columnId == 1 ? row.group : columnId == 2 ? row.name : row.status;
}

}

PluginTestGuiStandard::PluginTestGuiStandard() : PluginTestGuiStandard (getProcessArguments()) {}

PluginTestGuiStandard::PluginTestGuiStandard (const juce::ArgumentList& arguments)
    : PluginTests (arguments), table (juce::String(), nullptr), cellFont (createMonospaceFont (13.0f))
{
    setSize (800, 420);
    addAndMakeVisible (table);
    table.setBounds (0, 0, 800, 420);
    table.setModel (this);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::textColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    table.setOutlineThickness (1);

    for (const auto& column : columns)
        table.getHeader().addColumn (column.title, column.id, column.width, minimumColumnWidth);
}

PluginTestGuiStandard::~PluginTestGuiStandard()
{
    // Called here and not left to the base's destructor: by then this class's members are
    // destroyed and its overrides are no longer called.
    finishQueuedTests();
}

void PluginTestGuiStandard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void PluginTestGuiStandard::resized()
{
    table.setBounds (getLocalBounds());
}

void PluginTestGuiStandard::handleCommandMessage (int commandId)
{
    // The flag is cleared before the update, so a change that arrives during it posts a new
    // command; clearing it afterwards could lose that change. A command that finds the flag clear
    // does nothing.
    if (commandId != refreshCommand || ! refreshPending.exchange (false))
        return;

    table.updateContent();
    table.repaint();
}

int PluginTestGuiStandard::getNumRows()
{
    const std::scoped_lock lock (getRunnerMutex());
    return (int) displayOrder.size();
}

void PluginTestGuiStandard::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (selected)
    {
        g.fillAll (juce::Colour (0xffadd8e6));
        return;
    }

    if (row % 2 == 0)
        return;

    const auto& lookAndFeel = getLookAndFeel();
    g.fillAll (lookAndFeel.findColour (juce::ListBox::backgroundColourId)
                   .interpolatedWith (lookAndFeel.findColour (juce::ListBox::textColourId), 0.03f));
}

void PluginTestGuiStandard::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    const auto& lookAndFeel = getLookAndFeel();
    const auto textColour = lookAndFeel.findColour (juce::ListBox::textColourId);

    {
        // Held through the drawing, since text refers into rows and a row added meanwhile could
        // move them.
        const std::scoped_lock lock (getRunnerMutex());
        if (const auto* shown = findDisplayedRow (row))
        {
            const auto& text = columnText (*shown, columnId);
            auto colour = textColour;
            if (columnId == 3 && text.find ("Success") != std::string::npos)
                colour = juce::Colour (0xff00ff00);
            else if (columnId == 3 && text.find ("Failure") != std::string::npos)
                colour = juce::Colour (0xffff0000);

            g.setFont (cellFont);
            g.setColour (colour);
            // Leaves 2 pixels on both sides: in a column 100 wide the text spans 2 to 98.
            g.drawText (juce::String::fromUTF8 (text.c_str()), 2, 0, width - 4, height,
                        juce::Justification::centredLeft, true);
        }
    }

    g.setColour (lookAndFeel.findColour (juce::ListBox::backgroundColourId));
    g.fillRect (width - 1, 0, 1, height);
}

void PluginTestGuiStandard::sortOrderChanged (int newSortColumnId, bool)
{
    if (newSortColumnId == 0)
        return;

    {
        const std::scoped_lock lock (getRunnerMutex());
        // Stable, so equal texts keep their order: sorting by Test and then by Status leaves the
        // tests sorted within each status.
        std::stable_sort (displayOrder.begin(), displayOrder.end(), [&] (int a, int b)
                          { return columnText (rows[(size_t) a], newSortColumnId) < columnText (rows[(size_t) b], newSortColumnId); });
    }
    table.repaint();
}

int PluginTestGuiStandard::getColumnAutoSizeWidth (int columnId)
{
    const std::scoped_lock lock (getRunnerMutex());
    // Measures all rows, not just the visible ones. A widest text of 120.3 gives 121 + 8 = 129; an
    // empty table or an unknown column gives 50 + 8 = 58.
    int widest = minimumColumnWidth;
    for (const auto& row : rows)
    {
        const auto text = columnId >= 1 && columnId <= 3 ? columnText (row, columnId) : std::string();
        widest = std::max (widest, (int) std::ceil (cellFont.getStringWidthFloat (juce::String::fromUTF8 (text.c_str()))));
    }
    return widest + autoSizePadding;
}

int PluginTestGuiStandard::registerTest (const std::string& group, const std::string& name)
{
    return addRow (group, name);
}

void PluginTestGuiStandard::testStarted (const std::string& group, const std::string& name, int id)
{
    PluginTests::testStarted (group, name, id);
    setRowStatus (id, "Running...");
}

void PluginTestGuiStandard::testFinished (const std::string& group, const std::string& name, int id, bool passed,
                                          int64_t elapsedMs, const std::string& message)
{
    PluginTests::testFinished (group, name, id, passed, elapsedMs, message);
    setRowStatus (id, passed ? "Success" : "Failure");
}

// Returns a copy, so the caller needs no lock; a row out of range gives an empty one.
PluginTestGuiRow PluginTestGuiStandard::getDisplayedRow (int displayRow) const
{
    const std::scoped_lock lock (getRunnerMutex());
    const auto* shown = findDisplayedRow (displayRow);
    return shown != nullptr ? *shown : PluginTestGuiRow {};
}

int PluginTestGuiStandard::addRow (const std::string& group, const std::string& name)
{
    int id = 0;
    {
        const std::scoped_lock lock (getRunnerMutex());
        // Taken under the same lock as the push_back, so two threads cannot get the same id. The
        // new row goes to the end of the display, even after a sort.
        id = (int) rows.size();
        rows.push_back ({ group, name, "Queued" });
        displayOrder.push_back (id);
    }
    requestRefresh();
    return id;
}

void PluginTestGuiStandard::setRowStatus (int id, const std::string& status)
{
    {
        const std::scoped_lock lock (getRunnerMutex());
        // An id without a row is ignored.
        if (id >= 0 && id < (int) rows.size())
            rows[(size_t) id].status = status;
    }
    requestRefresh();
}

void PluginTestGuiStandard::requestRefresh()
{
    // Only the change that sets the flag posts: ten changes before the message loop runs give one
    // command.
    if (! refreshPending.exchange (true))
        postCommandMessage (refreshCommand);
}

// The caller holds the runner's mutex for as long as it uses the pointer, which a later push_back
// to rows may invalidate.
const PluginTestGuiRow* PluginTestGuiStandard::findDisplayedRow (int displayRow) const
{
    if (displayRow < 0 || displayRow >= (int) displayOrder.size())
        return nullptr;
    return &rows[(size_t) displayOrder[(size_t) displayRow]];
}
