#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The list edits of the preset and theme manager, as pure functions of the library's list: a
// preset list or a theme list is an array of records. Every edit returns a new array and never
// changes the records it was given, which readers of the library may share; a record the edit
// changes is a deep copy. Any thread.
namespace LoudnessPresetListEdits
{
// A copy of the library's list of the kind (0 presets, 1 themes), taken under its mutex; empty
// when it holds none. Must not be called with the library's mutex held.
juce::Array<juce::var> copyLibraryList (int kind);
// Stores a whole list as the library's list of the kind, under its mutex.
void replaceLibraryList (int kind, const juce::Array<juce::var>& list);

// The names of the compiled-in factory entries of the kind (0 presets, 1 themes). The merge of
// the settings file drops every stored entry with one of these names.
juce::StringArray getFactoryNames (int kind);

// The entries of the given list positions, in position order.
juce::Array<juce::var> collect (const juce::Array<juce::var>& list, const std::vector<int>& positions);

// The list without the entries at the given positions.
juce::Array<juce::var> without (const juce::Array<juce::var>& list, const std::vector<int>& positions);

// Moves every entry at one of the positions one place up (delta -1) or down (+1), visiting them
// from the top for up and from the bottom for down, as long as its new place is at or after
// firstMovable and inside the list. Returns the positions the entries now have.
std::vector<int> move (juce::Array<juce::var>& list, const std::vector<int>& positions, int delta, int firstMovable);

// Position at or after first of the entry named exactly name, -1 when none.
int findByName (const juce::Array<juce::var>& list, const juce::String& name, int first);

// Why a name cannot be given to a user entry: empty, or the name of a factory entry (whose
// stored copy the next merge would drop). Empty text when the name can be used.
juce::String checkUserName (const juce::String& name, const juce::StringArray& factoryNames);

// A deep copy of an imported record that the merge keeps: marked "user", and renamed with the
// suffix " (imported)" (repeated as often as needed) when a factory entry has its name.
// renamed tells whether the name changed.
juce::var prepareImported (const juce::var& record, const juce::StringArray& factoryNames, bool& renamed);
} // namespace LoudnessPresetListEdits
