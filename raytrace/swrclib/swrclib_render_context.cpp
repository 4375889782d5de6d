/*
 * Rays become shading states here. The reference-filling trace() clips, counts, limits and
 * intersects a ray and records the result in a state; the pooled trace() wraps it, and the colour,
 * gather, debug and shadow entry points build on that wrapper. States come from the inherited pool
 * with one reference, which is either released before the entry point returns or handed to the
 * caller to release. Scene options are read on construction and again by set(), since the section
 * plane they supply decides what later rays may hit.
 */
#include "raytrace/swrclib/swrclib_render_context.h"

#include "base/log/log.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "scene/element/access_texture.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"

#include <cstring>

namespace QV {
namespace SWRCLIB {

namespace {

const std::uint32_t EYE_MASK = 0x200002u;
// The masks of the single ray types: the objects that cast or receive what the ray carries,
// seen from both faces, save eye rays, which see front faces of visible objects only.
const std::uint32_t SINGLE_MASKS[6][2] = {
    {RAY_TYPE_EYE, EYE_MASK},          {RAY_TYPE_TRANSPARENT, 0x600008u}, {RAY_TYPE_REFRACT, 0x600088u},
    {RAY_TYPE_REFLECT, 0x600020u},     {RAY_TYPE_SHADOW, 0x600100u},      {RAY_TYPE_OCCLUSION, 0x600800u},
};

// States set up for a given state (not taken from the pool) are numbered in the upper half,
// away from the pool's numbers, so that no two hits of one context share a stamp.
const std::uint32_t OWN_SERIAL_BASE = 0x80000000u;

// The flags word keeps the ray type in its low byte.
std::uint32_t type_of(std::uint32_t flags)
{
    return flags & 255u;
}

} // namespace

std::uint32_t ray_type_mask_for(std::uint32_t type)
{
    // Bits above the low byte are dropped first, so a full flags word gives the same answer as its
    // type alone.
    type &= 255u;
    if (type == 0)
        return EYE_MASK;
    // Starting from no bits, a reflect and shadow combination gets 0x600020 | 0x600100 = 0x600120.
    // A nonzero type with no row in the table, such as a pure environment ray, keeps mask 0.
    std::uint32_t mask = 0;
    for (const auto& single : SINGLE_MASKS)
        if (type & single[0])
            mask |= single[1];
    return mask;
}

Swrclib_render_context::Swrclib_render_context(DB::Transaction* transaction, DB::Tag scene,
                                               Intersector* intersector)
    : Swrclib_context(transaction, scene), m_intersector(intersector), m_serial(OWN_SERIAL_BASE)
{
    // The table depends on nothing in the scene, so it is filled once here and set() does not
    // rebuild it.
    for (std::uint32_t t = 0; t < 256; ++t)
        ray_type_mask[t] = ray_type_mask_for(t);
    std::memset(ray_count, 0, sizeof(ray_count));
    brdfs.reserve(4096);
    read_scene_options();
}

void Swrclib_render_context::set_environment_map(DB::Tag texture)
{
    // The old accessor goes first, so an invalid tag leaves the context with no map. set() drops
    // the map as well, so a caller that wants one installs it again after rebinding.
    m_environment_map.reset();
    if (texture.is_valid())
        m_environment_map.reset(new SCENE::Access_texture(texture, get_transaction()));
}

void Swrclib_render_context::read_scene_options()
{
    // Cleared before any early return: a missing scene or a zero plane normal then means that no
    // ray type is culled, whatever the previous scene asked for.
    section_types = 0;
    const TRAVERSE::Access_scene* scene = get_scene_access();
    if (!scene)
        return;
    const TRAVERSE::Leaf_options& options = scene->get_scene().m_options;
    update_configuration(options.korvid_disable, options.korvid_disable_light, nullptr);
    const TRAVERSE::Section_cull_options& cull = options.section_cull;
    section_normal = Vector3f(cull.plane_normal[0], cull.plane_normal[1], cull.plane_normal[2]);
    section_offset = cull.plane_distance;
    // A zero normal defines no plane, so the cull switches are ignored even when they are on.
    if (section_normal.x == 0.0f && section_normal.y == 0.0f && section_normal.z == 0.0f)
        return;
    const struct {
        bool on;
        std::uint32_t type;
    } types[] = {{cull.cull_eye, RAY_TYPE_EYE},         {cull.cull_reflect, RAY_TYPE_REFLECT},
                 {cull.cull_transparent, RAY_TYPE_TRANSPARENT}, {cull.cull_refract, RAY_TYPE_REFRACT},
                 {cull.cull_shadow, RAY_TYPE_SHADOW},   {cull.cull_occlusion, RAY_TYPE_OCCLUSION}};
    for (const auto& t : types)
        if (t.on)
            section_types |= t.type;
}

bool Swrclib_render_context::clip_to_section(const RDIFF::Ray& ray, std::uint32_t type, double* t_min,
                                             double* t_max) const
{
    // One culled bit is enough: a combined type is cut when any of its bits is in section_types.
    // Type 0 has no bits and is therefore left uncut.
    if (!(type_of(type) & section_types))
        return true;
    return clip_to_section_plane(section_normal, section_offset, ray, t_min, t_max);
}

Swrclib_render_context::~Swrclib_render_context()
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SWRC, LOG::ILogger::REND, "created shader states    : %u", created_states);
    // Done in the destructor body, while the base class and the members still exist, because the
    // BSDFs lie in memory owned by the shader blocks.
    destroy_brdfs();
}

void Swrclib_render_context::set(DB::Transaction* transaction, DB::Tag scene, Intersector* intersector)
{
    // The base must be bound to the new scene before read_scene_options() below, which reads
    // through the scene access. The state serial is deliberately not restarted, so numbers already
    // given out do not recur in the next job. The frame pointer, raster values, matrices and
    // image-based lighting settings also keep their last values.
    Swrclib_context::set(transaction, scene);
    m_intersector = intersector;
    m_environment_map.reset();
    std::memset(ray_count, 0, sizeof(ray_count));
    max_trace_depth = max_reflection_depth = max_refraction_depth = 3;
    max_shadow_depth = 5;
    read_scene_options();
    min_importance_cutoff = max_importance_cutoff = 0.0f;
    background_top = background_bottom = SOFTSHAD::Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    environment_function = 0;
    map_build_kind = 0;
    created_states = 0;
}

SHADER::Pool<SHADER::State>::Pooled* Swrclib_render_context::create_shader_state()
{
    // Counts states built, not states handed out; a pooled state that is reused does not pass
    // through here. As set() zeroes the counter, the figure logged at destruction covers the time
    // since the last rebinding.
    ++created_states;
    return new Swrclib_state(this);
}

void Swrclib_render_context::destroy_brdfs()
{
    // Destructors are called explicitly and nothing is freed, since the storage is not the
    // context's. Clearing the list afterwards prevents a second destruction and keeps its reserved
    // capacity.
    for (SHADER::Brdf* brdf : brdfs)
        if (brdf)
            brdf->~Brdf();
    brdfs.clear();
}

bool Swrclib_render_context::trace(Swrclib_state& state, const RDIFF::Ray_diff& ray, std::uint32_t flags,
                                   double t_min, double t_max, const SAMP::Sample_context* sample,
                                   const Intersection_state* skip, const Swrclib_state* parent)
{
    // begin_setup() and end_setup() enclose every write to the state, so the hit, depths, ray type
    // and samples must all be in place before the closing call.
    state.begin_setup();
    // A new hit: per-hit caches keyed by the serial must not take the last one's values.
    state.set_serial(next_serial());
    Intersection_state& hit = state.get_intersection();
    const std::uint32_t type = type_of(flags);
    hit.reset();
    hit.ray = ray;
    if (!(type & RAY_TYPE_ENVIRONMENT)) {
        // Counted before the depth and section tests, so refused and fully clipped rays are
        // included.
        ++ray_count[type];
        bool over = false;
        // Without a parent no limit is tested, and this function leaves the depth fields as
        // begin_setup() left them.
        if (parent) {
            if (type & RAY_TYPE_SHADOW) {
                state.shadow_depth = parent->shadow_depth + 1;
                // The limit itself is still allowed: with 5, a parent at shadow depth 4 gives 5
                // and the ray is cast, while a parent at 5 gives 6 and it is refused.
                over = std::uint32_t(state.shadow_depth) > max_shadow_depth;
                // A shadow ray leaves the other depths as its parent had them.
                state.set_total_depth(parent->get_total_depth());
                state.reflection_depth = parent->reflection_depth;
                state.refraction_depth = parent->refraction_depth;
            } else {
                state.set_total_depth(parent->get_total_depth() + 1);
                state.reflection_depth = parent->reflection_depth;
                state.refraction_depth = parent->refraction_depth;
                // Reflection is tested first, so a type carrying both reflect and refract bits
                // raises the reflection depth only. Transparent and refracted rays share one
                // counter.
                if (type & RAY_TYPE_REFLECT) {
                    state.reflection_depth = parent->reflection_depth + 1;
                    over = std::uint32_t(state.reflection_depth) > max_reflection_depth;
                } else if (type & (RAY_TYPE_TRANSPARENT | RAY_TYPE_REFRACT)) {
                    state.refraction_depth = parent->refraction_depth + 1;
                    over = std::uint32_t(state.refraction_depth) > max_refraction_depth;
                }
                // The total limit applies on top of the per-kind one. With both at 3, a first
                // reflection from a parent at total depth 3 is refused because the total becomes
                // 4. Shadow rays do not reach this test.
                over = over || std::uint32_t(state.get_total_depth()) > max_trace_depth;
            }
        }
        // Kept on the state because a refused ray otherwise looks like an ordinary miss;
        // trace_shadow() needs to tell them apart.
        state.depth_cut = over;
        double lo = t_min, hi = t_max;
        // The order matters: clipping narrows lo and hi before the intersector reads them, and an
        // empty interval skips the cast, leaving a miss.
        if (!over && m_intersector && clip_to_section(ray, type, &lo, &hi))
            m_intersector->intersect(hit, ray, ray_type_mask[type], 0.0f, lo, hi, false, skip);
        // A ray past a limit stays the miss reset() made of it.
    }
    state.set_ray_type(flags);
    state.set_extra_ray_flags(0);
    if (sample)
        state.get_sampling().init(*sample);
    state.end_setup();
    return hit.has_hit();
}

Swrclib_state* Swrclib_render_context::trace(const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min,
                                             double t_max, const SAMP::Sample_context* sample,
                                             const Intersection_state* skip, const Swrclib_state* parent)
{
    Swrclib_state* state = static_cast<Swrclib_state*>(alloc_state());
    if (!state)
        return nullptr;
    state->add_ref();
    // The hit result is dropped here; callers ask the returned state's intersection record
    // instead.
    trace(*state, ray, flags, t_min, t_max, sample, skip, parent);
    return state;
}

bool Swrclib_render_context::trace(const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min, double t_max,
                                   const SAMP::Sample_context* sample, const SOFTSHAD::Gather_result_struct& results,
                                   bool* success)
{
    Swrclib_state* state = trace(ray, flags, t_min, t_max, sample, nullptr, nullptr);
    if (!state)
        return false;
    // The gather runs for a miss as well, so the list can be answered by whatever the state yields
    // there.
    state->gather(results, success, true);
    // Read before release(), after which the state may be reused by the pool.
    const bool hit = state->get_intersection().has_hit();
    state->release();
    return hit;
}

Swrclib_state* Swrclib_render_context::shade(const Intersection_state& hit, std::uint32_t flags,
                                             const SAMP::Sample_context* sample)
{
    Swrclib_state* state = static_cast<Swrclib_state*>(alloc_state());
    if (!state)
        return nullptr;
    state->add_ref();
    state->begin_setup();
    // The record is copied into the state; no ray is cast, counted or checked against the depth
    // limits.
    state->get_intersection() = hit;
    state->set_ray_type(flags);
    state->set_extra_ray_flags(0);
    if (sample)
        state->get_sampling().init(*sample);
    state->end_setup();
    return state;
}

Swrclib_state* Swrclib_render_context::trace_shadow(const RDIFF::Ray_diff& ray, double t_near, double t_far,
                                                    Swrclib_state* parent)
{
    // The parent's record is passed as the surface to leave only when it holds a real hit. It is
    // passed by address, so the parent must stay referenced during the trace.
    const Intersection_state* skip =
        parent && parent->get_intersection().has_hit() ? &parent->get_intersection() : nullptr;
    const SAMP::Sample_context* sample = parent ? &parent->get_sampling().get_current() : nullptr;
    Swrclib_state* state = trace(ray, RAY_TYPE_SHADOW, t_near, t_far, sample, skip, parent);
    if (!state)
        return nullptr;
    // A state returned for a refused ray has no hit, so callers must treat any non-null result as
    // blocked rather than test has_hit().
    if (state->get_intersection().has_hit() || state->depth_cut)
        return state;
    // An unblocked ray's state is given back here, so a null result leaves the caller nothing to
    // release.
    state->release();
    return nullptr;
}

SOFTSHAD::Vector4 Swrclib_render_context::trace_main(const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min,
                                                     double t_max, const SAMP::Sample_context* sample,
                                                     bool see_visible_lights)
{
    Swrclib_state* state = trace(ray, flags, t_min, t_max, sample, nullptr, nullptr);
    if (!state)
        return SOFTSHAD::Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    if (see_visible_lights && lighting) {
        const Intersection_state& hit = state->get_intersection();
        double distance = NO_HIT_DISTANCE;
        SOFTSHAD::Spectrum radiance(0.0f);
        // The search ends at the first surface, or at NO_HIT_DISTANCE after a miss, so lights
        // behind geometry stay hidden while those against the background are seen. When one is
        // found, the surface's colour is not gathered.
        if (lighting->visible_light(ray, t_min, hit.has_hit() ? hit.hit.distance : NO_HIT_DISTANCE, &distance,
                                    &radiance)) {
            state->release();
            return SOFTSHAD::Vector4(radiance[0], radiance[1], radiance[2], 1.0f);
        }
    }
    const SOFTSHAD::Vector4 colour = state->gather_result_color();
    state->release();
    return colour;
}

SOFTSHAD::Vector4 Swrclib_render_context::debug_visualization(const RDIFF::Ray_diff& ray, std::uint32_t flags,
                                                              double t_min, double t_max,
                                                              const SAMP::Sample_context* sample)
{
    Swrclib_state* state = trace(ray, flags, t_min, t_max, sample, nullptr, nullptr);
    // Opaque magenta marks a pixel for which no state could be had, where trace_main() returns
    // transparent black.
    if (!state)
        return SOFTSHAD::Vector4(1.0f, 0.0f, 1.0f, 1.0f);
    const SOFTSHAD::Vector4 colour = state->debug_visualization();
    state->release();
    return colour;
}

namespace {

// Shades every surface the walk meets in the state the walk fills.
class Trace_through_policy {
public:
    explicit Trace_through_policy(Swrclib_state* state) : m_state(state) {}
    void prepare() {}
    float time() const { return m_state->get_intersection().time; }
    bool process_intersection(Intersection_state& hit)
    {
        // The walk fills the state's own record; the state is set up again at each surface.
        const std::uint32_t flags = m_state->get_ray_type();
        // hit refers to the very record that the set-up below works on, so it is copied out first
        // and written back after begin_setup(). The flags are saved for the same reason.
        const Intersection_state found = hit;
        m_state->begin_setup();
        m_state->get_intersection() = found;
        m_state->set_ray_type(flags);
        m_state->end_setup();
        // The block is local, so each surface is evaluated with a fresh one that ends with this
        // call.
        Swrclib_data_block block(m_state->get_swrclib_context(), Shader_eval());
        m_state->eval_shader(block);
        return true;
    }

private:
    Swrclib_state* m_state;
};

} // namespace

unsigned Swrclib_render_context::trace_through(const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min,
                                               double t_max, const SAMP::Sample_context* sample)
{
    // The walk dereferences the intersector, so it is checked before a state is taken from the
    // pool.
    if (!m_intersector)
        return 0;
    Swrclib_state* state = static_cast<Swrclib_state*>(alloc_state());
    if (!state)
        return 0;
    state->add_ref();
    state->begin_setup();
    state->set_ray_type(flags);
    state->set_extra_ray_flags(0);
    if (sample)
        state->get_sampling().init(*sample);
    Trace_through_policy policy(state);
    // The walk writes into the state's own record, which is how the policy sees each surface in
    // the state it shades.
    Intersection_state& hit = state->get_intersection();
    hit.reset();
    hit.ray = ray;
    // The mask is fixed instead of looked up by ray type: it is the eye mask 0x200002 plus bit
    // 0x400000, which lets back faces be met too.
    const unsigned count =
        intersect_all(*m_intersector, policy, hit, ray, 0x600002u, t_min, t_max, nullptr);
    // Adds surfaces, not rays: a ray passing three surfaces raises its type's count by 3, whereas
    // trace() adds 1 per ray.
    ray_count[type_of(flags)] += count;
    state->release();
    return count;
}

} // namespace SWRCLIB
} // namespace QV
