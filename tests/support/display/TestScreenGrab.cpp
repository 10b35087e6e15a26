/*
 * Copies the X root window pixel by pixel into a software image over a display connection of its
 * own, and saves images as PNG files.
 */
#include "support/display/TestScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

juce::Image grabScreen()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const Window root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    XImage* grabbed = XGetImage (display, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
    juce::Image image;
    // A failed grab leaves the image invalid, and the connection is still closed below.
    if (grabbed != nullptr)
    {
        image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false, juce::SoftwareImageType());
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                // Red is read from bits 16 to 23, so 0x336699 gives 51, 102, 153.
                const auto pixel = XGetPixel (grabbed, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                      (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (grabbed);
    }
    XCloseDisplay (display);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return false;
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so without this the new PNG would follow the
    // old bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
