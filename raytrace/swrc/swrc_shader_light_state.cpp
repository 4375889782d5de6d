/*
 * Works out how much light reaches a shaded point and manages the reference-counted states that
 * light shaders query for it. A state is taken from its pool with one reference, is given a
 * surface, and answers shadow queries by passing that surface and the reversed light direction to
 * the free shadow function. The last release drops the surface before the state becomes available
 * again, so idle states keep no surface alive.
 */
#include "raytrace/swrc/swrc_shader_light_state.h"

#include "raytrace/swrclib/swrclib_shader_context.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRC {

namespace {

RDIFF::Vector3f rv(const Vector& v)
{
    return RDIFF::Vector3f(v.x, v.y, v.z);
}
Vector sv(const RDIFF::Vector3f& v)
{
    return Vector(v.x, v.y, v.z);
}

} // namespace

Spectrum compute_shadowing(SWRCLIB::Swrclib_state* surface, Shadow_context* context, const Vector& to_light,
                           float distance)
{
    // A surface reached by a shadow ray gets full light, which stops shadow tests from spawning
    // further shadow tests.
    if (!surface || !context || (surface->get_ray_type() & SWRCLIB::RAY_TYPE_SHADOW) != 0)
        return Spectrum(1.0f);
    // The shadow ray leaves the hit point with the hit's footprint.
    const RDIFF::Ray_diff& from = surface->get_intersection().ray;
    const float t = surface->get_scalar(State_sym::RAY_LENGTH);
    const float dtdx = surface->get_scalar(State_sym::RAY_LENGTH_DX);
    const float dtdy = surface->get_scalar(State_sym::RAY_LENGTH_DY);
    RDIFF::Ray_diff ray = from;
    const Vector d = sv(from.direction);
    ray.origin = rv(sv(from.origin) + d * t);
    // Each offset origin moves by its own direction times t, plus the main direction times the
    // change in t, so the footprint lands on the surface.
    ray.dx.origin = rv(sv(from.dx.origin) + sv(from.dx.direction) * t + d * dtdx);
    ray.dy.origin = rv(sv(from.dy.origin) + sv(from.dy.direction) * t + d * dtdy);
    ray.direction = rv(to_light);
    // Stopping just short of the light keeps its own geometry from blocking it: distance 10 ends
    // near 9.99999.
    float far = distance > 0.0f ? distance * 0.999999f : 1e36f;

    if (context->traced_shadows()) {
        Spectrum shadow(1.0f);
        SWRCLIB::Swrclib_state* chain[MAX_SHADOW_CHAIN + 1];
        int traced = 0;
        SWRCLIB::Swrclib_state* parent = surface;
        float near = 0.0f;
        const int limit = std::min(context->max_shadow_depth(), MAX_SHADOW_CHAIN);
        for (;;) {
            // Tested before tracing: with a limit of 5, five partly transparent hits give black
            // even if nothing lies behind the fifth.
            if (traced >= limit) {
                // Cut short: what lies beyond is unknown, so the light counts as blocked.
                shadow = Spectrum(0.0f);
                break;
            }
            SWRCLIB::Swrclib_state* hit = context->trace_shadow(ray, near, far, parent);
            if (!hit)
                break;
            chain[traced++] = hit;
            // Filters multiply per channel, so two panes passing 0.5 leave 0.25.
            shadow = shadow * context->gather_transparency(hit);
            if ((shadow[0] + shadow[1] + shadow[2]) / 3.0f == 0.0f)
                break;
            const SWRCLIB::Intersection_state& is = hit->get_intersection();
            // The origin stays at the surface point, so only near advances past each hit.
            near = is.has_hit() ? float(is.hit.distance) : 1e36f;
            parent = hit;
        }
        // Every exit from the loop arrives here. Releasing in reverse pops the IORs last in, first
        // out, and frees each child before its parent.
        while (traced > 0)
            context->release_shadow_state(chain[--traced]);
        return shadow;
    }

    context->count_shadow_ray();
    float near = 0.0f;
    if (const Section_plane* section = context->shadow_section()) {
        // Negative a means the point itself is cut away; b is the distance along the ray to the
        // plane. With offset 2, n . origin 5 and n . direction -0.5, a is -3 and b is 6, so
        // occluders nearer than 6 are ignored.
        const float a = section->offset - MATH::dot(section->normal, sv(ray.origin));
        const float b = a / MATH::dot(section->normal, to_light);
        if (a < 0.0f) {
            if (!(b > 0.0f))
                return Spectrum(1.0f);
            near = std::max(0.0f, b);
            if (far <= near)
                return Spectrum(1.0f);
        } else if (b > 0.0f) {
            far = std::min(far, b);
            if (far <= 0.0f)
                return Spectrum(1.0f);
        }
    }
    SWRCLIB::Intersector* intersector = context->get_intersector();
    if (!intersector)
        return Spectrum(1.0f);
    SWRCLIB::Intersection_state hit;
    hit.reset();
    intersector->intersect(hit, ray, SHADOW_VISIBILITY, context->ray_time(), near, far, true,
                           &surface->get_intersection());
    return hit.has_hit() ? Spectrum(0.0f) : Spectrum(1.0f);
}

Swrc_light_state::~Swrc_light_state()
{
    take_surface(nullptr);
}

void Swrc_light_state::take_surface(SWRCLIB::Swrclib_state* surface)
{
    // Reference the new surface first: if it is the one already held, releasing first could
    // destroy it.
    if (surface)
        surface->add_ref();
    if (m_surface)
        m_surface->release();
    m_surface = surface;
}

Vector4 Swrc_light_state::shadowing()
{
    if (!shadow_switch)
        return Vector4(1.0f);
    const Spectrum s = compute_shadowing(m_surface, m_shadow_context, -light_to_surface, light_distance);
    return Vector4(s[0], s[1], s[2], 1.0f);
}

bool Swrc_light_state::get_shader_parameter(const SOFTSHAD::String& name, SOFTSHAD::Type_code::Id type,
                                            void* destination)
{
    if (!m_surface)
        return false;
    return SWRCLIB::copy_input_parameter(m_surface->get_shader(SWRCLIB::KIND_SURFACE), name.c_str(), int(type),
                                         destination);
}

void Swrc_light_state::release()
{
    if (--m_count <= 0) {
        m_count = 0;
        clear();
        if (m_pool)
            m_pool->give_back(this);
    }
}

Light_state_pool::~Light_state_pool()
{
    for (Swrc_light_state* state : m_all)
        delete state;
}

Swrc_light_state* Light_state_pool::alloc()
{
    Swrc_light_state* state = nullptr;
    if (!m_free.empty()) {
        state = m_free.back();
        m_free.pop_back();
    } else {
        // Growing the list before the allocation means push_back cannot throw and leak the new
        // state.
        m_all.reserve(m_all.size() + 1);
        state = new Swrc_light_state(m_shadows);
        state->m_pool = this;
        m_all.push_back(state);
    }
    // Only the surface was cleared on release, so a reused state still has its old shadow switch
    // and frames until the caller sets them.
    state->m_serial = ++m_serial;
    state->m_count = 1;
    return state;
}

} // namespace SWRC
} // namespace QV
