#pragma once

#include <string>

// The base of the built-in self-test cases.
class PluginTest
{
public:
    // The failure text of the last failed check on this thread; the runner reports it in place
    // of the exception's message when it is not empty, and empties it before each case.
    static thread_local std::string threadFailureText;
};
