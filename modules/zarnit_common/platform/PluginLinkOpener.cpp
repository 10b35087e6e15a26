/*
 * Checks an address against fixed rules, then starts xdg-open with it as a single argument. The
 * child processes live in one list shared by all callers and guarded by a mutex, since each
 * PluginChildProcess may be used by one thread at a time.
 */
#include "zarnit_common/platform/PluginLinkOpener.h"

#include "zarnit_common/platform/PluginChildProcess.h"

#include <cstring>
#include <list>
#include <mutex>

namespace
{
constexpr int maxAddressLength = 4096;
constexpr const char* scheme = "https://";

bool isRefusedCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || juce::CharacterFunctions::isWhitespace (c)
           || c == '"' || c == '\'' || c == '`' || c == '\\';
}

// Openers run on after openLink returns (a browser may keep one for its whole session); the
// ones that have ended are reaped at the next call, the rest are let go at exit.
class RunningOpeners
{
public:
    // Released first, because the destructor of a child that still runs would end it.
    ~RunningOpeners()
    {
        for (auto& opener : openers)
            opener.release();
    }

    juce::Result open (const juce::String& address)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        openers.remove_if ([] (PluginChildProcess& opener) { return ! opener.isRunning(); });

        // Built in place, as a PluginChildProcess cannot be copied. The sweep above comes first
        // because a new entry is not running yet and would be removed by it.
        auto& opener = openers.emplace_back();
        PluginChildProcess::Options options;
        options.output = PluginChildProcess::Output::discard;
        const auto result = opener.start ({ "xdg-open", address }, options);
        if (result.failed())
            openers.pop_back();
        return result;
    }

private:
    std::mutex mutex;
    std::list<PluginChildProcess> openers;
};
} // namespace

juce::Result checkLinkAddress (const juce::String& address)
{
    const auto refuse = [&] (const char* why) { return juce::Result::fail (juce::String (why) + ": " + address); };

    if (! address.startsWithIgnoreCase (scheme))
        return refuse ("Only https addresses are opened");
    if (address.length() > maxAddressLength)
        return refuse ("The address is too long");

    const auto afterScheme = address.substring ((int) std::strlen (scheme));
    if (afterScheme.isEmpty() || juce::String ("/?#@:").containsChar (afterScheme[0]))
        return refuse ("The address names no host");

    // Walks the whole address, including the part after the host.
    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
        if (isRefusedCharacter (*p))
            return refuse ("The address holds a character that is not allowed");

    return juce::Result::ok();
}

juce::Result openLink (const juce::String& address)
{
    if (auto check = checkLinkAddress (address); check.failed())
        return check;

    // Created at the first accepted address, so a refused one starts nothing.
    static RunningOpeners openers;
    return openers.open (address);
}
