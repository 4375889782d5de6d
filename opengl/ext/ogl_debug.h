// The debugging vocabulary of the OpenGL layer: the name of any GL or GLX enum value, reports
// of the GL errors pending after a call, and two per-thread switches kept as stacks, call
// tracing and error reports, both off on every thread until pushed:
//
//   ogl_push_error_tracing(false, nullptr, 0);   // an allocation that may run out of memory
//   ...
//   ogl_pop_error_tracing(nullptr, 0);
//
// Every operating-system thread has its own switches and message stream, also threads that
// never registered with the thread layer; messages name the thread by its thread-layer id.
#ifndef OPENGL_EXT_OGL_DEBUG_H
#define OPENGL_EXT_OGL_DEBUG_H

#include <cstddef>
#include <sstream>

namespace QV {
namespace OPENGL {

// The value's GL name, or its GLX name when no GL token has the value, or "[unknown enum]".
// Static strings; allocates nothing.
const char* gl_enum_to_string(unsigned value);
// How many values have a name.
std::size_t gl_enum_name_count();

// Reports and clears every GL error pending on the current context: warning 18 per error.
void print_ogl_error(const char* file, int line);
// print_ogl_error when this thread's error reports are on and it is not inside glBegin/glEnd.
void print_ogl_error_if_required(const char* file, int line);

void ogl_push_call_tracing(bool enable, const char* file, int line);
void ogl_pop_call_tracing(const char* file, int line);
void ogl_push_error_tracing(bool enable, const char* file, int line);
void ogl_pop_error_tracing(const char* file, int line);
bool ogl_is_call_tracing_enabled();
bool ogl_is_error_tracing_enabled();

bool is_inside_begin_end();
void set_inside_begin_end(bool inside);

// This thread's message stream, emptied.
std::ostringstream& get_empty_ostringstream();

// Suspends error reports of this thread for its lifetime (an allocation or a bind that may
// run out of memory is checked by its caller instead).
class Error_tracing_suspension {
public:
    Error_tracing_suspension() { ogl_push_error_tracing(false, nullptr, 0); }
    ~Error_tracing_suspension() { ogl_pop_error_tracing(nullptr, 0); }
    Error_tracing_suspension(const Error_tracing_suspension&) = delete;
    Error_tracing_suspension& operator=(const Error_tracing_suspension&) = delete;
};

} // namespace OPENGL
} // namespace QV

#endif
