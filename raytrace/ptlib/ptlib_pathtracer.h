// What one walker of the path tracer holds: the intersector it traces with, the shading-library
// context that knows the scene and allocates its shading state, and the object flags of its
// rays; and the BSDF of a surface hit, with a BSDF of last resort that ends a walk.
//
//   PTLIB::Pathtracer tracer(context, intersector, PTLIB::DEFAULT_OBJECT_FLAGS);
//   tracer.init();
//   const SHADER::Brdf* bsdf = tracer.get_brdf(hit_record);
//   tracer.exit();
#ifndef RAYTRACE_PTLIB_PTLIB_PATHTRACER_H
#define RAYTRACE_PTLIB_PTLIB_PATHTRACER_H

#include "raytrace/ptlib/ptlib_intersection.h"
#include "raytrace/swrclib/swrclib_intersector.h"

#include <cstdint>

namespace QV {
namespace SWSHADER {
class Shader_state;
}
namespace SWRCLIB {
class Swrclib_context;
}
namespace PTLIB {

// The BSDF of a material's surface shader, for a material without a BSDF of its own; the
// shading state supplies it. Null when the surface shader has none.
using Surface_bsdf_lookup = const SHADER::Brdf* (*)(SWRCLIB::Swrclib_context& context,
                                                    const SWRCLIB::Intersection_state& hit,
                                                    bool use_software_shaders);

// The BSDF of last resort: it reflects nothing, and its sampling ends a walk.
const SHADER::Brdf& invalid_brdf();

class Pathtracer {
public:
    Pathtracer(SWRCLIB::Swrclib_context& context, Intersector& intersector, std::uint32_t object_flags);
    ~Pathtracer();
    Pathtracer(const Pathtracer&) = delete;
    Pathtracer& operator=(const Pathtracer&) = delete;

    // Takes a fresh shading state from the context, giving back any held before.
    void init();
    void exit();
    SWSHADER::Shader_state* get_state() const { return m_state; }
    Intersector& get_intersector() const { return m_intersector; }
    SWRCLIB::Swrclib_context& get_context() const { return m_context; }
    std::uint32_t get_object_flags() const { return m_object_flags; }

    void set_use_software_shaders(bool on) { m_use_software_shaders = on; }
    void set_surface_bsdf_lookup(Surface_bsdf_lookup lookup) { m_surface_lookup = lookup; }

    // The BSDF at a surface hit: the material's BSDF function, else its surface shader's
    // BSDF, else the BSDF of last resort. Finalises the hit first.
    const SHADER::Brdf* get_brdf(SWRCLIB::Intersection_state& hit) const;

private:
    SWRCLIB::Swrclib_context& m_context;
    Intersector& m_intersector;
    std::uint32_t m_object_flags;
    SWSHADER::Shader_state* m_state = nullptr;
    bool m_use_software_shaders = false;
    Surface_bsdf_lookup m_surface_lookup = nullptr;
};

} // namespace PTLIB
} // namespace QV

#endif
