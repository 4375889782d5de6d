#ifndef SOFTSHADER_BSDF_CARPAINT_H
#define SOFTSHADER_BSDF_CARPAINT_H

// A layered metallic paint: a mirror clear coat whose reflectance blends from a face value to a
// grazing value, over a two-colour diffuse lobe and a Phong lobe that procedural flakes
// brighten or darken per hit. The coat takes its share off the base layer in every operation.

#include "softshader/bsdf/bilambert.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/simple_brdf.h"
#include "softshader/bsdf/specular.h"

namespace QV {
namespace BRDF {

using Carpaint_base = Simple_brdf<Bilambert_brdf, Bilambert_state, Phong_brdf, Phong_state, No_fresnel>;

struct Carpaint_state : Brdf_state
{
    Spectrum base_color;
    Spectrum coat_normal_reflectance;
    Spectrum coat_grazing_reflectance;
    float coat_exponent;
    float specular_weight;
    Spectrum specular_color;
    float specular_exponent;
    Spectrum edge_color;
    float edge_exponent;
    float flake_scale;
    float flake_intensity;
    float flake_decay;
    // Written by init_state.
    Carpaint_base::State base_layer;
    Specular_state coat;
};

class Carpaint_brdf : public SHADER::Abstract_brdf<Carpaint_brdf>
{
public:
    Carpaint_brdf();

    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    // The batched values with the lobes expanded in the loop and what depends on out_dir alone
    // computed once; each entry is eval's.
    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, const unsigned* masks, unsigned count, bool adjoint) const override;
    void eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector* in_dirs,
                   Spectrum* values, unsigned count, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;

    // The per-hit derivation from the hit position in object space and the ray's length.
    static void derive(Carpaint_state* state, const Vector& object_position, float ray_length);

    // The coat's reflectance for a pair of directions.
    static Spectrum coat_reflectance(const Carpaint_state& state, const Vector& out_dir, const Vector& in_dir);

private:
    Carpaint_base m_base_layer;
    Specular_brdf m_coat;
};

} // namespace BRDF
} // namespace QV

#endif
