#pragma once

#include "zarnit_common/params/PluginParams.h"

#include <juce_data_structures/juce_data_structures.h>

// Settings the user changes on the pages that have no host parameter in any deliverable. Only
// host parameters are part of a stored state by default, so these would silently fall back to
// their defaults when a project is reopened; they are kept in the state beside the host
// parameters (loaders that do not know them ignore the extra properties).
struct LoudnessStateOnlyParameters
{
    // kind as in PluginParameterKind.
    static bool contains (int kind, int index) noexcept;

    // Writes each of them into the tree under its parameter ID (a float as a double, an int as
    // an int, a bool as a bool), telling every tree listener but the excluded one; through the
    // undo manager when one is given.
    static void writeProperties (juce::ValueTree& tree, const PluginParams& store, juce::ValueTree::Listener* excludedListener,
                                 juce::UndoManager* undoManager = nullptr);
};
