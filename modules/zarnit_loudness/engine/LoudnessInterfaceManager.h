#pragma once

#include "zarnit_loudness/metering/LoudnessInterfaces.h"

#include <atomic>
#include <shared_mutex>
#include <thread>
#include <vector>

// Hub that hands its interface set to every attached observer and tells them before and after
// the set changes (the processor and the editor are hubs). Attach, detach and set changes run on
// the message thread. A broadcast holds the observer lock shared for its whole walk, so attach and
// detach wait for it; an observer must not attach to or detach from the same hub from inside its
// callbacks.
class LoudnessInterfaceManager : public virtual LoudnessInterfaceHolder
{
public:
    LoudnessInterfaceManager() = default;
    // Forgets the observers without notifying them.
    ~LoudnessInterfaceManager() override = default;

    LoudnessInterfaceManager (const LoudnessInterfaceManager&) = delete;
    LoudnessInterfaceManager& operator= (const LoudnessInterfaceManager&) = delete;

    // Gives the observer the current set (interfacesChanging, copy, interfacesChanged), appends it
    // to the list, then calls managerAttached on it and observerAttached here. The same observer
    // may be attached more than once and is then notified once per entry. Allocates.
    void attachObserver (LoudnessInterfaceObserver& observer);

    // observerDetached here, managerDetached on the observer, then removes every entry of it.
    // Detaching an observer that is not attached only runs the two callbacks.
    void detachObserver (LoudnessInterfaceObserver& observer);

    // Hands the current set to every observer in attach order, each inside its own
    // interfacesChanging / interfacesChanged bracket.
    void broadcastInterfaces();

    // The hub's own reaction to a new set: broadcast it. A hub that only rebinds itself (the
    // processor) overrides this.
    void interfacesChanged() override { broadcastInterfaces(); }

    virtual void observerAttached (LoudnessInterfaceObserver& /*observer*/) {}
    virtual void observerDetached (LoudnessInterfaceObserver& /*observer*/) {}

    // Entries in the list (an observer attached twice counts twice).
    int getObserverCount() const;

private:
    mutable std::shared_mutex observerLock;
    // The thread walking the observers: attaching or detaching from it would wait for itself.
    std::atomic<std::thread::id> broadcastingThread {};
    std::vector<LoudnessInterfaceObserver*> observers;
};
