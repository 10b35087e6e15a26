#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The commands a processor posts to its editors, and the per-editor flags that fold any number
// of notifications between two turns of the message loop into one command of each kind. An
// editor derives from this and calls commandHandled when it handles one of them.
class LoudnessEditorCommands
{
public:
    enum Command : int
    {
        refreshFromParameters = 0,
        reloadFromEngine = 1,
        abSlotsReset = 3,
    };

    virtual ~LoudnessEditorCommands() = default;

    // Any thread. Refresh and reload are posted only when none of their kind is pending; other
    // commands always. An editor without these flags gets every command.
    static void post (juce::Component& editor, Command command);

    struct Pending
    {
        bool refresh = false, reload = false;
    };

    // Message thread, from the editor's command handler: clears both flags and says which were set.
    Pending commandHandled() noexcept { return { refreshPending.exchange (false), reloadPending.exchange (false) }; }
    // Any thread: a refresh or reload was posted and not handled yet.
    bool isCommandPending() const noexcept { return refreshPending.load() || reloadPending.load(); }

private:
    std::atomic<bool> refreshPending { false };
    std::atomic<bool> reloadPending { false };
};
