#ifndef SOFTSHADER_BSDF_LAMBERT_H
#define SOFTSHADER_BSDF_LAMBERT_H

// The ideal diffuse lobes: a constant-valued lobe whose component set is chosen when it is
// built, its reflection and transmission forms, and a surface made of one of each with half
// of its colour. The lobe writes its own batched forms in closed form.

#include "softshader/bsdf/abstract_brdf.h"

#include <cmath>

namespace QV {
namespace BRDF {

using SHADER::Brdf_geom;
using SHADER::Brdf_state;
using SHADER::Spectrum;
using SHADER::Vector;

const float INV_PI = 0.31830987f;

struct Lambert_state : Brdf_state
{
    Spectrum color;
};

// A cosine-distributed local direction (y is the lobe's axis) from two uniform numbers, by the
// concentric mapping of the square onto the disk.
Vector concentric_direction(double u1, double u2);

// True when the pair (out_dir, in_dir) lies on one side of the geometric surface; a direction
// in the tangent plane counts as the other side.
inline bool same_side(const Vector& geometry_normal, const Vector& out_dir, const Vector& in_dir)
{
    return dot(out_dir, geometry_normal) * dot(in_dir, geometry_normal) > 0.0f;
}

// The mask left once the side of the pair has removed the components it cannot reach.
inline unsigned side_mask(const Vector& geometry_normal, const Vector& out_dir, const Vector& in_dir, unsigned mask)
{
    return same_side(geometry_normal, out_dir, in_dir) ? mask & ~SHADER::TRANSMISSION_COMPONENTS
                                                       : mask & ~SHADER::REFLECTION_COMPONENTS;
}

// A weight to choose a component by: a weight below 10^-12, or one that is not a number, counts
// as 0, so that dividing by the chance of the choice stays finite.
inline float selection_weight(float w) { return w >= 1e-12f ? w : 0.0f; }

// A cosine-power exponent within the lobes' domain: above -1, where the lobe still has a
// finite integral, and 0 for one that is not a number or lies at or below; capped at 10^6.
inline float lobe_exponent(float n) { return n > -1.0f ? (n < 1e6f ? n : 1e6f) : 0.0f; }

// The least cosine to its axis a lobe reaches: closer to a right angle a negative exponent
// would give more than 10^30, or an infinite value.
const float LEAST_LOBE_COSINE = 1e-30f;

// c^n of a lobe for a cosine c to its axis; nothing from LEAST_LOBE_COSINE on.
inline float lobe_power(float c, float n) { return c > LEAST_LOBE_COSINE ? std::pow(c, n) : 0.0f; }

// An index of refraction within [10^-4, 10^4], beyond which nothing changes but the rounding;
// one that is not positive, or not a number, is 1 (no interface).
inline float ior_in_domain(float ior) { return ior > 0.0f ? (ior < 1e-4f ? 1e-4f : (ior > 1e4f ? 1e4f : ior)) : 1.0f; }
inline Spectrum ior_in_domain(const Spectrum& ior)
{
    return Spectrum(ior_in_domain(ior[0]), ior_in_domain(ior[1]), ior_in_domain(ior[2]));
}

inline bool is_black(const Spectrum& s) { return s[0] == 0.0f && s[1] == 0.0f && s[2] == 0.0f; }
inline bool is_zero(const Vector& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

class Lambert_bxdf : public SHADER::Abstract_brdf<Lambert_bxdf>
{
public:
    explicit Lambert_bxdf(unsigned components_);

    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, const unsigned* masks, unsigned count, bool adjoint) const override;
    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, unsigned count, bool adjoint, unsigned mask) const override;
    Spectrum eval_hemi(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                       SAMP::Sample_sequence* sequence, unsigned num_samples, bool adjoint,
                       unsigned mask) const override;
    void eval_hemi_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                        SAMP::Sample_sequence** sequences, unsigned num_samples, Spectrum* values,
                        const unsigned* masks, unsigned count, bool adjoint) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    void pdf_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                  float* pdfs, const unsigned* masks, unsigned count, bool adjoint) const override;
    void pdf_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                  float* pdfs, unsigned count, bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;
    void sample_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dirs,
                     double* samples, Spectrum* values, float* pdfs, unsigned* sampled_components,
                     const unsigned* masks, unsigned count, bool adjoint) const override;
    void sample_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dirs,
                     double* samples, Spectrum* values, float* pdfs, unsigned* sampled_components, unsigned count,
                     bool adjoint, unsigned mask) const override;

private:
    bool takes_part(unsigned mask) const { return (get_component_flags() & ~mask) == 0; }
    bool responds(const Vector& geometry_normal, const Vector& out_dir, const Vector& in_dir, unsigned mask) const
    {
        return takes_part(side_mask(geometry_normal, out_dir, in_dir, mask));
    }
    bool is_transmission() const { return (get_component_flags() & SHADER::TRANSMISSION_COMPONENTS) != 0; }
    void sample_batch(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dirs,
                      double* samples, Spectrum* values, unsigned* sampled_components, const unsigned* masks,
                      unsigned count, bool adjoint) const;
};

class Lambert_brdf : public Lambert_bxdf
{
public:
    Lambert_brdf() : Lambert_bxdf(SHADER::DIFFUSE_REFLECTION) {}
};

class Lambert_btdf : public Lambert_bxdf
{
public:
    Lambert_btdf() : Lambert_bxdf(SHADER::DIFFUSE_TRANSMISSION) {}
};

// Diffuse reflection and transmission, each lobe with half of the colour, chosen evenly.
class Lambert_bsdf : public SHADER::Abstract_brdf<Lambert_bsdf>
{
public:
    Lambert_bsdf();

    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;

private:
    Lambert_brdf m_reflection;
    Lambert_btdf m_transmission;
};

} // namespace BRDF
} // namespace QV

#endif
