#include "zarnit_common/platform/PluginCommandLine.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// -1: follow the command line; 0 or 1: forced by a test.
std::atomic<int> forcedUnitTestMode { -1 };
}

bool hasCommandLineOption(const char* option)
{
    if (option == nullptr || *option == 0)
        return false;

    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (! in)
        return false;

    const std::string all { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };

    // The arguments are separated (and terminated) by NUL bytes; the first one is the program.
    bool first = true;
    for (std::size_t start = 0; start < all.size();)
    {
        const auto end = all.find('\0', start);
        const auto length = (end == std::string::npos ? all.size() : end) - start;

        if (! first && all.compare(start, length, option) == 0)
            return true;

        first = false;
        start += length + 1;
    }

    return false;
}

bool isUnitTestMode()
{
    static const bool fromCommandLine = hasCommandLineOption("--unit-tests");
    const int forced = forcedUnitTestMode.load();
    return forced < 0 ? fromCommandLine : forced != 0;
}

bool isCaptureMode()
{
    static const bool fromCommandLine = hasCommandLineOption("--capture") || hasCommandLineOption("--captureName");
    return fromCommandLine;
}

void overrideUnitTestModeForTesting(std::optional<bool> forced)
{
    forcedUnitTestMode.store(forced.has_value() ? (*forced ? 1 : 0) : -1);
}
