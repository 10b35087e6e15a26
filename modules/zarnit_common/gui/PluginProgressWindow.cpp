#include "zarnit_common/gui/PluginProgressWindow.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/platform/PluginCommandLine.h"

namespace
{
    std::atomic<int> cancelWaitMs { 10000 };
}

// JUCE's window stops a worker that outlives the cancel time-out by killing it. This one takes
// over the window's update: after Cancel it signals the worker, shows "cancelling ..." and keeps
// the modal loop running until the worker has returned on its own.
class PluginProgressWindow::Window final : public juce::ThreadWithProgressWindow
{
public:
    Window (PluginProgressWindow& ownerWindow, const juce::String& title)
        : juce::ThreadWithProgressWindow (title, true, true, cancelWaitMs.load(), "Cancel", nullptr), owner (ownerWindow)
    {
        setStatus ("initializing ...");
    }

    void run() override { owner.result.store (owner.task()); }

    // The job's fraction done; the progress bar reads it on the message thread, where the update
    // hands it over (JUCE's own progress value is a plain double the bar reads there).
    void setJobProgress (double fraction) { jobProgress.store (fraction); }

    void setStatus (const juce::String& text)
    {
        setStatusMessage (text); // shown when the window opens
        const juce::ScopedLock lock (statusLock);
        status = text;
    }

private:
    void timerCallback() override
    {
        auto* alert = getAlertWindow();
        const bool running = isThreadRunning();
        if (running && cancelRequestedAt == 0 && alert->isCurrentlyModal (false))
        {
            setProgress (jobProgress.load());
            const juce::ScopedLock lock (statusLock);
            alert->setMessage (status);
            return;
        }
        if (running)
        {
            if (cancelRequestedAt == 0)
            {
                // Cancel closed the modal state; the window stays up until the job has stopped.
                cancelRequestedAt = juce::Time::getMillisecondCounter();
                signalThreadShouldExit();
                alert->setMessage ("cancelling ...");
            }
            else if (! reportedSlowStop && juce::Time::getMillisecondCounter() - cancelRequestedAt > (juce::uint32) cancelWaitMs.load())
            {
                reportedSlowStop = true;
                juce::Logger::writeToLog ("Progress window: the job has not stopped yet after Cancel; waiting for it");
            }
            return;
        }
        // Stopping the timer ends JUCE's modal loop in runThread. The window holds its timer as
        // a private base; the cast reaches it as JUCE's own update would.
        ((juce::Timer&) *this).stopTimer();
        if (alert->isCurrentlyModal (false))
            alert->exitModalState (1);
        alert->setVisible (false);
    }

    PluginProgressWindow& owner;
    std::atomic<double> jobProgress { 0.0 };
    juce::CriticalSection statusLock;
    juce::String status;
    juce::uint32 cancelRequestedAt = 0;
    bool reportedSlowStop = false;
};

void PluginProgressWindow::setCancelWaitForTests (int milliseconds) noexcept { cancelWaitMs.store (milliseconds); }

PluginProgressWindow::PluginProgressWindow (const juce::String& title, PluginProgressSink* externalSink,
                                            PluginLookAndFeelManager* lookAndFeelManager)
    : sink (externalSink)
{
    if (sink != nullptr || isCaptureMode() || isTestMode())
        return;
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        jassertfalse; // a window belongs to the message thread; the job will run synchronously
        return;
    }
    window = std::make_unique<Window> (*this, title);
    if (lookAndFeelManager == nullptr)
        lookAndFeelManager = PluginLookAndFeelManager::getApplicationManager();
    if (lookAndFeelManager != nullptr)
        applyLookAndFeelStyle (*lookAndFeelManager, 1, window->getAlertWindow());
}

PluginProgressWindow::~PluginProgressWindow()
{
    // The worker has returned before run returned; the job goes after the window.
    window.reset();
    task = nullptr;
}

bool PluginProgressWindow::run (std::function<bool()> job)
{
    task = std::move (job);
    result.store (false);
    if (window != nullptr && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        // A modal loop on this thread would dispatch nothing: no window here.
        jassertfalse;
        window.reset();
    }
    if (window != nullptr)
    {
        window->runThread();
        return result.load();
    }
    result.store (task());
    return result.load();
}

void PluginProgressWindow::setStatusMessage (const juce::String& text)
{
    if (sink != nullptr)
        sink->setStatus (text);
    else if (window != nullptr)
        window->setStatus (text);
}

bool PluginProgressWindow::setProgress (double fraction)
{
    const bool cancelled = sink != nullptr ? sink->isCancelled()
                                           : window != nullptr && window->threadShouldExit();
    if (cancelled)
        return false;
    if (sink != nullptr)
        sink->setProgress (fraction);
    else if (window != nullptr)
        window->setJobProgress (fraction);
    return true;
}

std::function<bool (float)> PluginProgressWindow::progressCallback()
{
    return [this] (float fraction) { return setProgress ((double) fraction); };
}

juce::AlertWindow* PluginProgressWindow::getAlertWindow() const
{
    return window != nullptr ? window->getAlertWindow() : nullptr;
}
