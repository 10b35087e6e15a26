#pragma once

#include <juce_core/juce_core.h>

// How the editor presents an int parameter's values.
struct ParameterDefinitionRecord
{
    // The text at position v names the value v.
    juce::StringArray choices;
    // Shown by a choice box while none of its items is selected; empty for most parameters.
    juce::String placeholder;
    // The choice box is drawn highlighted.
    bool highlight = false;
};

// The choice texts of an int parameter. Legacy slots, the channel index and any index outside
// 0..74 give an empty record. Where a host range exists, there is one choice per value of it.
// Any thread; allocates the record's texts, so not for the audio thread.
ParameterDefinitionRecord getChoiceNames (int index);
