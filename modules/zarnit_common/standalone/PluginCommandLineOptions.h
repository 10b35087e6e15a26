#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// What the standalone program's command line asks of the window's processor, and the shared
// pieces that answer it. Messages returned here end in a line feed: the program prints them to
// standard error as they are and exits with status 1.

// The options parsed from the program's arguments. A value option that is given without a
// value (or with nothing after its "=") is present with an empty value.
struct PluginCommandLineOptions
{
    bool help = false;
    std::optional<juce::String> loadPreset; // "--loadPreset=<path>"
    std::optional<juce::String> savePreset; // "--savePreset=<path>"
};

// An absolute path as it is; anything else relative to the current working directory.
juce::String resolveCommandLinePath (const juce::String& text);

// Loads the state file named by value into the processor, after checking that it is a state
// file of this program: binary-wrapped XML whose root tag is the processor's own. A file that
// fails a check leaves the processor untouched. Message thread.
juce::Result loadPresetFromCommandLine (juce::AudioProcessor* processor, const juce::String& value);

// Writes the processor's state to the state file named by value. Message thread.
juce::Result savePresetFromCommandLine (juce::AudioProcessor* processor, const juce::String& value);

// The "--help" text of a program called applicationName: the framework's options, and with
// withResetParams the product's "--resetParams" too.
juce::String formatCommandLineHelp (const juce::String& applicationName, bool withResetParams);
