/*
 * Implements a diffuse lobe whose colour depends on one direction: out_dir in ordinary calls,
 * in_dir in adjoint ones. eval, pdf and sample agree on a density of 1 / pi per projected solid
 * angle, so the value from sample is that of eval with this factor divided out. No per-hit step is
 * needed here; the colours and the exponent are read from the state as they are.
 */
#include "softshader/bsdf/bilambert.h"

#include <cmath>

namespace QV {
namespace BRDF {

namespace {

const Bilambert_state& bl_state(const Brdf_state& state) { return static_cast<const Bilambert_state&>(state); }

} // namespace

Bilambert_brdf::Bilambert_brdf() : Abstract_brdf(sizeof(Bilambert_state), SHADER::DIFFUSE_REFLECTION) {}

unsigned Bilambert_brdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    const Bilambert_state& s = bl_state(state);
    return is_black(s.color) && is_black(s.edge_color) ? 0 : unsigned(SHADER::DIFFUSE_REFLECTION);
}

void Bilambert_brdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                          Spectrum* value, bool adjoint, unsigned mask) const
{
    if ((side_mask(geom.normal_geom, out_dir, in_dir, mask) & SHADER::DIFFUSE_REFLECTION) == 0) {
        *value = Spectrum(0.0f);
        return;
    }
    const Bilambert_state& s = bl_state(state);
    // Adjoint values carry the shading cosine of out_dir over its geometric cosine; with 0.6 and
    // 0.8 the colour is scaled by 0.75 / pi.
    if (adjoint)
        *value *= blended_color(geom, s, in_dir) *
                  std::fabs(dot(out_dir, geom.normal) * INV_PI / dot(out_dir, geom.normal_geom));
    else
        *value *= blended_color(geom, s, out_dir) * INV_PI;
}

float Bilambert_brdf::pdf(const Brdf_geom& geom, const Brdf_state&, const Vector& out_dir, const Vector& in_dir, bool,
                          unsigned mask) const
{
    const unsigned effective =
        is_zero(geom.normal_geom) ? mask : side_mask(geom.normal_geom, out_dir, in_dir, mask);
    return (effective & SHADER::DIFFUSE_REFLECTION) ? INV_PI : 0.0f;
}

unsigned Bilambert_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                                Vector* in_dir, double* samples, Spectrum* value, float* pdf, bool adjoint,
                                unsigned mask) const
{
    if ((mask & SHADER::DIFFUSE_REFLECTION) == 0) {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
    const Bilambert_state& s = bl_state(state);
    const Vector d = concentric_direction(samples[1], samples[2]);
    const float c = dot(out_dir, geom.normal_geom);
    if (adjoint) {
        *in_dir = SHADER::to_world(d, geom.normal_geom, geom.tangent_geom, geom.binormal_geom);
        // Directions built around the geometric normal lie on one side of the surface, so
        // mirroring them to out_dir's side is enough.
        if (c < 0.0f)
            *in_dir = -*in_dir;
        *value *= blended_color(geom, s, *in_dir) * std::fabs(dot(out_dir, geom.normal) / c);
    } else {
        *in_dir = SHADER::to_world(d, geom.normal, geom.tangent, geom.binormal);
        // Directions around the shading normal can dip under the geometric surface. The test comes
        // before the flip, while the direction still belongs to the normal's side.
        if (dot(*in_dir, geom.normal_geom) <= 0.0f) {
            *in_dir = Vector();
            *value = Spectrum(0.0f);
            return 0;
        }
        if (c < 0.0f)
            *in_dir = -*in_dir;
        *value *= blended_color(geom, s, out_dir);
    }
    if (pdf)
        *pdf = INV_PI;
    return SHADER::DIFFUSE_REFLECTION;
}

} // namespace BRDF
} // namespace QV
