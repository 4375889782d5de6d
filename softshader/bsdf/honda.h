#ifndef SOFTSHADER_BSDF_HONDA_H
#define SOFTSHADER_BSDF_HONDA_H

// The Honda car-paint model: a diffuse layer, two Beckmann glossy lobes normalised to a
// reflectance at normal incidence, and a mirror clear coat about a normal of its own with a
// dielectric Fresnel factor. Generated code writes the first 46 words of the state directly;
// init_state derives the rest. The lobes use a fast exponential and square root.

#include "softshader/bsdf/lambert.h"

namespace QV {
namespace BRDF {

// Four floats as generated code writes a colour; the fourth is carried along, never read.
struct Color4
{
    float r, g, b, a;
    float operator[](int i) const { return i == 0 ? r : i == 1 ? g : b; }
};

struct Honda_state : Brdf_state
{
    Color4 diffuse_color;
    float diffuse_weight;
    Color4 coat_color;
    float coat_weight;
    float unused_10;
    Color4 lobe1_color;
    float lobe1_weight;
    float lobe1_roughness;
    Color4 lobe2_color;
    float lobe2_weight;
    float lobe2_roughness;
    Color4 unused_23;
    Color4 lobe1_ior;
    Color4 lobe2_ior;
    float coat_ior;
    float scale_a;
    float scale_b;
    Color4 normal_reflectance;
    float coat_normal[3];
    std::uint32_t glossy_enabled; // the first byte counts
    // Written by init_state.
    Color4 lobe1_norm;
    Color4 lobe2_norm;
    float coat_max;
    std::uint32_t coat_active;
};

// The Fresnel-weighted Beckmann value per channel of the pair (p, q) about n, and fourth the
// value without Fresnel, with the fast exponential and square root.
Color4 eval_cook_torrance(const Vector& p, const Vector& q, const Vector& n, float roughness, const Color4& ior);

// The unpolarised reflectance of a dielectric seen along d (pointing at the surface); one
// where no light passes.
float fresnel_equ(Vector n, Vector d, float eta_i, float eta_t);

// exp(x) through the float's bit pattern, exact at 0; what the lobes evaluate with.
float fast_exp(float x);
// The square root of x > 0 by halving the exponent bits.
float fast_sqrt(float x);

class Honda_brdf : public SHADER::Abstract_brdf<Honda_brdf>
{
public:
    Honda_brdf();

    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, const unsigned* masks, unsigned count, bool adjoint) const override;
    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, unsigned count, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;

    // The per-hit derivation alone, which reads nothing of the shading state.
    static void derive(Honda_state* state);
};

} // namespace BRDF
} // namespace QV

#endif
