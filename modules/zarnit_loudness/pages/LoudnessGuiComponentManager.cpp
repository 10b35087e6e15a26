/*
 * Gives managed components the theme's font and styles as they are added. componentAdded picks the
 * style by kind, and getFont supplies the theme font; both ask for the theme manager on each call,
 * so they follow whichever one is attached. setButtonIconText stands apart and needs no manager.
 */
#include "zarnit_loudness/pages/LoudnessGuiComponentManager.h"

#include "zarnit_common/gui/PluginIconGlyphs.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"

namespace
{
    enum ManagedKind : int
    {
        kindGroup = 0,
        kindGroupAlias = 1,
        kindHyperlink = 2,
        kindListBox = 3
    };

    constexpr int pageStyle = 1, linkStyle = 3;
}

LoudnessGuiComponentManager::LoudnessGuiComponentManager() : LoudnessInterfaceObserver ("LoudnessGuiComponentManager") {}

// The framework part goes first (declared last), deleting the managed components.
LoudnessGuiComponentManager::~LoudnessGuiComponentManager() = default;

juce::Font LoudnessGuiComponentManager::getFont()
{
    if (auto* manager = getLookAndFeelManager())
        return manager->getFont (13.0f);
    return GuiComponentManager::getFont();
}

void LoudnessGuiComponentManager::componentAdded (juce::Component& component, int kind)
{
    auto* manager = getLookAndFeelManager();
    // A component added before a theme manager is attached gets no style or colours here.
    if (manager == nullptr)
        return;
    switch (kind)
    {
        case kindGroup:
        case kindGroupAlias:
        {
            auto& style = manager->getLookAndFeel (pageStyle);
            manager->setComponentLookAndFeel (&component, style, pageStyle, style.getChangeCounter());
            return;
        }
        case kindHyperlink:
            applyLookAndFeelStyle (*manager, linkStyle, &component);
            return;
        case kindListBox:
            // If the component is not a ListBox, the colours are skipped but the link style below
            // still applies.
            if (auto* list = dynamic_cast<juce::ListBox*> (&component))
            {
                const auto output = manager->getEffectiveColour (3);
                list->setColour (juce::ListBox::outlineColourId, output);
                list->setColour (juce::ListBox::textColourId, output);
                // Alpha 0x99 is 153 of 255, so the background is 60 percent opaque.
                list->setColour (juce::ListBox::backgroundColourId, manager->getEffectiveColour (1).withAlpha ((juce::uint8) 0x99));
            }
            applyLookAndFeelStyle (*manager, linkStyle, &component);
            return;
        default:
            return;
    }
}

void setButtonIconText (juce::Button& button, const juce::String& text)
{
    // A caption that differs from the text means a glyph was found. The property is written for
    // plain text too, which clears the mark when a button changes from icon to text.
    const auto caption = iconGlyphTable (text);
    // The look and feel draws a glyph caption in the icon face, as the manager's own buttons.
    button.getProperties().set ("symbolic", caption != text);
    button.setButtonText (caption);
}
