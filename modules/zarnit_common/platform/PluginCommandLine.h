#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The process command line as the operating system holds it. Inside a plug-in the host owns
// argv, so the arguments are read from the process itself rather than handed in; in a plug-in
// they are therefore the host program's arguments.

// The process's arguments without the program name, with juce::ArgumentList's option rules.
// Any thread; read anew on every call; empty when the command line cannot be read.
juce::ArgumentList getProcessArguments();

// True when the process's arguments (program name excluded) contain the option, either as the
// argument itself or followed by "=" and a value ("--captureName=clip" contains "--captureName").
// Any thread; reads the argument list on every call (not cached); false when it cannot be read.
bool hasCommandLineOption(const char* option);

// True when the process runs its self-tests ("--unit-tests"): nothing may then reach the user's
// files. Read once and cached; any thread, the audio thread included.
bool isUnitTestMode();

// True when the process runs the product's test mode ("--test"). Read once and cached; any thread.
bool isTestMode();

// True when the process renders a capture ("--capture" or "--captureName"): time then follows
// the processed audio instead of the clock. Read once and cached; any thread.
bool isCaptureMode();

// The value of "--captureName" (UTF-8; empty when absent). Read once and kept for the process
// lifetime, so the pointer stays valid; any thread.
const char* getCaptureName();

// Test-only seams: force isUnitTestMode() or isTestMode() on or off, or back to the command line
// with nullopt.
void overrideUnitTestModeForTesting(std::optional<bool> forced);
void overrideTestModeForTesting(std::optional<bool> forced);
