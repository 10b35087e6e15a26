/*
 * Checks that a state machine reports real changes to its listeners, in registration order, and
 * that transitions stay consistent when several threads set the state. The first two tests log
 * each call with the listener's id and compare whole logs; the third lets a listener verify that
 * each transition starts where the last one ended.
 */
#include "zarnit_common/params/StateMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
enum class Phase : int { idle = 0, loading = 1, ready = 2 };

struct Event
{
    int listener;
    Phase previous;
    Phase current;
    // The defaulted comparison lets whole logs be compared with EXPECT_EQ.
    bool operator== (const Event&) const = default;
};

struct PhaseRecordingListener : StateMachine<Phase>::StateMachineListener
{
    PhaseRecordingListener (int idToUse, std::vector<Event>& logToUse) : id (idToUse), log (logToUse) {}
    void stateChanged (Phase previous, Phase current) override { log.push_back ({ id, previous, current }); }
    int id;
    std::vector<Event>& log;
};

struct Machine : StateMachine<Phase> {};

TEST (StateMachine, NotifiesEveryListenerInOrderOnlyOnRealChanges)
{
    Machine machine;
    std::vector<Event> log;
    PhaseRecordingListener a (1, log), b (2, log);
    machine.addListener (&a);
    machine.addListener (&b);

    machine.setState (Phase::idle);      // the owners' construction call: no change
    machine.setState (Phase::loading);
    machine.setState (Phase::loading);
    machine.setState (Phase::ready);

    const std::vector<Event> expected {
        { 1, Phase::idle, Phase::loading }, { 2, Phase::idle, Phase::loading },
        { 1, Phase::loading, Phase::ready }, { 2, Phase::loading, Phase::ready },
    };
    EXPECT_EQ (log, expected);
    EXPECT_EQ (machine.getState(), Phase::ready);
}

TEST (StateMachine, RemovedListenerHearsNothingAndRemovalTakesEveryEntry)
{
    Machine machine;
    std::vector<Event> log;
    PhaseRecordingListener a (1, log), b (2, log);
    machine.addListener (&a);
    machine.addListener (&b);
    // a now has an entry on each side of b; the single removal must take both, or id 1 would show
    // up in the log.
    machine.addListener (&a);
    machine.removeListener (&a);

    machine.setState (Phase::ready);

    EXPECT_EQ (log, (std::vector<Event> { { 2, Phase::idle, Phase::ready } }));
}

TEST (StateMachine, ConcurrentWritersProduceAChainOfTransitions)
{
    struct ChainCheck : StateMachine<int>::StateMachineListener
    {
        void stateChanged (int previous, int current) override
        {
            // Called under the state's mutex, so transitions are seen one at a time and each
            // starts from where the previous one ended.
            if (previous != last)
                broken = true;
            last = current;
            ++changes;
        }
        // Must match the value a new machine starts with, or the first transition would count as
        // broken. Plain fields suffice, since the test reads them only after joining the writers.
        int last = 0;
        int changes = 0;
        bool broken = false;
    };

    struct Counter : StateMachine<int> {};
    Counter machine;
    ChainCheck check;
    machine.addListener (&check);

    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([&machine, t] {
            // The offset t makes the threads write different values at the same step, 0, 1, 2 and
            // 0 for i = 0, so that they compete; a write equal to the current state adds no
            // change.
            for (int i = 0; i < 2000; ++i)
                machine.setState ((i + t) % 3);
        });
    for (auto& w : writers)
        w.join();

    EXPECT_FALSE (check.broken);
    EXPECT_EQ (check.last, machine.getState());
    EXPECT_GT (check.changes, 0);
}
} // namespace
