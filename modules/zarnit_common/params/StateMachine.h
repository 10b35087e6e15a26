#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

// An enumeration-valued state that any thread may change and that tells its listeners about
// every real change. Used as a base class by the objects whose state it is.
//
// Listeners run on the thread that changed the state, while the state's mutex is held: a
// listener must return quickly and must not change the state of the same object (the mutex is
// not recursive). A listener that needs the message thread posts a message itself.
template <typename E>
class StateMachine
{
public:
    class StateMachineListener
    {
    public:
        virtual ~StateMachineListener() = default;
        virtual void stateChanged (E /*previous*/, E /*current*/) {}
    };

    StateMachine() = default;
    virtual ~StateMachine() = default;

    StateMachine (const StateMachine&) = delete;
    StateMachine& operator= (const StateMachine&) = delete;

    E getState() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return state;
    }

    // Setting the current value again changes nothing and notifies no one.
    void setState (E newState)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (newState == state)
            return;

        const E previous = state;
        state = newState;

        for (auto* listener : listeners)
            listener->stateChanged (previous, newState);
    }

    // Not owned; the same listener may be added twice and then hears every change twice.
    void addListener (StateMachineListener* listener)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        listeners.push_back (listener);
    }

    // Removes every entry of the listener.
    void removeListener (StateMachineListener* listener)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    }

private:
    mutable std::mutex mutex;
    E state = static_cast<E> (0);
    std::vector<StateMachineListener*> listeners;
};
