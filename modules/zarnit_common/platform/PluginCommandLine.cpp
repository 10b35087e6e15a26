#include "zarnit_common/platform/PluginCommandLine.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// -1: follow the command line; 0 or 1: forced by a test.
std::atomic<int> forcedUnitTestMode { -1 };
std::atomic<int> forcedTestMode { -1 };

bool forcedOr(const std::atomic<int>& forced, bool fromCommandLine)
{
    const int value = forced.load(std::memory_order_relaxed);
    return value < 0 ? fromCommandLine : value != 0;
}

int forcedValue(std::optional<bool> forced)
{
    return forced.has_value() ? (*forced ? 1 : 0) : -1;
}
}

juce::ArgumentList getProcessArguments()
{
    juce::StringArray arguments;

    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (in)
    {
        const std::string all { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };

        // The arguments are separated (and terminated) by NUL bytes; the first one is the program.
        bool first = true;
        for (std::size_t start = 0; start < all.size();)
        {
            const auto end = all.find('\0', start);
            const auto length = (end == std::string::npos ? all.size() : end) - start;

            if (! first)
                arguments.add(juce::String::fromUTF8(all.data() + start, (int) length));

            first = false;
            start += length + 1;
        }
    }

    return juce::ArgumentList({}, arguments);
}

namespace
{
// juce::ArgumentList treats anything that is not "--name" as a short option or a plain word;
// only long options are meaningful here, so other texts never match.
bool isLongOption(const char* option)
{
    return option != nullptr && option[0] == '-' && option[1] == '-' && option[2] != '-' && option[2] != 0;
}
}

bool hasCommandLineOption(const char* option)
{
    if (! isLongOption(option))
        return false;

    return getProcessArguments().containsOption(juce::String::fromUTF8(option));
}

bool isUnitTestMode()
{
    static const bool fromCommandLine = hasCommandLineOption("--unit-tests");
    return forcedOr(forcedUnitTestMode, fromCommandLine);
}

bool isTestMode()
{
    static const bool fromCommandLine = hasCommandLineOption("--test");
    return forcedOr(forcedTestMode, fromCommandLine);
}

bool isCaptureMode()
{
    static const bool fromCommandLine = hasCommandLineOption("--capture") || hasCommandLineOption("--captureName");
    return fromCommandLine;
}

const char* getCaptureName()
{
    static const std::string name = getProcessArguments().getValueForOption("--captureName").toStdString();
    return name.c_str();
}

void overrideUnitTestModeForTesting(std::optional<bool> forced)
{
    forcedUnitTestMode.store(forcedValue(forced));
}

void overrideTestModeForTesting(std::optional<bool> forced)
{
    forcedTestMode.store(forcedValue(forced));
}
