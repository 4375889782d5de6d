#ifndef SOFTSHADER_BSDF_PHONG_H
#define SOFTSHADER_BSDF_PHONG_H

// The energy-normalised Phong lobe about the mirror direction of the shading normal.

#include "softshader/bsdf/lambert.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {

struct Phong_state : Brdf_state
{
    Spectrum color;
    float exponent;
};

// v mirrored about the normal.
inline Vector phong_mirror(const Vector& normal, const Vector& v) { return normal * (2.0f * dot(normal, v)) - v; }

// The lobe's value for the pair without its colour, both sides taken as the caller found them;
// inline so that a model layering the lobe expands it in its own loops.
inline float phong_value(const Brdf_geom& geom, const Vector& out_dir, const Vector& in_dir, float exponent,
                         bool adjoint)
{
    const float n = lobe_exponent(exponent);
    if (adjoint) {
        const float c = std::max(dot(phong_mirror(geom.normal, in_dir), out_dir), 0.0f);
        return (n + 2.0f) * lobe_power(c, n) * 0.15915494f *
               std::fabs(dot(geom.normal, out_dir) / dot(geom.normal_geom, out_dir));
    }
    const float c = std::max(dot(phong_mirror(geom.normal, out_dir), in_dir), 0.0f);
    return (n + 2.0f) * lobe_power(c, n) * 0.15915494f;
}

class Phong_brdf : public SHADER::Abstract_brdf<Phong_brdf>
{
public:
    Phong_brdf();

    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    // The one-mask batch in blocks, what depends on out_dir alone computed once; each entry is
    // eval's.
    using Abstract_brdf::eval_simd;
    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, unsigned count, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;
};

} // namespace BRDF
} // namespace QV

#endif
