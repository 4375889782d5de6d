/*
 * Evaluates and samples a glossy lobe that falls off as a cosine power about out_dir mirrored in
 * the shading normal, while the geometric normal decides which pairs reflect at all. The paths
 * must agree: sample's weight is eval's value divided by pdf's density, which is per projected
 * solid angle. Exponents pass through lobe_exponent first, which keeps n + 1 above zero. eval and
 * sample scale what *value already holds.
 */
#include "softshader/bsdf/phong.h"

#include <cmath>

namespace QV {
namespace BRDF {

namespace {

const float INV_TWO_PI = 0.15915494f;

const Phong_state& phong_state(const Brdf_state& state) { return static_cast<const Phong_state&>(state); }

Vector mirror(const Vector& normal, const Vector& v) { return phong_mirror(normal, v); }

} // namespace

Phong_brdf::Phong_brdf() : Abstract_brdf(sizeof(Phong_state), SHADER::GLOSSY_REFLECTION) {}

unsigned Phong_brdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return is_black(phong_state(state).color) ? 0 : unsigned(SHADER::GLOSSY_REFLECTION);
}

void Phong_brdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                      Spectrum* value, bool adjoint, unsigned mask) const
{
    if ((side_mask(geom.normal_geom, out_dir, in_dir, mask) & SHADER::GLOSSY_REFLECTION) == 0) {
        *value = Spectrum(0.0f);
        return;
    }
    const Phong_state& s = phong_state(state);
    const float scale = phong_value(geom, out_dir, in_dir, s.exponent, adjoint);
    *value *= s.color * scale;
}

void Phong_brdf::eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                           const Vector* in_dirs, Spectrum* values, unsigned count, bool adjoint,
                           unsigned mask) const
{
    const Phong_state& s = phong_state(state);
    // A mask without the lobe's bit, on either side, leaves nothing to compute.
    const bool same_on = (mask & SHADER::GLOSSY_REFLECTION) != 0;
    // Adjoint batches run entry by entry through eval; the qualified name there keeps the call
    // from virtual dispatch.
    if (!same_on || adjoint) {
        if (!same_on) {
            for (unsigned i = 0; i < count; ++i)
                values[i] = Spectrum(0.0f);
            return;
        }
        for (unsigned i = 0; i < count; ++i)
            Phong_brdf::eval(geom, state, out_dir, in_dirs[i], &values[i], adjoint, mask);
        return;
    }
    // Toward the eye: the cosines of a block on vector lanes, then the powers, then the values,
    // as phong_value computes them.
    const float n = lobe_exponent(s.exponent);
    const Vector r = phong_mirror(geom.normal, out_dir);
    const float out_side = dot(out_dir, geom.normal_geom);
    const unsigned block = 16;
    float c[block], scale[block];
    bool same[block];
    for (unsigned first = 0; first < count; first += block) {
        // The last block may be short: 40 entries run as 16, 16 and 8.
        const unsigned m = count - first < block ? count - first : block;
        const Vector* in = in_dirs + first;
        for (unsigned j = 0; j < m; ++j) {
            // Strictly above zero, as in same_side, so that a direction in the tangent plane turns
            // black here as it does in eval.
            same[j] = out_side * dot(in[j], geom.normal_geom) > 0.0f;
            c[j] = std::max(dot(r, in[j]), 0.0f);
        }
        for (unsigned j = 0; j < m; ++j)
            scale[j] = same[j] ? (n + 2.0f) * lobe_power(c[j], n) * INV_TWO_PI : 0.0f;
        for (unsigned j = 0; j < m; ++j)
            values[first + j] = same[j] ? values[first + j] * (s.color * scale[j]) : Spectrum(0.0f);
    }
}

float Phong_brdf::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                      bool adjoint, unsigned mask) const
{
    const unsigned effective =
        is_zero(geom.normal_geom) ? mask : side_mask(geom.normal_geom, out_dir, in_dir, mask);
    if ((effective & SHADER::GLOSSY_REFLECTION) == 0)
        return 0.0f;
    const float n = lobe_exponent(phong_state(state).exponent);
    const float c = std::max(dot(mirror(geom.normal, out_dir), in_dir), 0.0f);
    // Dividing by this cosine turns a density per solid angle into one per projected solid angle;
    // sample picks the same normal for its a.
    const float d = adjoint ? dot(geom.normal_geom, in_dir) : dot(geom.normal, in_dir);
    return (n + 1.0f) * lobe_power(c, n) * INV_TWO_PI / std::fabs(d);
}

unsigned Phong_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                            double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
{
    if ((mask & SHADER::GLOSSY_REFLECTION) == 0) {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
    const Phong_state& s = phong_state(state);
    const float n = lobe_exponent(s.exponent);
    // Inverts the lobe's cumulative distribution: with n = 1 and samples[1] = 0.75, cos_theta is
    // 0.25 to the power 1/2, or 0.5. A sample of 0 gives the mirror direction itself.
    const double cos_theta = std::pow(1.0 - samples[1], 1.0 / (double(n) + 1.0));
    const double sin_theta = std::sqrt(std::max(0.0, 1.0 - cos_theta * cos_theta));
    const double phi = 6.283185307179586 * samples[2];
    const Vector d(float(sin_theta * std::cos(phi)), float(cos_theta), float(sin_theta * std::sin(phi)));

    Vector r = mirror(geom.normal, out_dir);
    SHADER::normalize_in_place(&r);
    // Crosses r with the x or y axis, whichever r leans on less, so that t cannot come out near
    // zero length; r = (0, 0, 1) gives (1, 0, 0).
    Vector t = std::fabs(r.y) > std::fabs(r.x) ? Vector(0.0f, -r.z, r.y) : Vector(r.z, 0.0f, -r.x);
    SHADER::normalize_in_place(&t);
    const Vector b = cross(t, r);
    *in_dir = t * d.x + r * d.y + b * d.z;

    // The sign flip makes g positive whenever both directions share a side, even below the
    // surface. The lobe follows the shading normal, so a draw can still cross the geometric
    // surface; it is then refused with *pdf left unwritten.
    float g = dot(geom.normal_geom, *in_dir);
    if (dot(geom.normal_geom, out_dir) < 0.0f)
        g = -g;
    // A draw at a right angle to the mirror direction, where a negative exponent's lobe has no
    // finite value, is no draw.
    if (!(g > 0.0f) || !(float(cos_theta) > LEAST_LOBE_COSINE)) {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
    // The weight and the density must use the same cosine a. Without adjoint, n = 1, cos_theta =
    // 0.5 and a = 0.5 give a weight of 0.5 * 3 / 2 = 0.75, which is eval's 0.2387 over the density
    // 0.3183.
    float a;
    if (adjoint) {
        a = std::fabs(g);
        *value *= s.color * std::fabs((n + 2.0f) * a * dot(out_dir, geom.normal) /
                                      ((n + 1.0f) * dot(out_dir, geom.normal_geom)));
    } else {
        a = std::fabs(dot(geom.normal, *in_dir));
        *value *= s.color * (a * (n + 2.0f) / (n + 1.0f));
    }
    if (pdf)
        *pdf = (1.0f + n) * lobe_power(float(cos_theta), n) * INV_TWO_PI / a;
    return SHADER::GLOSSY_REFLECTION;
}

} // namespace BRDF
} // namespace QV
