/*
 * Keeps the lines logged through JUCE in a list that tests can search. Writing and reading share
 * one mutex, so any thread may log while a test looks. On destruction no logger is current,
 * whichever one was set before.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

// Collects every line written through juce::Logger while it lives (it is the current logger).
class CapturedLog : public juce::Logger
{
public:
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
    CapturedLog (const CapturedLog&) = delete;
    CapturedLog& operator= (const CapturedLog&) = delete;

    juce::StringArray getLines() const
    {
        const std::scoped_lock lock (mutex);
        return lines;
    }

    bool contains (const juce::String& text) const
    {
        // Searches a copy, so the lock is not held during the search and logging threads need not
        // wait for it.
        const auto all = getLines();
        for (const auto& line : all)
            if (line.contains (text))
                return true;
        return false;
    }

protected:
    void logMessage (const juce::String& message) override
    {
        const std::scoped_lock lock (mutex);
        lines.add (message);
    }

private:
    mutable std::mutex mutex;
    juce::StringArray lines;
};
