/*
 * Derives the editor's background from the theme's normal colour: dark colours pass unchanged,
 * brighter ones move halfway to white with their alpha kept, and black serves when there is no
 * manager.
 */
#include "zarnit_loudness/editor/LoudnessEditorColours.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"

juce::Colour getEditorBackgroundColour (const PluginLookAndFeelManager* manager)
{
    if (manager == nullptr)
        return juce::Colours::black;
    const auto normal = manager->getEffectiveColour (THEME_COLOUR_NORMAL);
    if (normal.getBrightness() < 0.5f)
        return normal;
    // The cast truncates: 200 gives 227.5, stored as 227.
    const auto halfway = [] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * 0.5f); };
    return juce::Colour (halfway (normal.getRed()), halfway (normal.getGreen()), halfway (normal.getBlue()), normal.getAlpha());
}
