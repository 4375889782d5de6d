/*
 * Estimates how much of the surroundings is blocked at a point by tracing rays in a cone or
 * hemisphere around an axis. The options are first reduced to a distribution, which maps pairs of
 * sample numbers to directions. The results are averaged into occlusion, a mean distance and a
 * bent normal. Helpers choose a ray count and a record radius, and a stratified generator can
 * supply the numbers; call its begin before sampling.
 */
#include "raytrace/swrclib/swrclib_occlusion.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRCLIB {

namespace {

float dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Maps [0, 2) to [-1, 1): 0.5 stays, 1.5 becomes -0.5.
float wrap(float x) { return x >= 1.0f ? x - 2.0f : x; }

} // namespace

Occlusion_distribution occlusion_distribution(const SOFTSHAD::Occlusion_options_struct* options)
{
    Occlusion_distribution d;
    if (!options)
        return d;
    float a = options->cone_angle;
    // NaN is replaced before clamping to 0..90 degrees; 90 means the full hemisphere.
    a = std::isnan(a) ? 90.0f : std::min(90.0f, std::max(0.0f, a));
    float e = options->cone_angle_exp;
    e = std::isnan(e) ? 0.0f : std::max(e, 0.0f);
    const bool hemisphere = 90.0f - a < 1e-6f;
    const bool cosine = std::fabs(e - 1.0f) < 1e-6f;
    d.exponent = e;
    const float c = std::cos(a * 0.017453292f);
    if (hemisphere)
        d.kind = cosine ? 0 : 1;
    else if (cosine) {
        d.kind = 2;
        d.cos_limit = c;
    } else {
        d.kind = 3;
        // Kind 3 stores the cosine already raised to e + 1: 60 degrees with exponent 2 gives
        // 0.125, and s0 = 0 later yields its cube root, 0.5. Kind 2 stores the plain cosine.
        d.cos_limit = std::pow(c, e + 1.0f);
    }
    return d;
}

// Returns a direction in a local frame whose y axis is the cone axis.
Vector3f occlusion_direction(const Occlusion_distribution& d, float s0, float s1)
{
    float cos_theta = 0.0f;
    switch (d.kind) {
    case 0: {
        const float p = wrap(2.0f * s0), q = wrap(2.0f * s1);
        if (s0 == 0.0f && s1 == 0.0f)
            return Vector3f(0.0f, 1.0f, 0.0f);
        // The larger coordinate is the signed disc radius and the ratio sets the angle. Lifting
        // the disc point to the hemisphere gives cosine weighting: s0 = 0.25, s1 = 0 gives (-0.5,
        // 0.866, 0).
        const bool use_p = std::fabs(p) > std::fabs(q);
        const float rho = use_p ? p : q;
        // A radius of 1 would lie on the horizon, so the axis is returned instead.
        if (1.0f - rho * rho <= 0.0f || rho == 0.0f)
            return Vector3f(0.0f, 1.0f, 0.0f);
        const float alpha = use_p ? (-q * 0.7853982f) / p + 4.712389f
                                  : (p * 0.7853982f) / q + 3.1415927f;
        return Vector3f(rho * std::sin(alpha), std::sqrt(1.0f - rho * rho), rho * std::cos(alpha));
    }
    case 1:
        cos_theta = std::pow(s0, 1.0f / (d.exponent + 1.0f));
        break;
    case 2: {
        const float c2 = d.cos_limit * d.cos_limit;
        // Interpolates the squared cosine: s0 = 0 gives the cone's edge, and s0 near 1 approaches
        // the axis.
        cos_theta = std::sqrt(std::max(0.0f, c2 + (1.0f - c2) * s0));
        break;
    }
    default:
        cos_theta = std::pow(d.cos_limit + (1.0f - d.cos_limit) * s0, 1.0f / (d.exponent + 1.0f));
        break;
    }
    const float phi = 6.2831855f * s1;
    const float s2 = 1.0f - cos_theta * cos_theta;
    const float sin_theta = s2 > 0.0f ? std::sqrt(s2) : 0.0f;
    return Vector3f(sin_theta * std::cos(phi), cos_theta, sin_theta * std::sin(phi));
}

Occlusion_estimate compute_occlusion(Intersector& intersector, Occlusion_samples& samples,
                                     const Occlusion_point& point, unsigned count,
                                     float falloff_start, float max_distance,
                                     const SOFTSHAD::Occlusion_options_struct* options,
                                     const Occlusion_clip* clip)
{
    Occlusion_estimate result;
    double t_near = 0.0, t_far = max_distance;
    Vector3f axis = point.normal;
    if (options) {
        t_near = options->near_distance;
        t_far = std::min(double(max_distance), options->far_distance);
        Vector3f given(options->cone_axis.x, options->cone_axis.y, options->cone_axis.z);
        // A near-zero cone axis is ignored and the point's normal stays in use.
        if (dot(given, given) > 1e-6f && given.normalize())
            axis = given;
    }
    const Occlusion_distribution distribution = occlusion_distribution(options);
    Vector3f tangent, binormal;
    qv::math::make_basis(axis, &tangent, &binormal);

    const double t = point.hit_distance;
    RDIFF::Ray_diff ray;
    for (int j = 0; j < 3; ++j)
        ray.origin[j] = float(point.ray.origin[j] - 1e-5 * t * point.ray.direction[j]);

    // A miss counts in the harmonic mean as a hit at max_distance.
    const float miss_term = max_distance > 1e-6f ? 1.0f / max_distance : 1e6f;
    double occluded = 0.0, inverse_sum = 0.0;
    double bent[3] = {0.0, 0.0, 0.0};
    unsigned open = 0, n = 0;
    Intersection_state state;
    samples.begin(count);
    for (unsigned i = 0; i < count; ++i) {
        float s0 = 0.0f, s1 = 0.0f;
        samples.sample2(&s0, &s1);
        const Vector3f l = occlusion_direction(distribution, s0, s1);
        Vector3f w;
        for (int j = 0; j < 3; ++j)
            w[j] = l.x * tangent[j] + l.y * axis[j] + l.z * binormal[j];
        // Directions below the geometric surface are left out of the averages, but still use up
        // their sample.
        if (!(dot(w, point.geometric_normal) > 1e-6f)) {
            samples.next();
            continue;
        }
        ray.direction = w;
        double lo = t_near, hi = t_far;
        bool traced = true;
        // A ray that is clipped away, or whose interval is empty, is not traced and counts as
        // open.
        if (clip && !clip->clip(ray, &lo, &hi))
            traced = false;
        bool hit = false;
        double d = 0.0;
        if (traced && lo < hi) {
            intersector.intersect(state, ray, OCCLUSION_RAY_MASK, 0.0f, lo, hi, false, point.previous);
            hit = state.has_hit();
            d = state.hit.distance;
        }
        float term;
        if (hit) {
            // Full occlusion up to falloff_start, then linear to zero at max_distance: start 2,
            // maximum 10 and a hit at 4 give 0.75.
            occluded += d <= falloff_start || !(double(max_distance) > falloff_start)
                            ? 1.0
                            : 1.0 - (d - falloff_start) / (double(max_distance) - falloff_start);
            term = d > 1e-6 ? float(1.0 / d) : 1e6f;
        } else {
            for (int j = 0; j < 3; ++j)
                bent[j] += w[j];
            ++open;
            term = miss_term;
        }
        inverse_sum += term;
        ++n;
        samples.next();
    }
    samples.stop();
    result.rays = n;
    if (n == 0)
        return result;
    result.occlusion = float(occluded / n);
    // Harmonic mean, so near hits dominate: distances 1 and 4 give 2 / 1.25 = 1.6.
    result.mean_distance = inverse_sum > 0.0 ? float(n / inverse_sum) : 0.0f;
    if (open > 0) {
        Vector3f b(float(bent[0] / open), float(bent[1] / open), float(bent[2] / open));
        if (!b.normalize())
            b = Vector3f();
        result.bent_normal = b;
    }
    return result;
}

unsigned direct_occlusion_samples(unsigned ray_count, float weight)
{
    const double w = weight > 0.0f ? std::min(double(weight), 1.0) : 0.0;
    // Rounds up and keeps at least one ray: 16 rays at weight 0.3 give 5, and weight 0 gives 1.
    const double n = std::ceil(double(ray_count) * w);
    return n < 1.0 ? 1u : unsigned(n);
}

bool occlusion_record_radius(const Occlusion_estimate& estimate, float footprint, float* radius)
{
    if (estimate.rays == 0)
        return false;
    // The footprint is a lower bound, so close hits cannot shrink the radius below it.
    const float r = std::max(estimate.mean_distance, footprint);
    if (!std::isfinite(r) || !(r > 0.0f))
        return false;
    *radius = r;
    return true;
}

void Stratified_occlusion_samples::begin(unsigned samples)
{
    // Zero becomes one because sample2 divides by the count. The generator's state is not reset,
    // so successive runs get different numbers.
    m_count = samples ? samples : 1;
    m_index = 0;
}

float Stratified_occlusion_samples::uniform()
{
    // xorshift64*: enough for an unbiased estimate, and the same every run.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    const std::uint64_t r = m_state * 2685821657736338717ull;
    // The top 24 bits fit a float exactly, which keeps the result below 1.
    return float(r >> 40) * (1.0f / 16777216.0f);
}

void Stratified_occlusion_samples::sample2(float* s0, float* s1)
{
    // The first number is stratified: index 1 of 4 with jitter 0.5 gives 0.375. The cap stops
    // rounding from reaching 1.
    const float jitter = uniform();
    *s0 = std::min((float(m_index % m_count) + jitter) / float(m_count), 0.99999994f);
    *s1 = uniform();
}

} // namespace SWRCLIB
} // namespace QV
