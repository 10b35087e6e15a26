#pragma once

#include "zarnit_common/params/StateMachine.h"
#include "zarnit_common/update/UpdateFeed.h"
#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

enum UpdateCheckState
{
    UPDATE_CHECK_NONE = 0,     // never checked, or the last check failed
    UPDATE_CHECK_CHECKING = 1,
    UPDATE_CHECK_DONE = 2      // rows available
};

// One update check: asks the feed named by the setting "updateFeedAddress" on its own thread,
// behind a small progress window that shows what it does. The caller constructs it, runs it
// modally (runThread, which returns once the thread has ended) and then reads the state and the
// rows. The engine's listeners hear of the check starting and ending, from the check's thread.
class LoudnessUpdateChecker : public LoudnessInterfaceObserver,
                              public LoudnessInterfaces<1, 1, 1, 0>,
                              public juce::ThreadWithProgressWindow,
                              public StateMachine<UpdateCheckState>
{
public:
    // Attaches to the manager, which hands over the engine. Message thread.
    explicit LoudnessUpdateChecker (LoudnessInterfaceManager& manager);
    // Asks a running check to stop, waits for it (a check is bounded in time) and detaches.
    ~LoudnessUpdateChecker() override;

    void run() override;

    // The listeners of a checker are those of its state (not of its thread).
    using StateMachine<UpdateCheckState>::addListener;
    using StateMachine<UpdateCheckState>::removeListener;

    // The rows of the last successful check; read once the thread has ended.
    const std::vector<UpdateFeedRow>& getRows() const noexcept { return rows; }

protected:
    // The request itself, on the check's thread. A derived class that answers it must stop the
    // thread in its own destructor.
    virtual UpdateFeedResult fetchFeed();

private:
    void notifyEngine();

    LoudnessInterfaceManager& manager;
    std::vector<UpdateFeedRow> rows;
};
