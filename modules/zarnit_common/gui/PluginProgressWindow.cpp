#include "zarnit_common/gui/PluginProgressWindow.h"

#include "zarnit_common/platform/PluginCommandLine.h"

class PluginProgressWindow::Window final : public juce::ThreadWithProgressWindow
{
public:
    Window (PluginProgressWindow& ownerWindow, const juce::String& title)
        : juce::ThreadWithProgressWindow (title, true, true, cancelTimeoutMs, "Cancel", nullptr), owner (ownerWindow)
    {
    }

    void run() override { owner.result.store (owner.task()); }

private:
    static constexpr int cancelTimeoutMs = 10000;
    PluginProgressWindow& owner;
};

PluginProgressWindow::PluginProgressWindow (const juce::String& title, PluginProgressSink* externalSink)
    : sink (externalSink)
{
    if (sink == nullptr && ! isCaptureMode() && ! isTestMode())
    {
        window = std::make_unique<Window> (*this, title);
        window->setStatusMessage ("initializing ...");
    }
}

PluginProgressWindow::~PluginProgressWindow()
{
    // The window's destructor stops a worker that is still running; the job must not outlive
    // what it captured, so the window goes first.
    window.reset();
    task = nullptr;
}

bool PluginProgressWindow::run (std::function<bool()> job)
{
    task = std::move (job);
    result.store (false);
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
        window->setStatusMessage (text);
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
        window->setProgress (fraction);
    return true;
}

std::function<bool (float)> PluginProgressWindow::progressCallback()
{
    return [this] (float fraction) { return setProgress ((double) fraction); };
}

juce::Component* PluginProgressWindow::getWindowComponent() const
{
    return window != nullptr ? window->getAlertWindow() : nullptr;
}
