#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"

#include "zarnit_common/platform/PluginTrace.h"

#include <algorithm>
#include <mutex>

void LoudnessInterfaceManager::attachObserver (LoudnessInterfaceObserver& observer)
{
    pluginTrace ("LoudnessInterfaceManager::attachObserver: %s\n", observer.getObserverName());
    observer.setInterfaces (getInterfaces());

    {
        const std::unique_lock lock (observerLock);
        observers.push_back (&observer);
    }

    observer.managerAttached (*this);
    observerAttached (observer);
}

void LoudnessInterfaceManager::detachObserver (LoudnessInterfaceObserver& observer)
{
    pluginTrace ("LoudnessInterfaceManager::detachObserver: %s\n", observer.getObserverName());
    observerDetached (observer);
    observer.managerDetached (*this);

    const std::unique_lock lock (observerLock);
    observers.erase (std::remove (observers.begin(), observers.end(), &observer), observers.end());
}

void LoudnessInterfaceManager::broadcastInterfaces()
{
    const std::shared_lock lock (observerLock);
    for (auto* observer : observers)
        observer->setInterfaces (getInterfaces());
}

int LoudnessInterfaceManager::getObserverCount() const
{
    const std::shared_lock lock (observerLock);
    return (int) observers.size();
}
