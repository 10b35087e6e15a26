/*
 * Collects two floats per name in one process-wide store and prints them at exit. The setters, the
 * report and clear fetch the same lazily built object and hold its mutex while they use the maps;
 * the object's destructor writes the report. The debug hook shares none of this state.
 */
#include "zarnit_common/platform/PluginTrace.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace
{
struct TraceMaps
{
    std::mutex mutex;
    std::map<std::string, float> first;
    std::map<std::string, float> second;

    // Takes no lock itself, since formatReport already holds the mutex, which is not recursive.
    // Names come from the first map, so one recorded only in the second gives no line.
    std::string format()
    {
        std::string text;
        for (const auto& [name, value] : first)
        {
            const auto found = second.find (name);
            const float other = found != second.end() ? found->second : 0.0f;
            if (other == 0.0f)
                continue;

            // Two %.04f floats fit in far less than 128 characters beside the name.
            std::string line (name.size() + 128, '\0');
            const int length = std::snprintf (line.data(), line.size(), "%s: %.04f, %.04f\n", name.c_str(), (double) value, (double) other);
            // Cuts off the unused zero bytes: "load" with 1.5 and 2 keeps 21 of 132 characters. A
            // negative length, snprintf's error result, gives an empty line.
            line.resize ((std::size_t) std::max (length, 0));
            text += line;
        }
        return text;
    }

    // The report runs when the statistics die, which is during process exit.
    ~TraceMaps()
    {
        const auto report = format();
        if (! report.empty())
        {
            std::fputs (report.c_str(), stdout);
            std::fflush (stdout);
        }
    }
};

TraceMaps& traceMaps()
{
    // Built on first use; if nothing ever calls this, there is no object to destroy and no report.
    static TraceMaps maps;
    return maps;
}
}

void PluginTraceStatistics::setFirst (const std::string& name, float value)
{
    auto& maps = traceMaps();
    const std::lock_guard lock (maps.mutex);
    maps.first[name] = value;
}

void PluginTraceStatistics::setSecond (const std::string& name, float value)
{
    auto& maps = traceMaps();
    const std::lock_guard lock (maps.mutex);
    maps.second[name] = value;
}

std::string PluginTraceStatistics::formatReport()
{
    auto& maps = traceMaps();
    const std::lock_guard lock (maps.mutex);
    return maps.format();
}

void PluginTraceStatistics::clear()
{
    auto& maps = traceMaps();
    const std::lock_guard lock (maps.mutex);
    maps.first.clear();
    maps.second.clear();
}

void pluginTrace ([[maybe_unused]] const char* format, [[maybe_unused]] const char* text) noexcept
{
#if JUCE_DEBUG
    // Passing null for a %s argument is undefined, so an empty text replaces it.
    juce::Logger::outputDebugString (juce::String::formatted (format, text != nullptr ? text : "").trimEnd());
#endif
}
