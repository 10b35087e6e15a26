#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

// The size at which editors open, remembered with the processor's state. Editors update it
// when they are resized. Message thread.
class PluginEditorState
{
public:
    int32_t editorWidth = 0;
    int32_t editorHeight = 0;

    // Writes "editorWidth" and "editorHeight" (ints, in that order) without undo, telling every
    // tree listener but the excluded one.
    void saveEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* excludedListener) const;

    // Reads both properties; a missing or zero value keeps that dimension as it is.
    void loadEditorSize (const juce::ValueTree& tree);
};
