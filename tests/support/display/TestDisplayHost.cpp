/*
 * Sets two process-wide Xlib options, threading before the error handler.
 */
#include "support/display/TestDisplayHost.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
    int logXError (Display* display, XErrorEvent* event)
    {
        char text[128] = {};
        XGetErrorText (display, event->error_code, text, sizeof (text));
        std::fprintf (stderr, "X error (ignored, as hosts do): %s, request %d\n", text, (int) event->request_code);
        // Xlib ignores this value; returning at all keeps the process running.
        return 0;
    }
}

void installTestDisplayHost()
{
    XInitThreads();
    XSetErrorHandler (logXError);
}
