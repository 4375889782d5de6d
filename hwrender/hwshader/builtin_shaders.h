// The compiled-in sources of the built-in GPU shaders, by name. The shading paths own the
// texts; the hardware shader module serves them (and the override files that replace them).
#ifndef HWRENDER_HWSHADER_BUILTIN_SHADERS_H
#define HWRENDER_HWSHADER_BUILTIN_SHADERS_H

namespace QV {
namespace HWSHADER {

struct Builtin_shader {
    const char* name;
    const char* source;
};

// Sixteen entries in the order the shading paths number them, then one with a null name.
extern const Builtin_shader cgfx_builtins[];

} // namespace HWSHADER
} // namespace QV

#endif
