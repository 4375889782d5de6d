/*
 * Manages one walker's shading state and finds the BSDF at a surface hit. init() takes a counted
 * reference to a state and exit() gives it back. get_brdf() does not use that state: it works from
 * the context, the hit record and the optional lookup.
 */
#include "raytrace/ptlib/ptlib_pathtracer.h"

#include "raytrace/swrclib/swrclib_shader_context.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "softshader/bsdf/null_bsdf.h"
#include "softshader/runtime/shader_state.h"

namespace QV {
namespace PTLIB {

// A function-local static is built on first call, so it is valid even if another file's static
// initializer asks for it first.
const SHADER::Brdf& invalid_brdf()
{
    static const BRDF::Null_bsdf dummy;
    return dummy;
}

namespace {
// Made when the library loads, so that no walker's first hit pays for it on a render thread.
const SHADER::Brdf& INVALID_BRDF_DUMMY = invalid_brdf();
} // namespace

Pathtracer::Pathtracer(SWRCLIB::Swrclib_context& context, Intersector& intersector, std::uint32_t object_flags)
    : m_context(context), m_intersector(intersector), m_object_flags(object_flags)
{
}

Pathtracer::~Pathtracer()
{
    exit();
}

void Pathtracer::init()
{
    SWSHADER::Shader_state* state = m_context.alloc_state();
    if (state)
        state->add_ref();
    // exit() releases the old state and clears m_state, so it must run before the new pointer is
    // stored. If the context gave no state, m_state ends up null.
    exit();
    m_state = state;
}

void Pathtracer::exit()
{
    if (m_state)
        m_state->release();
    m_state = nullptr;
}

// Never returns null: each source that yields nothing falls through to the next.
const SHADER::Brdf* Pathtracer::get_brdf(SWRCLIB::Intersection_state& hit) const
{
    if (!hit.finalized)
        hit.finalize();
    const TRAVERSE::Access_scene* scene = m_context.get_scene_access();
    DB::Transaction* transaction = m_context.get_transaction();
    if (scene && hit.has_hit()) {
        TRAVERSE::Leaf_id id;
        if (SWRCLIB::find_std_shader(*scene, hit.material, SWRCLIB::KIND_SURFACE_BSDF, &id)) {
            // A function leaf makes its shaders under its own lock; the scene's view is const.
            TRAVERSE::Leaf_func* function = const_cast<TRAVERSE::Leaf_func*>(scene->function_ptr(id));
            if (function) {
                // The builtin BSDF is used when software shaders are off, and also when the
                // function is not a BRDF.
                const SHADER::Brdf* brdf = m_use_software_shaders && function->is_brdf(transaction)
                                               ? function->get_sw_brdf_shader(transaction)
                                               : function->get_sw_builtin_brdf(transaction);
                if (brdf)
                    return brdf;
            }
        }
    }
    // Also reached when the material has a BSDF function that produced no BSDF.
    if (m_surface_lookup && hit.has_hit()) {
        if (const SHADER::Brdf* brdf = m_surface_lookup(m_context, hit, m_use_software_shaders))
            return brdf;
    }
    return &INVALID_BRDF_DUMMY;
}

} // namespace PTLIB
} // namespace QV
