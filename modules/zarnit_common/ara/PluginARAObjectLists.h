#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Small helpers for the model's pointer lists.

// The live objects behind a host's array of references, in its order; lookup gives null for a
// reference that is no live object. A null array is empty.
template <typename Object, typename Ref, typename Lookup>
std::vector<Object*> pluginARACollectLive (int64_t count, const Ref* refs, Lookup&& lookup)
{
    std::vector<Object*> objects;
    for (int64_t i = 0; refs != nullptr && i < count; ++i)
        if (auto* object = lookup (refs[i]))
            objects.push_back (object);
    return objects;
}

template <typename Pointer>
bool pluginARAContains (const std::vector<Pointer>& list, const void* item)
{
    return std::find (list.begin(), list.end(), item) != list.end();
}

// Appends a non-null item that is not in the list yet.
template <typename Pointer>
void pluginARAAddOnce (std::vector<Pointer>& list, Pointer item)
{
    if (item != nullptr && ! pluginARAContains (list, item))
        list.push_back (item);
}

template <typename Pointer>
void pluginARARemoveAll (std::vector<Pointer>& list, const void* item)
{
    list.erase (std::remove (list.begin(), list.end(), item), list.end());
}
