/*
 * Checks the order of sources when an image is filled: first a file, then encoded data in memory,
 * then nothing at all. Each case starts from a fresh black 8 x 8 image and reads two pixels, which
 * together tell which source was used and whether it was stretched.
 */
#include "zarnit_common/gui/PluginImageLoading.h"

#include "support/TemporaryHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
    juce::MemoryBlock pngOf (juce::Colour colour, int width, int height)
    {
        // The image is created without clearing its memory, so the fill that follows has to cover
        // every pixel.
        juce::Image image (juce::Image::ARGB, width, height, false);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    juce::Image target()
    {
        juce::Image image (juce::Image::ARGB, 8, 8, false);
        image.clear (image.getBounds(), juce::Colours::black);
        return image;
    }
}

TEST (PluginImageLoading, FileThenEmbeddedDataThenNothing)
{
    TemporaryHome home;
    const auto file = home.getHome().getChildFile ("red.png");
    const auto red = pngOf (juce::Colours::red, 2, 2);
    ASSERT_TRUE (file.replaceWithData (red.getData(), red.getSize()));
    const auto blue = pngOf (juce::Colours::blue, 4, 4);

    // The size is kept apart from the data so that a case can announce fewer bytes than the block
    // holds.
    struct Case
    {
        const char* what;
        juce::String path;
        const juce::MemoryBlock* data;
        size_t size;
        juce::Colour atOrigin, atFarCorner; // pixels (0, 0) and (5, 5)
    };
    // The red file is 2 x 2 and turns both pixels red only if it is stretched over 8 x 8. The blue
    // data is 4 x 4 and covers columns and rows 0 to 3, so (5, 5) stays black.
    const Case cases[] = {
        { "a file is stretched over the whole image", file.getFullPathName(), &blue, blue.getSize(), juce::Colours::red, juce::Colours::red },
        { "a missing file falls back to the data at its own size", file.getSiblingFile ("none.png").getFullPathName(), &blue,
          blue.getSize(), juce::Colours::blue, juce::Colours::black },
        { "no path takes the data", {}, &blue, blue.getSize(), juce::Colours::blue, juce::Colours::black },
        { "4 bytes of data are no image", file.getSiblingFile ("none.png").getFullPathName(), &blue, 4, juce::Colours::black,
          juce::Colours::black },
        { "no data and no file leave the image alone", {}, nullptr, 0, juce::Colours::black, juce::Colours::black },
    };
    for (const auto& c : cases)
    {
        auto image = target();
        loadImageWithFallback (image, c.data != nullptr ? c.data->getData() : nullptr, c.size, c.path);
        EXPECT_EQ (image.getPixelAt (0, 0), c.atOrigin) << c.what;
        EXPECT_EQ (image.getPixelAt (5, 5), c.atFarCorner) << c.what; // outside the 4 x 4 data image, inside the stretched file
    }
}
