#include "zarnit_common/gui/PluginProgressWindow.h"

#include <gtest/gtest.h>

#include <thread>

// With a sink the job runs on the calling thread and reports to the sink only.
TEST (PluginProgressWindowTest, SinkRunsTheJobInPlace)
{
    std::vector<double> fractions;
    juce::StringArray statuses;
    bool cancelled = false;
    PluginProgressSink sink { [&] { return cancelled; }, [&] (double f) { fractions.push_back (f); },
                              [&] (const juce::String& s) { statuses.add (s); } };
    PluginProgressWindow progress ("saving audio file ...", &sink);
    EXPECT_FALSE (progress.hasWindow());

    const auto caller = std::this_thread::get_id();
    EXPECT_TRUE (progress.run ([&] {
        EXPECT_EQ (std::this_thread::get_id(), caller);
        progress.setStatusMessage ("writing ...");
        return progress.setProgress (0.25) && progress.setProgress (0.5);
    }));
    EXPECT_EQ (fractions, (std::vector<double> { 0.25, 0.5 }));
    EXPECT_EQ (statuses, juce::StringArray ("writing ..."));

    // A cancelled sink stops the job: nothing more is stored and the job's false is the result.
    cancelled = true;
    EXPECT_FALSE (progress.run ([&] { return progress.setProgress (0.75); }));
    EXPECT_EQ (fractions.size(), 2u);
    EXPECT_FALSE (progress.progressCallback() (0.9f));
}

TEST (PluginProgressWindowTest, EmptySinkCallbackThrows)
{
    PluginProgressSink sink;
    PluginProgressWindow progress ("loading audio source ...", &sink);
    EXPECT_THROW (progress.setProgress (0.5), std::bad_function_call);
    EXPECT_THROW (progress.setStatusMessage ("x"), std::bad_function_call);
}
