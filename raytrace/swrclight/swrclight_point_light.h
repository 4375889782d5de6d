#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_POINT_LIGHT_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_POINT_LIGHT_H

// A point or spot light without an area shape: a delta light at one position, which no ray
// can hit. A spot light's direction is its cone axis.

#include "raytrace/swrclight/swrclight_light.h"

namespace QV {
namespace SWRCLIGHT {

class Point_light : public Light
{
public:
    explicit Point_light(const Light_desc& desc);

    unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const override;
    float pdf_light(const Vector& point) const override;
    // A delta light's exitance is its power.
    Spectrum estimate_power(SHADER::State* state, SAMP::Sample_sequence* sequence, unsigned n) const override;
    bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                   Vector* normal) const override;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif
