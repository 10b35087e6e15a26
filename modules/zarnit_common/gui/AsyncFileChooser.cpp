/*
 * Shows a native file dialog asynchronously, holding the chooser as a member because the dialog
 * ends when its object is destroyed, and passes the outcome to a callback.
 */
#include "zarnit_common/gui/AsyncFileChooser.h"

void AsyncFileChooser::launch (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                               int flags, Callback newCallback, juce::Component* parent)
{
    callback = std::move (newCallback);
    chooser = std::make_unique<juce::FileChooser> (title, initialFile, patterns, true, false, parent);
    if (testResponder)
    {
        testResponder (*chooser, flags, callback);
        return;
    }
    // The lambda owns a copy of the callback, so a new launch that overwrites the member does not
    // destroy the function being run.
    chooser->launchAsync (flags, [handler = callback] (const juce::FileChooser& result)
    {
        if (handler)
            handler (result);
    });
}

void AsyncFileChooser::launchForFile (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                                      int flags, FileCallback onFile, juce::Component* parent)
{
    // Answers before returning and creates no chooser, so launch and testResponder are not
    // reached.
    if (testFileResponder)
    {
        const auto file = testFileResponder (title, flags);
        if (onFile)
            onFile (file);
        return;
    }
    launch (title, initialFile, patterns, flags, [onFile = std::move (onFile)] (const juce::FileChooser& result)
    {
        if (onFile)
            onFile (result.getResults().isEmpty() ? juce::File() : result.getResult());
    }, parent);
}
