/*
 * Joins a material's generated parts into one effect text in a fixed order: surface, volume,
 * environment, then the light code.
 */
#include "hwrender/cgfx/cgfx_effect_text.h"

#include "hwrender/hwshader/hwshader_module.h"

namespace QV {
namespace HWSHADER {
namespace HWSHD_CGFX {

std::string block(const char* name, const std::string& code)
{
    return std::string("// [=begin== ") + name + " ========]\n" + code + "// [=end==== " + name + " ========]\n";
}

std::string assemble_effect(const Effect_parts& parts, bool compiled[MATERIAL_PART_COUNT])
{
    for (unsigned k = 0; k < MATERIAL_PART_COUNT; ++k)
        compiled[k] = false;
    if (parts.main.empty())
        return std::string();
    std::string text = block("surface", parts.main);
    compiled[SURFACE] = true;
    if (!parts.volume.empty()) {
        text += block("volume", parts.volume);
        compiled[VOLUME] = true;
    }
    if (!parts.environment.empty()) {
        text += block("environment", parts.environment);
        compiled[ENVIRONMENT] = true;
    }
    // A main part that is not a surface ends here, with no light code after it.
    if (!parts.main_is_surface)
        return text;
    if (parts.light_shaders) {
        // Compiled lights were asked for but gave no text, so the whole effect is dropped rather
        // than built without lights.
        if (parts.lights.empty())
            return std::string();
        return text + "// [=begin== lights ========]\n" + parts.lights + "// [=end==== lights ========]\n";
    }
    // The counts must stand before the built-in shadow functions and light, because a define
    // applies only to the text after it. A count of 0 writes no define.
    if (parts.shadowed_maps > 0)
        text += "#define NB_SHADOWMAP " + std::to_string(parts.shadowed_maps) + "\n";
    if (parts.shadowed_cube_maps > 0)
        text += "#define NB_SHADOWMAP_CUBE " + std::to_string(parts.shadowed_cube_maps) + "\n";
    return text + Hwshader_module::get_builtin_shader("cgfx_shadowmap_functions") +
           Hwshader_module::get_builtin_shader("cgfx_default_light");
}

} // namespace HWSHD_CGFX
} // namespace HWSHADER
} // namespace QV
