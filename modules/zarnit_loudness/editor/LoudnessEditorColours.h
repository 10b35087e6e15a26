#pragma once

#include <juce_graphics/juce_graphics.h>

class PluginLookAndFeelManager;

// The colour the editor's frames are cleared to: the normal effective colour, halfway to white
// in light themes (HSB brightness 0.5 or more); opaque black without a manager. Any thread.
juce::Colour getEditorBackgroundColour (const PluginLookAndFeelManager* manager);
