/*
 * Evaluates and samples a rough diffuse reflection lobe: colour over pi, scaled by a roughness
 * factor from eval_oren_nayar. For a positive roughness, derive_coefficients must have run on the
 * state before that factor is read. eval and sample multiply into *value, so a weight the caller
 * put there carries through. Densities are per projected solid angle, a constant 1/pi that cancels
 * out of sample's weight.
 */
#include "softshader/bsdf/oren_nayar.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {

namespace {

const Oren_nayar_state& on_state(const Brdf_state& state) { return static_cast<const Oren_nayar_state&>(state); }

// The part of v in the plane normal to n, made unit; false when nothing of it is left.
bool tangential(const Vector& n, const Vector& v, Vector* out)
{
    *out = v - n * dot(n, v);
    const float length2 = dot(*out, *out);
    // A remainder this short is mostly rounding; the negated test also turns away a NaN before the
    // division.
    if (!(length2 > 1e-12f))
        return false;
    *out = *out * (1.0f / std::sqrt(length2));
    return true;
}

} // namespace

float eval_oren_nayar(const Brdf_geom& geom, const Oren_nayar_state& state, const Vector& p, const Vector& q)
{
    if (!(state.roughness > 0.0f))
        return 1.0f;
    const float cp = std::fabs(dot(geom.normal, p)), cq = std::fabs(dot(geom.normal, q));
    const float sines2 = (1.0f - cp * cp) * (1.0f - cq * cq);
    // Cosines rounded slightly above 1 can make the product negative, whose root would be NaN.
    const float S = sines2 > 0.0f ? std::sqrt(sines2) : 0.0f;
    // The azimuth cosine of the two directions seen from above, whatever frame the tangents
    // form; a direction along the normal has no azimuth and adds nothing.
    Vector tp, tq;
    const float C = tangential(geom.normal, p, &tp) && tangential(geom.normal, q, &tq) ? dot(tp, tq) : 0.0f;
    // The sines over the larger cosine give the sine of the wider angle times the tangent of the
    // narrower: two directions at 60 degrees give 0.75 / 0.5 = 1.5. With both in the tangent plane
    // there is no divisor, so coeff_a stands alone.
    const float largest = std::max(cp, cq);
    if (!(largest > 0.0f))
        return state.coeff_a;
    return state.coeff_a + state.coeff_b * std::max(0.0f, C) * S / largest;
}

Oren_nayar_brdf::Oren_nayar_brdf() : Abstract_brdf(sizeof(Oren_nayar_state), SHADER::DIFFUSE_REFLECTION) {}

void Oren_nayar_brdf::derive_coefficients(Oren_nayar_state* s)
{
    // The coefficients stay unwritten for such a roughness; eval_oren_nayar makes the same test
    // and returns 1 before reading them.
    if (!(s->roughness > 0.0f))
        return;
    const float s2 = s->roughness * s->roughness;
    // A roughness of 0.5 gives s2 = 0.25, so coeff_a is 1 - 0.25 / 1.16, about 0.784, and coeff_b
    // is 0.1125 / 0.34, about 0.331.
    s->coeff_a = 1.0f - s2 / (2.0f * s2 + 0.66f);
    s->coeff_b = 0.45f * s2 / (s2 + 0.09f);
}

void Oren_nayar_brdf::init_state(const SHADER::State&, const Brdf_geom&, Brdf_state* brdf_state) const
{
    derive_coefficients(static_cast<Oren_nayar_state*>(brdf_state));
}

unsigned Oren_nayar_brdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return is_black(on_state(state).color) ? 0 : unsigned(SHADER::DIFFUSE_REFLECTION);
}

void Oren_nayar_brdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                           const Vector& in_dir, Spectrum* value, bool adjoint, unsigned mask) const
{
    if ((side_mask(geom.normal_geom, out_dir, in_dir, mask) & SHADER::DIFFUSE_REFLECTION) == 0) {
        *value = Spectrum(0.0f);
        return;
    }
    const Oren_nayar_state& s = on_state(state);
    if (adjoint) {
        const float r = eval_oren_nayar(geom, s, out_dir, in_dir);
        *value *= s.color * std::fabs(r * INV_PI * dot(out_dir, geom.normal) / dot(out_dir, geom.normal_geom));
    } else {
        *value *= s.color * (eval_oren_nayar(geom, s, in_dir, out_dir) * INV_PI);
    }
}

float Oren_nayar_brdf::pdf(const Brdf_geom& geom, const Brdf_state&, const Vector& out_dir, const Vector& in_dir,
                           bool, unsigned mask) const
{
    // A zero geometric normal has no sides to compare, so the mask alone decides; side_mask would
    // drop the reflection bit.
    const unsigned effective =
        is_zero(geom.normal_geom) ? mask : side_mask(geom.normal_geom, out_dir, in_dir, mask);
    return (effective & SHADER::DIFFUSE_REFLECTION) ? INV_PI : 0.0f;
}

unsigned Oren_nayar_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                                 Vector* in_dir, double* samples, Spectrum* value, float* pdf, bool adjoint,
                                 unsigned mask) const
{
    if ((mask & SHADER::DIFFUSE_REFLECTION) == 0) {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
    const Oren_nayar_state& s = on_state(state);
    const Vector d = concentric_direction(samples[1], samples[2]);
    const float c0 = dot(out_dir, geom.normal_geom);
    if (adjoint) {
        *in_dir = SHADER::to_world(d, geom.normal_geom, geom.tangent_geom, geom.binormal_geom);
        if (c0 < 0.0f)
            *in_dir = -*in_dir;
        *value *= s.color * (std::fabs(dot(out_dir, geom.normal) / c0) * eval_oren_nayar(geom, s, out_dir, *in_dir));
    } else {
        *in_dir = SHADER::to_world(d, geom.normal, geom.tangent, geom.binormal);
        // A draw about the shading normal can fall under the geometric surface and is given up,
        // *pdf untouched. The test must precede the flip, which moves accepted directions to
        // out_dir's side.
        if (dot(*in_dir, geom.normal_geom) <= 0.0f) {
            *in_dir = Vector();
            *value = Spectrum(0.0f);
            return 0;
        }
        if (c0 < 0.0f)
            *in_dir = -*in_dir;
        *value *= s.color * eval_oren_nayar(geom, s, *in_dir, out_dir);
    }
    if (pdf)
        *pdf = INV_PI;
    return SHADER::DIFFUSE_REFLECTION;
}

} // namespace BRDF
} // namespace QV
