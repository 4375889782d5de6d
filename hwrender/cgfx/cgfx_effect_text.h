// The effect text of a CgFX material: the generated code of its parts, each in a marked block,
// and after a surface the lights it is drawn with.
#ifndef HWRENDER_CGFX_CGFX_EFFECT_TEXT_H
#define HWRENDER_CGFX_CGFX_EFFECT_TEXT_H

#include "hwrender/hwpath/hwshd_material_key.h"

#include <string>

namespace QV {
namespace HWSHADER {
namespace HWSHD_CGFX {

// "// [=begin== name ========]\n", the code, "// [=end==== name ========]\n".
std::string block(const char* name, const std::string& code);

struct Effect_parts {
    std::string main;        // the main part's code, generated as a surface
    std::string volume;      // empty when the material has none or it gave no code
    std::string environment;
    bool main_is_surface = true;
    // With compiled light shaders (the manager's Korvid lights and an active light): their
    // text; otherwise the default lights, with the largest numbers of shadowed 2-D and cube
    // maps of one object.
    bool light_shaders = false;
    std::string lights;
    int shadowed_maps = 0;
    int shadowed_cube_maps = 0;
};

// The text to compile, empty when there is nothing to: no main code, or compiled light shaders
// that gave no text. `compiled` says which parts went in (surface, volume, environment).
std::string assemble_effect(const Effect_parts& parts, bool compiled[MATERIAL_PART_COUNT]);

} // namespace HWSHD_CGFX
} // namespace HWSHADER
} // namespace QV

#endif
