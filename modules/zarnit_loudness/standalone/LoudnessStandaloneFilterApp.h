#pragma once

#include "zarnit_common/standalone/PluginStandaloneFilterApp.h"

// The product's standalone program: the framework's application with the product's processor
// for the traits file, "--resetParams" on the window's processor before any state file is
// applied, the capture run, and, under "--test", a window that neither plays the device nor
// offers its options.
class LoudnessStandaloneFilterApp : public PluginStandaloneFilterApp
{
protected:
    juce::String getCommandLineHelp() override;
    bool handleDumpParamTraits (const juce::ArgumentList& arguments, int& exitCode) override;
    // "--capture" / "--captureName": the unattended capture run, its status the exit code.
    bool handleCaptureMode (const juce::ArgumentList& arguments, int& exitCode) override;
    juce::String applyCommandLineOptions (const PluginCommandLineOptions& options) override;
    void finishMainWindowSetup() override;
};
