// The Update page of the control surface: the product logo, the check button, the product table
// and the maker's links.

#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/platform/PluginLinkOpener.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/pages/update/LoudnessUpdateTable.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

namespace
{
constexpr float gapHeight = 8.0f;
constexpr float logoSize = 125.0f;
constexpr float updateButtonRowHeight = 26.0f;
constexpr float linksRowHeight = 22.0f;
constexpr float checkButtonWidth = 180.0f;
constexpr float linkInset = 25.0f;
} // namespace

void LoudnessGuiTab::updatePageUpdate()
{
    currentPageId = pageUpdate;
    reloadLogoImage();
    auto& column = beginPageColumn (false);
    column.items.add (juce::FlexItem (surface.getGroupRow ("Update")).withFlex (1.0f).withMargin (rowMargin));
    // Comes before layoutInGroup, because it gives the group row the bounds in which the update
    // column is then placed.
    column.performLayout (getLocalBounds().toFloat());
    surface.layoutInGroup (getGroupUpdate(), "Update", 3);
    hideVisualization();
}

juce::FlexBox& LoudnessGuiTab::getGroupUpdate()
{
    // Made once: the rows, the selection, the scroll position and the header's sort survive every
    // layout pass, and the table is never deleted from inside one of its own callbacks.
    if (updateTable == nullptr)
    {
        updateTable = std::make_unique<LoudnessUpdateTable>();
        addAndMakeVisible (*updateTable);
    }
    // Repeated in each layout pass, so the table that is kept takes over a changed manager and
    // derives its colours again.
    updateTable->setLookAndFeelManager (getLookAndFeelManager());
    updateTable->setVisible (true);

    // This reference stays in use while the row builders below take more boxes from the same pool,
    // and the flex items point to those boxes until the layout has run. The pool must therefore
    // not move or reuse a box during a pass.
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem().withHeight (gapHeight).withMargin (rowMargin));
    column.items.add (juce::FlexItem (getRowUpdateLogo()).withHeight (logoSize).withMargin (rowMargin));
    column.items.add (juce::FlexItem().withHeight (gapHeight).withMargin (rowMargin));
    column.items.add (juce::FlexItem (getRowUpdateButtons()).withHeight (updateButtonRowHeight).withMargin (rowMargin));
    column.items.add (juce::FlexItem().withHeight (gapHeight).withMargin (rowMargin));
    // The only flexible item. The five gaps, logo, buttons and links take 40 + 125 + 26 + 22 = 213
    // pixels plus margins, and the table gets the rest.
    column.items.add (juce::FlexItem (*updateTable).withFlex (1.0f).withMargin (rowMargin));
    column.items.add (juce::FlexItem().withHeight (gapHeight).withMargin (rowMargin));
    column.items.add (juce::FlexItem (getRowAboutLinks()).withHeight (linksRowHeight).withMargin (rowMargin));
    column.items.add (juce::FlexItem().withHeight (gapHeight).withMargin (rowMargin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowUpdateButtons()
{
    auto* check = getButton ("Check for updates ..", "");
    // Set again in each pass, which replaces the handler and doesn't add a second one.
    check->onClick = [this] { runUpdateCheck(); };
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    // Equal flexible spacers on both sides centre the button: a row 500 wide leaves 160 on either
    // side.
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (*check).withWidth (checkButtonWidth));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowUpdateLogo()
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem().withFlex (1.0f));
    // Without a logo the row holds just its spacers. The column still gives it the logo's height,
    // so the rows below don't shift.
    if (productLogo != nullptr)
        row.items.add (juce::FlexItem (*productLogo).withWidth (logoSize));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowAboutLinks()
{
    const auto settings = LoudnessGlobalSettings::getInstance().get();
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem().withWidth (linkInset).withHeight (linksRowHeight).withMargin (rowMargin));
    const std::pair<juce::String, juce::Justification> links[] = {
        { settings.makerHomePage, juce::Justification::centredLeft },
        { settings.makerDocumentationPage, juce::Justification::centredRight },
    };
    for (const auto& [address, justification] : links)
    {
        // No address for JUCE's own launch, which goes through the shell: a click reaches the
        // link opener, which opens only a checked https address.
        auto* link = getHyperlinkButton (address, {});
        link->setJustificationType (justification);
        link->setTooltip (address);
        // The handler needs its own copy of the address, because the links array is gone once this
        // method returns. The initialiser is there since C++17 can't capture a structured binding
        // by name.
        link->onClick = [address = address]
        {
            // A refused or failed address ends in the log; the page shows no message.
            if (const auto opened = openLink (address); opened.failed())
                juce::Logger::writeToLog (opened.getErrorMessage());
        };
        row.items.add (juce::FlexItem (*link).withFlex (1.0f).withHeight (linksRowHeight).withMargin (rowMargin));
    }
    row.items.add (juce::FlexItem().withWidth (linkInset).withHeight (linksRowHeight).withMargin (rowMargin));
    return row;
}

void LoudnessGuiTab::runUpdateCheck()
{
    // The checker joins the editor's interface hub, as this page did.
    if (auto* editor = getEditor(); editor != nullptr && updateTable != nullptr)
        updateTable->runUpdateCheck (*editor);
}
