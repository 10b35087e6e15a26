// Grabs the whole screen of the X server in DISPLAY into a PNG, the way a person would take a
// screenshot (OpenGL content included).
//   corvalen_screen_grab <out.png> [--once-painted X Y LIMIT_MS]
// With --once-painted it grabs once the pixel at (X, Y) shows anything but black, and once more a
// second later; at the latest after LIMIT_MS. A program's first OpenGL frames can take seconds
// on a loaded machine and longer in an instrumented build.
// Exit status 0 when written, 1 otherwise.
#include "support/display/TestScreenGrab.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
bool isPainted (const juce::Image& screen, int x, int y)
{
    return screen.isValid() && screen.getPixelAt (x, y).getARGB() != 0xff000000;
}

juce::Image grabOncePainted (int x, int y, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    for (;;)
    {
        const auto screen = grabScreen();
        if (isPainted (screen, x, y))
        {
            std::this_thread::sleep_for (std::chrono::seconds (1));
            return grabScreen();
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return screen;
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
}
} // namespace

int main (int argc, char* argv[])
{
    const bool waits = argc == 6 && std::strcmp (argv[2], "--once-painted") == 0;
    if (argc != 2 && ! waits)
    {
        std::fprintf (stderr, "usage: corvalen_screen_grab <out.png> [--once-painted X Y LIMIT_MS]\n");
        return 1;
    }
    const auto screen = waits ? grabOncePainted (std::atoi (argv[3]), std::atoi (argv[4]), std::atoi (argv[5])) : grabScreen();
    return writePng (screen, juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])) ? 0 : 1;
}
