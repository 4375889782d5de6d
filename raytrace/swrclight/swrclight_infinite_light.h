#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_INFINITE_LIGHT_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_INFINITE_LIGHT_H

// An infinite or planar light without an area shape: light from one direction, at no distance.
// It is its own emission distribution, one that carries nothing itself: the whole emission is
// in the light's exitance, so its eval leaves the value as it is.

#include "raytrace/swrclight/swrclight_edf_common.h"
#include "raytrace/swrclight/swrclight_light.h"

namespace QV {
namespace SWRCLIGHT {

class Infinite_light : public Light, public SHADER::Abstract_brdf<Infinite_light>
{
public:
    // direction: where the light travels, in world coordinates, of any length; a sampled point
    // lies one such length behind the shading point.
    explicit Infinite_light(const Vector& direction);
    // The scene light's direction is the local -z axis, kept at the length the frame gives it.
    explicit Infinite_light(const Light_desc& desc);

    unsigned sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point, Vector* normal,
                              float* density) const override;
    float pdf_light_opt(const Vector& p, const Vector& n, const Vector& point) const override;
    unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const override;
    float pdf_light(const Vector& point) const override;
    bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                   Vector* normal) const override;

    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, Spectrum* value,
              bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, bool adjoint,
              unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, Vector* dir, double* u,
                    Spectrum* weight, float* density, bool adjoint, unsigned mask) const override;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif
