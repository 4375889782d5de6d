// The GL and GLX headers as the OpenGL layer includes them: types, tokens and the pointer
// types of every entry point. Entry points beyond OpenGL 1.1 and GLX 1.1 are reached through
// the extension table, never through a linked prototype.
//
// Xlib's macros None, Bool, Status, Always and Success would break any later header that
// uses those words (GoogleTest does), so they are taken away again; the layer writes 0, int
// and the like instead.
#ifndef OPENGL_EXT_OGL_GL_H
#define OPENGL_EXT_OGL_GL_H

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>

#undef None
#undef Bool
#undef Status
#undef Always
#undef Success

#endif
