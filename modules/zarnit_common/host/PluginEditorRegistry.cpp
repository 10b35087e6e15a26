/*
 * Each member function takes the one mutex for its whole body, so adds, removals and lookups from
 * different threads run one after another.
 */
#include "zarnit_common/host/PluginEditorRegistry.h"

void PluginEditorRegistry::add (Editor* editor)
{
    const std::scoped_lock lock (mutex);
    editors.insert (editor);
}

void PluginEditorRegistry::remove (Editor* editor)
{
    const std::scoped_lock lock (mutex);
    editors.erase (editor);
}

PluginEditorRegistry::Editor* PluginEditorRegistry::last() const
{
    const std::scoped_lock lock (mutex);
    // Dereferencing rbegin of an empty set is undefined, hence the test first.
    return editors.empty() ? nullptr : *editors.rbegin();
}

int PluginEditorRegistry::size() const
{
    const std::scoped_lock lock (mutex);
    return (int) editors.size();
}
