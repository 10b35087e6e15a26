// The Settings page (tempo, dither, scaling; block size, delay compensation, Discard and Apply)
// and the About page.

#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginValueText.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/standalone/PluginProductTitle.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

using namespace LoudnessGuiRowItems;

namespace
{
    // Rows share these widths so that labels, sliders and the widgets at the right edge line up
    // from one row to the next.
    constexpr float settingsLabelWidth = 130.0f, sideWidth = 250.0f, settingsButtonWidth = 160.0f, logoHeight = 200.0f;

    // The width is measured from the button's own text, so a longer caption widens the item at the
    // next layout.
    juce::FlexItem withTextWidth (juce::Button& button) { return item (button).withWidth ((float) getButtonTextWidth (button)); }
    juce::FlexItem withTextWidth (juce::ComboBox& box) { return item (box).withWidth ((float) getComboBoxTextWidth (box)); }

    // Stacks finished rows at one common height. The list holds plain pointers and the items refer
    // to the boxes behind them, so the rows have to stay alive in the pool until the column is
    // laid out.
    juce::FlexBox& columnOf (FlexBoxPool& pool, std::initializer_list<juce::FlexBox*> rows, const juce::FlexItem::Margin& margin)
    {
        auto& column = nextFlexBox (pool, juce::FlexBox::Direction::column);
        for (auto* row : rows)
            column.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin (margin));
        return column;
    }

    // A centred label of the About page, keyed by its own name.
    void setCentredText (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        // Pages are laid out again and again; the check spares a label that is already centred
        // another repaint.
        if (label.getJustificationType() != juce::Justification::centred)
        {
            label.setJustificationType (juce::Justification::centred);
            label.repaint();
        }
    }
}

// The tempo row: label, slider and, inside a host, the switch for following the host's tempo.
juce::FlexBox& LoudnessGuiTab::getRowBpm()
{
    auto& widgets = surface.getWidgets();
    auto& bpm = widgets.slider (PLUGIN_PARAM_FLOAT_BPM);
    setSuffix (bpm, " bpm");
    // While the host's tempo is followed the slider is hidden, but its item is still added below.
    // A flex box gives hidden components their space too, so the switch on the right does not move
    // when the slider goes.
    bpm.setVisible (! readBool (PLUGIN_PARAM_BOOL_HOST_BPM));
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("BPM", settingsLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (bpm).withFlex (1.0f).withMargin (rowMarginNoBottom));
    if (! isStandaloneProcess())
        row.items.add (item (widgets.button (PLUGIN_PARAM_BOOL_HOST_BPM)).withWidth (sideWidth).withMargin (rowMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowDither()
{
    auto& widgets = surface.getWidgets();
    auto& dither = widgets.slider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    setSuffix (dither, {});
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem ("Dither", settingsLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (dither).withFlex (1.0f).withMargin (rowMarginNoBottom));
    // The parameter does not exist in every configuration, so the processor is asked first, and
    // the combo box is fetched only when both conditions hold.
    if (! isStandaloneProcess() && surface.getAudioProcessor().hasIntParameter (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE))
        row.items.add (item (widgets.comboBox (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE)).withWidth (sideWidth).withMargin (rowMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowScaleSettings()
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    // Takes up the free width, which pushes the three widgets to the right edge.
    row.items.add (growingGap().withMargin (rowMargin));
    row.items.add (withTextWidth (*surface.velocityToggle).withMargin (rowMargin));
    row.items.add (withTextWidth (*surface.uiScaleCombo).withMargin (rowMargin));
    row.items.add (withTextWidth (*surface.axisScaleCombo).withMargin (rowMargin));
    return row;
}

// Shows the slider or sliders of the chosen unit and, in any case, the unit selector at the right,
// so that the user can always switch to another unit.
juce::FlexBox& LoudnessGuiTab::getRowBlockSize()
{
    auto& widgets = surface.getWidgets();
    auto& units = widgets.comboBox (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    const auto addSlider = [this, &row, &widgets] (int index)
    {
        row.items.add (item (widgets.slider (index)).withFlex (1.0f).withMargin (rowMarginNoBottom));
    };
    // The case numbers are the selector's choices: 0 for samples, 1 for milliseconds, 2 for a
    // fraction of beats. Only the sliders of the chosen case get an item in this row.
    switch (readShownChoice (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS))
    {
        case 0:
        {
            // Whole samples: a block of 511.9 samples is one of 511.
            auto& samples = widgets.slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
            samples.textFromValueFunction = [] (double value) { return integerValueText (value); };
            // Assigning the text function does not redraw the text already in the box; without
            // this call the old form would stay until the value next changes.
            samples.updateText();
            row.items.add (getLabelItem ("Blocksize", settingsLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
            addSlider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
            break;
        }
        case 1:
            setSuffix (widgets.slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS), " ms");
            row.items.add (getLabelItem ("Blocksize", settingsLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
            addSlider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS);
            break;
        case 2:
            // Beats need two sliders, numerator and denominator, with the slash label between
            // them. Both have the same flex share and so come out equally wide.
            row.items.add (getLabelItem ("Blocksize", settingsLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
            addSlider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM);
            row.items.add (getLabelItem ("/ ", 0.0f, "blockSize").withHeight (rowHeight).withMargin (rowMargin));
            addSlider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN);
            break;
        // An unknown choice adds no label and no slider, which leaves the row with the unit
        // selector alone.
        default: break;
    }
    row.items.add (item (units).withWidth (sideWidth).withMargin (rowMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowDelayCompensation()
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (growingGap().withMargin (rowMargin));
    // In the standalone program the row holds nothing but the growing gap. It is still returned,
    // so the buttons below keep the same position in both cases.
    if (! isStandaloneProcess())
    {
        row.items.add (gap (settingsButtonWidth).withMargin (rowMargin));
        row.items.add (withTextWidth (surface.getWidgets().button (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION)).withMargin (rowMargin));
    }
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowSettingsButtons()
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    // Keeps Discard and Apply together at the right edge, both at the same fixed width.
    row.items.add (growingGap().withMargin (rowMargin));
    row.items.add (item (*surface.discardButton).withWidth (settingsButtonWidth).withMargin (rowMargin));
    row.items.add (item (*surface.applyButton).withWidth (settingsButtonWidth).withMargin (rowMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getGroupSettingsGeneral()
{
    // Elements of a braced list are evaluated from left to right, so the rows are built, and take
    // their boxes from the pool, in the order in which they appear on the page.
    return columnOf (flexBoxPool, { &getRowBpm(), &getRowDither(), &getRowScaleSettings() }, rowMargin);
}

juce::FlexBox& LoudnessGuiTab::getGroupSettingsLatency()
{
    return columnOf (flexBoxPool, { &getRowBlockSize(), &getRowDelayCompensation(), &getRowSettingsButtons() }, rowMargin);
}

void LoudnessGuiTab::updatePageSettings()
{
    // The group names are repeated in the layoutInGroup calls below, so a new name has to be
    // entered in both places. The groups are set up first, then filled, and finishPage comes last.
    layOutPageGroups (pageSettings, { { "General", 104.0f }, { "Latency", 110.5f } });
    surface.layoutInGroup (getGroupSettingsGeneral(), "General", 1);
    surface.layoutInGroup (getGroupSettingsLatency(), "Latency", 1);
    finishPage();
}

// ---------------------------------------------------------------------------------------------
// About

juce::FlexBox& LoudnessGuiTab::getRowAboutText (const juce::String& key, const juce::String& text)
{
    // The label is fetched by its key with no text; the text follows in the next step, so a text
    // that differs from the last layout is picked up.
    auto& label = *getLabel (key, {});
    setCentredText (label, text);
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    // Equal shares on both sides centre the label: a row 1000 wide leaves 600 beside the 400 of
    // the label, 300 on each side.
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (label).withWidth (400.0f));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowAboutDescription()
{
    // fromUTF8 copies the bytes while the title is still alive, so nothing keeps hold of its
    // buffer. It also keeps characters outside ASCII intact.
    return getRowAboutText ("About:Description", juce::String::fromUTF8 (getProductTitle().c_str()));
}

juce::FlexBox& LoudnessGuiTab::getRowAboutCopyright()
{
    return getRowAboutText ("About:Copyright", juce::String::fromUTF8 ("Copyright \xc2\xa9 Zarnit Software"));
}

// Outer spacers and logos have equal flex shares. Leaving margins aside, a lone logo in a row 900
// wide gets 300, a third; with the badge, a row 810 wide loses 10 to the gap and gives 200 to each
// of the four shares.
juce::FlexBox& LoudnessGuiTab::getRowAboutLogos()
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    const auto logoItem = [this] (juce::Component& logo)
    {
        logo.setVisible (true);
        return juce::FlexItem (logo).withFlex (1.0f).withHeight (logoHeight).withMargin (rowMargin);
    };
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (logoHeight).withMargin (rowMargin));
    row.items.add (logoItem (*productLogo));
    // The plug-in wrappers that carry a badge of their own show it beside the product logo.
    if (pluginBadge != nullptr)
    {
        row.items.add (juce::FlexItem().withWidth (10.0f).withHeight (logoHeight).withMargin (rowMargin));
        row.items.add (logoItem (*pluginBadge));
    }
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (logoHeight).withMargin (rowMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getGroupAbout()
{
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    const auto gapItem = [this] { return juce::FlexItem().withHeight (8.0f).withMargin (rowMargin); };
    column.items.add (gapItem());
    column.items.add (juce::FlexItem (getRowAboutDescription()).withHeight (rowHeight).withMargin (rowMargin));
    column.items.add (juce::FlexItem (getRowAboutCopyright()).withHeight (rowHeight).withMargin (rowMargin));
    column.items.add (juce::FlexItem().withFlex (1.0f).withMargin (rowMargin));
    column.items.add (juce::FlexItem (getRowAboutLogos()).withHeight (logoHeight).withMargin (rowMargin));
    column.items.add (juce::FlexItem().withFlex (1.0f).withMargin (rowMargin));
    column.items.add (gapItem());
    column.items.add (juce::FlexItem (getRowAboutLinks()).withHeight (rowHeight).withMargin (rowMargin));
    column.items.add (gapItem());
    return column;
}

// Sets the page id and builds the outer column itself, without the layOutPageGroups and finishPage
// calls that the Settings page makes, as there is a single group that fills the page.
void LoudnessGuiTab::updatePageAbout()
{
    currentPageId = pageAbout;
    reloadLogoImage();
    auto& column = beginPageColumn (false);
    column.items.add (juce::FlexItem (getRow (flexBoxPool, *getGroup ("About", {}))).withFlex (1.0f).withMargin (rowMargin));
    // Gives the group its bounds before the content is laid out inside it in the next step.
    column.performLayout (getLocalBounds());
    surface.layoutInGroup (getGroupAbout(), "About", 3);
    hideVisualization();
}
