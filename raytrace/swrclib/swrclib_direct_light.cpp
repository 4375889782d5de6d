/*
 * Sums direct light at a shading point from samples that a Direct_light_source hands out.
 * estimate_direct_dg runs the source once over light points, gathering diffuse work into batches
 * and evaluating glossy light sample by sample, then, with multiple importance sampling on, a
 * second time over BSDF directions for glossy light alone. power_weight shares the glossy light
 * between the two passes. The remaining functions handle a single sample, the radiance of a seen
 * light, the choice whether direct light is due, and gamma.
 */
#include "raytrace/swrclib/swrclib_direct_light.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace SWRCLIB {

namespace {

const unsigned DIFFUSE_MASK = 0x111;
const unsigned GLOSSY_MASK = 0x222;
const unsigned SHADOW_RAY = 16;
const unsigned GLOSSY_GROUP = 512;
const unsigned FINAL_GATHER_RAY = 524288;
const unsigned BATCH = 32;

bool usable(const Spectrum& s)
{
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(s[i]))
            return false;
        any = any || s[i] != 0.0f;
    }
    return any;
}

// One pass of diffuse samples, evaluated by the BSDF in one batched call.
struct Diffuse_batch {
    Vector directions[BATCH];
    Spectrum weights[BATCH];
    Spectrum radiance[BATCH];
    unsigned count = 0;

    void flush(const Direct_light_query& q, Spectrum* diffuse)
    {
        if (count == 0)
            return;
        // Set again on each pass, since the array still holds the BSDF values of the batch before.
        for (unsigned i = 0; i < count; ++i)
            weights[i] = Spectrum(1.0f);
        q.bsdf->eval_simd(*q.geom, *q.state, q.outgoing, directions, weights, count, false, DIFFUSE_MASK);
        for (unsigned i = 0; i < count; ++i)
            *diffuse += radiance[i] * weights[i];
        count = 0;
    }
};

} // namespace

float power_weight(float own, float other)
{
    // Squared in double: a density of 1e20 would overflow a float when squared. Densities 3 and 1
    // give 9 / 10 = 0.9, and the other strategy gets 0.1. An infinite density against a finite one
    // takes the whole weight.
    const double a = double(own) * own, b = double(other) * other;
    const double sum = a + b;
    if (!(sum > 0.0) || !std::isfinite(sum))
        return std::isinf(a) && !std::isinf(b) ? 1.0f : 0.0f;
    return float(a / sum);
}

void estimate_direct_dg(const Direct_light_query& q, Direct_light_source& source, bool want_diffuse,
                        bool want_glossy, Spectrum* diffuse, Spectrum* glossy)
{
    if (!q.bsdf || !q.geom || !q.state)
        return;
    const bool do_diffuse = want_diffuse && (q.mask & DIFFUSE_MASK) && diffuse;
    const bool do_glossy = want_glossy && (q.mask & GLOSSY_MASK) && glossy;
    if (!do_diffuse && !do_glossy)
        return;

    Diffuse_batch batch;
    source.begin(nullptr);
    Direct_light_sample s;
    while (source.next(&s)) {
        if (!usable(s.radiance))
            continue;
        const float c = std::fabs(dot(q.normal, s.direction));
        const Spectrum lit = s.radiance * c;
        if (do_diffuse) {
            batch.directions[batch.count] = s.direction;
            batch.radiance[batch.count] = lit;
            if (++batch.count == BATCH)
                batch.flush(q, diffuse);
        }
        if (!do_glossy)
            continue;
        Spectrum f(1.0f);
        q.bsdf->eval(*q.geom, *q.state, q.outgoing, s.direction, &f, false, GLOSSY_MASK);
        if (!q.use_mis || s.at_infinity || s.delta || s.environment) {
            *glossy += lit * f;
            continue;
        }
        const float p_b = q.bsdf->pdf(*q.geom, *q.state, q.outgoing, s.direction, false, GLOSSY_MASK);
        const float squared = s.distance * s.distance;
        // Turns the BSDF density into the light's area measure, so that it can be compared with
        // s.density. A density of 2, cosines 0.5 and 0.8 and a distance of 2 give 2 x 0.5 x 0.8 /
        // 4 = 0.2.
        const float q_area =
            squared > 0.0f ? p_b * std::fabs(s.dot_nl) * std::fabs(dot(s.light_normal, s.direction)) / squared : 0.0f;
        *glossy += lit * f * power_weight(s.density, q_area);
    }
    // Evaluates the last, partly filled batch; without this up to 31 samples would be lost.
    if (do_diffuse)
        batch.flush(q, diffuse);

    if (!do_glossy || !q.use_mis)
        return;
    Bsdf_sampling_request request;
    request.bsdf = q.bsdf;
    request.geom = q.geom;
    request.state = q.state;
    request.outgoing = q.outgoing;
    request.mask = GLOSSY_MASK;
    // Restarts the source on BSDF directions. The densities swap roles: s.density is now the
    // BSDF's and the light's is asked for, so this pass adds the share the first one held back.
    source.begin(&request);
    while (source.next(&s)) {
        if (!usable(s.radiance))
            continue;
        const float c = std::fabs(dot(q.normal, s.direction));
        const float p_l = source.light_density(s, q.point, q.normal);
        *glossy += s.radiance * s.bsdf_value * (c * power_weight(s.density, p_l));
    }
}

void sample_direct_light(const Direct_light_query& q, const Direct_light_sample& s, bool want_diffuse,
                         bool want_glossy, Spectrum* diffuse, Spectrum* glossy)
{
    if (diffuse)
        *diffuse = Spectrum(0.0f);
    if (glossy)
        *glossy = Spectrum(0.0f);
    if (!q.bsdf || !q.geom || !q.state)
        return;
    Spectrum r = s.radiance;
    // A black sample stays black even if its cosine is not a finite number.
    if (r[0] != 0.0f || r[1] != 0.0f || r[2] != 0.0f)
        r = r * std::fabs(s.dot_nl);
    if (want_diffuse && diffuse && (q.mask & DIFFUSE_MASK)) {
        Spectrum f(1.0f);
        q.bsdf->eval(*q.geom, *q.state, q.outgoing, s.direction, &f, false, DIFFUSE_MASK);
        *diffuse = r * f;
    }
    if (want_glossy && glossy && (q.mask & GLOSSY_MASK)) {
        Spectrum f(1.0f);
        q.bsdf->eval(*q.geom, *q.state, q.outgoing, s.direction, &f, false, GLOSSY_MASK);
        *glossy = r * f;
    }
}

Spectrum light_radiance(const Spectrum& colour, const Spectrum& shadow, float distance, const Vector& light_normal,
                        const Vector& direction)
{
    const float cosine = std::fabs(dot(light_normal, direction));
    const float scale = distance * distance / cosine;
    // Distance 2 and cosine 0.5 give a scale of 4 / 0.5 = 8. A cosine of 0 would give infinity or,
    // at distance 0, not a number.
    if (!(cosine > 0.0f) || !std::isfinite(scale))
        return Spectrum(0.0f);
    return colour * shadow * scale;
}

bool direct_light_wanted(unsigned ray_type, int map_build_kind, unsigned extra_ray_flags)
{
    // The low byte alone decides, so a type of 0x110 still counts as a shadow ray.
    if ((ray_type & 0xFF) == SHADOW_RAY)
        return false;
    if (map_build_kind == 5)
        return (extra_ray_flags & GLOSSY_GROUP) != 0;
    if (map_build_kind == 2)
        return (extra_ray_flags & FINAL_GATHER_RAY) != 0;
    return true;
}

namespace {

float fast_pow(float c, float inverse_gamma)
{
    std::int32_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    // Read as an integer, a float's bits are nearly a scaled logarithm to base 2; the f - f * f
    // term bends the straight line between powers of two. For 4 and an exponent of 0.5, x is 2, y
    // is 1, and the bits built from 128 x 2^23 read as 2.
    const float x = float(bits) * (1.0f / 8388608.0f) - 127.0f;
    const float f = x - std::floor(x);
    const float l = x + (f - f * f) * 0.346607f;
    const float y = l * inverse_gamma;
    const float g = y - std::floor(y);
    const float scaled = (y + 127.0f - (g - g * g) * 0.33971f) * 8388608.0f;
    if (!(scaled > 0.0f))
        return 0.0f;
    // Past the largest pattern the result is no number this format can hold.
    if (!(scaled < 2139095040.0f))
        return INFINITY;
    const std::int32_t out_bits = std::int32_t(scaled);
    float out;
    std::memcpy(&out, &out_bits, sizeof out);
    return out;
}

} // namespace

Spectrum gamma_correction(const Spectrum& value, float gamma)
{
    // The fast forms do not undo each other exactly: a gamma of 1 would bend every value.
    if (gamma == 1.0f)
        return value;
    const float inverse = 1.0f / gamma;
    Spectrum out = value;
    // Zeros are skipped because the logarithm reads 0 as 2^-127: at gamma 2 the result would be a
    // tiny positive number, not 0.
    for (int i = 0; i < 3; ++i)
        if (value[i] != 0.0f)
            out[i] = fast_pow(value[i], inverse);
    return out;
}

} // namespace SWRCLIB
} // namespace QV
