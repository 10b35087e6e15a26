/* Preloaded into the programs of the address sanitizer's runs (with-display.sh): every library a
   program loads stays loaded until it exits. The leak check runs at exit, and for an allocation
   made inside a library that was unloaded before it can name no frame, so its report could be
   neither read nor suppressed by name; OpenGL drivers are unloaded when their display closes. */
#include <dlfcn.h>

int dlclose (void* handle)
{
    (void) handle;
    return 0;
}
