#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class PluginLookAndFeelManager;

// A caller's own progress display for a long job: cancel question, fraction done (0 to 1) and
// status text. All three callbacks must be set; an empty one throws std::bad_function_call at its
// first use.
struct PluginProgressSink
{
    std::function<bool()> isCancelled;
    std::function<void (double)> setProgress;
    std::function<void (const juce::String&)> setStatus;
};

// Runs one long job (load, analyse, optimise, save) with a status text, a progress bar and a
// Cancel button, the job on a worker thread behind a modal window. Where no window may be shown
// (a sink is given, capture mode, "--test") the job runs synchronously on the calling thread and
// reports to the sink or nowhere. The job is written once against setProgress and
// setStatusMessage and does not know which of the two ways it runs.
//
// Cancel only asks the job to stop: the window shows "cancelling ..." and waits for the job to
// return, however long it takes. A worker is never killed, since a job may hold engine locks.
class PluginProgressWindow
{
public:
    // A window is made only on the message thread. Its alert gets style 1 of the manager given,
    // or of the program's published manager when none is given. The sink (not owned) may be null.
    explicit PluginProgressWindow (const juce::String& title, PluginProgressSink* sink = nullptr,
                                   PluginLookAndFeelManager* lookAndFeelManager = nullptr);
    ~PluginProgressWindow();

    // The job's result. With a window: starts the worker and spins a modal loop until the job has
    // returned (message thread only; called on another thread, the window is dropped and the job
    // runs synchronously there). false after Cancel unless the job itself returned true.
    bool run (std::function<bool()> job);

    // Both callable from the job's thread. setProgress answers false (and stores nothing) once the
    // job should stop.
    void setStatusMessage (const juce::String& text);
    bool setProgress (double fraction);
    // setProgress as the callback shape of the engine's analysis and optimisation.
    std::function<bool (float)> progressCallback();

    bool hasWindow() const noexcept { return window != nullptr; }
    // The window's alert component (status, bar, Cancel), to style or wait on; null when the job
    // runs synchronously.
    juce::AlertWindow* getAlertWindow() const;

    // After Cancel, a job still running after this long is reported to the log (and still waited
    // for). Tests shorten it; 10000 ms by default.
    static void setCancelWaitForTests (int milliseconds) noexcept;

    PluginProgressWindow (const PluginProgressWindow&) = delete;
    PluginProgressWindow& operator= (const PluginProgressWindow&) = delete;

private:
    class Window;

    std::unique_ptr<Window> window;
    PluginProgressSink* sink = nullptr;
    std::function<bool()> task;
    std::atomic<bool> result { false };
};
