/*
 * Appends JSON to one growing string and puts the commas in by itself. Keys, values and opening
 * brackets first pass through separate(), which looks at a stack with one flag per open object or
 * array: true while that scope has no item yet. A key sets afterKey, so the value that follows it
 * gets no comma.
 */
#include "zarnit_common/params/PluginJsonWriter.h"

#include <cmath>
#include <cstdio>

void PluginJsonWriter::separate()
{
    if (afterKey)
    {
        afterKey = false;
        return;
    }
    // The stack is empty for the outermost value, which needs no separator.
    if (! firstInScope.empty())
    {
        if (! firstInScope.back())
            text += ", ";
        firstInScope.back() = false;
    }
}

void PluginJsonWriter::beginObject()
{
    // Must come before the push: the comma belongs to the enclosing scope, not to the new one.
    separate();
    text += '{';
    firstInScope.push_back (true);
}

void PluginJsonWriter::endObject()
{
    text += '}';
    firstInScope.pop_back();
}

void PluginJsonWriter::beginArray()
{
    separate();
    text += '[';
    firstInScope.push_back (true);
}

void PluginJsonWriter::endArray()
{
    text += ']';
    firstInScope.pop_back();
}

void PluginJsonWriter::key (std::string_view name)
{
    separate();
    writeString (name);
    text += ": ";
    afterKey = true;
}

void PluginJsonWriter::value (bool b)
{
    separate();
    text += b ? "true" : "false";
}

void PluginJsonWriter::value (int64_t number)
{
    separate();
    text += std::to_string (number);
}

void PluginJsonWriter::value (double number)
{
    // These branches return before separate() because the string overload calls it itself; calling
    // it twice would add a stray comma.
    if (std::isnan (number))
        return value ("nan");
    if (std::isinf (number))
        return value (number > 0 ? "inf" : "-inf");

    separate();
    text += formatNumber (number);
}

void PluginJsonWriter::value (std::string_view s)
{
    separate();
    writeString (s);
}

std::string PluginJsonWriter::formatNumber (double number)
{
    // Fixed notation with 15 decimals, then the trailing zeros dropped; one decimal stays so the
    // number still reads as a real number.
    char buffer[400];
    // The longest double has 309 digits before the point; with sign, point, 15 decimals and
    // terminator that is 327 characters, so the buffer holds it.
    std::snprintf (buffer, sizeof (buffer), "%.15f", number);
    std::string s (buffer);

    const auto dot = s.find ('.');
    if (dot != std::string::npos)
    {
        auto last = s.find_last_not_of ('0');
        // For 2.000000000000000 the search stops at the point, and one step further keeps "2.0";
        // for 0.250000000000000 it stops at the 5 and leaves "0.25".
        if (last == dot)
            ++last;
        s.erase (last + 1);
    }
    return s;
}

void PluginJsonWriter::writeString (std::string_view s)
{
    text += '"';
    for (const char c : s)
    {
        switch (c)
        {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\b': text += "\\b"; break;
            case '\f': text += "\\f"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            default:
                // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast
                // they would count as control characters and be escaped.
                if ((unsigned char) c < 0x20)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) (unsigned char) c);
                    text += escaped;
                }
                else
                {
                    text += c; // UTF-8 bytes pass unchanged
                }
        }
    }
    text += '"';
}
