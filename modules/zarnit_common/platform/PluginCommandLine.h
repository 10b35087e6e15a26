#pragma once

#include <optional>

// The process command line as the operating system holds it. Inside a plug-in the host owns
// argv, so the arguments are read from the process itself rather than handed in.

// True when one argument of this process equals the option exactly (e.g. "--unit-tests").
// Any thread; reads the process's argument list on every call; false when it cannot be read.
bool hasCommandLineOption(const char* option);

// True when the process runs its self-tests ("--unit-tests"): nothing may then reach the user's
// files. Read once and cached; any thread.
bool isUnitTestMode();

// True when the process renders a capture ("--capture" or "--captureName"): time then follows
// the processed audio instead of the clock. Read once and cached; any thread.
bool isCaptureMode();

// Test-only seam: forces isUnitTestMode() on or off, or back to the command line with nullopt.
void overrideUnitTestModeForTesting(std::optional<bool> forced);
