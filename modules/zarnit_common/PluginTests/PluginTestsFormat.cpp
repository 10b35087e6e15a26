/*
 * Text helpers for test output. Each result depends on the arguments alone, except for the thread
 * tag without an argument, which uses the calling thread's kernel id.
 */
#include "zarnit_common/PluginTests/PluginTestsFormat.h"

#include <cstdio>
#include <unistd.h>

std::string formatThreadTag (uint32_t threadId)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int byte = 0; byte < 4; ++byte)
    {
        // Shifting picks the lowest byte first on any machine, whatever its byte order in memory.
        hash ^= (threadId >> (8 * byte)) & 0xffu;
        hash *= 0x100000001b3ull;
    }

    char text[40];
    std::snprintf (text, sizeof (text), "[thread=0x%llx]", (unsigned long long) hash);
    return text;
}

std::string formatThreadTag()
{
    return formatThreadTag ((uint32_t) gettid());
}

std::string formatTestName (const std::string& group, const std::string& name)
{
    return group + " :: " + name;
}

std::string formatSeconds (int64_t milliseconds)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.3f", (double) milliseconds / 1000.0);
    return text;
}

std::string escapeXml (const std::string& text)
{
    std::string escaped;
    escaped.reserve (text.size());

    for (const char c : text)
    {
        switch (c)
        {
            case '"':  escaped += "&quot;"; break;
            case '&':  escaped += "&amp;"; break;
            case '\'': escaped += "&apos;"; break;
            case '<':  escaped += "&lt;"; break;
            case '>':  escaped += "&gt;"; break;
            default:
            {
                // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast
                // they would fail the 0x20 test and become "?".
                const auto byte = (unsigned char) c;
                const bool allowed = byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r';
                escaped += allowed ? c : '?';
            }
        }
    }

    return escaped;
}

int64_t elapsedMilliseconds (uint32_t start, uint32_t end)
{
    // Unsigned subtraction wraps: start 0xFFFFFFF0 and end 0x10 give 0x20, so 32 ms.
    return (int64_t) (uint32_t) (end - start);
}
