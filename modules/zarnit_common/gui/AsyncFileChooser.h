#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Keeps a native file dialog alive while it runs asynchronously and hands its result to the
// stored callback. A new launch replaces the dialog and the callback. Message thread.
class AsyncFileChooser
{
public:
    using Callback = std::function<void (const juce::FileChooser&)>;

    void launch (const juce::String& title, const juce::File& initialFile, const juce::String& patterns, int flags,
                 Callback callback, juce::Component* parent = nullptr);

    // The same for one file: onFile gets the chosen file, or an empty File when the dialog was
    // cancelled.
    using FileCallback = std::function<void (const juce::File&)>;
    void launchForFile (const juce::String& title, const juce::File& initialFile, const juce::String& patterns, int flags,
                        FileCallback onFile, juce::Component* parent = nullptr);

    // Tests answer the dialog through this seam: it receives the chooser instead of the native
    // dialog being shown, and calls the callback itself.
    static inline std::function<void (juce::FileChooser&, int flags, const Callback&)> testResponder;
    // Tests that pick a file answer launchForFile through this one (an empty File cancels).
    static inline std::function<juce::File (const juce::String& title, int flags)> testFileResponder;

private:
    Callback callback;
    std::unique_ptr<juce::FileChooser> chooser;
};
