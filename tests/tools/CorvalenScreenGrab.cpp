// Grabs the whole screen of the X server in DISPLAY into a PNG, the way a person would take a
// screenshot (OpenGL content included).
//   corvalen_screen_grab <out.png>
// Exit status 0 when written, 1 otherwise.
#include "support/display/TestScreenGrab.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: corvalen_screen_grab <out.png>\n");
        return 1;
    }
    return writePng (grabScreen(), juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])) ? 0 : 1;
}
