#ifndef SOFTSHADER_BSDF_ARCHITECTURAL_H
#define SOFTSHADER_BSDF_ARCHITECTURAL_H

// A general material for architectural surfaces: rough diffuse reflection, translucency,
// glossy or mirror reflection and glossy or clear transmission under one Schlick Fresnel term
// of the material's index, so that reflection grows toward grazing angles and the other lobes
// lose what it takes. A roughness of 0 turns a glossy lobe into its delta counterpart.

#include "softshader/bsdf/distribution.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/oren_nayar.h"
#include "softshader/bsdf/specular.h"

namespace QV {
namespace BRDF {

struct Architectural_state : Brdf_state
{
    float unused_0;
    Oren_nayar_state diffuse;
    Lambert_state translucency_color;
    Specular_state reflection_color;
    Specular_state transmission_color;
    float reflection_roughness;
    float transmission_roughness;
    float anisotropy;
    float anisotropy_rotation; // in half turns
    float ior;
    std::uint32_t weighting_mode; // the first byte counts: 0 plain, else combined
    // Written by init_state.
    Cosinelobe_distribution::State glossy_reflection;
    Cosinelobe_distribution::State glossy_transmission;
    std::uint32_t has_transmission; // the first byte counts
    float mean_reflection;
};

class Architectural_bsdf : public SHADER::Abstract_brdf<Architectural_bsdf>
{
public:
    Architectural_bsdf();

    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;

    // The mixture density over the non-delta lobes on in_dir's side; a non-zero entry of known
    // (in the order of the lobe table) stands for that lobe's density.
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask, const float known[6], const float weights[6], float sum) const;

    // The per-hit derivation, which reads only the geometry of the shading state.
    static void derive(Architectural_state* state, const Brdf_geom& geom);

    static float gloss_to_rough_refl(float glossiness);
    static float gloss_to_rough_trans(float glossiness);
    // The anisotropy ratio of an anisotropy value; a value above 1 turns the axes a quarter
    // turn (rotation is in half turns).
    static float aniso_to_iso(float anisotropy, float& rotation);

private:
    Oren_nayar_brdf m_diffuse_lobe;
    Lambert_btdf m_translucency_lobe;
    Distribution_brdf<Cosinelobe_distribution, false> m_glossy_reflection_lobe;
    Distribution_btdf<Cosinelobe_distribution, false> m_glossy_transmission_lobe;
    Specular_brdf m_mirror_lobe;
    Specular_btdf m_clear_transmission_lobe;
};

} // namespace BRDF
} // namespace QV

#endif
