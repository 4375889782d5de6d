// The kinds of shader a compile request names in its "shader_type" option: the one table of
// their names, numbered as the compiler's presets number them.
#pragma once

#include <cstring>

namespace QV {
namespace VSDK {

enum Shader_kind {
    SHADER_KIND_GENERIC = 0,
    SHADER_KIND_SURFACE = 1,
    SHADER_KIND_LIGHT = 2,
    SHADER_KIND_ENVIRONMENT = 3,
    SHADER_KIND_VOLUME = 4,
    SHADER_KIND_DISPLACEMENT = 5,
    SHADER_KIND_LENS = 6,
    SHADER_KIND_COUNT = 7
};

// The option's text for the kind; null for a number that names no kind.
inline const char* shader_kind_name(int kind)
{
    static const char* const names[SHADER_KIND_COUNT] = {"generic", "surface",      "light", "environment",
                                                         "volume",  "displacement", "lens"};
    return kind >= 0 && kind < SHADER_KIND_COUNT ? names[kind] : nullptr;
}

// The kind the text names; -1 for a null text or one that names none.
inline int find_shader_kind(const char* text)
{
    for (int kind = 0; text && kind < SHADER_KIND_COUNT; ++kind)
        if (std::strcmp(text, shader_kind_name(kind)) == 0)
            return kind;
    return -1;
}

// Whether the text names one of the kinds a scene's material is made of: a surface, a light,
// an environment or a volume.
inline bool is_material_shader_kind(const char* text)
{
    const int kind = find_shader_kind(text);
    return kind >= SHADER_KIND_SURFACE && kind <= SHADER_KIND_VOLUME;
}

} // namespace VSDK
} // namespace QV
