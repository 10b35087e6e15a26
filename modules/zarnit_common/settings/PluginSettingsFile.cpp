/*
 * Reads a JUCE properties document in one forward scan and writes the set back through JUCE's XML
 * classes. parse drives a Reader over the caller's bytes: it checks the root tag, takes each start
 * tag below it with its decoded attributes, and steps over the content. Only a value element with
 * content of its own goes to JUCE's parser, through valueOfElement. Pairs gather in a local array
 * that replaces the caller's at the very end, so each failure can simply return. save copies the
 * pairs under the property set's lock and does its disk work after letting go of it.
 */
#include "zarnit_common/settings/PluginSettingsFile.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace
{
constexpr std::string_view rootTag = "PROPERTIES";
constexpr std::string_view valueTag = "VALUE";
constexpr std::string_view nameAttribute = "name";
constexpr std::string_view valueAttribute = "val";
// A value stored as a child element goes to JUCE's reader, whose time grows with the square of
// its entities: only small ones are taken (nothing this program writes is stored so).
constexpr size_t maxElementValueBytes = 1 << 20;

// A prefix test: text may go on after the word, so "AMP;x" matches "amp;". Only text is folded, so
// word must be given in lower case.
bool equalsIgnoreCase (std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower ((unsigned char) text[i]) != word[i])
            return false;
    return true;
}

void appendUtf8 (std::string& out, uint32_t code)
{
    // Zero, surrogates and codes above 0x10ffff are no characters to store: nothing is appended,
    // so a reference to one vanishes from the value.
    if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return;
    if (code < 0x80)
        out += (char) code;
    else if (code < 0x800)
    {
        // Two bytes carry 5 and 6 bits: 0xe9 becomes 0xc3 (0xc0 | 3) and 0xa9 (0x80 | 0x29).
        out += (char) (0xc0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        out += (char) (0xe0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3f));
        out += (char) (0x80 | (code & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (code >> 18));
        out += (char) (0x80 | ((code >> 12) & 0x3f));
        out += (char) (0x80 | ((code >> 6) & 0x3f));
        out += (char) (0x80 | (code & 0x3f));
    }
}

// One pass over a document, never backwards: every step is linear in what it consumes.
class Reader
{
public:
    Reader (const char* text, size_t bytes) : p (text), end (text + bytes) {}

    bool atEnd() const noexcept { return p >= end; }
    const char* position() const noexcept { return p; }
    bool startsWith (std::string_view s) const noexcept
    {
        // The size is compared first, so memcmp stays inside the buffer, which need not end in a
        // zero.
        return (size_t) (end - p) >= s.size() && std::memcmp (p, s.data(), s.size()) == 0;
    }

    void skip (size_t n) noexcept { p += std::min (n, (size_t) (end - p)); }

    void skipSpace() noexcept
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
    }

    // Up to the next markup.
    void skipText() noexcept
    {
        while (p < end && *p != '<')
            ++p;
    }

    // Past the next occurrence of the terminator; false when there is none.
    bool skipPast (std::string_view terminator) noexcept
    {
        const std::string_view rest (p, (size_t) (end - p));
        const auto at = rest.find (terminator);
        if (at == std::string_view::npos)
            return false;
        // Moves only on success; without a terminator the position stays where it was.
        p += at + terminator.size();
        return true;
    }

    // Comments, processing instructions and CDATA where markup may stand; false when one of
    // them is not closed.
    bool skipMarkupOtherThanElements (bool& skipped)
    {
        // Set before the tests, so it is also true when false is returned; callers look at the
        // return value first.
        skipped = true;
        if (startsWith ("<!--"))
            return skipPast ("-->");
        if (startsWith ("<![CDATA["))
            return skipPast ("]]>");
        if (startsWith ("<?"))
            return skipPast ("?>");
        skipped = false;
        return true;
    }

    bool skipSpaceAndMarkup()
    {
        // Blanks and comments may alternate, hence the loop. True means only that something else
        // comes next, which can be the end of the text, so callers still have to test for that. A
        // "<!DOCTYPE" is not skipped here and fails later, where a name is expected after "<".
        for (;;)
        {
            skipSpace();
            bool skipped = false;
            if (! skipMarkupOtherThanElements (skipped))
                return false;
            if (! skipped)
                return true;
        }
    }

    // The view points into the caller's bytes and is empty when no name character stands here.
    // Bytes from 0x80 up count as name characters, which keeps UTF-8 sequences whole.
    std::string_view readName() noexcept
    {
        const char* start = p;
        while (p < end && (std::isalnum ((unsigned char) *p) || *p == '_' || *p == ':' || *p == '-' || *p == '.'
                           || (unsigned char) *p >= 0x80))
            ++p;
        return { start, (size_t) (p - start) };
    }

    // One attribute, value decoded; false when it is malformed.
    bool readAttribute (std::string_view& name, std::string& value)
    {
        name = readName();
        if (name.empty())
            return false;
        skipSpace();
        if (p >= end || *p != '=')
            return false;
        ++p;
        skipSpace();
        if (p >= end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        value.clear();
        // run marks the start of the literal stretch not copied yet. Stretches are appended whole
        // at an entity or the closing quote, so each byte is copied once: for a&amp;b the value
        // gets "a", then "&", then "b".
        for (const char* run = p;;)
        {
            if (p >= end)
                return false;
            if (*p == quote || *p == '&')
            {
                value.append (run, (size_t) (p - run));
                if (*p == quote)
                {
                    ++p;
                    return true;
                }
                // Moves at least past the "&", so the loop gets on even when the entity is
                // unknown.
                readEntity (value);
                run = p;
                continue;
            }
            ++p;
        }
    }

    // The attributes of a start tag up to its end; selfClosing tells "/>" from ">".
    template <typename OnAttribute>
    bool readTagRest (bool& selfClosing, OnAttribute&& onAttribute)
    {
        // Both are reused for each attribute of the tag, so the callback must copy what it wants
        // to keep.
        std::string_view name;
        std::string value;
        for (;;)
        {
            skipSpace();
            if (startsWith ("/>"))
            {
                p += 2;
                selfClosing = true;
                return true;
            }
            if (startsWith (">"))
            {
                ++p;
                selfClosing = false;
                return true;
            }
            // A lone "/" or the end of the text lands here too and fails, because no name can be
            // read.
            if (! readAttribute (name, value))
                return false;
            onAttribute (name, value);
        }
    }

    // Past the content and end tag of an element whose start tag was read; hasContent tells
    // whether the content held anything JUCE keeps as a child (an element, CDATA or text other
    // than blanks), not only blanks, comments and processing instructions.
    bool skipContent (bool& hasContent)
    {
        hasContent = false;
        // Counts open elements, starting with the one whose start tag is already read. End tags
        // are counted, not compared by name. In <VALUE><A/><B></B></VALUE> the depth stays 1 at A,
        // is 2 inside B, 1 after it and 0 at the end.
        int depth = 1;
        while (depth > 0)
        {
            for (; p < end && *p != '<'; ++p)
                if (! (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
                    hasContent = true;
            if (p >= end)
                return false;
            // Has to be tested before the skip below, which passes over CDATA and comments alike
            // and does not tell which it was.
            hasContent = hasContent || startsWith ("<![CDATA[");
            bool skipped = false;
            if (! skipMarkupOtherThanElements (skipped))
                return false;
            if (skipped)
                continue;
            if (startsWith ("</"))
            {
                if (! skipPast (">"))
                    return false;
                --depth;
                continue;
            }
            // Comments, CDATA, processing instructions and end tags are ruled out by now, so this
            // "<" must open an element.
            ++p;
            hasContent = true;
            if (readName().empty())
                return false;
            bool selfClosing = false;
            if (! readTagRest (selfClosing, [] (std::string_view, const std::string&) {}))
                return false;
            if (! selfClosing)
                ++depth;
        }
        return true;
    }

private:
    // At '&': the character it stands for; text that is no known entity stays as it is.
    void readEntity (std::string& out)
    {
        // From here p stands after the "&". If nothing below matches, only the "&" is appended and
        // the rest is read as plain text, so "&foo;" comes out unchanged.
        ++p;
        // The semicolon is part of each name because the comparison is a prefix test: "&amp"
        // without it is no entity.
        static constexpr struct
        {
            std::string_view name;
            char character;
        } named[] = { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' } };
        for (const auto& entity : named)
            if (equalsIgnoreCase ({ p, (size_t) (end - p) }, entity.name))
            {
                out += entity.character;
                p += entity.name.size();
                return;
            }
        if (p < end && *p == '#')
        {
            const char* q = p + 1;
            const bool hex = q < end && (*q == 'x' || *q == 'X');
            if (hex)
                ++q;
            uint64_t code = 0;
            int digits = 0;
            // Takes at most 13 digits, leading zeros included, which even in hex are 52 bits and
            // fit the 64-bit code. A longer number stops at a digit instead of ";" and stays as
            // text.
            for (; q < end && digits <= 12; ++q, ++digits)
            {
                const int digit = std::isdigit ((unsigned char) *q) ? *q - '0'
                                  : hex && std::isxdigit ((unsigned char) *q) ? std::tolower ((unsigned char) *q) - 'a' + 10
                                                                              : -1;
                if (digit < 0)
                    break;
                // For "&#65;" this gives 6, then 6 * 10 + 5 = 65, the letter A; "&#x41;" gives 4 *
                // 16 + 1, the same.
                code = code * (hex ? 16 : 10) + (uint64_t) digit;
            }
            if (digits > 0 && q < end && *q == ';')
            {
                // The range is checked before narrowing to 32 bits, or 0x100000041 would turn into
                // an A. The 0 passed instead appends nothing.
                appendUtf8 (out, code > 0x10ffff ? 0 : (uint32_t) code);
                p = q + 1;
                return;
            }
        }
        out += '&';
    }

    // The unread bytes are [p, end). They belong to the caller and must outlive the reader and the
    // names it returned.
    const char* p;
    const char* end;
};

// What JUCE's properties reader takes for a "VALUE" element with content: its first child in
// single-line form, else its "val" attribute.
juce::String valueOfElement (const char* start, size_t bytes)
{
    // An element over the limit reads as an empty value; its key is still stored.
    if (bytes > maxElementValueBytes)
        return {};
    const auto element = juce::parseXML (juce::String::fromUTF8 (start, (int) bytes));
    if (element == nullptr)
        return {};
    if (auto* child = element->getFirstChildElement())
        return child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return element->getStringAttribute (juce::String (valueAttribute.data(), valueAttribute.size()));
}
} // namespace

PluginSettingsFile::PluginSettingsFile (const juce::File& fileToUse)
    : juce::PropertySet (false), file (fileToUse)
{
}

// Reading stops at the root's end tag, and what follows is not looked at. A self-closing root is a
// valid empty document: it returns true and empties pairs.
bool PluginSettingsFile::parse (const char* text, size_t bytes, juce::StringPairArray& pairs)
{
    Reader reader (text, bytes);
    // A UTF-8 byte order mark is not among the blanks skipSpace knows, so it has to go first.
    if (reader.startsWith ("\xef\xbb\xbf"))
        reader.skip (3);
    if (! reader.skipSpaceAndMarkup() || ! reader.startsWith ("<"))
        return false;
    reader.skip (1);
    if (reader.readName() != rootTag)
        return false;
    bool empty = false;
    if (! reader.readTagRest (empty, [] (std::string_view, const std::string&) {}))
        return false;

    // false makes keys case-sensitive, as in the property set; otherwise "Gain" and "gain" would
    // overwrite each other.
    juce::StringPairArray found (false);
    std::string name, value;
    while (! empty)
    {
        // Text between the entries means nothing; markup is what counts.
        if (! reader.skipSpaceAndMarkup())
            return false;
        // Kept at the "<" so that the whole element, start tag included, can go to valueOfElement
        // later.
        const char* tagStart = reader.position();
        if (reader.atEnd())
            return false;
        if (! reader.startsWith ("<"))
        {
            reader.skipText();
            continue;
        }
        if (reader.startsWith ("</"))
        {
            reader.skip (2);
            if (reader.readName() != rootTag)
                return false;
            reader.skipSpace();
            if (! reader.startsWith (">"))
                return false;
            break;
        }
        reader.skip (1);
        // Elements of other names are not refused: they are read to their end like the rest and
        // then dropped.
        const bool isValue = reader.readName() == valueTag;
        // Both strings outlive the loop pass. Without clearing, an entry lacking "name" would take
        // over the key of the one before it.
        name.clear();
        value.clear();
        bool selfClosing = false;
        if (! reader.readTagRest (selfClosing, [&] (std::string_view attribute, const std::string& text) {
                if (attribute == nameAttribute)
                    name = text;
                else if (attribute == valueAttribute)
                    value = text;
            }))
            return false;
        juce::String stored = juce::String::fromUTF8 (value.data(), (int) value.size());
        if (! selfClosing)
        {
            bool hasContent = false;
            if (! reader.skipContent (hasContent))
                return false;
            // Content wins over the "val" attribute. Blanks or comments alone do not count as
            // content and leave the attribute's value in place.
            if (isValue && hasContent)
                stored = valueOfElement (tagStart, (size_t) (reader.position() - tagStart));
        }
        // An entry without a name is dropped and does not fail the document.
        if (isValue && ! name.empty())
            found.set (juce::String::fromUTF8 (name.data(), (int) name.size()), stored);
    }
    pairs = found;
    return true;
}

bool PluginSettingsFile::save (int64_t maxBytes)
{
    juce::XmlElement document (juce::String (rootTag.data(), rootTag.size()));
    {
        // Held only while the pairs are copied into the document, so a slow disk does not block
        // other users of the set.
        const juce::ScopedLock lock (getLock());
        const auto& all = getAllProperties();
        for (int i = 0; i < all.size(); ++i)
        {
            auto* entry = document.createNewChildElement (juce::String (valueTag.data(), valueTag.size()));
            entry->setAttribute (juce::String (nameAttribute.data(), nameAttribute.size()), all.getAllKeys()[i]);
            entry->setAttribute (juce::String (valueAttribute.data(), valueAttribute.size()), all.getAllValues()[i]);
        }
    }

    // Refuses an empty path, a folder in the file's place and a parent that cannot be made, all
    // before a temporary file exists.
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        document.writeTo (out);
        out.flush();
        // The flush comes first so that a failed write shows in the status. The size is known only
        // after writing; a document of exactly maxBytes still passes.
        if (out.getStatus().failed() || (int64_t) out.getPosition() > maxBytes)
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
