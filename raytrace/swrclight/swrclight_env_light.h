#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENV_LIGHT_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENV_LIGHT_H

// The light of the scene's environment, over a baked latitude-longitude picture of it. It is
// its own emission distribution: the colour of the environment travels in its eval, while its
// exitance is white.

#include "raytrace/swrclight/swrclight_edf_common.h"
#include "raytrace/swrclight/swrclight_envmap_sampler.h"
#include "raytrace/swrclight/swrclight_light.h"

namespace QV {
namespace SWRCLIGHT {

class Env_light : public Light, public SHADER::Abstract_brdf<Env_light>
{
public:
    explicit Env_light(Envmap_sampler sampler);

    const Envmap_sampler& get_envmap_sampler() const { return m_sampler; }
    // The environment seen along the direction.
    Spectrum get_radiance(const Vector& direction) const;

    // A point one direction away from p, the direction drawn through the sampler's tree for
    // the normal; its density is per solid angle.
    unsigned sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point, Vector* normal,
                              float* density) const override;
    float pdf_light_opt(const Vector& p, const Vector& n, const Vector& point) const override;
    unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const override;
    float pdf_light(const Vector& point) const override;
    // White: the colour travels in eval.
    Spectrum get_radiant_exitance(SHADER::State* state) const override;
    // The sampler's total power.
    Spectrum estimate_power(SHADER::State* state, SAMP::Sample_sequence* sequence, unsigned n) const override;
    // The environment counts as hit at ray parameter 1.
    bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                   Vector* normal) const override;

    // The emission leaving along w is the environment seen along -w.
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, Spectrum* value,
              bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, bool adjoint,
              unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, Vector* dir, double* u,
                    Spectrum* weight, float* density, bool adjoint, unsigned mask) const override;

private:
    Envmap_sampler m_sampler;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif
