// What a program that draws through GLUT (rather than through our window layer) needs of X beside GLUT itself.
// A library of its own (qe_gl_pointer), free of the device and window layers.
#pragma once

// Gives back a pointer grab held by the X connection of the OpenGL context current on the calling thread, so that
// the next button event goes to the window under the pointer; nothing when no context is current.
void ZevGLReleasePointerGrab();
