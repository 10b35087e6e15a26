/*
 * Builds JUCE fonts from TrueType data held in the binary and measures captions with them for
 * layout. findFace maps a face to its data and licence, createFont parses that data, and the
 * public functions add their height offsets. The monospace and icon fonts are parsed anew per
 * call, while the title and bold fonts are parsed once into function-local statics and handed out
 * as resized copies. The width helpers ask for 13, which the offsets turn into 11 for the UI face
 * and 15 for icons.
 */
#include "zarnit_common/gui/PluginFonts.h"

#include "PluginFontData.h"

namespace
{
    struct EmbeddedFace
    {
        const char* data;
        int size;
        const char* licence;
        int licenceSize;
    };

    EmbeddedFace findFace (PluginEmbeddedFace face)
    {
        switch (face)
        {
            case PluginEmbeddedFace::icon:
                return { PluginFontData::IconFace_ttf, PluginFontData::IconFace_ttfSize,
                         PluginFontData::IconFaceLicence_txt, PluginFontData::IconFaceLicence_txtSize };
            case PluginEmbeddedFace::title:
                return { PluginFontData::TitleFace_ttf, PluginFontData::TitleFace_ttfSize,
                         PluginFontData::TitleFaceLicence_txt, PluginFontData::TitleFaceLicence_txtSize };
            case PluginEmbeddedFace::uiBold:
                // The bold face has its own data but shares the licence text of the regular UI
                // face.
                return { PluginFontData::UiBoldFace_ttf, PluginFontData::UiBoldFace_ttfSize,
                         PluginFontData::UiFaceLicence_txt, PluginFontData::UiFaceLicence_txtSize };
            // Leaves the switch for the return below, which also gives a value outside the enum a
            // usable face.
            case PluginEmbeddedFace::ui:
                break;
        }
        return { PluginFontData::UiFace_ttf, PluginFontData::UiFace_ttfSize,
                 PluginFontData::UiFaceLicence_txt, PluginFontData::UiFaceLicence_txtSize };
    }

    juce::Font createFont (PluginEmbeddedFace face, float height)
    {
        const auto embedded = findFace (face);
        auto typeface = juce::Typeface::createSystemTypefaceFor (embedded.data, (size_t) embedded.size);
        // The Font setters clamp the height to JUCE's own limits.
        return juce::Font (typeface).withHeight (height);
    }

    juce::Font withClampedHeight (juce::Font font, float height)
    {
        // The font is taken by value, so the shared static it was copied from keeps its own
        // height.
        const float clamped = juce::jlimit (0.1f, 10000.0f, height);
        if (font.getHeight() != clamped)
            font.setHeight (clamped);
        return font;
    }

    int measuredWidth (const juce::Font& font, const juce::String& text, int padding)
    {
        // Rounded up before the padding is added, so the text is not cut: 40.2 with a padding of
        // 36 gives 77.
        return (int) std::ceil (font.getStringWidthFloat (text)) + padding;
    }
}

juce::Font createMonospaceFont (float height) { return createFont (PluginEmbeddedFace::ui, height - 2.0f); }

juce::Font createIconFont (float height) { return createFont (PluginEmbeddedFace::icon, height + 2.0f); }

juce::Font getTitleFont (float height)
{
    // The height here is only a starting value; the requested one is set on the copy below.
    static const juce::Font titleFont = createFont (PluginEmbeddedFace::title, 10.0f);
    return withClampedHeight (titleFont, height);
}

juce::Font getBoldMonospaceFont (float height)
{
    static const juce::Font boldFont = createFont (PluginEmbeddedFace::uiBold, 11.0f);
    // The offset comes before the clamp: 13 becomes 11, and 1 becomes -1, which is raised to 0.1.
    return withClampedHeight (boldFont, height - 2.0f);
}

int getButtonTextWidth (const juce::Button& button)
{
    return measuredWidth (createMonospaceFont (13.0f), button.getButtonText(), 36);
}

int getComboBoxTextWidth (const juce::ComboBox& box)
{
    const auto text = box.getSelectedItemIndex() >= 0 ? box.getText() : box.getTextWhenNothingSelected();
    return measuredWidth (createMonospaceFont (13.0f), text, 30);
}

int getIconAwareButtonWidth (const juce::Button& button)
{
    // A button without the property counts as plain text.
    const bool symbolic = button.getProperties().getWithDefault ("symbolic", false);
    const auto font = symbolic ? createIconFont (13.0f) : createMonospaceFont (13.0f);
    return measuredWidth (font, button.getButtonText(), 24);
}

juce::MemoryBlock getEmbeddedFaceData (PluginEmbeddedFace face)
{
    const auto embedded = findFace (face);
    return { embedded.data, (size_t) embedded.size };
}

juce::String getEmbeddedFaceLicence (PluginEmbeddedFace face)
{
    const auto embedded = findFace (face);
    // The length is passed explicitly, so the licence data needs no terminating zero.
    return juce::String::fromUTF8 (embedded.licence, embedded.licenceSize);
}
