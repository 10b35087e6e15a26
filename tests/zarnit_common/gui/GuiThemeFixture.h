#pragma once

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParams.h"

#include <array>

// Writes a picture for review into the test output folder (build/test-output/<folder>/<name>).
inline void writeTestPicture (const juce::Image& image, const juce::String& folderName, const juce::String& fileName)
{
    const auto folder = juce::File (ZARNIT_TEST_OUTPUT_DIR).getChildFile (folderName);
    folder.createDirectory();
    juce::FileOutputStream out (folder.getChildFile (fileName));
    if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// A grey noise image as encoded PNG data, to stand for a theme's texture files.
inline juce::MemoryBlock makeNoiseTexture()
{
    juce::Image image (juce::Image::ARGB, 1024, 576, true);
    juce::Random random (7);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour::greyLevel (0.5f + 0.5f * random.nextFloat()));
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// The factory theme "Zarnit Default" (source, normal, target, output; a light theme) in a
// parameter store, light or dark, pushed into a manager on the message thread.
struct GuiThemeFixture
{
    static constexpr std::array<juce::uint32, 4> defaultTheme { 0xff3d6882, 0xfff1f1f1, 0xff728997, 0xff4a4f54 };

    explicit GuiThemeFixture (bool dark = false) { applyTheme (defaultTheme, dark); }

    void applyTheme (const std::array<juce::uint32, 4>& colours, bool dark)
    {
        PluginParams::setColours (params, colours);
        params.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, dark);
        manager.setThemeColours (params);
    }

    PluginParams params;
    PluginLookAndFeelManager manager;
};
