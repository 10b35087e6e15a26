/*
 * Checks the icon tags, the embedded typefaces and the width helpers that size buttons and combo
 * boxes. FreeType serves as a second opinion: it reads the same embedded font data without JUCE,
 * first to confirm that the icons exist and then to work out character widths. The layout test
 * compares the helpers with those widths plus a fixed padding.
 */
#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginIconGlyphs.h"

#include "support/GuiTestEnvironment.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <set>

namespace
{
juce::String glyph (juce::juce_wchar codePoint) { return juce::String::charToString (codePoint); }

TEST (PluginIconGlyphs, WholeTextTagsOnly)
{
    struct Case
    {
        juce::String text, expected;
    };
    // A tag is replaced only if it makes up the entire text: one trailing blank or a word in front
    // leaves the text as it is. Unknown tags also pass through unchanged. "<reset>" and
    // "<restart>" share one glyph.
    const Case cases[] = {
        { "<edit>", glyph (0xE3C9) },
        { "<expand_less>", glyph (0xE5CF) },
        { "<expand_more>", glyph (0xE5CE) },
        { "<reset>", glyph (0xF053) },
        { "<restart>", glyph (0xF053) },
        { "<optimize>", glyph (0xE5C8) },
        { "<edit> ", "<edit> " },
        { "edit", "edit" },
        { "Open <edit>", "Open <edit>" },
        { "<unknown>", "<unknown>" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (iconGlyphTable (c.text), c.expected) << c.text;

    // The set drops repeated code points, so 35 tags come down to 33 glyphs. A new tag changes the
    // first number, and the second as well unless it reuses a glyph.
    std::set<juce::juce_wchar> codePoints;
    for (const auto& entry : getIconGlyphs())
    {
        EXPECT_EQ (iconGlyphTable (entry.tag), glyph (entry.codePoint)) << entry.tag;
        codePoints.insert (entry.codePoint);
    }
    EXPECT_EQ (getIconGlyphs().size(), 35u);
    EXPECT_EQ (codePoints.size(), 33u);
}

TEST (PluginIconGlyphs, EveryCodePointHasAGlyphInTheEmbeddedFace)
{
    // FreeType reads the embedded data on its own, apart from JUCE's font code.
    FT_Library library = nullptr;
    ASSERT_EQ (FT_Init_FreeType (&library), 0);
    const auto data = getEmbeddedFaceData (PluginEmbeddedFace::icon);
    FT_Face face = nullptr;
    // FreeType does not copy the font data, so the data must stay alive until the face is
    // released.
    ASSERT_EQ (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data.getData()), (FT_Long) data.getSize(), 0, &face), 0);
    for (const auto& entry : getIconGlyphs())
        EXPECT_NE (FT_Get_Char_Index (face, (FT_ULong) entry.codePoint), 0u) << entry.tag;
    // FreeType answers 0 for a character without a glyph. This code point is missing from the icon
    // face, so the loop above would notice a gap.
    EXPECT_EQ (FT_Get_Char_Index (face, (FT_ULong) 0x4E00), 0u) << "the check can fail";
    FT_Done_Face (face);
    FT_Done_FreeType (library);
}

TEST (PluginFonts, FacesHeightsAndLicences)
{
    EXPECT_FLOAT_EQ (createMonospaceFont (13.0f).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (createIconFont (13.0f).getHeight(), 15.0f);
    EXPECT_EQ (createMonospaceFont (13.0f).getTypefaceName(), "IBM Plex Mono");
    EXPECT_EQ (getTitleFont (20.0f).getTypefaceName(), "Audiowide");
    // Title heights are limited to the range 0.1 to 10000: 0 is raised, a million is cut down, and
    // 24 passes unchanged.
    EXPECT_FLOAT_EQ (getTitleFont (0.0f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (getTitleFont (1.0e6f).getHeight(), 10000.0f);
    EXPECT_FLOAT_EQ (getTitleFont (24.0f).getHeight(), 24.0f);

    EXPECT_TRUE (getEmbeddedFaceLicence (PluginEmbeddedFace::ui).contains ("SIL Open Font License"));
    EXPECT_TRUE (getEmbeddedFaceLicence (PluginEmbeddedFace::title).contains ("SIL Open Font License"));
    EXPECT_TRUE (getEmbeddedFaceLicence (PluginEmbeddedFace::icon).contains ("Apache License"));
}

// Width of one character of a monospaced face at a JUCE font height, from the face's own
// metrics: JUCE's height spans ascender to descender.
float characterWidth (PluginEmbeddedFace kind, juce::juce_wchar character, float fontHeight)
{
    FT_Library library = nullptr;
    FT_Init_FreeType (&library);
    const auto data = getEmbeddedFaceData (kind);
    FT_Face face = nullptr;
    FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data.getData()), (FT_Long) data.getSize(), 0, &face);
    // Without scaling the advance stays in font units, the same as ascender and descender, so the
    // units cancel in the division.
    FT_Load_Glyph (face, FT_Get_Char_Index (face, (FT_ULong) character), FT_LOAD_NO_SCALE);
    // The descender is negative, so subtracting it adds the part below the baseline. With an
    // ascender of 800, a descender of -200 and an advance of 600, a height of 11 gives 11 * 600 /
    // 1000 = 6.6 px.
    const float width = fontHeight * (float) face->glyph->advance.x / (float) (face->ascender - face->descender);
    FT_Done_Face (face);
    FT_Done_FreeType (library);
    return width;
}

// Rounds up to whole pixels. The small deduction absorbs float error: 12.0001 becomes 11.9991 and
// gives 12, where plain rounding up would give 13.
int widthOf (int characters, float characterPixels) { return (int) std::ceil ((float) characters * characterPixels - 0.001f); }

TEST (PluginFonts, LayoutWidths)
{
    // 11 and 15 are the real heights of the text and icon fonts requested at 13.
    const float ui = characterWidth (PluginEmbeddedFace::ui, 'O', 11.0f);
    const float icon = characterWidth (PluginEmbeddedFace::icon, 0xE3C9, 15.0f);
    juce::TextButton empty, ok ("OK"), symbolic (iconGlyphTable ("<edit>"));
    // This property makes the icon-aware helper measure with the icon face instead of the text
    // face.
    symbolic.getProperties().set ("symbolic", true);
    // Without text just the padding remains, 36 or 24 px, which the widths below build on.
    EXPECT_EQ (getButtonTextWidth (empty), 36);
    EXPECT_EQ (getIconAwareButtonWidth (empty), 24);
    EXPECT_EQ (getButtonTextWidth (ok), widthOf (2, ui) + 36);
    EXPECT_EQ (getIconAwareButtonWidth (ok), widthOf (2, ui) + 24);
    EXPECT_EQ (getIconAwareButtonWidth (symbolic), widthOf (1, icon) + 24) << "one glyph of the icon face";

    juce::ComboBox box;
    box.setTextWhenNothingSelected ("Pick one");
    box.addItem ("Loudness LUFS", 1);
    // "Pick one" has 8 characters including the blank; after the selection the 13 of "Loudness
    // LUFS" count instead.
    EXPECT_EQ (getComboBoxTextWidth (box), widthOf (8, ui) + 30) << "nothing selected: the placeholder";
    box.setSelectedId (1);
    EXPECT_EQ (getComboBoxTextWidth (box), widthOf (13, ui) + 30);
}
}
