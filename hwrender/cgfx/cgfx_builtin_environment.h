// Which built-in environment user type draws an environment texture: "default_env_sphere"
// for 2-D and rectangle textures, "default_env_cube" for cube maps, none for any other kind
// or a texture the context cannot provide. Every CgFX material keeps one.
#ifndef HWRENDER_CGFX_CGFX_BUILTIN_ENVIRONMENT_H
#define HWRENDER_CGFX_CGFX_BUILTIN_ENVIRONMENT_H

#include "db/core/types.h"

#include <string>

namespace QV {
namespace TRAVERSE {
class Access_scene;
}
namespace HWLIB {
class Hw_rc;
}
namespace HWSHADER {

class Cgfx_builtin_environment {
public:
    // Tag 0 empties the name; otherwise the texture comes from the texture manager of the
    // path's rendering context (its manager's), in the scene's transaction.
    void select_shader(DB::Tag texture, const TRAVERSE::Access_scene& scene, const HWLIB::Hw_rc* rc);
    void invalidate() { m_name.clear(); }
    const std::string& get_name() const { return m_name; }

private:
    std::string m_name;
};

} // namespace HWSHADER
} // namespace QV

#endif
