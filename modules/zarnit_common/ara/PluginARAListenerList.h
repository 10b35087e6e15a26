#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// A list of listeners that may change while it notifies: a listener removed during a pass is
// not called any more (also by an outer pass of a nested notification), one added during a pass
// is called from the next pass on. Adding a listener twice adds it once. Not thread-safe: the
// owner's thread adds, removes and notifies.
template <typename Listener>
class PluginARAListenerList
{
public:
    void add (Listener* listener)
    {
        if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    void remove (Listener* listener)
    {
        const auto found = std::find (listeners.begin(), listeners.end(), listener);
        if (found == listeners.end())
            return;
        const auto index = (size_t) (found - listeners.begin());
        listeners.erase (found);
        // Passes that already went past the removed entry step back by one.
        for (auto& next : passes)
            if (index < next)
                --next;
    }

    template <typename Callback>
    void call (Callback&& callback)
    {
        const size_t pass = passes.size();
        passes.push_back (0);
        struct PassEnd
        {
            std::vector<size_t>& passes;
            ~PassEnd() { passes.pop_back(); }
        } passEnd { passes };

        while (passes[pass] < listeners.size())
            callback (*listeners[passes[pass]++]);
    }

private:
    std::vector<Listener*> listeners;
    // For each pass in progress (outermost first), the index of the next listener to call.
    std::vector<size_t> passes;
};
