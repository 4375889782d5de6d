// Reading a GLSL driver's compile log against the source it talks about. Drivers name the
// offending line in different forms: Mesa writes "0:12(7): error: ..." (string, line, then
// column in parentheses), NVIDIA "0(12) : error C1008: ...", AMD and glslang
// "ERROR: 0:12: ...". The form is chosen once per log, by the first form any of its lines
// takes, so a column is never mistaken for a line.
//
//   Line_collector out;
//   analyse_compile_log(driver_log, source, out);
#ifndef OPENGL_GLSL_HWSHD_GLSL_LOG_H
#define OPENGL_GLSL_HWSHD_GLSL_LOG_H

#include "base/string/string_util.h"

namespace QV {
namespace HWSHADER {

enum Glsl_log_form {
    GLSL_LOG_MESA = 0,   // "0:12(7):"
    GLSL_LOG_NVIDIA = 1, // "0(12) :"
    GLSL_LOG_PLAIN = 2,  // "ERROR: 0:12:"
    GLSL_LOG_NONE = 3    // no line names a source line
};

// The POSIX extended pattern of a form; its first group is the line number. Null for
// GLSL_LOG_NONE.
const char* glsl_log_pattern(Glsl_log_form form);

// The form of the first line of the log that takes one; GLSL_LOG_NONE for a null log.
Glsl_log_form find_glsl_log_form(const char* log);

// Hands the receiver, for every log line that names a source line, "GLSL compiler error:  "
// and the log line, then source lines n-2 to n+2 as "  [n] text" and one empty line. Lines
// that name no source line give nothing. A null log or source gives nothing.
void analyse_compile_log(const char* log, const char* source,
                         const STRING::I_line_receiver& receiver);

} // namespace HWSHADER
} // namespace QV

#endif
