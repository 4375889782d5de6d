/*
 * Builds a GLSL program from source strings and owns the OpenGL names of the program and its
 * shaders. Creating first releases what an earlier call made, then compiles and attaches the given
 * stages and links on request. The context behind the entry-point table must be current for these
 * calls, the destructor included.
 */
#include "hwrender/glsl/hwshd_glsl_prog.h"

#include "base/log/log.h"

#include <vector>

namespace QV {
namespace HWSHADER {

Hwshd_glsl_prog::Hwshd_glsl_prog(const OPENGL::Ogl_extensions* ext, const char* name)
    : m_ext(ext), m_name(name ? name : "")
{
}

Hwshd_glsl_prog::~Hwshd_glsl_prog() { release(); }

// Zeroed names make a repeated call do nothing. OpenGL keeps a deleted shader until the program it
// is attached to goes too.
void Hwshd_glsl_prog::release()
{
    for (GLuint* shader : {&m_vertex, &m_fragment, &m_geometry})
        if (*shader) {
            m_ext->glDeleteShader(*shader);
            *shader = 0;
        }
    if (m_program) {
        m_ext->glDeleteProgram(m_program);
        m_program = 0;
    }
}

// The name is stored before compiling, so release() also finds a shader that failed.
bool Hwshd_glsl_prog::compile(GLenum stage, const char* text, GLuint* shader)
{
    if (!text)
        return true;
    *shader = m_ext->glCreateShader(stage);
    m_ext->glShaderSource(*shader, 1, &text, nullptr);
    m_ext->glCompileShader(*shader);
    GLint ok = 0;
    m_ext->glGetShaderiv(*shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        m_ext->glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &length);
        // A reported length of 0 still gives two zero bytes, so the text stays terminated.
        std::vector<char> log(size_t(length > 0 ? length : 1) + 1, '\0');
        m_ext->glGetShaderInfoLog(*shader, GLsizei(log.size()), nullptr, log.data());
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_HWSH, LOG::ILogger::REND, "%s: %s", m_name.c_str(), log.data());
        return false;
    }
    m_ext->glAttachShader(m_program, *shader);
    return true;
}

bool Hwshd_glsl_prog::create_program_from_string(const char* vertex, const char* fragment,
                                                 const char* geometry, bool link)
{
    release();
    m_program = m_ext->glCreateProgram();
    if (!compile(GL_VERTEX_SHADER, vertex, &m_vertex) ||
        !compile(GL_FRAGMENT_SHADER, fragment, &m_fragment) ||
        !compile(GL_GEOMETRY_SHADER, geometry, &m_geometry))
        return false;
    if (!link)
        return true;
    m_ext->glLinkProgram(m_program);
    GLint ok = 0;
    m_ext->glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
    return ok != 0;
}

int Hwshd_glsl_prog::get_uniform_location(const char* name) const
{
    return m_program ? m_ext->glGetUniformLocation(m_program, name) : -1;
}

// Acts on the program in use, so activate() must come first.
void Hwshd_glsl_prog::set_uniform(int location, int value) const { m_ext->glUniform1i(location, value); }

void Hwshd_glsl_prog::activate() const { m_ext->glUseProgram(m_program); }

void Hwshd_glsl_prog::deactivate() const { m_ext->glUseProgram(0); }

} // namespace HWSHADER
} // namespace QV
