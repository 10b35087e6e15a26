#include "zarnit_common/gui/PluginPlainTextEditor.h"

PluginPlainTextEditor::PluginPlainTextEditor() : juce::TextEditor ({}, 0) {}

void PluginPlainTextEditor::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    syncTextColour();
}

void PluginPlainTextEditor::colourChanged() { syncTextColour(); }

void PluginPlainTextEditor::syncTextColour()
{
    const auto colour = findColour (juce::TextEditor::textColourId);
    if (hasAppliedTextColour && colour == appliedTextColour)
        return;
    // Not stored as the editor's own colour: that would pin it against later theme changes.
    applyColourToAllText (colour, false);
    repaint();
    appliedTextColour = colour;
    hasAppliedTextColour = true;
}
