// The constant texts of one GLSL program a driver component builds; a null stage is left out
// (the fixed-function stage runs instead).
#ifndef OPENGL_DRIVER_OGL_PROGRAM_TEXT_H
#define OPENGL_DRIVER_OGL_PROGRAM_TEXT_H

#include <vector>

namespace QV {
namespace OPENGL {

struct Program_text {
    const char* name;
    const char* vertex;
    const char* fragment;
};

} // namespace OPENGL
} // namespace QV

#endif
