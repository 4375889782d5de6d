/*
 * Computes the light at a ray's hit: direct light, traced specular light, gathered diffuse and
 * glossy light, photon light and ambient occlusion. Lights and their colours are collected once
 * into two parallel lists, which Swrc_lighting then reads by index. Direct light goes from the
 * sampler to the evaluator, which asks source_contribution about lights without a shader. For
 * indirect light, State_gather_point lends the hit's state to the map lookups, and the surfaces
 * its gather rays meet are lit by direct light and photon maps instead of another gather. The
 * shared sampler and evaluator hold a state only during an estimate, and a held state is how a
 * nested call knows to use its own.
 */
#include "raytrace/swrc/swrc_lighting.h"

#include "raytrace/irradcache/ic_particle.h"
#include "raytrace/photonmap/photon_map_lookup.h"
#include "raytrace/swrclib/swrclib_data_block.h"
#include "raytrace/swrclib/swrclib_direct_light.h"
#include "raytrace/swrclib/swrclib_light_sample_source.h"
#include "raytrace/swrclib/swrclib_occlusion.h"
#include "raytrace/photonmap/photon_map_lookup.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "scene/traverse/traverse_access.h"
#include "softshader/runtime/state_symbols.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRC {

namespace {

using SWRCLIB::Swrclib_state;
using Sampler_source = SWRCLIB::Light_sampler_source<Swrc_light_sampler, Swrc_light_vector, Bsdf_sample_request>;

// The extra ray flags of final-gather rays: the diffuse group and the final-gather mark.
const unsigned FINAL_GATHER_FLAGS = 1024u | 524288u;
// The mark alone, for tests that must not also match a ray carrying just the diffuse bit.
const unsigned FINAL_GATHER_MARK = 524288u;
// The extra ray flag of rays on a glossy path.
const unsigned GLOSSY_GROUP = 512u;

// Plain average without luminance weights, so (0.9, 0.6, 0.0) gives 0.5. The specular branches
// multiply it by the state's importance to decide whether a ray is worth tracing.
float mean(const Spectrum& s)
{
    return (s[0] + s[1] + s[2]) / 3.0f;
}

RDIFF::Vector3f to_v3f(const Vector& v)
{
    return RDIFF::Vector3f(v.x, v.y, v.z);
}

// The state's shifted ray along d, with the footprint of the hit and no spread of its own.
RDIFF::Ray_diff along(Swrclib_state& state, const Vector& d)
{
    // Worked on as a copy: the direction and its differentials are replaced, while the origins and
    // their offsets, which carry the footprint, stay as they were.
    RDIFF::Ray_diff ray = state.compute_shifted_ray();
    ray.direction = to_v3f(d);
    ray.dx.direction = ray.dy.direction = RDIFF::Vector3f(0.0f, 0.0f, 0.0f);
    return ray;
}

// One BSDF sample for the mask from sub-sample `instance` of the state's sampling context.
bool sample_bsdf(Swrclib_state& state, const SHADER::Brdf* bsdf, const SHADER::Brdf_geom& geom,
                 const SHADER::Brdf_state& bsdf_state, const Vector& outgoing, unsigned mask, std::uint32_t instance,
                 Vector* direction, Spectrum* weight)
{
    // The instance must stay below 4. Direct light uses 0 and 1 for its directions; indirect light
    // uses 0 and 2 for directions and 1 and 3 for roulette, so there a direction and its roulette
    // draw never share a sub-sample.
    SAMP::Sample_context child(state.get_sampling().get_current(), instance, 4);
    double u[3];
    for (double& v : u)
        v = SWRCLIB::draw_sample(child);
    *weight = Spectrum(1.0f);
    float pdf = 0.0f;
    // The density is dropped because callers multiply what they trace by the weight alone.
    return bsdf->sample(geom, bsdf_state, outgoing, direction, u, weight, &pdf, false, mask) != 0;
}

// A hit without a BSDF or surface function reflects nothing; the frame has warned of it
// once already, and asking for its BSDF would warn again on every thread.
bool has_bsdf(const Swrclib_state& state)
{
    return state.get_intersection().has_hit() && (state.get_bsdf(0) || state.get_shader(SWRCLIB::KIND_SURFACE));
}

// One of the hit object's flags.
bool object_flag(const Swrclib_state& state, unsigned bit)
{
    const SWRCLIB::Swrclib_context* context = state.get_swrclib_context();
    const TRAVERSE::Access_scene* scene = context ? context->get_scene_access() : nullptr;
    // Without a scene or a hit every flag reads as clear, so gathers, caustics and global photons
    // are all refused.
    if (!scene || !state.get_intersection().has_hit())
        return false;
    // The argument is a bit position, not a mask: 12 tests 0x1000.
    return ((scene->get_object_flag(state.get_intersection().get_object_index()) >> bit) & 1u) != 0;
}

// The hit object's "finalgather_recv" flag: only such objects take gathered or glossy
// interreflection.
bool receives_final_gather(const Swrclib_state& state)
{
    return object_flag(state, 12);
}

// Gates the caustic photons in both places they are added: at the shaded point by indirect_light
// and at gather hits by photon_maps_light.
bool receives_caustics(const Swrclib_state& state)
{
    return object_flag(state, 15);
}

// Gates only the global photons, which are looked up where gather rays land and not at the shaded
// point itself.
bool receives_global_illumination(const Swrclib_state& state)
{
    return object_flag(state, 18);
}


// The unit direction back along the ray that made the hit. Eye rays leave the camera through
// their raster point, so their direction is not of unit length, and the models' lobes take
// cosines from what they are given.
Vector towards_viewer(const Swrclib_state& state)
{
    Vector v = -state.get_vector3(State_sym::DIR);
    SHADER::normalize_in_place(&v);
    return v;
}

// One infinite or NaN channel rejects the whole spectrum, because a single such term would spoil
// every sum it enters. Negative values pass.
bool usable(const Spectrum& s)
{
    return std::isfinite(s[0]) && std::isfinite(s[1]) && std::isfinite(s[2]);
}

// Overwrites the outputs instead of adding to them, and skips null ones. The sum takes all three
// parts even when their own outputs are null. Early returns come through here with zeros so that
// no output keeps an old value.
void write_parts(const Spectrum& d, const Spectrum& g, const Spectrum& s, Spectrum* diffuse_out, Spectrum* glossy_out,
                 Spectrum* specular_out, Spectrum* sum)
{
    if (diffuse_out)
        *diffuse_out = d;
    if (glossy_out)
        *glossy_out = g;
    if (specular_out)
        *specular_out = s;
    if (sum)
        *sum = d + g + s;
}

// The environment record's samples from the image-based-lighting context.
class Ibl_environment : public Environment_sampler {
public:
    // The context is borrowed and never released here, so it has to outlive the sampler.
    explicit Ibl_environment(SWRCLIB::IBL_context* ibl) : m_ibl(ibl) {}
    bool sample_env(float u, float v, Vector* direction, float* density, Spectrum* radiance) override
    {
        *direction = m_ibl->sample_env(double(u), double(v), density, radiance);
        // A zero direction is taken as no sample; any other vector counts as one.
        return MATH::dot(*direction, *direction) > 0.0f;
    }

private:
    SWRCLIB::IBL_context* m_ibl;
};

// The loop samples of a state's sampling context, as occlusion rays draw them.
class State_occlusion_samples : public SWRCLIB::Occlusion_samples {
public:
    // Holds a reference, so occlusion rays advance the state's own sampling context and begin and
    // stop act on it directly.
    explicit State_occlusion_samples(SWRCLIB::Swrclib_sampling_context& sampling) : m_sampling(sampling) {}
    void begin(unsigned samples) override { m_sampling.begin(samples); }
    void sample2(float* s0, float* s1) override
    {
        // The second value is the dimension drawn first.
        const SWRCLIB::Swrclib_sampling_context::Float2 v = m_sampling.sample2();
        *s0 = v.x;
        *s1 = v.y;
    }
    void next() override { m_sampling.next(); }
    void stop() override { m_sampling.stop(); }

private:
    SWRCLIB::Swrclib_sampling_context& m_sampling;
};

} // namespace

// Keeps colours parallel to lights, since both are read with one index. An environment light gets
// a black placeholder instead of being skipped; otherwise every colour after it would belong to
// the wrong light.
void collect_frame_lights(DB::Transaction* transaction, DB::Tag scene, Frame_lights* lights)
{
    collect_lights(transaction, scene, &lights->lights);
    lights->colours.clear();
    for (const Swrc_light& l : lights->lights)
        lights->colours.push_back(l.environment ? Spectrum(0.0f) : light_colour(transaction, scene, l));
}

// Infinite and planar lights do not fall off with distance; all others follow the inverse square.
// With a colour of 8 at distance 2, a light without area gives 8 / 4 = 2, and an area light seen
// at a cosine of 0.5 gives 8 * 0.5 / 4 = 1.
Spectrum source_contribution(const Swrc_light& light, const Spectrum& colour, float distance, float cos_light)
{
    if (light.type == SWRC_INFINITE || light.type == SWRC_PLANAR)
        return colour;
    const float squared = distance * distance;
    // Written as a negated comparison so that NaN fails as well as zero. The second test catches
    // distances whose square overflows a float, from about 1.8e19 on.
    if (!(squared > 0.0f) || !std::isfinite(squared))
        return Spectrum(0.0f);
    if (light.area_shape == AREA_NONE)
        return colour * (1.0f / squared);
    // An area light emits from its front only, as its emission distribution sends photons and
    // as eye and mirror rays see it: a receiver behind its surface gets nothing.
    if (!(cos_light > 0.0f))
        return Spectrum(0.0f);
    // The cosine at the light over the squared distance turns the light's surface area into the
    // solid angle it fills at the receiver.
    return colour * (cos_light / squared);
}

// ---- Render_shadow_context

SWRCLIB::Swrclib_state* Render_shadow_context::trace_shadow(const RDIFF::Ray_diff& ray, float near, float far,
                                                           SWRCLIB::Swrclib_state* parent)
{
    return m_render->trace_shadow(ray, double(near), double(far), parent);
}

// A null state gives black, which means nothing passes.
Spectrum Render_shadow_context::gather_transparency(SWRCLIB::Swrclib_state* state)
{
    return state ? state->gather_transparency() : Spectrum(0.0f);
}

void Render_shadow_context::release_shadow_state(SWRCLIB::Swrclib_state* state)
{
    if (state)
        state->release();
}

// ---- State_gather_point

Vector State_gather_point::get_point() const
{
    return m_state->get_vector3(State_sym::POINT);
}

Vector State_gather_point::get_normal() const
{
    return m_state->get_vector3(State_sym::NORMAL);
}

Vector State_gather_point::get_geometric_normal() const
{
    return m_state->get_vector3(State_sym::NORMAL_GEOM);
}

double State_gather_point::get_hit_distance() const
{
    const SWRCLIB::Intersection_state& hit = m_state->get_intersection();
    // A point without a hit reports a very large distance instead of zero, so that it does not
    // look like a hit right at the ray's origin.
    return hit.has_hit() ? hit.hit.distance : 1e31;
}

// Makes the gather start as if the path began here, with depths at zero and full importance, so
// the depth limit and importance cutoff in trace_final_gather apply alike however long or dim the
// path was. The old values go on a stack, so gathers may nest, and each call needs its end_gather
// or the state keeps the reset values.
void State_gather_point::begin_gather()
{
    m_saved.push_back(Saved{m_state->get_total_depth(), m_state->reflection_depth, m_state->refraction_depth,
                            m_state->shadow_depth, m_state->get_importance()});
    m_state->set_total_depth(0);
    m_state->reflection_depth = m_state->refraction_depth = m_state->shadow_depth = 0;
    m_state->set_importance(1.0f);
}

void State_gather_point::end_gather()
{
    // An unmatched call changes nothing.
    if (m_saved.empty())
        return;
    const Saved s = m_saved.back();
    m_saved.pop_back();
    m_state->set_total_depth(s.total);
    m_state->reflection_depth = s.reflection;
    m_state->refraction_depth = s.refraction;
    m_state->shadow_depth = s.shadow;
    m_state->set_importance(s.importance);
}

// Returns true only when the ray met a surface. On a false return the radiance may still hold what
// the ray gathered from beyond the scene, but if the limits or the trace stopped it, neither
// radiance nor distance is written, so the caller has to initialise both.
bool State_gather_point::trace_final_gather(const RDIFF::Ray_diff& ray, float max_distance, Spectrum* radiance,
                                            float* distance)
{
    SWRCLIB::Swrclib_render_context* render = m_state->get_render_context();
    // The comparison is negated so that a NaN importance ends the gather too. An importance equal
    // to the cutoff is already too low.
    if (!render || std::uint32_t(m_state->get_total_depth()) >= render->max_trace_depth ||
        !(m_state->get_importance() > render->min_importance_cutoff))
        return false;
    // A reach of zero or less means unlimited. A miss then reports 1e36 as its distance; with a
    // limit it reports the limit itself.
    double far = max_distance > 0.0f ? double(max_distance) : SWRCLIB::NO_HIT_DISTANCE;
    double light_distance = SWRCLIB::NO_HIT_DISTANCE;
    Spectrum light(0.0f);
    // The nearest visible area light shortens the ray, so a surface behind it is not reached. Such
    // a light also hides the surroundings: on a miss the background is gathered only if no light
    // came first.
    const bool light_first = render->lighting && render->lighting->visible_light(ray, 0.0, far, &light_distance, &light);
    if (light_first)
        far = std::min(far, light_distance);
    const SWRCLIB::Intersection_state* skip =
        m_state->get_intersection().has_hit() ? &m_state->get_intersection() : nullptr;
    Swrclib_state* child = render->trace(ray, SWRCLIB::RAY_TYPE_OCCLUSION, 0.0, far,
                                         &m_state->get_sampling().get_current(), skip, m_state);
    // No child means nothing to release and no result.
    if (!child)
        return false;
    // Must be set before the child is lit: the direct and image-based light code reads these
    // flags, and the mark makes indirect_light return zeros, so a gather cannot start another one.
    // Flags of the parent path are handed down as well.
    child->set_extra_ray_flags(child->get_extra_ray_flags() | FINAL_GATHER_FLAGS | m_state->get_extra_ray_flags());
    child->set_importance(m_state->get_importance());
    const bool hit = child->get_intersection().has_hit();
    *distance = hit ? float(child->get_intersection().hit.distance) : (max_distance > 0.0f ? max_distance : 1e36f);
    if (hit) {
        // What a gather ray meets is lit directly only, by its diffuse part, and by the light
        // of longer paths the photon maps hold; a direct-light map holds both.
        Spectrum d(0.0f);
        const Vector p = child->get_vector3(State_sym::POINT), n = child->get_vector3(State_sym::NORMAL);
        // When the direct-light map has no answer, or there is no such map, the hit is lit on the
        // spot and the photon maps are added. When it does answer, they are left out, since its
        // value already holds their light.
        if (!m_maps || !m_maps->direct_light || !m_maps->direct_light->eval(p, n, 1e36f, &d)) {
            child->direct_light(true, false, false, &d, nullptr, nullptr, nullptr);
            if (m_maps)
                d += photon_maps_light(*child, *m_maps);
        }
        *radiance = d;
    } else if (!light_first) {
        *radiance = child->gather_result_spectrum();
    }
    // Nothing of the child may be read after this; radiance and distance were copied out before.
    child->release();
    return hit;
}

// Harmonic mean of the distances met by 16 rays over the hemisphere, so close occluders dominate.
// With a reach of 10, eight open rays and eight blocked at 1 give 16 / (8 * 0.1 + 8 * 1) = 1.8,
// where a plain mean would say 5.5.
float State_gather_point::occlusion_distance(const RDIFF::Ray_diff& ray, float reach)
{
    const Vector n = get_normal();
    SWRCLIB::Vector3 u, v;
    SWRCLIB::make_basis(n, &u, &v);
    float inverse_sum = 0.0f;
    const int rays = 16;
    for (int i = 0; i < rays; ++i) {
        SAMP::Sample_context child(m_state->get_sampling().get_current(), std::uint32_t(i), rays);
        const float a = float(SWRCLIB::draw_sample(child)), b = float(SWRCLIB::draw_sample(child));
        // The square root spreads points evenly over the unit disc; lifted onto the hemisphere
        // they give cosine-weighted directions about the normal. For a = 0.25 the radius is 0.5
        // and the height 0.87.
        const float r = std::sqrt(a), phi = 6.2831853f * b;
        const Vector d = u * (r * std::cos(phi)) + v * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1.0f - a));
        // Each probe keeps the origin and differentials of the given ray; only its direction
        // changes.
        RDIFF::Ray_diff probe = ray;
        probe.direction = to_v3f(d);
        double blocked = SWRCLIB::NO_HIT_DISTANCE;
        const bool open = m_state->visibility(probe, SWRCLIB::RAY_TYPE_OCCLUSION, &blocked);
        // An open ray, or one blocked at or beyond the reach, counts as the reach. The lower bound
        // keeps a blocker at distance zero from dividing by zero in the next step.
        const float t = open || !(blocked < double(reach)) ? reach : std::max(float(blocked), 1e-6f);
        inverse_sum += 1.0f / t;
    }
    return inverse_sum > 0.0f ? float(rays) / inverse_sum : reach;
}

Spectrum State_gather_point::trace_glossy(const RDIFF::Ray_diff& ray, float weight)
{
    return m_state->trace_glossy(ray, weight);
}

// Multiplies the map's value at the hit by the diffuse part of its BSDF. Black stands for every
// failure: no map, no hit, no BSDF or a result that is not finite, so callers can add it
// unchecked.
Spectrum photon_light(Swrclib_state& state, PHOTONMAP::Photon_map_lookup* lookup, float radius2)
{
    if (!lookup || !has_bsdf(state))
        return Spectrum(0.0f);
    const SHADER::Brdf_geom* geom = nullptr;
    const SHADER::Brdf_state* bsdf_state = nullptr;
    const SHADER::Brdf* bsdf = state.prepare_brdf(&geom, &bsdf_state);
    if (!bsdf)
        return Spectrum(0.0f);
    const Vector normal = state.get_vector3(State_sym::NORMAL);
    Spectrum f(1.0f);
    // The diffuse lobe is evaluated once, along the normal, and that value stands for all photons
    // whatever direction they came from.
    bsdf->eval(*geom, *bsdf_state, towards_viewer(state), normal, &f, false, SHADER::DIFFUSE_REFLECTION);
    const Vector p = state.get_vector3(State_sym::POINT);
    const RDIFF::Vector3f e = lookup->eval(to_v3f(p), to_v3f(normal), radius2);
    const Spectrum light = f * Spectrum(e.x, e.y, e.z);
    return usable(light) ? light : Spectrum(0.0f);
}

// Sums the light of longer paths at the point where a gather ray lands. Each map counts only if it
// exists and the object's own flag admits it, so an object may take caustics without global
// photons or the reverse.
Spectrum photon_maps_light(Swrclib_state& state, const Gather_maps& maps)
{
    Spectrum sum(0.0f);
    if (maps.global_photons && receives_global_illumination(state))
        sum += photon_light(state, maps.global_photons, maps.global_radius2);
    if (maps.caustic_photons && receives_caustics(state))
        sum += photon_light(state, maps.caustic_photons, maps.caustic_radius2);
    return sum;
}

// ---- Swrc_lighting

Swrc_lighting::Swrc_lighting(SWRCLIB::Swrclib_render_context* render, std::shared_ptr<const Frame_lights> lights,
                             const Lighting_options& lighting_options)
    : options(lighting_options), m_render(render), m_lights(lights ? std::move(lights) : std::make_shared<Frame_lights>()),
      m_shadows(render), m_light_states(&m_shadows), m_eval(render, &m_shadows, nullptr, Light_eval_options(), &m_light_states),
      m_sampler(&m_lights->lights, &m_eval, nullptr, [&] {
          Light_sampler_options o;
          // Off because add_image_based_light brings that light in separately; sampled here too,
          // it would count twice.
          o.image_based_lighting = false;
          o.use_opt_light_sampling = lighting_options.optimal_light_sampling;
          return o;
      }())
{
    // Exists only with an image-based-lighting context; light_samples reads its presence as the
    // switch for sampling the environment.
    if (options.ibl)
        m_environment.reset(new Ibl_environment(options.ibl));
    // The callback captures this object, so the evaluator may not be used after it is gone. The
    // dot product is the cosine at the light, positive for receivers in front of it.
    m_eval.set_source_contribution([this](const Swrc_light& light, const Swrc_light_state& ls) {
        return source_contribution(light, colour_of(light), ls.light_distance,
                                   MATH::dot(ls.light_normal, ls.light_to_surface));
    });
}

Swrc_lighting::~Swrc_lighting() = default;

// Adds to the given outputs, and a null output means that part is not wanted. Both direct_light
// and indirect_light call it, but ibl_as_indirect lets only one of them through, so the light is
// booked once.
void Swrc_lighting::add_image_based_light(SWRCLIB::Swrclib_state& state, const SHADER::Brdf* bsdf,
                                          const SHADER::Brdf_geom* geom, const SHADER::Brdf_state* bsdf_state,
                                          const Vector& outgoing, Spectrum* diffuse, Spectrum* glossy)
{
    if (!options.ibl || (!diffuse && !glossy))
        return;
    SWRCLIB::Ibl_query q;
    q.context = options.ibl;
    q.enabled = true;
    q.final_gather_ray = (state.get_extra_ray_flags() & FINAL_GATHER_MARK) != 0;
    q.map_build_kind = int(m_render->map_build_kind);
    q.receives_final_gather = receives_final_gather(state);
    q.map = options.ibl_map;
    // Without a map the factor is forced to zero, so a factor left in the options cannot ask for a
    // lookup.
    q.radius_factor = options.ibl_map ? options.ibl_radius_factor : 0.0f;
    q.position = state.get_vector3(State_sym::POINT);
    SWRCLIB::Ibl_point& p = q.point;
    p.hit = &state.get_intersection();
    p.intersector = m_render->get_intersector();
    // Declared outside the branch because the query keeps a pointer to it, which has to stay valid
    // until image_based_light returns.
    SWRCLIB::Ibl_section_plane section;
    if ((m_render->section_types & SWRCLIB::RAY_TYPE_OCCLUSION) != 0) {
        section.normal = m_render->section_normal;
        section.offset = m_render->section_offset;
        p.section = &section;
    }
    p.sampling = &state.get_sampling();
    p.instance = m_render->ibl_instance;
    p.normal = state.get_vector3(State_sym::NORMAL);
    p.outgoing = outgoing;
    p.bsdf = bsdf;
    p.geom = geom;
    p.state = bsdf_state;
    p.importance = state.get_importance();
    if (q.map && q.radius_factor != 0.0f) {
        const RDIFF::Ray_diff shifted = state.compute_shifted_ray();
        const RDIFF::Vector3f& a = shifted.dx.origin;
        const RDIFF::Vector3f& b = shifted.dy.origin;
        // The longer of the two origin offsets is the footprint: offsets (0.03, 0.04, 0) and (0,
        // 0.02, 0) give 0.05. It is worked out only when a map will use it.
        q.footprint = std::sqrt(std::max(a.x * a.x + a.y * a.y + a.z * a.z, b.x * b.x + b.y * b.y + b.z * b.z));
    }
    // Collected in locals first, so a result that is not finite can be dropped without harming
    // what the caller's outputs already hold.
    Spectrum d(0.0f), g(0.0f);
    SWRCLIB::image_based_light(q, diffuse ? &d : nullptr, glossy ? &g : nullptr);
    if (diffuse && usable(d))
        *diffuse += d;
    if (glossy && usable(g))
        *glossy += g;
}

// Finds the index from the light's address, so the argument must be an element of the shared list.
// A copy of a light, even an equal one, gets black.
Spectrum Swrc_lighting::colour_of(const Swrc_light& light) const
{
    const Swrc_light_vector& list = m_lights->lights;
    if (list.empty() || &light < list.data() || &light >= list.data() + list.size())
        return Spectrum(0.0f);
    const std::size_t index = std::size_t(&light - list.data());
    return index < m_lights->colours.size() ? m_lights->colours[index] : Spectrum(0.0f);
}

// Diffuse and glossy light come from one estimate over the sampled lights plus, unless booked as
// indirect, the image-based light. Specular light comes from following one sampled reflection and
// one refraction direction to what they see directly. Each part is summed apart and written at the
// end.
void Swrc_lighting::direct_light(SWRCLIB::Swrclib_state& state, bool diffuse, bool glossy, bool specular,
                                 Spectrum* diffuse_out, Spectrum* glossy_out, Spectrum* specular_out, Spectrum* sum)
{
    Spectrum d(0.0f), g(0.0f), s(0.0f);
    if (!has_bsdf(state) ||
        !SWRCLIB::direct_light_wanted(state.get_ray_type() & 255u, int(m_render->map_build_kind),
                                      state.get_extra_ray_flags())) {
        write_parts(d, g, s, diffuse_out, glossy_out, specular_out, sum);
        return;
    }
    const SHADER::Brdf_geom* geom = nullptr;
    const SHADER::Brdf_state* bsdf_state = nullptr;
    const SHADER::Brdf* bsdf = state.prepare_brdf(&geom, &bsdf_state);
    const unsigned mask = bsdf->get_components(*geom, *bsdf_state);
    const Vector outgoing = towards_viewer(state);

    // The masks 0x333 and 0x444 share no bit, so a purely specular BSDF skips the light estimate
    // and one without specular parts skips the specular rays.
    if ((diffuse || glossy) && (mask & 0x333u) != 0 && !m_lights->lights.empty()) {
        SWRCLIB::Direct_light_query query;
        query.bsdf = bsdf;
        query.geom = geom;
        query.state = bsdf_state;
        query.outgoing = outgoing;
        query.point = state.get_vector3(State_sym::POINT);
        query.normal = state.get_vector3(State_sym::NORMAL);
        query.mask = mask;
        query.use_mis = options.glossy_mis;
        // A light shader may trace and so come back here: the nested estimate takes a sampler
        // and evaluator of its own.
        if (m_sampler.get_state()) {
            // The copy has a parameter block of its own, so the nested lights do not overwrite the
            // result and shadow values that the outer light's shader may still read.
            Swrc_light_eval eval(m_eval);
            eval.set_state(&state);
            Light_sampler_options o;
            o.image_based_lighting = false;
            o.use_opt_light_sampling = options.optimal_light_sampling;
            Swrc_light_sampler nested(&m_lights->lights, &eval, nullptr, o);
            nested.set_state(&state, &state.get_sampling());
            Sampler_source source(&nested, &m_lights->lights, options.optimal_light_sampling);
            SWRCLIB::estimate_direct_dg(query, source, diffuse, glossy, &d, &g);
            nested.set_state(nullptr, nullptr);
        } else {
            // Evaluator and sampler must both point at this hit before the estimate. The sampler's
            // state also marks it as taken, which sends calls arriving meanwhile to the branch
            // above.
            m_eval.set_state(&state);
            m_sampler.set_state(&state, &state.get_sampling());
            Sampler_source source(&m_sampler, &m_lights->lights, options.optimal_light_sampling);
            SWRCLIB::estimate_direct_dg(query, source, diffuse, glossy, &d, &g);
            // Clearing the state frees the shared sampler. Left set, it would make every later
            // call build a nested one and keep a pointer to a state that may be gone.
            m_sampler.set_state(nullptr, nullptr);
            m_eval.set_state(nullptr);
        }
    }
    // Stands outside the test for lights, so a scene lit by the environment image alone still gets
    // its share.
    if ((diffuse || glossy) && (mask & 0x333u) != 0 && !options.ibl_as_indirect)
        add_image_based_light(state, bsdf, geom, bsdf_state, outgoing, diffuse ? &d : nullptr, glossy ? &g : nullptr);

    // Looking at the first light is enough only because visible area lights stand at the front of
    // the list, the order visible_light relies on too.
    const bool visible_first = !m_lights->lights.empty() && m_lights->lights.front().visible_area_light;
    // Without an allowed environment or a visible area light, a specular ray has nothing to see
    // directly, so none is traced.
    if (specular && (mask & 0x444u) != 0 && (state.environment_allowed || visible_first)) {
        const float importance = state.get_importance();
        const unsigned masks[2] = {SHADER::SPECULAR_REFLECTION, SHADER::SPECULAR_TRANSMISSION};
        const unsigned types[2] = {SWRCLIB::RAY_TYPE_REFLECT, SWRCLIB::RAY_TYPE_REFRACT};
        for (int k = 0; k < 2; ++k) {
            Vector direction;
            Spectrum w(1.0f);
            if (!sample_bsdf(state, bsdf, *geom, *bsdf_state, outgoing, masks[k], std::uint32_t(k), &direction, &w))
                continue;
            // The weight's mean times the state's importance has to exceed the cutoff: 0.1 * 0.05
            // = 0.005 is dropped at a cutoff of 0.01, and so is an exact tie.
            if (!(m_render->min_importance_cutoff < mean(w) * importance))
                continue;
            const Spectrum seen = state.direct_specular(along(state, direction), types[k]);
            if (usable(seen))
                s += w * seen;
        }
    }
    write_parts(d, g, s, diffuse_out, glossy_out, specular_out, sum);
}

// Runs the whole light loop ahead and hands over the list, so the caller can walk it without
// holding a sampler. Without lights the list comes back empty.
void Swrc_lighting::light_samples(SWRCLIB::Swrclib_state& state, std::vector<SHADER::Light_sample>* samples)
{
    std::vector<SHADER::Light_sample> drawn;
    if (!m_lights->lights.empty()) {
        // A sampler and evaluator of this loop's own: the light loop may run inside a light
        // shader or an estimate that holds the shared ones.
        Swrc_light_eval eval(m_eval);
        eval.set_state(&state);
        Light_sampler_options o;
        // Unlike in direct_light, the environment is sampled here, because this path never calls
        // add_image_based_light.
        o.image_based_lighting = m_environment != nullptr;
        o.use_opt_light_sampling = options.optimal_light_sampling;
        Swrc_light_sampler sampler(&m_lights->lights, &eval, m_environment.get(), o);
        sampler.set_state(&state, &state.get_sampling());
        sampler.begin();
        Light_iterator_struct record;
        // Each light gives at most its area samples; the bound keeps a hostile count finite.
        const std::size_t limit = std::size_t(1) << 16;
        // The record is fetched before the first test, and an invalid one ends the loop.
        for (sampler.get_next(&record); record.valid && drawn.size() < limit; sampler.get_next(&record)) {
            SHADER::Light_sample sample;
            sample.point = SHADER::Vector3(record.point[0], record.point[1], record.point[2]);
            sample.direction = SHADER::Vector3(record.direction[0], record.direction[1], record.direction[2]);
            sample.distance = record.distance;
            sample.dot_nl = record.dot_nl;
            for (int k = 0; k < 3; ++k) {
                // The raw value carries the sampling weight but no shadow; the other is the same
                // with the shadow applied. Weight 0.5, contribution 4 and shadow 0.25 give a raw 2
                // and a shadowed 0.5.
                sample.raw_contribution[k] = record.weight * record.contribution[k];
                sample.contribution[k] = sample.raw_contribution[k] * record.shadow[k];
                sample.shadow[k] = record.shadow[k];
            }
            sample.raw_contribution[3] = sample.contribution[3] = sample.shadow[3] = 1.0f;
            drawn.push_back(sample);
        }
        sampler.set_state(nullptr, nullptr);
    }
    // The caller's vector changes only here, after the loop, so its old contents stay intact while
    // light shaders run.
    samples->swap(drawn);
}

// Traces specular reflection and refraction first, then adds image-based light and caustics, and
// last runs the diffuse and glossy lookups. The order matters for the flags: diffuse and glossy
// may be switched off on the way, and what was added before stays.
void Swrc_lighting::indirect_light(SWRCLIB::Swrclib_state& state, bool diffuse, bool glossy, bool specular,
                                   Spectrum* diffuse_out, Spectrum* glossy_out, Spectrum* specular_out,
                                   Spectrum* sum)
{
    Spectrum d(0.0f), g(0.0f), s(0.0f);
    const float importance = state.get_importance();
    // Gather hits stop here, which keeps a gather from starting another at every surface it meets;
    // their longer paths come from the photon maps.
    if (!has_bsdf(state) || (state.get_extra_ray_flags() & FINAL_GATHER_MARK) != 0 ||
        (state.get_ray_type() & 255u) == SWRCLIB::RAY_TYPE_SHADOW || m_render->min_importance_cutoff >= importance) {
        write_parts(d, g, s, diffuse_out, glossy_out, specular_out, sum);
        return;
    }
    // In this build mode only the specular rays remain, as every later step asks for diffuse or
    // glossy.
    if (m_render->map_build_kind == 1)
        diffuse = glossy = false;
    const SHADER::Brdf_geom* geom = nullptr;
    const SHADER::Brdf_state* bsdf_state = nullptr;
    const SHADER::Brdf* bsdf = state.prepare_brdf(&geom, &bsdf_state);
    const unsigned mask = bsdf->get_components(*geom, *bsdf_state);
    const Vector outgoing = towards_viewer(state);
    const bool building = m_render->map_build_kind != 0;

    if (specular && (mask & 0x444u) != 0) {
        const unsigned masks[2] = {SHADER::SPECULAR_REFLECTION, SHADER::SPECULAR_TRANSMISSION};
        for (int k = 0; k < 2; ++k) {
            Vector direction;
            Spectrum w(1.0f);
            if (!sample_bsdf(state, bsdf, *geom, *bsdf_state, outgoing, masks[k], std::uint32_t(2 * k), &direction,
                             &w))
                continue;
            const float t = mean(w);
            if (!(m_render->min_importance_cutoff < t * importance))
                continue;
            const float q = SWRCLIB::specular_survival(t, building);
            // Roulette, used only while a map is built: a ray goes on with probability q and its
            // light is divided by q, which keeps the average. At q = 0.25 one ray in four is
            // traced and counts four times.
            if (building) {
                SAMP::Sample_context roulette(state.get_sampling().get_current(), std::uint32_t(2 * k + 1), 4);
                if (SWRCLIB::draw_sample(roulette) > double(q))
                    continue;
            }
            // Still needed after the roulette, since a draw of exactly 0 passes a q of 0 and the
            // light is divided by q below.
            if (!(q > 0.0f))
                continue;
            const RDIFF::Ray_diff ray = along(state, direction);
            const Spectrum seen = k == 0 ? state.trace_reflection(ray, t, false) : state.trace_refraction(ray, t, false);
            if (usable(seen))
                s += w * seen * (1.0f / q);
        }
    }

    // Image-based light booked as indirect light and caustics, kept apart from what the
    // lookups write.
    Spectrum kept_d(0.0f), kept_g(0.0f);
    // Has to come before the final-gather flag is tested below, so objects that refuse gathered
    // light still get this share.
    if ((diffuse || glossy) && options.ibl_as_indirect && (mask & 0x333u) != 0)
        add_image_based_light(state, bsdf, geom, bsdf_state, outgoing, diffuse ? &kept_d : nullptr,
                              glossy ? &kept_g : nullptr);
    // Caustics: the caustic photons' light where the object receives them, whether or not it
    // takes gathered light, and kept apart from what a map lookup writes.
    if (diffuse && options.gather_maps.caustic_photons && (mask & SHADER::DIFFUSE_REFLECTION) != 0 &&
        receives_caustics(state))
        kept_d += photon_light(state, options.gather_maps.caustic_photons, options.gather_maps.caustic_radius2);
    // The object's flag counts only when gather or glossy rays are enabled. From here on both
    // parts are off for objects that refuse them, while the kept sums survive.
    if ((diffuse || glossy) && (options.final_gather_rays > 0 || options.glossy_rays > 0) &&
        !receives_final_gather(state))
        diffuse = glossy = false;
    if (diffuse && options.final_gather_rays > 0 && (mask & SHADER::DIFFUSE_REFLECTION) != 0) {
        Spectrum f(1.0f);
        bsdf->eval(*geom, *bsdf_state, outgoing, state.get_vector3(State_sym::NORMAL), &f, false,
                   SHADER::DIFFUSE_REFLECTION);
        SWRCLIB::Final_gather_settings settings;
        settings.enabled = true;
        settings.rays = options.final_gather_rays;
        settings.max_distance = options.final_gather_max_distance;
        // A zero factor goes with a missing map, so the gather is computed without one. The glossy
        // settings below follow the same rule.
        settings.radius_factor = options.final_gather_map ? options.final_gather_radius_factor : 0.0f;
        // The photon and direct-light maps travel with the point, because trace_final_gather needs
        // them at the surfaces its rays reach.
        State_gather_point point(&state, &options.gather_maps);
        SWRCLIB::diffuse_lookup(point, state.compute_shifted_ray(), f, settings, options.final_gather_map, &d);
    }
    if (glossy && options.glossy_rays > 0 && (mask & SHADER::GLOSSY_REFLECTION) != 0) {
        SWRCLIB::Glossy_bsdf lobe;
        lobe.bsdf = bsdf;
        lobe.geom = geom;
        lobe.state = bsdf_state;
        lobe.outgoing = outgoing;
        SWRCLIB::Glossy_path path;
        // Clamped before the conversion, as a depth of -1 would turn into 4294967295.
        path.depth = std::uint32_t(std::max(0, state.get_total_depth()));
        path.on_glossy_path = (state.get_extra_ray_flags() & GLOSSY_GROUP) != 0;
        path.on_final_gather_path = (state.get_extra_ray_flags() & FINAL_GATHER_MARK) != 0;
        path.importance = importance;
        path.min_importance = m_render->min_importance_cutoff;
        SWRCLIB::Glossy_settings settings;
        settings.enabled = true;
        settings.rays = options.glossy_rays;
        settings.trace_depth = options.glossy_trace_depth;
        settings.radius_factor = options.glossy_map ? options.glossy_radius_factor : 0.0f;
        State_gather_point point(&state, &options.gather_maps);
        SWRCLIB::glossy_lookup(point, state.compute_shifted_ray(), lobe, path, settings, options.glossy_map, &g);
    }
    // Added only now, so a lookup that assigns its output instead of adding to it cannot wipe out
    // these parts.
    d += kept_d;
    g += kept_g;
    write_parts(d, g, s, diffuse_out, glossy_out, specular_out, sum);
}

// Returns zero, which stands for no occlusion, whenever the effect is off or not wanted for this
// ray. Otherwise the value comes from the map, from a full estimate that is then stored, or,
// without a map, from an estimate sized by importance.
float Swrc_lighting::occlusion(SWRCLIB::Swrclib_state& state, const SOFTSHAD::Occlusion_options_struct& requested)
{
    const Lighting_options::Occlusion& o = options.occlusion;
    const unsigned extra = state.get_extra_ray_flags();
    // Glossy and final-gather rays, shadow rays and the gathers of the final-gather and glossy
    // maps do without it.
    if (!o.enabled || (extra & (GLOSSY_GROUP | FINAL_GATHER_MARK)) != 0 || m_render->map_build_kind == 2 ||
        m_render->map_build_kind == 5 || (state.get_ray_type() & SWRCLIB::RAY_TYPE_SHADOW) != 0)
        return 0.0f;
    const float weight = std::max(requested.importance, 0.0f) * state.get_importance();
    // While the map takes insertions the importance cutoff is ignored, so that dim points also
    // leave records for the ones rendered later.
    const bool filling = o.map && o.map->accepts_insertions();
    if (!filling && !(weight > m_render->min_importance_cutoff))
        return 0.0f;
    // The final-gather flag governs occlusion as well: an object that refuses gathered light shows
    // none.
    if (!receives_final_gather(state))
        return 0.0f;
    const RDIFF::Ray_diff& shifted = state.compute_shifted_ray();
    const RDIFF::Vector3f& a = shifted.dx.origin;
    const RDIFF::Vector3f& b = shifted.dy.origin;
    const float footprint =
        std::sqrt(std::max(a.x * a.x + a.y * a.y + a.z * a.z, b.x * b.x + b.y * b.y + b.z * b.z));
    const SWRCLIB::Intersection_state& hit = state.get_intersection();
    SWRCLIB::Occlusion_point point;
    point.ray = shifted;
    point.hit_distance = hit.has_hit() ? hit.hit.distance : double(1e36f);
    const Vector n = state.get_vector3(State_sym::NORMAL), ng = state.get_vector3(State_sym::NORMAL_GEOM);
    point.normal = Vector3f(n.x, n.y, n.z);
    point.geometric_normal = Vector3f(ng.x, ng.y, ng.z);
    point.previous = &hit;
    // Kept at this level because the estimate below borrows the pointer; null means no section
    // plane cuts occlusion rays.
    std::unique_ptr<SWRCLIB::Section_clip> clip;
    if ((m_render->section_types & SWRCLIB::RAY_TYPE_OCCLUSION) != 0)
        clip.reset(new SWRCLIB::Section_clip(m_render->section_normal, m_render->section_offset));
    State_occlusion_samples samples(state.get_sampling());
    // Both kinds of estimate run through here, so the renderer's ray count includes their rays.
    auto estimate = [&](unsigned count) {
        const SWRCLIB::Occlusion_estimate e =
            SWRCLIB::compute_occlusion(*m_render->get_intersector(), samples, point, count, o.falloff_start,
                                       o.max_distance, &requested, clip.get());
        m_render->ray_count[SWRCLIB::RAY_TYPE_OCCLUSION] += e.rays;
        return e;
    };
    const Vector position = state.get_vector3(State_sym::POINT);
    if (o.map && o.radius_factor != 0.0f) {
        const float reach = o.radius_factor * footprint;
        Spectrum stored(0.0f);
        // During filling only records within the squared reach count, so gaps get new ones: factor
        // 3 and footprint 0.5 give a reach of 1.5, passed as 2.25. Afterwards the huge radius lets
        // distant records answer too. One channel is read because occlusion is stored grey.
        if (o.map->eval(position, n, filling ? reach * reach : 1e36f, &stored))
            return stored[0];
        // Uses the full ray count whatever the importance, since the result may be stored and
        // serve other points.
        const SWRCLIB::Occlusion_estimate e = estimate(o.rays);
        float radius = 0.0f;
        // No ray, or every direction below the surface: nothing to stand for its neighbours.
        if (SWRCLIB::occlusion_record_radius(e, footprint, &radius))
            o.map->insert(position, n, radius, 0.3f, Spectrum(e.occlusion));
        return e.occlusion;
    }
    return estimate(SWRCLIB::direct_occlusion_samples(o.rays, weight)).occlusion;
}

// Finds the nearest visible area light that faces the ray. Distance and radiance are written only
// when it returns true, so callers have to set their own defaults.
bool Swrc_lighting::visible_light(const RDIFF::Ray_diff& ray, double t_min, double t_max, double* distance,
                                  Spectrum* radiance)
{
    bool found = false;
    // The cap keeps the value inside a float's range when the caller passes a larger distance for
    // an unlimited ray.
    float nearest = float(std::min(t_max, 1e36));
    const Vector direction(ray.direction.x, ray.direction.y, ray.direction.z);
    const Swrc_light_vector& list = m_lights->lights;
    // Stops at the first light that is not a visible area light, so one placed after it in the
    // list would never be seen.
    for (std::size_t i = 0; i < list.size() && list[i].visible_area_light; ++i) {
        const Swrc_light& light = list[i];
        if (!light.source)
            continue;
        float t = 0.0f;
        Vector point, normal;
        if (!light.source->intersect(ray, float(t_min), nearest, &t, &point, &normal) || !(t < nearest))
            continue;
        // An area light shines from its front only.
        if (!(MATH::dot(normal, direction) < 0.0f))
            continue;
        // Later lights are tested against this shorter limit, so the last one accepted is the
        // nearest.
        nearest = t;
        *distance = double(t);
        *radiance = i < m_lights->colours.size() ? m_lights->colours[i] : Spectrum(0.0f);
        found = true;
    }
    return found;
}

// Copies occlusion settings from a map's options. Type 0 leaves everything as it was, including an
// occlusion that is already enabled; any other type switches it on.
void Lighting_options::Occlusion::take_map_options(const ICMAP::IC_options& ao)
{
    if (ao.type == 0)
        return;
    enabled = true;
    // A negative count becomes 0 instead of wrapping to a huge unsigned number of rays.
    rays = std::uint32_t(std::max(0, ao.build_int));
    radius_factor = ao.build_float_a;
    falloff_start = ao.build_float_b;
    max_distance = ao.build_float_c;
}

} // namespace SWRC
} // namespace QV
