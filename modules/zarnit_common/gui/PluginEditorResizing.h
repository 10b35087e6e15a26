#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Lets the host resize the editor down to the given minimum (no maximum); a resize corner only
// in plug-ins (the standalone program's window resizes itself). Message thread.
void configureEditorResizing (juce::AudioProcessorEditor& editor, int minWidth, int minHeight);
