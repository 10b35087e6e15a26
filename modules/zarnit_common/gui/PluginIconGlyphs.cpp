/*
 * Turns a caption written as a tag into the single icon-face character that draws it.
 * iconGlyphTable looks the whole text up in a hash map built from the iconGlyphs table, and
 * getIconGlyphs exposes that same table, so a new tag needs just one new row.
 */
#include "zarnit_common/gui/PluginIconGlyphs.h"

#include <string>
#include <unordered_map>

namespace
{
    // Tags must be unique, because emplace keeps the first of two equal keys. Code points may
    // repeat: "<reset>" and "<restart>" share one glyph.
    constexpr PluginIconGlyph iconGlyphs[] = {
        { "<edit>", 0xE3C9 },
        { "<settings>", 0xE8B8 },
        { "<reset>", 0xF053 },
        { "<open>", 0xEAF3 },
        { "<close>", 0xE5CD },
        { "<play>", 0xE037 },
        { "<pause>", 0xE034 },
        { "<stop>", 0xE047 },
        { "<back>", 0xE5C4 },
        { "<next>", 0xE5C8 },
        { "<optimize>", 0xE5C8 },
        { "<export>", 0xE2C4 },
        { "<link>", 0xE157 },
        { "<link_off>", 0xE16F },
        { "<sync>", 0xE627 },
        { "<sync_disabled>", 0xE628 },
        { "<check_box>", 0xE834 },
        { "<check_box_outline_blank>", 0xE835 },
        { "<timer>", 0xE425 },
        { "<last_page>", 0xE5DD },
        { "<restart>", 0xF053 },
        { "<flash_on>", 0xE3E7 },
        { "<flash_off>", 0xE3E6 },
        { "<layers>", 0xE53B },
        { "<layers_clear>", 0xE53C },
        { "<tune>", 0xE429 },
        { "<graphic_eq>", 0xE1B8 },
        { "<fullscreen>", 0xE5D0 },
        { "<fullscreen_exit>", 0xE5D1 },
        { "<expand_less>", 0xE5CF },
        { "<expand_more>", 0xE5CE },
        { "<lock>", 0xE897 },
        { "<lock_open>", 0xE898 },
        { "<visibility>", 0xE8F4 },
        { "<search>", 0xE8B6 },
    };
}

// The span views static data, so it stays valid for the whole run.
std::span<const PluginIconGlyph> getIconGlyphs() { return iconGlyphs; }

juce::String iconGlyphTable (const juce::String& text)
{
    // Built on the first call; C++ makes this initialisation thread-safe, and the map is only read
    // afterwards.
    static const auto byTag = []
    {
        std::unordered_map<std::string, juce::juce_wchar> map;
        for (const auto& glyph : iconGlyphs)
            map.emplace (glyph.tag, glyph.codePoint);
        return map;
    }();

    // Ordinary captions leave here without a string conversion or a lookup.
    if (! text.startsWithChar ('<'))
        return text;
    const auto found = byTag.find (text.toStdString());
    return found == byTag.end() ? text : juce::String::charToString (found->second);
}
