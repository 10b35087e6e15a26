#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The user interface's three embedded typefaces: a monospaced UI face, an icon face whose glyphs
// stand for symbolic captions, and a display face for window titles. Nothing is taken from the
// fonts installed on the machine.

// A new UI-face font of pixel height (height - 2). Parses the font data on every call: meant for
// cache misses and for measuring while laying out (the look-and-feel manager caches fonts).
// Any thread.
juce::Font createMonospaceFont (float height);

// A new icon-face font of pixel height (height + 2); parses the font data on every call.
juce::Font createIconFont (float height);

// The bold weight of the UI face at pixel height (height - 2): a copy of one process-wide font,
// made on first use. Bold is a face of its own: JUCE's bold style would look the face up among
// the fonts installed on the machine, which do not have it. Any thread.
juce::Font getBoldMonospaceFont (float height);

// A copy of the process-wide title font (made once, on first use) at the height clamped to
// 0.1 ... 10000. Any thread.
juce::Font getTitleFont (float height);

// Widths used to size widgets while laying out pages, in pixels: the text measured in the UI
// face at 13 (or, for a "symbolic" button, in the icon face), rounded up, plus the padding.
int getButtonTextWidth (const juce::Button& button);       // + 36
int getComboBoxTextWidth (const juce::ComboBox& box);      // + 30; the empty-selection text when nothing is selected
int getIconAwareButtonWidth (const juce::Button& button);  // + 24

enum class PluginEmbeddedFace
{
    ui,
    uiBold,
    icon,
    title
};

// The raw TrueType data of a face, as embedded.
juce::MemoryBlock getEmbeddedFaceData (PluginEmbeddedFace face);

// The licence text that came with a face (shown with the program's credits).
juce::String getEmbeddedFaceLicence (PluginEmbeddedFace face);
