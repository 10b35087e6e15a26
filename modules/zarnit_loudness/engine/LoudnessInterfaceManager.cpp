/*
 * Keeps the list of observers and hands the current interface set to them, walking the list under
 * a shared lock and changing it under an exclusive one. Attaching and detaching call the observers
 * outside that lock, while a broadcast calls them inside it.
 */
#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"

#include "zarnit_common/platform/PluginTrace.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <mutex>

void LoudnessInterfaceManager::attachObserver (LoudnessInterfaceObserver& observer)
{
    pluginTrace ("LoudnessInterfaceManager::attachObserver: %s\n", observer.getObserverName());
    // Built from inside a broadcast of this hub (an observer's interfacesChanged): the list is
    // locked by the walk; build it where the page is attached instead.
    jassert (broadcastingThread.load() != std::this_thread::get_id());
    observer.setInterfaces (getInterfaces());

    {
        // Held for the append alone: the two callbacks below run without it, so they may call
        // getObserverCount, which takes the same lock.
        const std::unique_lock lock (observerLock);
        observers.push_back (&observer);
    }

    observer.managerAttached (*this);
    observerAttached (observer);
}

void LoudnessInterfaceManager::detachObserver (LoudnessInterfaceObserver& observer)
{
    pluginTrace ("LoudnessInterfaceManager::detachObserver: %s\n", observer.getObserverName());
    jassert (broadcastingThread.load() != std::this_thread::get_id());
    observerDetached (observer);
    observer.managerDetached (*this);

    const std::unique_lock lock (observerLock);
    // Keeps the order of the others: taking A out of A, B, A leaves B.
    observers.erase (std::remove (observers.begin(), observers.end(), &observer), observers.end());
}

void LoudnessInterfaceManager::broadcastInterfaces()
{
    const std::shared_lock lock (observerLock);
    const auto previous = broadcastingThread.exchange (std::this_thread::get_id());
    for (auto* observer : observers)
        observer->setInterfaces (getInterfaces());
    broadcastingThread = previous;
}

int LoudnessInterfaceManager::getObserverCount() const
{
    const std::shared_lock lock (observerLock);
    return (int) observers.size();
}
