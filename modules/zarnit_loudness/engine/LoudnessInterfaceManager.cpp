#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"

#include <algorithm>
#include <mutex>

void LoudnessInterfaceManager::attachObserver (LoudnessInterfaceObserver& observer)
{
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
