#include "GuiThemeFixture.h"

#include "zarnit_common/gui/PluginPlainTextEditor.h"
#include "support/GuiTestEnvironment.h"

namespace
{
// The colour of the editor's first character as drawn: the darkest (light theme) or brightest
// (dark theme) pixel of its snapshot.
juce::Colour colourOfText (juce::TextEditor& editor, bool dark)
{
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    juce::Colour best = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth() / 2; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (dark ? c.getBrightness() > best.getBrightness() : c.getBrightness() < best.getBrightness())
                best = c;
        }
    return best;
}

TEST (PluginPlainTextEditor, TextTypedUnderOneThemeTakesTheNextThemesColour)
{
    GuiThemeFixture fixture (true);
    PluginPlainTextEditor editor;
    editor.setSize (200, 24);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::grey);
    applyLookAndFeelStyle (fixture.manager, 1, &editor);
    editor.insertTextAtCaret ("IIIIII");
    const auto darkText = fixture.manager.getLookAndFeel (1).getPalette().foregroundColour;

    fixture.applyTheme (GuiThemeFixture::defaultTheme, false);
    fixture.manager.refreshComponentLookAndFeel (&editor);
    const auto lightText = fixture.manager.getLookAndFeel (1).getPalette().foregroundColour;
    ASSERT_NE (darkText, lightText);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), lightText);

    // What is drawn: the light theme's dark text, not the dark theme's light text.
    const auto drawn = colourOfText (editor, false);
    EXPECT_LT (drawn.getBrightness(), 0.5f);

    // Against JUCE's own editor, which keeps the colour the text was typed in.
    juce::TextEditor plain;
    plain.setSize (200, 24);
    plain.setColour (juce::TextEditor::backgroundColourId, juce::Colours::grey);
    plain.setColour (juce::TextEditor::textColourId, darkText);
    plain.insertTextAtCaret ("IIIIII");
    plain.setColour (juce::TextEditor::textColourId, lightText);
    EXPECT_GT (colourOfText (plain, true).getBrightness(), 0.6f);
    editor.setLookAndFeel (nullptr);
}
}
