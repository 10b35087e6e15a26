/*
 * Fills an existing image from a file, or from embedded picture data when the file cannot be used.
 * loadBoundedImageFile checks the path, the file size and the pixel size reported by
 * readImageHeaderSize before JUCE decodes anything, so an image with too large a side costs no
 * pixel memory. Failures come back as false or an invalid image, and if neither source works the
 * target stays as it was.
 */
#include "zarnit_common/gui/PluginImageLoading.h"

namespace
{
    // The first byte is the most significant: 0x01 0x02 gives 258. At most four bytes fit the
    // result.
    uint32_t bigEndian (const uint8_t* p, int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    // Reads from the last byte down, so 0x2c 0x01 gives 300.
    uint32_t littleEndian (const uint8_t* p, int bytes)
    {
        uint32_t value = 0;
        for (int i = bytes; --i >= 0;)
            value = (value << 8) | p[i];
        return value;
    }

    // Walks the JPEG segments up to the first start-of-frame marker.
    bool readJpegSize (const uint8_t* p, size_t size, int& width, int& height)
    {
        // Skips the two-byte start-of-image marker, which the caller has already checked.
        size_t pos = 2;
        while (pos + 4 <= size)
        {
            if (p[pos] != 0xff)
                return false;
            const uint8_t marker = p[pos + 1];
            // A marker may be preceded by extra 0xff fill bytes, so move on by one and look again.
            if (marker == 0xff)
            {
                ++pos;
                continue;
            }
            const size_t length = bigEndian (p + pos + 2, 2);
            // These three codes lie inside the range but mark other segments, not frame headers.
            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (startOfFrame)
            {
                // Marker, length and precision take five bytes, then height and width two each,
                // which makes nine.
                if (pos + 9 > size)
                    return false;
                height = (int) bigEndian (p + pos + 5, 2);
                width = (int) bigEndian (p + pos + 7, 2);
                return true;
            }
            // The length counts its own two bytes, so a smaller value is malformed.
            if (length < 2)
                return false;
            // The marker is not part of the length: a segment at 2 with length 16 leads to 20.
            pos += 2 + length;
        }
        return false;
    }

    juce::Image loadBoundedImageFile (const juce::String& path)
    {
        // juce::File expects an absolute path, so anything else is refused before one is
        // constructed.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return {};
        const juce::File file (path);
        if (! file.existsAsFile() || file.getSize() > maxImageFileBytes)
            return {};
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return {};
        int width = 0, height = 0;
        // A format whose header is not recognised is refused here too, even if JUCE could decode
        // it.
        if (! readImageHeaderSize (bytes, width, height) || width <= 0 || height <= 0
            || width > maxImageSide || height > maxImageSide)
            return {};
        return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    }
}

bool readImageHeaderSize (const juce::MemoryBlock& file, int& width, int& height)
{
    const auto* p = static_cast<const uint8_t*> (file.getData());
    const size_t size = file.getSize();
    static constexpr uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    if (size >= 24 && std::memcmp (p, pngSignature, sizeof (pngSignature)) == 0)
    {
        // The size follows the 8-byte signature and the 8-byte chunk header. Clamping keeps a
        // value above INT32_MAX from turning negative in the cast.
        width = (int) std::min<uint32_t> (bigEndian (p + 16, 4), INT32_MAX);
        height = (int) std::min<uint32_t> (bigEndian (p + 20, 4), INT32_MAX);
        return true;
    }
    if (size >= 10 && std::memcmp (p, "GIF8", 4) == 0)
    {
        width = (int) littleEndian (p + 6, 2);
        height = (int) littleEndian (p + 8, 2);
        return true;
    }
    if (size >= 26 && p[0] == 'B' && p[1] == 'M')
    {
        // Height is negative for top-down bitmaps.
        width = (int) std::min<uint32_t> (littleEndian (p + 18, 4), INT32_MAX);
        const auto rawHeight = (int32_t) littleEndian (p + 22, 4);
        // A raw height of -480 gives 480. INT32_MIN has no positive counterpart in 32 bits, so
        // std::abs must not see it.
        height = rawHeight == INT32_MIN ? INT32_MAX : std::abs (rawHeight);
        return true;
    }
    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8)
        return readJpegSize (p, size, width, height);
    return false;
}

void loadImageWithFallback (juce::Image& target, const void* embeddedData, size_t embeddedSize, const juce::String& path)
{
    // The target supplies the size to draw at, so an invalid one leaves nothing to do.
    if (! target.isValid())
        return;

    if (const auto fromFile = loadBoundedImageFile (path); fromFile.isValid())
    {
        juce::Graphics g (target);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Stretched to the target's bounds without keeping the proportions; a 100 by 50 file fills
        // a 64 by 64 target.
        g.drawImage (fromFile, target.getBounds().toFloat());
        return;
    }

    if (embeddedData == nullptr || embeddedSize <= 4)
        return;
    const auto embedded = juce::ImageFileFormat::loadFrom (embeddedData, embeddedSize);
    if (! embedded.isValid())
        return;
    juce::Graphics g (target);
    // Drawn unscaled from the top-left corner: a larger picture is cut off, and a smaller one
    // leaves the rest of the target unchanged.
    g.drawImageAt (embedded, 0, 0);
}
