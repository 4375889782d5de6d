#ifndef SOFTSHADER_BSDF_DISTRIBUTION_H
#define SOFTSHADER_BSDF_DISTRIBUTION_H

// Glossy reflection and transmission lobes built on a distribution of half vectors, and the
// anisotropic cosine-power distribution they are used with. The bool of the lobe templates
// picks the cosine term of the denominator: false the larger of the two cosines, true
// a + b - ab.

#include "softshader/bsdf/lambert.h"

namespace QV {
namespace BRDF {

class Cosinelobe_distribution
{
public:
    // The per-hit record: the owner writes the first six words, init the rest.
    struct State : Brdf_state
    {
        float roughness;
        float anisotropy;
        float rotation;
        Spectrum color;
        float exponent_u;
        float exponent_v;
        Vector axis_u;
        Vector axis_v;
    };

    static void init(const SHADER::State* state_in, const Brdf_geom& geom, State* state);
    // The density of the unit half vector h per solid angle.
    static float eval(const Brdf_geom& geom, const State& state, const Vector& h);
    // A unit half vector drawn with that density from samples[1] and samples[2].
    static Vector sample(const Brdf_geom& geom, const State& state, const double* samples);
};

struct Distribution_brdf_utils
{
    template <bool B>
    static float eval(const Brdf_geom& geom, const Vector& o, const Vector& h, const Vector& i, bool adjoint,
                      float ng_o, float n_o, float o_h, float d);
    static float pdf(const Brdf_geom& geom, const Vector& h, const Vector& o, const Vector& i, bool adjoint, float o_h,
                     float d);
    template <bool B>
    static unsigned sample(const Brdf_geom& geom, const Vector& o, const Vector& h, Vector* i, Spectrum* value,
                           float* pdf, bool adjoint, const Spectrum& color, float n_o, float o_h);
};

struct Distribution_btdf_utils
{
    template <bool B>
    static float eval(const Brdf_geom& geom, const Vector& o, const Vector& h, const Vector& i, bool adjoint,
                      float ng_o, float n_o, float h_o, float h_i, float d, float len2, float eta_t);
    static float pdf(const Brdf_geom& geom, const Vector& o, const Vector& h, const Vector& i, bool adjoint,
                     float h_i, float d, float len2, float eta_t);
    template <bool B>
    static unsigned sample(const Brdf_geom& geom, const Vector& o, const Vector& h, Vector* i, Spectrum* value,
                           float* pdf, bool adjoint, const Spectrum& color, float c, float o_h, float cos_t,
                           float eta_o, float eta_t);
};

template <typename Dist, bool B>
class Distribution_brdf : public SHADER::Abstract_brdf<Distribution_brdf<Dist, B>>, public Dist
{
public:
    Distribution_brdf(std::uint64_t state_size_, std::uint32_t components_)
        : SHADER::Abstract_brdf<Distribution_brdf<Dist, B>>(state_size_, components_)
    {
    }

    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;
};

template <typename Dist, bool B>
class Distribution_btdf : public SHADER::Abstract_brdf<Distribution_btdf<Dist, B>>, public Dist
{
public:
    Distribution_btdf(std::uint64_t state_size_, std::uint32_t components_)
        : SHADER::Abstract_brdf<Distribution_btdf<Dist, B>>(state_size_, components_)
    {
    }

    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;
};

// The lobes the system builds, defined in distribution.cpp.
extern template class Distribution_brdf<Cosinelobe_distribution, false>;
extern template class Distribution_btdf<Cosinelobe_distribution, false>;

} // namespace BRDF
} // namespace QV

#endif
