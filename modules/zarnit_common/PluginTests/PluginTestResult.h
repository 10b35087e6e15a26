#pragma once

#include <cstdint>
#include <map>
#include <string>

// The recorded outcome of one self-test case.
struct PluginTestResult
{
    bool passed = false;
    int64_t elapsedMs = 0;
    // The failure text; empty for a pass.
    std::string message;
};

// Results by group, then by case name, both in byte-wise order.
using PluginTestResults = std::map<std::string, std::map<std::string, PluginTestResult>>;
