/*
 * Estimates bounced light at a point by first asking a cache for a nearby value and, when that
 * misses, tracing rays and offering the result back to the cache. While a cache still takes
 * records, an occlusion probe comes first, because the search limit depends on it. Gathers whose
 * result may be stored run between `begin_gather` and `end_gather`, so that a record does not
 * depend on the path that reached the point. Both lookups add to the caller's spectrum, which must
 * hold a value beforehand.
 */
#include "raytrace/swrclib/swrclib_indirect_light.h"

#include "raytrace/irradcache/ic_map.h"
#include "raytrace/swrclib/swrclib_direct_light.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRCLIB {

namespace {

const float PI_F = 3.14159265f;
const float RECORD_WEIGHT = 0.3f;
const float GLOSSY_RECORD_WEIGHT = 0.1f;
const unsigned GLOSSY_REFLECTION = 2;

using Vector3f = RDIFF::Vector3f;

Vector3f to_v3f(const Vector& v) { return Vector3f(v.x, v.y, v.z); }
Vector to_vector(const Vector3f& v) { return Vector(v[0], v[1], v[2]); }

float mean(const Spectrum& s) { return (s[0] + s[1] + s[2]) / 3.0f; }

float footprint_of(const RDIFF::Ray_diff& ray)
{
    const Vector x = to_vector(ray.dx.origin), y = to_vector(ray.dy.origin);
    return std::max(length(x), length(y));
}

// A ray from the lookup ray's origin along d, its direction differentials zero.
RDIFF::Ray_diff along(const RDIFF::Ray_diff& ray, const Vector& d)
{
    RDIFF::Ray_diff out = ray;
    out.direction = to_v3f(d);
    out.dx.direction = out.dy.direction = Vector3f(0.0f, 0.0f, 0.0f);
    return out;
}

// The child keeps a pointer to the current context, so it must not outlive it. Its own dimensions
// start at 0, with the parent's dimension as offset.
SAMP::Sample_context child_of(Swrclib_sampling_context& sampling, std::uint32_t index, std::uint32_t count)
{
    const SAMP::Sample_context& current = sampling.get_current();
    SAMP::Sample_context child;
    child.sampler = current.sampler;
    child.parent = &current;
    child.dimension = 0;
    child.index = index;
    child.count = count;
    child.offset = current.dimension;
    return child;
}

} // namespace

// `value` is written only on a hit; callers may preset it and ignore the result.
bool Ic_map_slot::eval(const Vector& position, const Vector& key, float limit, Spectrum* value)
{
    if (!m_map)
        return false;
    float values[3] = {0.0f, 0.0f, 0.0f};
    if (!m_map->eval(qv::math::Vector<float, 3>(position.x, position.y, position.z),
                     qv::math::Vector<float, 3>(key.x, key.y, key.z), limit, values))
        return false;
    *value = Spectrum(values[0], values[1], values[2]);
    return true;
}

void Ic_map_slot::insert(const Vector& position, const Vector& key, float radius, float weight,
                         const Spectrum& value)
{
    if (!m_map || !m_map->has_insertion())
        return;
    const float values[3] = {value[0], value[1], value[2]};
    m_map->insert(qv::math::Vector<float, 3>(position.x, position.y, position.z),
                  qv::math::Vector<float, 3>(key.x, key.y, key.z), radius, weight, values);
}

bool Ic_map_slot::accepts_insertions() const { return m_map && m_map->has_insertion(); }

Gather_result final_gather(Gather_point& point, const RDIFF::Ray_diff& ray, std::uint32_t rays, float max_distance)
{
    Gather_result result;
    if (rays == 0)
        return result;
    const float reach = max_distance > 0.0f ? max_distance : 1e36f;
    const Vector normal = point.get_normal();
    const Vector geometric = point.get_geometric_normal();
    const double back = 1e-5 * point.get_hit_distance();
    // Direction differentials shrink with the ray count: 64 rays give 0.125 for each.
    const float spread = 1.0f / std::sqrt(float(rays));

    point.begin_gather();
    Swrclib_sampling_context& sampling = point.get_sampling();
    Spectrum sum(0.0f);
    double inverse = 0.0;
    std::uint32_t above = 0;
    sampling.begin(rays);
    for (std::uint32_t i = 0; i < rays && !sampling.end(); ++i, sampling.next()) {
        const Swrclib_sampling_context::Float2 uv = sampling.sample2();
        RDIFF::Ray_diff r = ray;
        // The origin is pulled back along the incoming ray in proportion to the hit distance, by
        // 0.001 at distance 100, so that gather rays start just before the surface rather than on
        // or behind it.
        for (int k = 0; k < 3; ++k)
            r.origin[k] = float(double(ray.origin[k]) - back * double(ray.direction[k]));
        r.hemi_cosine_dir(to_v3f(normal), Vector3f(), Vector3f(), uv.x, uv.y, spread, spread);
        const float up = dot(to_vector(r.direction), geometric);
        // The directions are spread about the shading normal, so some can fall below the geometric
        // surface. A NaN cosine passes this test and is traced.
        if (!(up > 1e-6f) && !std::isnan(up))
            continue;
        ++above;
        Spectrum radiance(0.0f);
        float distance = reach;
        const bool hit = point.trace_final_gather(r, reach, &radiance, &distance);
        sum += radiance;
        // Builds a harmonic mean in which near surfaces dominate; the 1e6 cap avoids dividing by a
        // distance near zero. With reach 10 and four rays, hits at 1 and 2, one miss and one
        // direction below the surface sum to 1.6, giving a distance of 4 / 1.6 = 2.5.
        inverse += hit ? (distance <= 1e-6f ? 1e6 : 1.0 / distance) : 1.0 / reach;
    }
    sampling.stop();
    point.end_gather();

    // Cosine-distributed directions have density cos / pi, so the cosine cancels and pi remains:
    // radiance 1 from every ray gives irradiance pi.
    result.irradiance = sum * (PI_F / float(rays));
    // Below the surface every way, nothing was seen to stand for the point.
    if (above == 0 || !(inverse > 0.0))
        return result;
    const double harmonic = double(rays) / inverse;
    // The double may exceed float range: without a distance limit, a single miss above the surface
    // among 1024 rays gives about 1e39. The irradiance is still returned, but not marked for
    // recording.
    if (!std::isfinite(float(harmonic)))
        return result;
    result.harmonic_distance = float(harmonic);
    result.record = true;
    return result;
}

void diffuse_lookup(Gather_point& point, const RDIFF::Ray_diff& ray, const Spectrum& brdf,
                    const Final_gather_settings& s, Irradiance_map* map, Spectrum* out)
{
    if (!s.enabled)
        return;
    const Vector position = point.get_point(), normal = point.get_normal();
    if (map && s.radius_factor != 0.0f) {
        const float reach = s.radius_factor * footprint_of(ray);
        const bool accepting = map->accepts_insertions();
        float limit = 1e36f;
        if (accepting) {
            const float d = point.occlusion_distance(ray, reach);
            // A growing map is searched no farther than the local occluders allow, as a squared
            // distance: reach 2 and occluders at 0.5 give 0.25. A finished map keeps the 1e36
            // limit.
            limit = std::min(reach * reach, d * d);
        }
        Spectrum value(0.0f);
        if (map->eval(position, normal, limit, &value)) {
            *out += gamma_correction(value, s.file_gamma) * brdf;
            return;
        }
        // Resampling traces no gather rays: it takes whatever the map yields at the widest limit,
        // or black, and stores it here. The value goes in before gamma correction because the
        // lookup above corrects on reading.
        if (s.resample) {
            value = Spectrum(0.0f);
            map->eval(position, normal, 1e36f, &value);
            map->insert(position, normal, reach, RECORD_WEIGHT, value);
            *out += gamma_correction(value, s.file_gamma) * brdf;
            return;
        }
        const Gather_result g = final_gather(point, ray, s.rays, s.max_distance);
        *out += g.irradiance * brdf;
        // The radius never drops below the reach, however close the surroundings are.
        if (g.record)
            map->insert(position, normal, std::max(g.harmonic_distance, reach), RECORD_WEIGHT, g.irradiance);
        return;
    }
    *out += final_gather(point, ray, s.rays, s.max_distance).irradiance * brdf;
}

Map_search glossy_map_search(float reach, float occluder_distance, bool accepting)
{
    Map_search m;
    if (accepting) {
        // Reach 2 with occluders at 0.5 gives radius 0.5 and limit 0.25; a finished map with the
        // same reach gives limit 16.
        m.radius = std::min(reach, occluder_distance);
        m.limit = m.radius * m.radius;
    } else {
        // A finished map is searched to twice the reach, as a squared distance like every
        // other limit.
        m.radius = reach;
        m.limit = 4.0f * reach * reach;
    }
    return m;
}

void glossy_lookup(Gather_point& point, const RDIFF::Ray_diff& ray, const Glossy_bsdf& b, const Glossy_path& path,
                   const Glossy_settings& s, Irradiance_map* map, Spectrum* out)
{
    if (!s.enabled || !b.bsdf || !b.geom || !b.state)
        return;
    const Vector position = point.get_point(), normal = point.get_normal();
    const Vector d = to_vector(ray.direction);
    // The mirror direction is the map key, since glossy light changes with the view. For d = (0.6,
    // -0.8, 0) and normal (0, 1, 0) it is (0.6, 0.8, 0).
    const Vector mirror = d - normal * (2.0f * dot(d, normal));
    bool insert_after = false;
    Map_search search;
    const float footprint = footprint_of(ray);
    float importance = path.importance;
    if (map && s.radius_factor != 0.0f && !path.on_glossy_path) {
        const float reach = s.radius_factor * footprint;
        const bool accepting = map->accepts_insertions();
        search = glossy_map_search(reach, accepting ? point.occlusion_distance(ray, reach) : 0.0f, accepting);
        Spectrum value(0.0f);
        if (map->eval(position, mirror, search.limit, &value)) {
            *out += value;
            return;
        }
        // From here to `end_gather` there must be no early return, or the point's counters stay
        // reset. The local importance follows the same reset.
        point.begin_gather();
        importance = 1.0f;
        insert_after = true;
    }

    Swrclib_sampling_context& sampling = point.get_sampling();
    Spectrum result(0.0f);
    const std::uint32_t n = std::max<std::uint32_t>(s.rays, 1);
    // Past the trace depth, the BSDF samples are merged into one ray along their weighted mean
    // direction, carrying the mean weight.
    if (path.depth > s.trace_depth) {
        Spectrum weight_sum(0.0f);
        float scalar_sum = 0.0f;
        Vector direction_sum(0.0f);
        for (std::uint32_t i = 0; i < n; ++i) {
            SAMP::Sample_context child = child_of(sampling, i, n);
            double u[3];
            for (double& v : u)
                v = draw_sample(child);
            Vector dir;
            Spectrum w(1.0f);
            float pdf = 0.0f;
            if (!b.bsdf->sample(*b.geom, *b.state, b.outgoing, &dir, u, &w, &pdf, false, GLOSSY_REFLECTION))
                continue;
            weight_sum += w;
            scalar_sum += mean(w);
            direction_sum = direction_sum + dir * mean(w);
        }
        const float len = length(direction_sum);
        // Opposing directions can cancel to zero length, which cannot be normalized; the result
        // then stays black.
        if (scalar_sum > 0.0f && len > 0.0f) {
            // Rejected samples count as zero: three weights of 0.8 out of four draws give 0.6.
            const Spectrum W = weight_sum * (1.0f / float(n));
            const float K = mean(W);
            if (path.min_importance < K * importance)
                result = W * point.trace_glossy(along(ray, direction_sum * (1.0f / len)), K);
        }
    } else {
        // Secondary paths follow one ray, so that 16 rays per point do not become 256 at the next
        // bounce.
        const std::uint32_t count = path.on_final_gather_path || path.on_glossy_path ? 1 : n;
        Spectrum sum(0.0f);
        for (std::uint32_t i = 0; i < count; ++i) {
            SAMP::Sample_context child = child_of(sampling, i, count);
            double u[3];
            for (double& v : u)
                v = draw_sample(child);
            Vector dir;
            Spectrum w(1.0f);
            float pdf = 0.0f;
            if (!b.bsdf->sample(*b.geom, *b.state, b.outgoing, &dir, u, &w, &pdf, false, GLOSSY_REFLECTION))
                continue;
            // Samples too weak to matter are skipped but still counted in the divisor below.
            if (!(path.min_importance < mean(w) * importance))
                continue;
            sum += w * point.trace_glossy(along(ray, dir), mean(w));
        }
        result = sum * (1.0f / float(count));
    }

    if (insert_after)
        point.end_gather();
    *out += result;
    // The footprint is a lower bound on the stored radius, even where occluders shortened the
    // search.
    if (insert_after)
        map->insert(position, mirror, std::max(search.radius, footprint), GLOSSY_RECORD_WEIGHT, result);
}

float specular_survival(float mean_weight, bool building_map)
{
    if (!building_map)
        return 1.0f;
    // The negated comparison also sends NaN to the floor. While building, 0.1 gives 0.25, 0.6
    // stays 0.6 and 3 gives 1.
    if (!(mean_weight > 0.25f))
        return 0.25f;
    return mean_weight < 1.0f ? mean_weight : 1.0f;
}

} // namespace SWRCLIB
} // namespace QV
