/*
 * Walks JSON or XML text once with a character pointer and stops at the first construct that
 * breaks a limit. Both checks keep only a nesting depth and pass the pointer by reference to small
 * helpers, which move it past what they consumed, so the main loops resume there. Passing does not
 * mean well-formed: closers are not matched to openers, and other grammar errors are left to the
 * parser.
 */
#include "zarnit_common/platform/PluginTextGuard.h"

namespace
{
// Eighteen nines still fit a signed 64-bit integer, whose largest value has 19 digits.
constexpr int maxIntegerDigits = 18;
constexpr int maxExponentDigits = 4;

using Pointer = juce::String::CharPointerType;

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// Moves p past a run of digits and returns how many there were.
int skipDigits (Pointer& p)
{
    int count = 0;
    while (isDigit (*p))
    {
        ++p;
        ++count;
    }
    return count;
}

// Expects p on the first digit; a leading minus was passed by the caller as an ordinary character.
// Fraction digits are skipped without a limit. For example, 1.5e-0012 passes with four exponent
// digits and 1e12345 fails with five.
juce::Result checkNumber (Pointer& p)
{
    if (skipDigits (p) > maxIntegerDigits)
        return juce::Result::fail ("A number has too many digits");
    if (*p == '.')
    {
        ++p;
        skipDigits (p);
    }
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (skipDigits (p) > maxExponentDigits)
            return juce::Result::fail ("A number has too large an exponent");
    }
    return juce::Result::ok();
}

// Moves p past the text up to and including terminator; false when the text ends first.
bool skipPast (Pointer& p, const char* terminator)
{
    const auto length = (int) std::strlen (terminator);
    for (; ! p.isEmpty(); ++p)
        if (p.compareUpTo (juce::CharPointer_ASCII (terminator), length) == 0)
        {
            p += length;
            return true;
        }
    return false;
}

// Moves p past a start or end tag (p is just after its "<"); false when it never closes.
// Sets selfClosing for "<name ... />".
bool skipTag (Pointer& p, bool& selfClosing)
{
    juce::juce_wchar previous = 0;
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"' || c == '\'')
        {
            const char quote[] = { (char) c, 0 };
            ++p;
            if (! skipPast (p, quote))
                return false;
            // Steps back onto the closing quote because the loop's own ++p moves past it. With the
            // quote recorded as previous, a value that ends in a slash does not make the element
            // look self-closing.
            --p;
            previous = c;
            continue;
        }
        if (c == '>')
        {
            selfClosing = previous == '/';
            ++p;
            return true;
        }
        previous = c;
    }
    return false;
}
} // namespace

juce::Result checkJsonBeforeParsing (const juce::String& text, int maxDepth)
{
    int depth = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        const auto c = *p;

        if (c == '"' || c == '\'')
        {
            // JUCE ends a string at its closing quote or at the end of the text.
            for (++p; ! p.isEmpty() && *p != c; ++p)
                if (*p == '\\' && ! (p + 1).isEmpty())
                    ++p;
            if (! p.isEmpty())
                ++p;
            continue;
        }

        if (isDigit (c))
        {
            if (auto result = checkNumber (p); result.failed())
                return result;
            continue;
        }

        if (c == '{' || c == '[')
        {
            if (++depth > maxDepth)
                return juce::Result::fail ("The document is nested too deeply");
        }
        else if (c == '}' || c == ']')
        {
            // Clamped at 0 so that stray closers earn no credit: with a limit of 64, two leading ]
            // and then 66 [ would otherwise end at depth 64 and pass.
            depth = juce::jmax (0, depth - 1);
        }
        ++p;
    }
    return juce::Result::ok();
}

juce::Result checkXmlBeforeParsing (const juce::String& text, int maxDepth)
{
    int depth = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        ++p;

        bool closed = true;
        // Comments and CDATA also begin with an exclamation mark, so they must be matched before
        // the branch that refuses declarations.
        if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
            closed = skipPast (p, "-->");
        else if (p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
            closed = skipPast (p, "]]>");
        else if (*p == '?')
            closed = skipPast (p, "?>");
        else if (*p == '!')
            return juce::Result::fail ("The document has a type declaration");
        else if (*p == '/')
        {
            bool selfClosing = false;
            closed = skipTag (p, selfClosing);
            depth = juce::jmax (0, depth - 1);
        }
        else
        {
            bool selfClosing = false;
            closed = skipTag (p, selfClosing);
            if (! selfClosing && ++depth > maxDepth)
                return juce::Result::fail ("The document is nested too deeply");
        }

        if (! closed)
            return juce::Result::fail ("The document ends inside a tag");
    }
    return juce::Result::ok();
}
