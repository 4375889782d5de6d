// A GLSL program with vertex, fragment and geometry stages, compiled from text through a
// context's entry-point table; compile and link logs go to the log under the program's name.
#ifndef HWRENDER_GLSL_HWSHD_GLSL_PROG_H
#define HWRENDER_GLSL_HWSHD_GLSL_PROG_H

#include "opengl/ext/ogl_ext.h"

#include <string>

namespace QV {
namespace HWSHADER {

class Hwshd_glsl_prog {
public:
    Hwshd_glsl_prog(const OPENGL::Ogl_extensions* ext, const char* name);
    ~Hwshd_glsl_prog();
    Hwshd_glsl_prog(const Hwshd_glsl_prog&) = delete;
    Hwshd_glsl_prog& operator=(const Hwshd_glsl_prog&) = delete;

    // Null stages are skipped; true when every given stage compiled (and, when asked, the
    // program linked).
    bool create_program_from_string(const char* vertex, const char* fragment,
                                    const char* geometry, bool link);
    int get_uniform_location(const char* name) const;
    void set_uniform(int location, int value) const;
    void activate() const;
    void deactivate() const;
    GLuint get_program() const { return m_program; }

private:
    bool compile(GLenum stage, const char* text, GLuint* shader);
    void release();

    const OPENGL::Ogl_extensions* m_ext;
    std::string m_name;
    GLuint m_program = 0;
    GLuint m_vertex = 0;
    GLuint m_fragment = 0;
    GLuint m_geometry = 0;
};

} // namespace HWSHADER
} // namespace QV

#endif
