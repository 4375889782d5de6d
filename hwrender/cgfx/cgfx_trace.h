// The trace files of a compiled CgFX material, written when the hardware shader module's trace
// switch is on: the effect text (".cgfx"), the compiled fragment program with the compiler's
// arguments (".fp") and the explorer's description of the effect ("_cgfx.xml"), each beside
// the shader database's private temporary prefix.
#ifndef HWRENDER_CGFX_CGFX_TRACE_H
#define HWRENDER_CGFX_CGFX_TRACE_H

#include <string>

namespace QV {
namespace HWSHADER {

class Cgfx_material;

namespace HWSHD_CGFX {

// A material name as one file name: letters, digits, '_', '-' and '.' are kept, every other
// byte becomes '_', a leading '.' too; an empty name becomes "material". No name leaves the
// prefix's folder.
std::string safe_file_name(const std::string& name);

// Writes prefix + safe_file_name(name) + extension, never through a link and never into a
// file another made in its place: an earlier trace of the name is removed first and the file
// made anew. False, with a warning, when it cannot be written.
bool write_program(const std::string& prefix, const std::string& name, const char* extension, const std::string& text);

// The ".fp" text: every compiler argument on its line, an empty line, "Profile arg: " with the
// fragment profile, "Code:" and the compiled program.
std::string fragment_trace(const char* const* args, const char* profile, const char* compiled);

// All three traces of a material made from `effect_text`; without an effect only the ".cgfx".
void write_traces(const std::string& prefix, const std::string& name, const std::string& effect_text,
                  Cgfx_material& material);

} // namespace HWSHD_CGFX
} // namespace HWSHADER
} // namespace QV

#endif
