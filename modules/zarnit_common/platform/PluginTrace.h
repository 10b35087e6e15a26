#pragma once

#include <string>

// Process-wide trace statistics: two values per name (for instance a total and a peak). Whatever
// was recorded is printed to standard output once, when the process exits, one line per name in
// name order for the names whose second value is not 0. Any thread; recording takes a mutex and
// allocates, so it is not for the audio thread.
class PluginTraceStatistics
{
public:
    static void setFirst (const std::string& name, float value);
    static void setSecond (const std::string& name, float value);

    // The lines the exit report prints: "name: first, second" with four decimals each.
    static std::string formatReport();

    // Drops everything recorded so far.
    static void clear();
};

// The trace hook: a printf-style text with one string argument. Debug builds write it to the debug
// log; release builds discard it without formatting anything.
void pluginTrace (const char* format, const char* text) noexcept;

// Mix-in that marks a class as traced. It records nothing by itself; it only ties the class to
// the process-wide statistics above.
template <typename Owner>
class PluginTrace
{
public:
    virtual ~PluginTrace() = default;
};
