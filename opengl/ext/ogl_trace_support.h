// What the generated tracing wrappers share: string arguments in quotes (or NULL) and the
// log line of a traced call.
#ifndef OPENGL_EXT_OGL_TRACE_SUPPORT_H
#define OPENGL_EXT_OGL_TRACE_SUPPORT_H

#include <string>

namespace QV {
namespace OPENGL {

// "\"text\"", or "NULL" for a null string.
std::string string_filter(const char* text);
// Logs a traced call or result at debug severity.
void trace_line(const std::string& text);

} // namespace OPENGL
} // namespace QV

#endif
