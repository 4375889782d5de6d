/*
 * Mirror and refraction directions are worked out here from the shading normal, then checked
 * against the geometric one. All three models share the helpers: sample tests the mask or picks a
 * branch, refraction_of supplies the index ratio and refracted cosine, and do_reflection or
 * do_refraction builds the direction and multiplies the colour into the value. The combined model
 * also weighs the two branches by dielectric_fresnel. No given pair of directions can hit a delta,
 * so eval and pdf answer zero and a draw reports its density as a multiple of DIRAC_DELTA.
 */
#include "softshader/bsdf/specular.h"

#include "softshader/runtime/brdf_types.h"

#include <cmath>

namespace QV {
namespace BRDF {

namespace {

// An unchecked downcast; the state passed to these models must be a Specular_state.
const Specular_state& spec_state(const Brdf_state& state) { return static_cast<const Specular_state&>(state); }

// Clears direction and value but not a density already stored, so callers must test for the zero
// return.
unsigned fail(Vector* in_dir, Spectrum* value)
{
    *in_dir = Vector();
    *value = Spectrum(0.0f);
    return 0;
}

// Mirrors out_dir about the shading normal: with normal (0, 0, 1), (0.6, 0, 0.8) becomes (-0.6, 0,
// 0.8). cos_out must be the dot product of out_dir and that normal.
unsigned do_reflection(const Brdf_geom& geom, const Vector& out_dir, Vector* in_dir, Spectrum* value, bool adjoint,
                       const Spectrum& color, float cos_out)
{
    *in_dir = geom.normal * (2.0f * cos_out) - out_dir;
    // The shading normal can tilt the mirrored direction below the real surface, so both
    // directions must lie on one geometric side. The negated test also rejects NaN. In adjoint
    // transport the shading cosines are equal and cancel, leaving the ratio of geometric ones,
    // which is 1 when both normals agree.
    const float g_out = dot(geom.normal_geom, out_dir), g_in = dot(geom.normal_geom, *in_dir);
    if (!(g_out * g_in > 0.0f))
        return fail(in_dir, value);
    *value *= color * (adjoint ? g_in / g_out : 1.0f);
    return SHADER::SPECULAR_REFLECTION;
}

// Needs cos_t above zero, as the adjoint factor divides by it. With normal (0, 0, 1), out_dir
// (0.6, 0, 0.8) and eta 1 / 1.5, cos_t is about 0.917 and the direction about (-0.4, 0, -0.917).
unsigned do_refraction(const Brdf_geom& geom, const Vector& out_dir, Vector* in_dir, Spectrum* value, bool adjoint,
                       const Spectrum& color, float cos_out, float cos_t, float eta)
{
    // cos_t has no sign, so it takes that of cos_out; the result's dot product with the normal is
    // then -s, on the far side from out_dir.
    const float s = cos_out < 0.0f ? -cos_t : cos_t;
    *in_dir = out_dir * -eta + geom.normal * (eta * cos_out - s);
    // Far apart indexes leave the sum to rounding; what is left of it is the direction.
    if (!SHADER::normalize_in_place(in_dir))
        return fail(in_dir, value);
    const float g_out = dot(geom.normal_geom, out_dir), g_in = dot(geom.normal_geom, *in_dir);
    // Light that passes through must change geometric side. With equal normals g_in / cos_t and
    // cos_out / g_out have magnitude 1, so the adjoint factor is 1.
    if (!(g_out * g_in < 0.0f))
        return fail(in_dir, value);
    // Radiance seen from out_dir's side is the far side's scaled by (near index / far index)^2;
    // the importance carried by the adjoint transport is not.
    const float factor = adjoint ? std::fabs(cos_out * g_in / (g_out * cos_t)) : eta * eta;
    *value *= color * factor;
    return SHADER::SPECULAR_TRANSMISSION;
}

float mean(const Spectrum& s) { return (s[0] + s[1] + s[2]) / 3.0f; }

unsigned specular_components(const Brdf_state& state, unsigned set)
{
    // A black colour reports no component, which tells callers there is nothing to draw at this
    // hit.
    return is_black(spec_state(state).color) ? 0 : set;
}

} // namespace

Refraction refraction_of(const Brdf_geom& geom, const Vector& out_dir)
{
    // The sign of c tells which side out_dir is on, and so which index is near; exactly grazing
    // counts as outside.
    const float c = dot(out_dir, geom.normal);
    Refraction r;
    r.near_ior = ior_in_domain(c >= 0.0f ? SHADER::outside_ior(geom) : SHADER::inside_ior(geom));
    r.far_ior = ior_in_domain(c >= 0.0f ? SHADER::inside_ior(geom) : SHADER::outside_ior(geom));
    // The channels' mean indexes give one ratio, so all three channels share a single refracted
    // direction, while near_ior and far_ior stay per channel for the Fresnel term.
    r.eta = mean(r.near_ior) / mean(r.far_ior);
    // Snell's law for the squared cosine. With indexes 1 and 1.5 and c = 0.5, k is about 0.667 and
    // cos_t 0.816. From inside at c = -0.5, eta is 1.5, k is -0.6875 and cos_t becomes 0. A NaN k
    // also gives 0.
    const float k = 1.0f - r.eta * r.eta * (1.0f - c * c);
    r.cos_t = k >= 0.0f ? std::sqrt(k) : 0.0f;
    return r;
}

Spectrum dielectric_fresnel(const Refraction& r, float cos_out)
{
    if (!(r.cos_t > 0.0f))
        return Spectrum(1.0f);
    const float a = std::fabs(cos_out);
    Spectrum f;
    // Averages the squared amplitudes of the two polarisations. Head-on from index 1 into 1.5, rs
    // is -0.2 and rp is 0.2, so the channel reflects 0.04.
    for (int ch = 0; ch < 3; ++ch) {
        const float ni = r.near_ior[ch], nt = r.far_ior[ch];
        const float rs = (ni * a - nt * r.cos_t) / (ni * a + nt * r.cos_t);
        const float rp = (nt * a - ni * r.cos_t) / (nt * a + ni * r.cos_t);
        f[ch] = (rs * rs + rp * rp) / 2.0f;
    }
    return f;
}

Specular_brdf::Specular_brdf() : Abstract_brdf(sizeof(Specular_state), SHADER::SPECULAR_REFLECTION) {}

unsigned Specular_brdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return specular_components(state, SHADER::SPECULAR_REFLECTION);
}

// Overwrites the caller's value with zero instead of multiplying into it.
void Specular_brdf::eval(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, Spectrum* value, bool,
                         unsigned) const
{
    *value = Spectrum(0.0f);
}

float Specular_brdf::pdf(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, bool, unsigned) const
{
    return 0.0f;
}

unsigned Specular_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                               double*, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
{
    if ((mask & SHADER::SPECULAR_REFLECTION) == 0)
        return fail(in_dir, value);
    // The density is stored before the geometric test, so it can be set even when the draw fails.
    if (pdf)
        *pdf = DIRAC_DELTA;
    return do_reflection(geom, out_dir, in_dir, value, adjoint, spec_state(state).color, dot(out_dir, geom.normal));
}

Specular_btdf::Specular_btdf() : Abstract_brdf(sizeof(Specular_state), SHADER::SPECULAR_TRANSMISSION) {}

unsigned Specular_btdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return specular_components(state, SHADER::SPECULAR_TRANSMISSION);
}

void Specular_btdf::eval(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, Spectrum* value, bool,
                         unsigned) const
{
    *value = Spectrum(0.0f);
}

float Specular_btdf::pdf(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, bool, unsigned) const
{
    return 0.0f;
}

unsigned Specular_btdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                               double*, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
{
    if ((mask & SHADER::SPECULAR_TRANSMISSION) == 0)
        return fail(in_dir, value);
    const Refraction r = refraction_of(geom, out_dir);
    // Under total internal reflection this model has nothing to send out, since it has no mirror
    // branch.
    if (!(r.cos_t > 0.0f))
        return fail(in_dir, value);
    if (pdf)
        *pdf = DIRAC_DELTA;
    return do_refraction(geom, out_dir, in_dir, value, adjoint, spec_state(state).color, dot(out_dir, geom.normal),
                         r.cos_t, r.eta);
}

Specular_bsdf::Specular_bsdf()
    : Abstract_brdf(sizeof(Specular_state), SHADER::SPECULAR_REFLECTION | SHADER::SPECULAR_TRANSMISSION)
{
}

unsigned Specular_bsdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return specular_components(state, SHADER::SPECULAR_REFLECTION | SHADER::SPECULAR_TRANSMISSION);
}

void Specular_bsdf::eval(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, Spectrum* value, bool,
                         unsigned) const
{
    *value = Spectrum(0.0f);
}

float Specular_bsdf::pdf(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, bool, unsigned) const
{
    return 0.0f;
}

// Uses only samples[0], to pick the branch; the direction within a branch is fixed. The mask is
// applied by choose_component.
unsigned Specular_bsdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                               double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
{
    static const unsigned types[2] = {SHADER::SPECULAR_REFLECTION, SHADER::SPECULAR_TRANSMISSION};
    const float c = dot(out_dir, geom.normal);
    const Refraction r = refraction_of(geom, out_dir);
    const Spectrum F = dielectric_fresnel(r, c);
    const float w_r = mean(F);
    // Under total internal reflection F is one, so the refraction weight is exactly zero, matching
    // the cos_t of zero that do_refraction could not take.
    const float weights[2] = {w_r, 1.0f - w_r};
    float sum = 0.0f;
    const unsigned chosen = SHADER::choose_component(weights, types, 2, samples[0], mask, &sum);
    const Spectrum& color = spec_state(state).color;
    if (chosen == 0) {
        // q is the inverse chance of this branch. If F is 0.04 in all channels and sum is 1, q is
        // 25 and F * q is 1, so the draw carries just the colour; an F that differs per channel
        // keeps its tint.
        const float q = sum / weights[0];
        if (pdf)
            *pdf = DIRAC_DELTA / q;
        return do_reflection(geom, out_dir, in_dir, value, adjoint, color * F * q, c);
    }
    if (chosen == 1) {
        const float q = sum / weights[1];
        if (pdf)
            *pdf = DIRAC_DELTA / q;
        // What is not reflected passes, channel by channel, so the two branches share out the full
        // colour.
        const Spectrum passed(1.0f - F[0], 1.0f - F[1], 1.0f - F[2]);
        return do_refraction(geom, out_dir, in_dir, value, adjoint, color * passed * q, c, r.cos_t, r.eta);
    }
    return fail(in_dir, value);
}

} // namespace BRDF
} // namespace QV
