// The Theme page: colour scheme and the four theme colours, and the four texture files.

#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/gui/AsyncFileChooser.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

using namespace LoudnessGuiRowItems;

namespace
{
    constexpr float themeLabelWidth = 130.0f, colourLabelWidth = 75.0f, themeButtonWidth = 160.0f;

    // The selector names the surface's colour pickers open, by theme colour index.
    constexpr const char* colourNames[] = { "source", "normal", "target", "output" };
    // Holds the index of the red parameter for each colour; green and blue are reached as +1 and
    // +2, so the three have to stay next to each other in the parameter list. Both arrays are
    // indexed by picker number and need an entry for each picker of the surface.
    constexpr int firstColourFloat[] = { PLUGIN_PARAM_FLOAT_SOURCE_R, PLUGIN_PARAM_FLOAT_NORMAL_R, PLUGIN_PARAM_FLOAT_TARGET_R,
                                         PLUGIN_PARAM_FLOAT_OUTPUT_R };

    // One texture slot of the global settings.
    struct TextureRow
    {
        const char* label;
        const char* browseKey;
        const char* browseTooltip;
        const char* closeKey;
        const char* closeTooltip;
        const char* nameKey;
        // Pointers to members let one set of functions read and write the fields of whichever slot
        // they are given, instead of four copies of the same code.
        juce::String LoudnessSettingsValues::*file;
        bool LoudnessSettingsValues::*external;
        bool relayout;   // the background's buttons leave the page as it is until the next layout
    };
    // The position in this table is the slot number that the getRowTextures wrappers pass, so
    // reordering the entries means changing those numbers too.
    const TextureRow textureRows[] = {
        { "Panel texture", "browsePanelFilename", "Browse for panel texture file, saved with user scope", "closePanelTexture",
          "Close panel texture file, saved with user scope", "panelTexture", &LoudnessSettingsValues::panelFilename,
          &LoudnessSettingsValues::panelExternal, true },
        { "Meter texture", "browseMeterFilename", "Browse for meter texture file, saved with user scope", "closeMeterTexture",
          "Close meter texture file, saved with user scope", "meterTexture", &LoudnessSettingsValues::meterFilename,
          &LoudnessSettingsValues::meterExternal, true },
        { "Slider texture", "browseSliderFilename", "Browse for slider texture file, saved with user scope", "closeSliderTexture",
          "Close slider texture file, saved with user scope", "sliderTexture", &LoudnessSettingsValues::sliderFilename,
          &LoudnessSettingsValues::sliderExternal, true },
        { "Background texture", "browseBackgroundFilename", "Browse for background texture file, saved with user scope",
          "closeBackgroundTexture", "Close background texture file, saved with user scope", "backgroundTexture",
          &LoudnessSettingsValues::backgroundFilename, &LoudnessSettingsValues::backgroundExternal, false },
    };
}

juce::FlexBox& LoudnessGuiTab::getRowColor (juce::Component& picker, int red, int green, int blue)
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (item (picker).withWidth (24.0f).withMargin (rowMargin));
    // One label and one slider per channel, with equal flex shares for the sliders. The caption
    // comes from the parameter's own label, so it follows the parameter texts.
    for (int index : { red, green, blue })
    {
        row.items.add (getLabelItem (juce::String::fromUTF8 (getFloatParameterLabel (index)), colourLabelWidth, {})
                           .withHeight (rowHeight)
                           .withMargin (rowMargin));
        row.items.add (item (surface.getWidgets().slider (index)).withFlex (1.0f).withMargin (rowMarginNoBottom));
    }
    return row;
}

juce::FlexBox& LoudnessGuiTab::getGroupColors()
{
    auto& scheme = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    scheme.items.add (item (*surface.colourSchemeCombo).withFlex (1.0f).withMargin (rowMargin));
    scheme.items.add (item (*getButton ("<edit>", "theme")).withWidth (60.0f).withMargin (rowMargin));

    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (scheme).withHeight (rowHeight).withMargin (rowMargin));
    column.items.add (juce::FlexItem().withHeight (4.0f).withMargin (rowMargin));
    for (int colour = 0; colour < (int) surface.colourPickers.size(); ++colour)
    {
        auto& picker = *surface.colourPickers[(size_t) colour];
        // The colour index is captured by value, as the loop variable is gone by the time of the
        // click. A new layout replaces the handler instead of adding a second one.
        picker.onClick = [this, &picker, colour] { surface.showColourPicker (picker, colour, colourNames[colour]); };
        const int first = firstColourFloat[colour];
        // For colour 2 this passes PLUGIN_PARAM_FLOAT_TARGET_R and the two indices after it.
        column.items.add (juce::FlexItem (getRowColor (picker, first, first + 1, first + 2)).withHeight (rowHeight).withMargin (rowMargin));
    }
    return column;
}

// Sets up both the Browse and the Close button of a slot but places only one of them, depending on
// whether a file is in use.
juce::FlexBox& LoudnessGuiTab::getRowTextures (int slot)
{
    const auto& texture = textureRows[slot];
    auto& settings = LoudnessGlobalSettings::getInstance();
    // Held to the end of the method, so the file name and the external flag come from the same
    // state of the settings. The click handlers run later, outside this lock, and storeTexture
    // takes it for itself.
    const std::scoped_lock lock (settings.mutex);

    auto& browse = *getButton (texture.browseKey, {});
    browse.setTooltip (texture.browseTooltip);
    browse.setButtonText ("Browse ...");
    browse.onClick = [this, slot] { browseTextureFile (slot); };
    auto& close = *getButton (texture.closeKey, {});
    close.setTooltip (texture.closeTooltip);
    close.setButtonText ("Close");
    close.onClick = [this, slot] { closeTextureFile (slot); };

    // The file's name only: the folder says nothing on this page and rarely fits.
    auto& name = *getLabel (texture.nameKey, {});
    // Used instead of the File constructor, which asserts in debug builds when a path is not
    // absolute. A path ending in textures/wood.png is shown as wood.png.
    name.setText (juce::File::createFileWithoutCheckingPath (settings.values.*texture.file).getFileName(), juce::dontSendNotification);

    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (getLabelItem (texture.label, themeLabelWidth, {}).withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (item (name).withFlex (1.0f).withMargin (rowMargin));
    // The member pointer is looked up in the texture entry first and then applied to the settings
    // values. A true flag gives the row its Close button, a false one Browse.
    row.items.add (item (settings.values.*texture.external ? close : browse).withWidth (themeButtonWidth).withMargin (rowMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowTexturesPanel() { return getRowTextures (0); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesMeter() { return getRowTextures (1); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesSlider() { return getRowTextures (2); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesBackground() { return getRowTextures (3); }

juce::FlexBox& LoudnessGuiTab::getGroupTextures()
{
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    // Each of the four calls takes and releases the settings lock on its own, so it is not held
    // while the column is put together.
    for (auto* row : { &getRowTexturesPanel(), &getRowTexturesMeter(), &getRowTexturesSlider(), &getRowTexturesBackground() })
        column.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin (rowMargin));
    return column;
}

void LoudnessGuiTab::browseTextureFile (int slot)
{
    // Created on first use and kept in a member, because the dialog is asynchronous and the
    // chooser has to outlive this call.
    if (textureChooser == nullptr)
        textureChooser = std::make_unique<AsyncFileChooser>();
    // The chooser runs without the settings lock; only its answer is written under it.
    juce::Component::SafePointer<juce::Component> alive (this);
    textureChooser->launchForFile ("Select an image file...", {}, "*.jpg;*.jpeg;*.png;*.gif;*.bmp",
                                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [this, alive, slot] (const juce::File& file)
                                   {
                                       // The safe pointer turns null if the page is deleted while
                                       // the dialog is open, and it is tested before this is
                                       // touched. An empty file means that the user cancelled,
                                       // which leaves the slot as it was.
                                       if (alive == nullptr || file == juce::File())
                                           return;
                                       storeTexture (slot, file.getFullPathName(), true);
                                   });
}

// Clears path and flag together, so the row offers Browse again when it is next built.
void LoudnessGuiTab::closeTextureFile (int slot) { storeTexture (slot, {}, false); }

void LoudnessGuiTab::storeTexture (int slot, const juce::String& path, bool external)
{
    const auto& texture = textureRows[slot];
    {
        // The inner block releases the lock before the layout is requested, since building the
        // rows takes the same mutex in getRowTextures. Flag and path change under one lock, so a
        // reader never sees one without the other.
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        settings.values.*texture.external = external;
        settings.values.*texture.file = path;
    }
    if (texture.relayout)
        surface.requestLayout();
}

void LoudnessGuiTab::updatePageTheme()
{
    // As on the Settings page, the group names have to match those in the layoutInGroup calls that
    // follow.
    layOutPageGroups (pageTheme, { { "Colors", 169.0f }, { "Textures", 130.0f } });
    surface.layoutInGroup (getGroupColors(), "Colors", 1);
    surface.layoutInGroup (getGroupTextures(), "Textures", 1);
    finishPage();
}
