/*
 * Checks how a hub passes one set of eight collaborator pointers on to its attached observers, and
 * in which order the callbacks arrive. The observers and the recording hub write into one shared
 * journal, so a single comparison covers both who was called and when. Each observer entry also
 * carries the engine seen at that moment, which shows whether the old or the new set was in place
 * during the callback. The last test uses two threads and a pair of promises to hold a broadcast
 * open while another observer tries to attach.
 */
#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Distinct addresses that stand in for the collaborators; they are never dereferenced.
alignas (8) char placeholders[8][8];

// The slot must be 0 to 7. Each slot is an aligned row of 8 bytes, so two slots never give the
// same address and the pointers can be compared and printed.
template <typename T>
T* fake (int slot)
{
    return reinterpret_cast<T*> (&placeholders[slot][0]);
}

// The slots wrap round at 8: base 5 gives the engine slot 5, the processor slot 7 and the audio
// file slot 0. Two bases from 0 to 7 that differ give sets that differ in every member, so a
// member that was not copied shows up in a comparison.
LoudnessInterfaceSet makeSet (int base)
{
    LoudnessInterfaceSet set;
    set.engine = fake<Loudness> (base % 8);
    set.lookAndFeelManager = fake<PluginLookAndFeelManager> ((base + 1) % 8);
    set.processor = fake<LoudnessAudioProcessor> ((base + 2) % 8);
    set.audioFile = fake<LoudnessAudioFile> ((base + 3) % 8);
    set.editor = fake<LoudnessAudioProcessorEditor> ((base + 4) % 8);
    set.controlSurface = fake<LoudnessGuiTab> ((base + 5) % 8);
    set.widgetSet = fake<LoudnessGuiComponents> ((base + 6) % 8);
    set.rangeSliders = fake<LoudnessGuiRanges> ((base + 7) % 8);
    return set;
}

using Journal = std::vector<std::string>;

// Observer shaped like the real ones (observer plus interface holder) that writes every callback
// into a shared journal together with the engine it sees at that moment.
class RecordingObserver : public LoudnessInterfaceObserver, public LoudnessInterfaces<1, 1, 1, 0>
{
public:
    RecordingObserver (const char* name, Journal& journalToUse) : LoudnessInterfaceObserver (name), journal (journalToUse) {}

    void interfacesChanging() override { note ("changing"); }
    void interfacesChanged() override
    {
        note ("changed");
        // The whole set is copied here, as a later broadcast replaces what getInterfaces returns.
        seenSets.push_back (getInterfaces());
    }
    void managerAttached (LoudnessInterfaceManager&) override { note ("attached"); }
    void managerDetached (LoudnessInterfaceManager&) override { note ("detached"); }

    std::vector<LoudnessInterfaceSet> seenSets;

private:
    void note (const char* what)
    {
        // The engine is written as its byte distance from the first placeholder, or as a dash when
        // there is none: with the engine in slot 3, observer a writes "a changed 24".
        journal.push_back (std::string (getObserverName()) + " " + what + " " + (getEngine() == nullptr ? "-" : std::to_string ((char*) getEngine() - &placeholders[0][0])));
    }

    Journal& journal;
};

// Its entries start with "hub", which keeps the hub's own hooks apart from the observers' entries
// in the same journal.
class RecordingManager : public LoudnessInterfaceManager
{
public:
    explicit RecordingManager (Journal& journalToUse) : journal (journalToUse) {}

    void observerAttached (LoudnessInterfaceObserver& o) override { journal.push_back (std::string ("hub attached ") + o.getObserverName()); }
    void observerDetached (LoudnessInterfaceObserver& o) override { journal.push_back (std::string ("hub detached ") + o.getObserverName()); }

private:
    Journal& journal;
};

// Must match the row size of placeholders, since the journal holds byte distances: slot 3 is 24.
constexpr int engineOffset (int slot) { return slot * 8; }
} // namespace

TEST (LoudnessInterfaceManagerTest, AttachHandsOverTheCurrentSetBeforeManagerAttached)
{
    Journal journal;
    RecordingManager hub (journal);
    hub.setInterfaces (makeSet (1));
    EXPECT_TRUE (journal.empty()) << "no observer yet";

    RecordingObserver a ("a", journal);
    hub.attachObserver (a);

    const auto e = std::to_string (engineOffset (1));
    // The dash shows that the observer still had no engine when the bracket opened; from "changed"
    // on it has the one in slot 1, at 8.
    EXPECT_EQ (journal, (Journal { "a changing -", "a changed " + e, "a attached " + e, "hub attached a" }));
    EXPECT_EQ (a.getInterfaces(), makeSet (1));
    EXPECT_EQ (hub.getObserverCount(), 1);

    journal.clear();
    hub.detachObserver (a);
    // The hub's hook comes last on attaching but first on detaching.
    EXPECT_EQ (journal, (Journal { "hub detached a", "a detached " + e }));
    EXPECT_EQ (hub.getObserverCount(), 0);
    // Detaching leaves the last set in place: the observer drops its registrations itself.
    EXPECT_EQ (a.getInterfaces(), makeSet (1));
}

TEST (LoudnessInterfaceManagerTest, SetChangeReachesObserversInAttachOrderWithTheNewPointers)
{
    Journal journal;
    RecordingManager hub (journal);
    hub.setInterfaces (makeSet (0));
    RecordingObserver a ("a", journal);
    RecordingObserver b ("b", journal);
    hub.attachObserver (a);
    hub.attachObserver (b);

    // Attaching has already written entries and delivered set 0, so both records are emptied to
    // leave just the effect of the change.
    journal.clear();
    a.seenSets.clear();
    b.seenSets.clear();
    hub.setInterfaces (makeSet (3));

    const auto oldEngine = std::to_string (engineOffset (0));
    const auto newEngine = std::to_string (engineOffset (3));
    // Observer a gets both halves of its bracket before b hears anything, so b still sees the old
    // engine while a already has the new one.
    EXPECT_EQ (journal, (Journal { "a changing " + oldEngine, "a changed " + newEngine, "b changing " + oldEngine,
                                   "b changed " + newEngine }));
    for (const auto* observer : { &a, &b })
    {
        ASSERT_EQ (observer->seenSets.size(), 1u);
        EXPECT_EQ (observer->seenSets[0], makeSet (3)) << "all eight slots are copied";
    }
}

TEST (LoudnessInterfaceManagerTest, ObserverAttachedTwiceIsNotifiedTwiceAndRemovedByOneDetach)
{
    Journal journal;
    RecordingManager hub (journal);
    RecordingObserver a ("a", journal);
    RecordingObserver b ("b", journal);
    hub.attachObserver (a);
    hub.attachObserver (b);
    hub.attachObserver (a);
    // The list keeps duplicates: a, b, a counts as three. The single detach below takes out both
    // entries of a and leaves one.
    EXPECT_EQ (hub.getObserverCount(), 3);

    a.seenSets.clear();
    hub.broadcastInterfaces();
    EXPECT_EQ (a.seenSets.size(), 2u);

    hub.detachObserver (a);
    EXPECT_EQ (hub.getObserverCount(), 1);

    a.seenSets.clear();
    b.seenSets.clear();
    hub.setInterfaces (makeSet (2));
    EXPECT_TRUE (a.seenSets.empty());
    ASSERT_EQ (b.seenSets.size(), 1u);
    EXPECT_EQ (b.seenSets[0], makeSet (2));
}

// A hub that only rebinds itself, the way the processor moves its listeners from one engine to the
// next: the bracket shows the old engine first and the new one afterwards, and nothing is broadcast.
TEST (LoudnessInterfaceManagerTest, OwnerOverridesSeeOldThenNewEngine)
{
    // The overrides take the place of the manager's own handling and do not call it, which is why
    // the attached observer hears nothing.
    struct RebindingHub : LoudnessInterfaceManager, LoudnessInterfaces<1, 1, 1, 0>
    {
        std::vector<std::pair<std::string, Loudness*>> moves;
        void interfacesChanging() override
        {
            // The first set arrives while there is no engine yet, so without this check the moves
            // would begin with a "leave" from null.
            if (getEngine() != nullptr)
                moves.emplace_back ("leave", getEngine());
        }
        void interfacesChanged() override
        {
            if (getEngine() != nullptr)
                moves.emplace_back ("join", getEngine());
        }
    };

    Journal journal;
    RebindingHub hub;
    RecordingObserver a ("a", journal);
    hub.attachObserver (a);
    a.seenSets.clear();

    hub.setInterfaces (makeSet (1));
    hub.setInterfaces (makeSet (5));

    using Move = std::pair<std::string, Loudness*>;
    EXPECT_EQ (hub.moves, (std::vector<Move> { { "join", fake<Loudness> (1) }, { "leave", fake<Loudness> (1) }, { "join", fake<Loudness> (5) } }));
    EXPECT_TRUE (a.seenSets.empty());
}

// Attach takes the observer lock exclusively, so it waits for a broadcast that is still walking the
// list; the waiting observer then joins the list after the walk.
TEST (LoudnessInterfaceManagerTest, AttachWaitsForARunningBroadcast)
{
    struct BlockingObserver : LoudnessInterfaceObserver
    {
        BlockingObserver() : LoudnessInterfaceObserver ("blocking") {}
        std::promise<void> entered;
        std::shared_future<void> release;
        bool armed = false;
        void interfacesChanged() override
        {
            // Attaching also calls interfacesChanged, on the test's own thread. Unarmed, that call
            // returns at once instead of blocking the test.
            if (! armed)
                return;
            // Disarmed before signalling, as a promise can be fulfilled just once and a second
            // set_value would throw.
            armed = false;
            entered.set_value();
            release.wait();
        }
    };

    struct FlagObserver : LoudnessInterfaceObserver
    {
        FlagObserver() : LoudnessInterfaceObserver ("late") {}
        std::atomic<bool> attached { false };
        void managerAttached (LoudnessInterfaceManager&) override { attached = true; }
    };

    LoudnessInterfaceManager hub;
    BlockingObserver blocking;
    hub.attachObserver (blocking);

    std::promise<void> releasePromise;
    // Both members are set before the broadcasting thread starts, so it finds a valid future to
    // wait on.
    blocking.release = releasePromise.get_future().share();
    blocking.armed = true;
    auto entered = blocking.entered.get_future();

    std::thread broadcaster ([&] { hub.setInterfaces (makeSet (4)); });
    // Once this returns, the broadcast is known to be inside the observer's callback.
    entered.wait();

    FlagObserver late;
    std::thread attacher ([&] { hub.attachObserver (late); });

    // While the walk holds the lock the late observer cannot be appended, so managerAttached
    // (which follows the append) has not run.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (late.attached.load());

    // Has to come before the joins: the broadcaster waits for this promise and the attacher waits
    // for the broadcaster.
    releasePromise.set_value();
    broadcaster.join();
    attacher.join();

    EXPECT_TRUE (late.attached.load());
    EXPECT_EQ (hub.getObserverCount(), 2);
    // Set 4 was broadcast before this observer was in the list, so it got the set from its own
    // attach.
    EXPECT_EQ (late.getInterfaces(), makeSet (4));
}
