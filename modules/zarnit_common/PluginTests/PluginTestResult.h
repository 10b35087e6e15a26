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

// The results of one group by case name, and of a run by group; both in byte-wise order.
using PluginTestGroupResults = std::map<std::string, PluginTestResult>;
using PluginTestResults = std::map<std::string, PluginTestGroupResults>;
