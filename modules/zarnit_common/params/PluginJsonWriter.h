#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Single-line JSON text for output files whose exact form matters: ", " between members and
// elements, ": " after keys, strings as UTF-8 (only quotes, backslashes and control characters
// escaped), doubles with at most 15 decimal places and non-finite doubles as the strings "nan",
// "inf" and "-inf". The caller keeps the nesting right (a key before every object member);
// nothing is checked. Any thread; allocates.
class PluginJsonWriter
{
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The next value is the member of that name.
    void key (std::string_view name);

    void value (bool b);
    void value (int64_t number);
    void value (int number) { value ((int64_t) number); }
    void value (double number);
    void value (float number) = delete; // widen explicitly: the text shows the double
    void value (std::string_view text);
    void value (const char* text) { value (std::string_view (text)); }

    const std::string& getText() const noexcept { return text; }

    // The double's text as value() writes it ("1.0", "0.100000001490116", "-24.5").
    static std::string formatNumber (double number);

private:
    void separate();
    void writeString (std::string_view s);

    std::string text;
    std::vector<bool> firstInScope;
    bool afterKey = false;
};
