/*
 * Walks photons out of one light and appends those a map wants to the caller's vector.
 * emit_photons picks a start point and gives the light's emission distribution to the policy;
 * trace_path then alternates between sampling a direction and intersecting the scene until the
 * photon is absorbed, escapes or has used up its bounces. The policy holds the state of the
 * current photon, so init has to precede the walk, and sample_dir the hit it leads to. The sample
 * context's counters advance alongside, so an extra draw shifts the numbers after it.
 */
#include "raytrace/photonmap/tracer/photon_tracer.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "raytrace/swrclib/swrclib_shader_context.h"
#include "softshader/runtime/shader_state.h"
#include "opengl/softsamp/sobol_sampler.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace PHOTONMAP {

namespace {

using SHADER::Spectrum;
using SHADER::Vector;

// The single-precision 1e36, as far as a photon ray reaches.
const double REACH = double(1e36f);
// A photon path meets at most this many surfaces.
const unsigned MAX_BOUNCES = 39;
// Samples that are never subject to the roulette: the emission and the first two bounces.
const int ROULETTE_DELAY = 3;
// Bit 0x40 also lies in TRANSMISSION and 0x04 does not, so the mask catches specular transmission
// and specular reflection alike.
const std::uint32_t SPECULAR = 0x44;
const std::uint32_t TRANSMISSION = 0x70;
const std::uint32_t DIFFUSE_OR_GLOSSY_REFLECTION = 0x3;

const SAMP::Sobol_sampler& sobol()
{
    static const SAMP::Sobol_sampler sampler;
    return sampler;
}

Vector3f to_v3f(const Vector& v)
{
    return Vector3f(v.x, v.y, v.z);
}

} // namespace

std::uint32_t photon_ray_flags(Photon_map_type type)
{
    // Bits, not numbers: or-ing 13 would set the low bits of the visibility and "disable".
    return PTLIB::DEFAULT_OBJECT_FLAGS | (type == GLOBAL_PHOTON_MAP ? 1u << 16 : 1u << 13);
}

// ---- Photon_sample_context

Photon_sample_context::Photon_sample_context(std::uint32_t photon_index, std::uint32_t depth, std::uint32_t dimension,
                                             std::uint32_t dimensions_per_depth)
    : m_photon_index(photon_index), m_depth(depth), m_dimension(dimension),
      m_dimensions_per_depth(dimensions_per_depth), m_sequence(this)
{
}

double Photon_sample_context::Scatter_samp::sample()
{
    Photon_sample_context& c = *m_context;
    // With 4 dimensions per depth, the third draw at depth 2 reads 2 x 4 + 2 = 10. A depth must
    // not exceed its share, or it would reuse the next depth's dimensions: emission asks for 3
    // numbers, a bounce for 1 + 3.
    const unsigned dimension = c.m_depth * c.m_dimensions_per_depth + c.m_dimension;
    ++c.m_dimension;
    return sobol().sample(dimension, c.m_photon_index);
}

// ---- policies

void Photon_map_policy::init(SHADER::State* state, const SHADER::Brdf* edf, const Spectrum& power)
{
    m_power = power;
    m_bsdf = edf;
    m_bsdf_state = nullptr;
    if (edf) {
        // Rounds the bytes up to 8-byte words and adds one: 20 bytes give 27 / 8 + 1 = 4 words.
        // The extra word keeps the block non-empty for a state of size 0, so its pointer is not
        // null, which sample_dir would take for nothing to sample.
        const std::size_t words = (std::size_t(edf->get_state_size()) + 7) / 8 + 1;
        if (m_block.size() < words)
            m_block.resize(words);
        auto* block = reinterpret_cast<SHADER::Brdf_state*>(m_block.data());
        edf->init(state, &m_geom, block);
        m_bsdf_state = block;
    }
    m_stored = 0;
    m_last_flags = 0;
    m_first_hit_seen = false;
}

std::uint32_t Photon_map_policy::sample_dir(const Vector& in, Vector* out, SAMP::Sample_source& sequence,
                                            Spectrum* weight)
{
    double u[3];
    sequence.sample(u, 3);
    Spectrum w(1.0f);
    float pdf = 0.0f;
    std::uint32_t flags = 0;
    if (m_bsdf && m_bsdf_state)
        flags = m_bsdf->sample(m_geom, *m_bsdf_state, in, out, u, &w, &pdf, true, COMPONENT_MASK);
    m_last_flags = flags;
    if (flags != 0)
        m_power = m_power * w;
    *weight = w;
    return flags;
}

void Photon_map_policy::hit(const Vector&, const RDIFF::Ray& ray, const PTLIB::Intersection& intersection,
                            float survival, unsigned& remaining_bounces)
{
    if (intersection.get_kind() != PTLIB::Intersection::SURFACE)
        return;
    // Dividing by the survival probability keeps the expected power. With a grey weight of 0.5,
    // sample_dir halves the power and the roulette ends half the paths; the survivors are scaled
    // by 1 / 0.5, back to where they were. This comes before the photon is encoded, so the stored
    // power includes it.
    if (survival > 0.0f)
        m_power = m_power * (1.0f / survival);
    Photon_surface surface;
    if (!m_tracer->get_surfaces().surface(intersection, ray, &surface) || !surface.bsdf || !surface.state) {
        m_bsdf = nullptr;
        m_bsdf_state = nullptr;
        remaining_bounces = 0;
        return;
    }
    m_bsdf = surface.bsdf;
    m_geom = surface.geom;
    m_bsdf_state = surface.state;
    const std::uint32_t components = m_bsdf->get_components(m_geom, *m_bsdf_state);
    // The components describe the surface just hit, while m_last_flags still describes the bounce
    // that led here. The call has a side effect, noting the path's first surface, so it must be
    // made once for each surface hit.
    if (photon_storage_predicate(components, surface.object_flags)) {
        const Vector d(ray.direction.x, ray.direction.y, ray.direction.z);
        Vector n = m_geom.normal;
        // Turns the shading normal to the side the photon came from, judged by the geometric
        // normal: travelling along (0, 0, -1) onto a normal of (0, 0, 1) gives -1 and keeps it,
        // while a grazing 0 flips it.
        if (!(MATH::dot(d, m_geom.normal_geom) < 0.0f))
            n = -n;
        Photon_particle photon;
        photon.origin = ray.origin;
        photon.position = to_v3f(intersection.get_position());
        photon.normal = pack_direction(to_v3f(n));
        photon.direction = pack_direction(to_v3f(d));
        encode_power(Vector3f(m_power[0], m_power[1], m_power[2]), photon.power);
        m_tracer->get_output().push_back(photon);
        ++m_stored;
    }
    // Tested after storing, so an object that receives photons but does not cast them still gets
    // this one.
    if (path_termination_predicate(surface.object_flags))
        remaining_bounces = 0;
}

bool Global_photon_map_policy::photon_storage_predicate(std::uint32_t components, std::uint32_t object_flags)
{
    if (!m_first_hit_seen) {
        m_first_hit_seen = true;
        return false;
    }
    return (object_flags & GLOBILLUM_RECEIVE) != 0 && (m_last_flags & SPECULAR) == 0 &&
           (components & DIFFUSE_OR_GLOSSY_REFLECTION) != 0;
}

bool Global_photon_map_policy::path_termination_predicate(std::uint32_t object_flags) const
{
    return (object_flags & GLOBILLUM_CAST) == 0;
}

bool Caustic_photon_map_policy::photon_storage_predicate(std::uint32_t components, std::uint32_t object_flags)
{
    if (!m_first_hit_seen) {
        m_first_hit_seen = true;
        return false;
    }
    // Looks at the last bounce alone: a path that scattered diffusely earlier and then met a
    // mirror can still leave a photon here.
    return (object_flags & CAUSTIC_RECEIVE) != 0 && (m_last_flags & SPECULAR) != 0 &&
           (components & DIFFUSE_OR_GLOSSY_REFLECTION) != 0;
}

bool Caustic_photon_map_policy::path_termination_predicate(std::uint32_t object_flags) const
{
    return (object_flags & CAUSTIC_CAST) == 0;
}

// ---- Photon_tracer

Photon_tracer::Photon_tracer(SWRCLIB::Swrclib_context& context, PTLIB::Intersector& intersector,
                             Photon_surface_source& surfaces, Photon_sample_context& samples,
                             std::vector<Photon_particle>& out, Photon_map_type type)
    : m_pathtracer(context, intersector, photon_ray_flags(type)), m_surfaces(surfaces), m_out(out),
      m_samples(samples)
{
    m_pathtracer.init();
    if (type == GLOBAL_PHOTON_MAP)
        m_policy.reset(new Global_photon_map_policy(this));
    else if (type == CAUSTIC_PHOTON_MAP)
        m_policy.reset(new Caustic_photon_map_policy(this));
}

Photon_tracer::~Photon_tracer()
{
    m_pathtracer.exit();
}

unsigned Photon_tracer::emit_photons(const SWRCLIGHT::Light* light, unsigned max_emitted, unsigned store_target,
                                     bool& ok)
{
    ok = true;
    if (!m_policy || !light || !light->get_edf())
        return 0;
    SHADER::State* state = m_pathtracer.get_state();
    if (state)
        state->set_int(SHADER::State_sym::BACKSIDE, 0);
    light->init_state(state);
    const SHADER::Brdf* edf = light->get_edf();
    SAMP::Sample_source& sequence = m_samples.sequence();
    const PTLIB::Intersector& intersector = m_pathtracer.get_intersector();

    unsigned emitted = 0, stored = 0, failures = 0;
    for (;;) {
        if ((max_emitted != 0 && emitted >= max_emitted) || !m_samples.in_range())
            break;
        double u[3];
        sequence.sample(u, 3);
        Vector point(0.0f), normal(0.0f);
        Spectrum power(0.0f);
        float density = 0.0f;
        light->sample_light(u, &point, &normal, state, &power, &density);
        // The emission distribution's frame is the light's surface at the point.
        if (state && MATH::dot(normal, normal) > 0.0f) {
            state->set_vector3(SHADER::State_sym::NORMAL, normal);
            state->set_vector3(SHADER::State_sym::NORMAL_GEOM, normal);
            state->set_int(SHADER::State_sym::INSIDE, 0);
        }
        m_policy->init(state, edf, power);
        // Emission used depth 0, so the first direction draws from dimensions 4 to 7.
        m_samples.next_depth();
        const PTLIB::Hit_point start = MATH::dot(normal, normal) > 0.0f ? intersector.offset_hit_point(point, normal)
                                                                          : PTLIB::Hit_point(point, point);
        RDIFF::Ray ray;
        ray.origin = to_v3f(point);
        ray.direction = Vector3f(0.0f, 0.0f, 0.0f);
        trace_path(ray, PTLIB::Intersection(start));

        const unsigned n = m_policy->get_num_stored_photons();
        if (n > 0) {
            stored += n;
            failures = 0;
        } else if (max_emitted == 0) {
            // Counts photons in a row that stored nothing. With an emission limit the loop ends by
            // itself, so the count is kept only without one.
            ++failures;
            if (failures == 10000 && LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_PMAP, LOG::ILogger::REND, 1, "10,000 unsuccessful photon emissions!");
            if (failures == 1000000) {
                if (LOG::mod_log)
                    LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::REND, 2,
                                        "1,000,000 unsuccessful photon emissions! Skipping light source.");
                ok = false;
                break;
            }
        }
        // The last path may overshoot: with 10000 stored, a target of 10001 and 3 photons from
        // this path, 10003 are kept. Leaving before next_photon keeps the context on the photon
        // just traced, which is counted here because the increment below is skipped.
        if (stored >= store_target) {
            ++emitted;
            break;
        }
        m_samples.next_photon();
        ++emitted;
    }
    return emitted;
}

void Photon_tracer::trace_path(RDIFF::Ray ray, const PTLIB::Intersection& start)
{
    SAMP::Sample_source& sequence = m_samples.sequence();
    const PTLIB::Intersector& intersector = m_pathtracer.get_intersector();
    PTLIB::Hit_point from = start.get_hit_point();
    // Whether the last hit was met from behind its surface normal.
    bool backside = false;
    Vector in(0.0f);
    // Surfaces still allowed after the next one. It starts at 38 and is tested for 0 after the
    // hit, which makes 39 hits at most.
    unsigned remaining = MAX_BOUNCES - 1;
    int delay = ROULETTE_DELAY;
    for (;;) {
        // Drawn even while the roulette is off, so that the direction keeps the same three
        // dimensions at each depth.
        const double x = sequence.sample();
        Spectrum weight(1.0f);
        Vector direction(0.0f);
        const std::uint32_t flags = m_policy->sample_dir(in, &direction, sequence, &weight);
        // The largest channel decides: a weight of (0.2, 0.7, 0.4) survives with probability 0.7.
        // A weight above 1 is clamped and so brings no termination.
        const float p =
            delay > 0 ? 1.0f : std::min(1.0f, std::max(weight[0], std::max(weight[1], weight[2])));
        if (flags == 0 || !(x < double(p)))
            return;
        // A reflection leaves from the side the photon arrived on, a transmission from the other.
        const bool transmits = (flags & TRANSMISSION) != 0;
        // Arriving from behind and transmitting cancel out and leave at the front; either one
        // without the other leaves at the back.
        const Vector& origin = transmits != backside ? from.back : from.front;
        ray.origin = to_v3f(origin);
        ray.direction = to_v3f(direction);
        PTLIB::Intersection hit;
        if (!intersector.intersect(&hit, ray, m_pathtracer.get_object_flags(), 0.0, REACH, false))
            return;
        hit.finalize(intersector);
        if (hit.get_kind() == PTLIB::Intersection::SURFACE)
            backside = MATH::dot(direction, hit.surface().normal) > 0.0f;
        m_policy->hit(in, ray, hit, p, remaining);
        // The hit now takes the place of the light as the start of the next ray, and the incoming
        // direction is reversed to point away from the surface.
        from = hit.get_hit_point();
        in = -direction;
        m_samples.next_depth();
        if (remaining == 0)
            return;
        --remaining;
        --delay;
    }
}

} // namespace PHOTONMAP
} // namespace QV
