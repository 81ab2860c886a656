/*
 * Gives back any X pointer grab on the current GLX display, flushing it at once.
 */
#include "ZevGLPointerGrab.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

void ZevGLReleasePointerGrab()
{
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return;
    XUngrabPointer(display, CurrentTime);
    XFlush(display);
}
