/*
 * Copies the two editor dimensions to and from properties of a state tree, under the same two
 * names in both directions.
 */
#include "zarnit_common/host/PluginEditorState.h"

namespace
{
const juce::Identifier editorWidthId { "editorWidth" };
const juce::Identifier editorHeightId { "editorHeight" };
} // namespace

void PluginEditorState::saveEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* excludedListener) const
{
    tree.setPropertyExcludingListener (excludedListener, editorWidthId, static_cast<int> (editorWidth), nullptr);
    tree.setPropertyExcludingListener (excludedListener, editorHeightId, static_cast<int> (editorHeight), nullptr);
}

void PluginEditorState::loadEditorSize (const juce::ValueTree& tree)
{
    // The default of 0 makes a missing property look like a stored zero, so one test skips both; a
    // negative number passes it.
    if (const int width = tree.getProperty (editorWidthId, 0); width != 0)
        editorWidth = width;
    if (const int height = tree.getProperty (editorHeightId, 0); height != 0)
        editorHeight = height;
}
