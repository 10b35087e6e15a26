#include "zarnit_common/gui/PluginEditorResizing.h"

void configureEditorResizing (juce::AudioProcessorEditor& editor, int minWidth, int minHeight)
{
    // Only the standalone program has an application object.
    const bool inPlugin = juce::JUCEApplicationBase::getInstance() == nullptr;
    editor.setResizable (true, inPlugin);
    editor.setResizeLimits (minWidth, minHeight, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
}
