// The CgFX path's default surface material: a CgFX material whose effect is built in, lit by
// the default lights and shaded from an object's simplified shader, with the text that sets
// its shadow-map counts and features up and its one technique.
#ifndef HWRENDER_CGFX_CGFX_DEFAULT_H
#define HWRENDER_CGFX_CGFX_DEFAULT_H

#include "hwrender/cgfx/cgfx_material.h"

#include <string>
#include <vector>

namespace QV {
namespace SSHAD {
class Simplify_shader;
}
namespace HWSHADER {

namespace HWSHD_CGFX {

// What the default surface needs to know of the scene before its source.
struct Default_surface_setup {
    int shadowed_spot = 0, shadowed_infinite = 0, shadowed_planar = 0, shadowed_point = 0;
    bool cuda_shadows = false;
    bool ao_enable = false;  // the option "ext_hwao_enable" above 0
    bool ao = false;         // ambient occlusion switched on
    bool ibl = false;        // image-based lighting switched on
    bool finalgather = false; // final gathering switched on: the baked values are read
    // Occlusion computed on the screen by a GPU technique (occlusion or image-based lighting
    // on, with a GPU technique), read per pixel from the frame's intermediate rendering.
    bool screen_occlusion = false;
    bool dibl = false; // the option "ext_hwdibl_enable" above 0: the frame's sky visibility
};

// The defines ahead of the default surface's source, ending with an empty line.
std::string default_surface_defines(const Default_surface_setup& setup);

// One technique "T0", one pass "P0", vertex_main and fragment_main with the context's profiles.
std::string default_technique(const Cg_context& context);

// The whole effect of the default surface for a set-up: the defines, the built-in surface, the
// two built-in environment types, the shadow shaders, the default light and the technique.
std::string default_surface_text(const Default_surface_setup& setup, const Cg_context& context);
// The default environment's effect, with the two built-in environment types.
std::string default_environment_text(const Cg_context& context);

} // namespace HWSHD_CGFX

class Cgfx_default : public Cgfx_material {
public:
    explicit Cgfx_default(Cg_context* context) : Cgfx_material(context) {}

    // The 16 default parameters of the surface effect.
    void init_default_shader_parameters();
    // Per draw, from the object's simplified shader; `texture` is the API name of its texture
    // (0 when it has none or it cannot be had).
    void update_default_shader_parameters(const SSHAD::Simplify_shader* shader, unsigned texture);

private:
    std::vector<CGparameter> m_default_params;
};

} // namespace HWSHADER
} // namespace QV

#endif
