/*
 * Reads, stores and edits the record lists of the library. A caller copies a list, works on the
 * copy with the functions below and stores it back as a whole. Only the copy and the store take
 * the mutex; the edits work on their arguments alone and name entries by their index in the list.
 */
#include "zarnit_loudness/pages/manager/LoudnessPresetListEdits.h"

#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/settings/LoudnessGlobals.h"

#include <algorithm>

namespace LoudnessPresetListEdits
{
namespace
{
bool contains (const std::vector<int>& positions, int position)
{
    return std::find (positions.begin(), positions.end(), position) != positions.end();
}
} // namespace

juce::Array<juce::var> copyLibraryList (int kind)
{
    auto& library = LoudnessPresetLibrary::getInstance();
    const std::lock_guard<std::mutex> lock (library.mutex);
    const auto& document = kind == 0 ? library.presets : library.themes;
    // The copied array still shares its record objects with the library, so a record must be
    // cloned before it is changed. A missing list, or one that is no array, gives an empty result.
    if (const auto* entries = document.getProperty (kind == 0 ? "presets" : "themes", {}).getArray())
        return *entries;
    return {};
}

void replaceLibraryList (int kind, const juce::Array<juce::var>& list)
{
    auto& library = LoudnessPresetLibrary::getInstance();
    // std::mutex is not recursive, so the caller must not already hold it.
    const std::lock_guard<std::mutex> lock (library.mutex);
    if (kind == 0)
        LoudnessGlobals::setPresets (list);
    else
        LoudnessGlobals::setThemes (list);
}

juce::StringArray getFactoryNames (int kind)
{
    // The embedded texts never change, so they are read without the library's mutex.
    const auto& library = LoudnessPresetLibrary::getInstance();
    const juce::Identifier key = kind == 0 ? "presets" : "themes";
    juce::StringArray names;
    const auto factory = juce::JSON::parse (kind == 0 ? library.factoryPresetsJson : library.factoryThemesJson);
    if (const auto* entries = factory.getProperty (key, {}).getArray())
        for (const auto& entry : *entries)
            names.add (LoudnessPresetRecord::getName (entry));
    return names;
}

juce::Array<juce::var> collect (const juce::Array<juce::var>& list, const std::vector<int>& positions)
{
    juce::Array<juce::var> entries;
    for (int position = 0; position < list.size(); ++position)
        if (contains (positions, position))
            entries.add (list.getReference (position));
    return entries;
}

juce::Array<juce::var> without (const juce::Array<juce::var>& list, const std::vector<int>& positions)
{
    juce::Array<juce::var> kept;
    for (int position = 0; position < list.size(); ++position)
        if (! contains (positions, position))
            kept.add (list.getReference (position));
    return kept;
}

std::vector<int> move (juce::Array<juce::var>& list, const std::vector<int>& positions, int delta, int firstMovable)
{
    std::vector<int> moved = positions;
    std::sort (moved.begin(), moved.end());
    // The entry nearest the goal goes first and frees its place for the next. Moving 1 and 2 down
    // visits 2 and then 1: 2 goes to 3, then 1 goes to 2.
    if (delta > 0)
        std::reverse (moved.begin(), moved.end());

    for (auto& position : moved)
    {
        const int target = position + delta;
        // A selected neighbour that could not move blocks the one behind it, so a block at the
        // edge keeps its order: with firstMovable 1, moving 1 and 2 up leaves both in place.
        if (position < firstMovable || target < firstMovable || target >= list.size() || contains (moved, target))
            continue;
        list.swap (position, target);
        // Written back into moved, so that contains() sees the new place when the next entry is
        // tested.
        position = target;
    }
    std::sort (moved.begin(), moved.end());
    return moved;
}

int findByName (const juce::Array<juce::var>& list, const juce::String& name, int first)
{
    for (int position = std::max (first, 0); position < list.size(); ++position)
        if (LoudnessPresetRecord::isRecord (list.getReference (position))
            && LoudnessPresetRecord::getName (list.getReference (position)) == name)
            return position;
    return -1;
}

juce::String checkUserName (const juce::String& name, const juce::StringArray& factoryNames)
{
    if (name.isEmpty())
        return "The name must not be empty.";
    if (factoryNames.contains (name))
        return "\"" + name + "\" is the name of a factory entry.";
    return {};
}

juce::var prepareImported (const juce::var& record, const juce::StringArray& factoryNames, bool& renamed)
{
    auto copy = record.clone();
    auto* object = copy.getDynamicObject();
    renamed = false;
    // A record that is no object comes back as it is, without the user mark.
    if (object == nullptr)
        return copy;

    auto name = LoudnessPresetRecord::getName (copy);
    // The longer name is tested again, since a factory entry may have that one as well.
    while (factoryNames.contains (name))
    {
        name += " (imported)";
        renamed = true;
    }
    if (renamed)
        object->setProperty ("name", name);
    object->setProperty ("user", true);
    return copy;
}
} // namespace LoudnessPresetListEdits
