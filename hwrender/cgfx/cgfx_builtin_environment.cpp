/*
 * Picks the built-in environment type for a texture from the kind of GPU texture the manager makes
 * of it, and keeps its name until the next selection or invalidation.
 */
#include "hwrender/cgfx/cgfx_builtin_environment.h"

#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwlib/hw_texture.h"
#include "scene/traverse/traverse_access.h"

namespace QV {
namespace HWSHADER {

void Cgfx_builtin_environment::select_shader(DB::Tag texture, const TRAVERSE::Access_scene& scene,
                                             const HWLIB::Hw_rc* rc)
{
    // The name is cleared first, so each early return leaves it empty instead of keeping the
    // previous texture's choice.
    m_name.clear();
    if (!texture.is_valid())
        return;
    HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
    const HWLIB::Hw_texture* found =
        textures ? textures->get_hwtexture_from_texture(texture, scene.get_transaction(), HWLIB::TEX_UNDEFINED)
                 : nullptr;
    if (!found)
        return;
    switch (found->get_type()) {
    case HWLIB::TEX_2D:
    case HWLIB::TEX_2DRECT: m_name = "default_env_sphere"; break;
    case HWLIB::TEX_CUBEMAP: m_name = "default_env_cube"; break;
    default: break;
    }
}

} // namespace HWSHADER
} // namespace QV
