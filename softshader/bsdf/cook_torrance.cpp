/*
 * Evaluates and samples a microfacet reflection lobe whose facet term comes from the half vector
 * and whose Fresnel term is worked out per channel. Both eval and sample go through
 * eval_cook_torrance and multiply the result into the value the caller passes in. Directions are
 * drawn from a cosine lobe and not from the facets, so the density is the constant INV_PI per
 * projected solid angle, and roughness changes the weight of a sample but not its direction.
 */
#include "softshader/bsdf/cook_torrance.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {

namespace {

const float PI = 3.1415927f;
const float FOUR_PI = 12.566371f;
// The least roughness a zero roughness stands for, so that the facet distribution stays finite.
const float least_roughness = 1e-3f;

const Cook_torrance_state& ct_state(const Brdf_state& state)
{
    return static_cast<const Cook_torrance_state&>(state);
}

// An index below 1, or NaN, counts as 1, which reflects nothing. With c = 1 and eta = 1.5, g is
// 1.5 and the result is 0.5 * 0.25 / 6.25 * 2 = 0.04.
float fresnel(float c, float eta)
{
    if (!(eta >= 1.0f))
        eta = 1.0f;
    const float g = std::sqrt(std::max(eta * eta + c * c - 1.0f, 0.0f));
    const float gmc = g - c, gpc = g + c;
    // Reached at eta = 1 and c = 0, where the quotient below would be 0/0.
    if (gpc == 0.0f)
        return 0.0f;
    const float a = c * gpc - 1.0f, b = c * gmc + 1.0f;
    return 0.5f * (gmc * gmc) / (gpc * gpc) * (1.0f + (a * a) / (b * b));
}

} // namespace

Spectrum eval_cook_torrance(const Brdf_geom& geom, const Cook_torrance_state& state, const Vector& p,
                            const Vector& q)
{
    Vector N = geom.normal;
    if (dot(N, p) < 0.0f)
        N = -N;
    Vector H = p + q;
    SHADER::normalize_in_place(&H);
    const float h = dot(N, H);
    // The negated test also catches NaN, and it keeps the divisions by h2 away from zero.
    if (!(h > 0.0f))
        return Spectrum(0.0f);
    float m = state.roughness;
    if (!(m > least_roughness))
        m = least_roughness;
    const float h2 = h * h, m2 = m * m;
    const float D = std::exp((h2 - 1.0f) / (h2 * m2)) / (FOUR_PI * m2 * h2 * h2);
    const float np = dot(N, p), nq = dot(N, q);
    const float G = std::min(1.0f, 2.0f * h * std::min(np, nq) / dot(p, H));
    float k;
    if (G != 0.0f)
        k = D * G / (PI * np * nq);
    else
        k = nq == 0.0f ? 0.0f : D / (PI * nq);
    // Near-zero cosines can make the quotient infinite or NaN; such a pair contributes nothing.
    if (!std::isfinite(k))
        return Spectrum(0.0f);
    const float c = dot(q, H);
    return Spectrum(fresnel(c, state.ior[0]) * k, fresnel(c, state.ior[1]) * k, fresnel(c, state.ior[2]) * k);
}

Cook_torrance_brdf::Cook_torrance_brdf() : Abstract_brdf(sizeof(Cook_torrance_state), SHADER::GLOSSY_REFLECTION) {}

unsigned Cook_torrance_brdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return is_black(ct_state(state).color) ? 0 : unsigned(SHADER::GLOSSY_REFLECTION);
}

void Cook_torrance_brdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                              const Vector& in_dir, Spectrum* value, bool adjoint, unsigned mask) const
{
    if ((side_mask(geom.normal_geom, out_dir, in_dir, mask) & SHADER::GLOSSY_REFLECTION) == 0) {
        *value = Spectrum(0.0f);
        return;
    }
    const Cook_torrance_state& s = ct_state(state);
    if (adjoint)
        *value *= s.color * eval_cook_torrance(geom, s, out_dir, in_dir) *
                  std::fabs(dot(geom.normal, out_dir) / dot(geom.normal_geom, out_dir));
    else
        *value *= s.color * eval_cook_torrance(geom, s, in_dir, out_dir);
}

float Cook_torrance_brdf::pdf(const Brdf_geom& geom, const Brdf_state&, const Vector& out_dir, const Vector& in_dir,
                              bool, unsigned mask) const
{
    // With a zero geometric normal there is no side to test, so the caller's mask is used as it
    // stands.
    const unsigned effective =
        is_zero(geom.normal_geom) ? mask : side_mask(geom.normal_geom, out_dir, in_dir, mask);
    return (effective & SHADER::GLOSSY_REFLECTION) ? INV_PI : 0.0f;
}

// The weight is the lobe's value divided by the density INV_PI, hence the factor PI and no cosine.
// samples[0] is not read, and a return of 0 leaves *pdf unwritten.
unsigned Cook_torrance_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                                    Vector* in_dir, double* samples, Spectrum* value, float* pdf, bool adjoint,
                                    unsigned mask) const
{
    if ((mask & SHADER::GLOSSY_REFLECTION) == 0) {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
    const Cook_torrance_state& s = ct_state(state);
    const Vector d = concentric_direction(samples[1], samples[2]);
    const float c0 = dot(out_dir, geom.normal_geom);
    if (adjoint) {
        *in_dir = SHADER::to_world(d, geom.normal_geom, geom.tangent_geom, geom.binormal_geom);
        if (c0 < 0.0f)
            *in_dir = -*in_dir;
        *value *= s.color * eval_cook_torrance(geom, s, out_dir, *in_dir) *
                  (PI * std::fabs(dot(out_dir, geom.normal) / c0));
    } else {
        *in_dir = SHADER::to_world(d, geom.normal, geom.tangent, geom.binormal);
        // This has to come before the flip, which would reverse the sign being tested. The adjoint
        // branch builds its hemisphere about normal_geom itself and so has no such test.
        if (dot(*in_dir, geom.normal_geom) <= 0.0f) {
            *in_dir = Vector();
            *value = Spectrum(0.0f);
            return 0;
        }
        if (c0 < 0.0f)
            *in_dir = -*in_dir;
        *value *= s.color * eval_cook_torrance(geom, s, *in_dir, out_dir) * PI;
    }
    if (pdf)
        *pdf = INV_PI;
    return SHADER::GLOSSY_REFLECTION;
}

} // namespace BRDF
} // namespace QV
