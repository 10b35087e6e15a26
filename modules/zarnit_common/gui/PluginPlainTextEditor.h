#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text editor for single-style text (search fields, names, numbers) whose existing text always
// shows the editor's current text colour. JUCE's editor keeps the colour each piece of text had
// when it was typed or set, so after a theme change old text would keep the old theme's colour;
// this one recolours all of it when the look and feel or the colours change.
//
// Message thread only.
class PluginPlainTextEditor : public juce::TextEditor
{
public:
    PluginPlainTextEditor();

    void lookAndFeelChanged() override;
    void colourChanged() override;

private:
    void syncTextColour();

    juce::Colour appliedTextColour;
    bool hasAppliedTextColour = false;
};
