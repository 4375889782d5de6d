#include "opengl/ext/ogl_debug.h"

#include "base/thread/thread.h"
#include "opengl/ext/ogl_gl.h"
#include "opengl/ext/ogl_log.h"

#include <vector>

namespace QV {
namespace OPENGL {

namespace {

// The tracing state of one thread. A stack always keeps the entry it starts with.
struct Ogl_debug_settings {
    std::vector<bool> call_tracing{false};
    std::vector<bool> error_tracing{false};
    bool inside_begin_end = false;
    std::ostringstream stream;
};

// One state per operating-system thread: threads the thread layer never numbered all read
// id 0, and sharing one state among them would race on its stream.
Ogl_debug_settings& settings()
{
    thread_local Ogl_debug_settings state;
    return state;
}

void log_switch(const char* what, bool on, const char* file, int line)
{
    if (!file)
        return;
    std::ostringstream& stream = get_empty_ostringstream();
    stream << file << "(" << line << ")";
    OGL_DEBUG(REND, "%s tracing %s for context %d from %s", what, on ? "enabled" : "disabled",
              int(THREAD::Thread_attr::get_thread_id()), stream.str().c_str());
}

void pop(std::vector<bool>& stack)
{
    // An unmatched pop leaves the initial entry in place.
    if (stack.size() > 1)
        stack.pop_back();
}

} // namespace

void print_ogl_error(const char* file, int line)
{
    // GL_CONTEXT_LOST would repeat forever; no context stops at once.
    for (int guard = 0; guard < 64; ++guard) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            return;
        OGL_WARNING(GPU, 18, "OpenGL error in file %s @ line %d: (0x%x) %s", file ? file : "",
                    line, unsigned(error), gl_enum_to_string(error));
    }
}

void print_ogl_error_if_required(const char* file, int line)
{
    Ogl_debug_settings& s = settings();
    if (s.error_tracing.back() && !s.inside_begin_end)
        print_ogl_error(file, line);
}

void ogl_push_call_tracing(bool enable, const char* file, int line)
{
    settings().call_tracing.push_back(enable);
    log_switch("Call", enable, file, line);
}

void ogl_pop_call_tracing(const char* file, int line)
{
    Ogl_debug_settings& s = settings();
    pop(s.call_tracing);
    log_switch("Call", s.call_tracing.back(), file, line);
}

void ogl_push_error_tracing(bool enable, const char* file, int line)
{
    settings().error_tracing.push_back(enable);
    log_switch("Error", enable, file, line);
}

void ogl_pop_error_tracing(const char* file, int line)
{
    Ogl_debug_settings& s = settings();
    pop(s.error_tracing);
    log_switch("Error", s.error_tracing.back(), file, line);
}

bool ogl_is_call_tracing_enabled() { return settings().call_tracing.back(); }
bool ogl_is_error_tracing_enabled() { return settings().error_tracing.back(); }
bool is_inside_begin_end() { return settings().inside_begin_end; }
void set_inside_begin_end(bool inside) { settings().inside_begin_end = inside; }

std::ostringstream& get_empty_ostringstream()
{
    std::ostringstream& stream = settings().stream;
    stream.str(std::string());
    stream.clear();
    return stream;
}

} // namespace OPENGL
} // namespace QV
