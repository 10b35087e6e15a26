/*
 * Checks the texture slots of the look and feel manager: when a slot loads again, what it holds if
 * the file is unusable, and how it is drawn. The test image encodes its columns in the red channel
 * and marks its first pixel, so a single pixel read back shows which source was loaded and where
 * it was placed. Each slot has a version that rises with every load and with every release. The
 * last test covers the function that reads an image's size from its header alone.
 */
#include "zarnit_common/gui/PluginImageLoading.h"

#include "GuiThemeFixture.h"
#include "support/GuiTestEnvironment.h"
#include "support/TemporaryHome.h"

namespace
{
// A 1024 x 576 PNG whose red channel rises from left to right (x / 4) and whose top-left pixel
// is marked green.
juce::MemoryBlock makeGradientPng (int width = 1024, int height = 576)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    // The red value is x * 256 / width. At 1024 columns it rises by 1 every 4 pixels, at 64
    // columns by 4 with every pixel, so both widths run from 0 to about 255.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 256 / width), 0, 0));
    image.setPixelAt (0, 0, juce::Colours::lime);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

struct TextureSlots : ::testing::Test
{
    // Dark mode, because light themes draw no texture. The reference below depends on the fixture
    // and has to be declared after it.
    GuiThemeFixture fixture { true };
    PluginLookAndFeelManager& manager = fixture.manager;
    juce::MemoryBlock embedded = makeGradientPng();
};

TEST_F (TextureSlots, LoadsOncePerPathAndVersion)
{
    // The result tells whether the slot was loaded, not whether the path was usable.
    EXPECT_TRUE (manager.setTexture (TEXTURE_SLOT_PANEL, "", 576, embedded.getData(), embedded.getSize()));
    EXPECT_EQ (manager.getTextureVersion (TEXTURE_SLOT_PANEL), 1u);
    EXPECT_FALSE (manager.setTexture (TEXTURE_SLOT_PANEL, "", 576, embedded.getData(), embedded.getSize()))
        << "same path, image present: nothing to do on the software path";
    const auto image = manager.getTexture (TEXTURE_SLOT_PANEL, false);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1024);
    EXPECT_EQ (image.getHeight(), 576);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::lime) << "embedded image at its natural size";
    EXPECT_FALSE (manager.getTexture (TEXTURE_SLOT_PANEL, true).isValid()) << "no OpenGL context on this thread";

    // Releasing marks all slots, including the meter slot that was never set, which goes from
    // version 0 to 1. The panel slot goes to 2 here and to 3 with the load that follows.
    manager.releaseEditorTextures();
    EXPECT_EQ (manager.getTextureVersion (TEXTURE_SLOT_PANEL), 2u);
    EXPECT_TRUE (manager.setTexture (TEXTURE_SLOT_PANEL, "", 576, embedded.getData(), embedded.getSize()))
        << "a release without a context forces the next load";
    EXPECT_EQ (manager.getTextureVersion (TEXTURE_SLOT_PANEL), 3u);
    EXPECT_EQ (manager.getTextureVersion (TEXTURE_SLOT_METER), 1u) << "every slot was marked";
}

TEST_F (TextureSlots, FileStretchedAndFallbacks)
{
    TemporaryHome home;
    const auto small = makeGradientPng (64, 36);
    const auto file = home.getHome().getChildFile ("panel.png");
    ASSERT_TRUE (file.replaceWithData (small.getData(), small.getSize()));

    ASSERT_TRUE (manager.setTexture (TEXTURE_SLOT_PANEL, file.getFullPathName(), 576, embedded.getData(), embedded.getSize()));
    const auto stretched = manager.getTexture (TEXTURE_SLOT_PANEL, false);
    // Column 1000 of 1024 corresponds to column 62 of the 64 in the file, where red is 62 * 4 =
    // 248. At its natural size the file would end at column 63.
    EXPECT_GT (stretched.getPixelAt (1000, 300).getRed(), 230) << "the file fills the whole slot";

    struct Case
    {
        juce::String path;
        const char* why;
    };
    const auto garbage = home.getHome().getChildFile ("garbage.png");
    ASSERT_TRUE (garbage.replaceWithText ("not an image"));
    // A header that announces a huge image is never decoded.
    juce::MemoryBlock huge = makeGradientPng (8, 8);
    // A PNG starts with 8 bytes of signature, then 4 bytes of chunk length and 4 of chunk type, so
    // byte 16 is the highest byte of the big-endian width. The width changes from 8 to 0x7f000008,
    // which is 2130706440.
    static_cast<juce::uint8*> (huge.getData())[16] = 0x7f;
    const auto bomb = home.getHome().getChildFile ("bomb.png");
    ASSERT_TRUE (bomb.replaceWithData (huge.getData(), huge.getSize()));
    const Case cases[] = {
        { home.getHome().getChildFile ("missing.png").getFullPathName(), "missing file" },
        { garbage.getFullPathName(), "not an image" },
        { bomb.getFullPathName(), "header announces 2 billion columns" },
        { "relative/panel.png", "relative path" },
    };
    // Each path differs from the one before, so each call loads again, and the marked pixel shows
    // that the embedded image took the place of the file.
    for (const auto& c : cases)
    {
        EXPECT_TRUE (manager.setTexture (TEXTURE_SLOT_PANEL, c.path, 576, embedded.getData(), embedded.getSize()));
        EXPECT_EQ (manager.getTexture (TEXTURE_SLOT_PANEL, false).getPixelAt (0, 0), juce::Colours::lime) << c.why;
    }

    // Four bytes cannot be decoded and there is no path, so no source is left to fill the slot.
    ASSERT_TRUE (manager.setTexture (TEXTURE_SLOT_METER, "", 1024, "tiny", 4));
    EXPECT_EQ (manager.getTexture (TEXTURE_SLOT_METER, false).getPixelAt (5, 5).getARGB(), 0u)
        << "without embedded data the slot stays cleared";
}

TEST_F (TextureSlots, DrawnOnlyInDarkThemesAndCoverCropsEvenly)
{
    ASSERT_TRUE (manager.setTexture (TEXTURE_SLOT_PANEL, "", 576, embedded.getData(), embedded.getSize()));
    const auto draw = [this] (bool cover)
    {
        // The target starts out transparent, so a pixel of 0 later means that nothing was drawn
        // there.
        juce::Image target (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (target);
        manager.drawTexture (g, { 0.0f, 0.0f, 100.0f, 100.0f }, false, 1.0f, TEXTURE_SLOT_PANEL, TEXTURE_SHAPE_RECTANGLE, cover);
        return target;
    };

    const auto covered = draw (true);
    // Scale 100 / 576: 177.8 pixels wide, 38.9 cut off on each side.
    const int left = covered.getPixelAt (0, 50).getRed(), right = covered.getPixelAt (99, 50).getRed();
    // The cut of 38.9 pixels is 224 columns of the source, and 224 / 4 = 56. On the right the crop
    // ends at column 800, which gives about 199, so the two sides add up to roughly 255.
    EXPECT_NEAR (left, 56, 3);
    EXPECT_NEAR (left + right, 255, 4) << "as much cut off on the left as on the right";
    // The marked first pixel is visible only without the crop, since covering cuts it off on the
    // left.
    EXPECT_EQ (draw (false).getPixelAt (0, 0), juce::Colours::lime) << "natural size at the area's corner";

    // The texture stays loaded. Only the theme changes, so the empty result comes from drawing,
    // not from a missing image.
    fixture.applyTheme (GuiThemeFixture::defaultTheme, false);
    EXPECT_EQ (draw (true).getPixelAt (50, 50).getARGB(), 0u) << "light themes show no texture";
}

TEST (ImageHeaderSize, ReadsTheSupportedFormats)
{
    // Encodes a blank image and reads its size back from the bytes. A header that cannot be read
    // gives (-1, -1), which matches no real size.
    const auto sizeOf = [] (juce::ImageFileFormat& format, int w, int h)
    {
        juce::MemoryOutputStream out;
        format.writeImageToStream (juce::Image (juce::Image::RGB, w, h, true), out);
        int width = 0, height = 0;
        return readImageHeaderSize (out.getMemoryBlock(), width, height) ? std::pair { width, height } : std::pair { -1, -1 };
    };
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    EXPECT_EQ (sizeOf (png, 33, 17), std::pair (33, 17));
    EXPECT_EQ (sizeOf (jpeg, 40, 21), std::pair (40, 21));

    int w = 0, h = 0;
    // GIF stores width and height as 16-bit little-endian numbers after the 6-byte signature, so
    // 0x10, 0x02 is 0x210, or 528.
    const juce::uint8 gif[] = { 'G', 'I', 'F', '8', '9', 'a', 0x10, 0x02, 0x20, 0x00 };
    EXPECT_TRUE (readImageHeaderSize (juce::MemoryBlock (gif, sizeof (gif)), w, h));
    EXPECT_EQ (std::pair (w, h), std::pair (0x210, 0x20));
    // A JPEG that stops in the middle of its first segment's length, before any size. The reader
    // has to report failure instead of reading on past the end.
    const juce::uint8 cut[] = { 0xff, 0xd8, 0xff, 0xe0, 0x00 };
    EXPECT_FALSE (readImageHeaderSize (juce::MemoryBlock (cut, sizeof (cut)), w, h));
    EXPECT_FALSE (readImageHeaderSize (juce::MemoryBlock ("text", 4), w, h));
}
}
