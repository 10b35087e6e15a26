/*
 * Feeds captured images to an encoder process through its standard input. The first frame fixes
 * the size and starts the process; each later one is converted into a reused RGB buffer and
 * written whole, and finishing closes the pipe and waits for the exit code. The first failure text
 * is kept and doubles as the failed state, which stops further frames.
 */
#include "zarnit_common/capture/CaptureVideoWriter.h"

#include <iostream>

namespace
{
    // Time allowed after a failed write for the exit code to show up, so that an encoder that
    // ended can be told from one that stalled.
    constexpr int exitWaitMs = 500;

    // Needs room for width x height x 3 bytes in out. Colour bytes are copied as stored, and since
    // JUCE's ARGB pixels are premultiplied, translucent areas come out as if over black.
    template <typename Pixel>
    void convertRows (const juce::Image::BitmapData& pixels, uint8_t* out)
    {
        for (int y = 0; y < pixels.height; ++y)
        {
            // Fetched anew for each row because image rows may be padded, while the output rows
            // follow each other without gaps.
            const auto* row = pixels.getLinePointer (y);
            for (int x = 0; x < pixels.width; ++x, out += 3)
            {
                const auto* p = row + (size_t) x * (size_t) pixels.pixelStride;
                out[0] = p[Pixel::indexR];
                out[1] = p[Pixel::indexG];
                out[2] = p[Pixel::indexB];
            }
        }
    }
}

CaptureVideoWriter::CaptureVideoWriter (const juce::File& folderToUse, const juce::String& name, const juce::String& suffix,
                                        CaptureEncoderSettings encoderToUse)
    : folder (folderToUse), captureName (name), viewSuffix (suffix), encoder (std::move (encoderToUse))
{
}

// The result is dropped here, but a failure has already gone to standard error.
CaptureVideoWriter::~CaptureVideoWriter()
{
    finish();
}

juce::File CaptureVideoWriter::getOutputFile() const
{
    return folder.getChildFile ("tmp." + captureName + viewSuffix + ".mkv");
}

// Raw frames carry no size or boundaries, so the size given here must be that of every frame sent:
// at 640x360 the encoder cuts the input every 691200 bytes.
juce::StringArray CaptureVideoWriter::getCommandLine (int w, int h) const
{
    // The encoder's own chatter stays off the run's error output; its errors still reach it. The
    // fastest preset keeps the run (which waits for every frame to be taken) moving; the constant
    // quality 0 keeps the picture.
    return { encoder.program, "-hide_banner", "-loglevel", "error", "-y", "-r", "60", "-f", "rawvideo",
             "-pixel_format", "rgb24", "-video_size", juce::String (w) + "x" + juce::String (h), "-i", "-",
             "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-crf", "0",
             "-pix_fmt", "yuv420p", "-r", "60", getOutputFile().getFullPathName() };
}

// Later problems are often consequences of the first, so only the first is kept and printed.
void CaptureVideoWriter::fail (const juce::String& why)
{
    if (failure.isNotEmpty())
        return;
    failure = why;
    std::cerr << why << std::endl;
}

bool CaptureVideoWriter::start (int w, int h)
{
    // A repeated call neither starts a second process nor changes the size, and a failed start is
    // not tried again.
    if (started || hasFailed())
        return started;
    if (w < 1 || h < 1)
    {
        fail ("No picture to encode for " + getOutputFile().getFullPathName());
        return false;
    }
    PluginChildProcess::Options options;
    options.pipeStandardInput = true;
    const auto result = process.start (getCommandLine (w, h), options);
    if (result.failed())
    {
        fail ("The video encoder did not start (" + result.getErrorMessage() + "); no video "
              + getOutputFile().getFullPathName());
        return false;
    }
    width = w;
    height = h;
    started = true;
    return true;
}

void CaptureVideoWriter::convertToRgb24 (const juce::Image& image, std::vector<uint8_t>& out)
{
    out.resize ((size_t) image.getWidth() * (size_t) image.getHeight() * 3);
    // An image without pixels has left the buffer empty by now and has no data to map.
    if (! image.isValid())
        return;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    switch (pixels.pixelFormat)
    {
        case juce::Image::ARGB: convertRows<juce::PixelARGB> (pixels, out.data()); break;
        case juce::Image::RGB: convertRows<juce::PixelRGB> (pixels, out.data()); break;
        // The single value is repeated for red, green and blue, which gives grey. In an image 4
        // wide, pixel 2 of row 1 goes to byte (4 + 2) * 3 = 18.
        case juce::Image::SingleChannel:
            for (int y = 0; y < pixels.height; ++y)
            {
                const auto* row = pixels.getLinePointer (y);
                for (int x = 0; x < pixels.width; ++x)
                    std::fill_n (out.data() + ((size_t) y * (size_t) pixels.width + (size_t) x) * 3, 3,
                                 row[(size_t) x * (size_t) pixels.pixelStride]);
            }
            break;
        case juce::Image::UnknownFormat:
        // Cleared explicitly, as the reused buffer can still hold the previous picture.
        default: std::fill (out.begin(), out.end(), (uint8_t) 0); break;
    }
}

void CaptureVideoWriter::writeFrame (const juce::Image* image)
{
    if (hasFailed() || finished)
        return;
    const int w = image != nullptr && image->isValid() ? image->getWidth() : 0;
    const int h = image != nullptr && image->isValid() ? image->getHeight() : 0;
    if (! started && ! start (w, h))
        return;
    // Also keeps null images from the dereference below: they count as 0 x 0, and a started video
    // is at least 1 x 1.
    if (w != width || h != height)
    {
        if (! reportedSizeChange)
            std::cerr << "Capture frames of " << w << " x " << h << " are left out of the " << width << " x " << height
                      << " video " << getOutputFile().getFullPathName() << std::endl;
        reportedSizeChange = true;
        return;
    }

    convertToRgb24 (*image, rgb);
    if (process.writeToInput (rgb.data(), rgb.size(), encoder.stallTimeoutMs))
    {
        ++framesWritten;
        return;
    }
    // A broken pipe shows as soon as the encoder closed its input, maybe before it has ended.
    if (const auto code = process.waitForExit (exitWaitMs))
    {
        fail ("The video encoder stopped reading frames (exit code " + juce::String (*code)
              + "); the video ends early: " + getOutputFile().getFullPathName());
        return;
    }
    fail ("The video encoder took no frame for " + juce::String (encoder.stallTimeoutMs / 1000.0, 1)
          + " s; the video ends early: " + getOutputFile().getFullPathName());
    // A stalled process is ended at once; finish() still runs its steps afterwards, but the stall
    // stays the reported reason.
    process.terminate (encoder.graceMs);
}

juce::Result CaptureVideoWriter::finish()
{
    if (started && ! finished)
    {
        // Set first, so that a second call, such as the destructor's after an explicit finish,
        // only returns the result again.
        finished = true;
        // Has to precede the wait: the end of its input is what tells the encoder to complete the
        // file.
        process.closeInput();
        if (const auto code = process.waitForExit (encoder.finishTimeoutMs))
        {
            if (*code != 0)
                fail ("The video encoder ended with exit code " + juce::String (*code) + ": "
                      + getOutputFile().getFullPathName());
        }
        else
        {
            process.terminate (encoder.graceMs);
            fail ("The video encoder did not end within " + juce::String (encoder.finishTimeoutMs / 1000.0, 1)
                  + " s of its last frame and was stopped: " + getOutputFile().getFullPathName());
        }
    }
    return hasFailed() ? juce::Result::fail (failure) : juce::Result::ok();
}
