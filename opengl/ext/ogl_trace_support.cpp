/*
 * Formats strings for call traces and writes the finished lines to the debug log.
 */
#include "opengl/ext/ogl_trace_support.h"

#include "opengl/ext/ogl_log.h"

namespace QV {
namespace OPENGL {

std::string string_filter(const char* text)
{
    return text ? "\"" + std::string(text) + "\"" : std::string("NULL");
}

// Passing the text through "%s" keeps percent signs in it from being read as format directives.
void trace_line(const std::string& text) { OGL_DEBUG(GPU, "%s", text.c_str()); }

} // namespace OPENGL
} // namespace QV
