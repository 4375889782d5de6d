#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_LIGHT_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_LIGHT_H

// A light source of the software renderer: points on the light for a shading point with their
// densities, ray hits on the light, and the light's emission distribution (EDF), a model of
// the BSDF interface that says how the emitted energy spreads over directions.
//
// Only the shapes' shared state and the operations that need nothing from the light shading
// state are here; the lights that are their own EDF (infinite, environment) point m_edf at
// their own BSDF base.

#include "scene/render/rdiff.h"
#include "softshader/runtime/brdf_types.h"

#include <memory>

namespace QV {
namespace SWRCLIGHT {

using SHADER::Spectrum;
using SHADER::Vector;

// The event codes of light samples: a sample with a density per unit area or solid angle, and
// one from a delta distribution whose density is never divided by.
const unsigned LIGHT_SAMPLE = SHADER::DIFFUSE_EMISSION;
const unsigned DELTA_LIGHT_SAMPLE = SHADER::SPECULAR_EMISSION;

class Light
{
public:
    Light();
    virtual ~Light();
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;

    // A point on the light chosen for the shading point p with normal n; u holds three numbers
    // in [0, 1). The base form ignores p and n.
    virtual unsigned sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point,
                                      Vector* normal, float* density) const;
    virtual float pdf_light_opt(const Vector& p, const Vector& n, const Vector& point) const;
    virtual unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const = 0;
    virtual float pdf_light(const Vector& point) const = 0;
    virtual bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                           Vector* normal) const = 0;

    const SHADER::Brdf* get_edf() const { return m_edf; }
    bool is_at_infinity() const { return m_at_infinity; }
    bool is_visible() const { return m_visible; }
    const Vector& get_position() const { return m_position; }
    const Vector& get_direction() const { return m_direction; }
    float get_area() const { return m_area; }
    float get_spread_cos() const { return m_spread_cos; }
    const Spectrum& get_power() const { return m_power; }

protected:
    // An EDF the light owns; a light that is its own EDF sets m_edf to itself instead.
    void set_owned_edf(std::unique_ptr<SHADER::Brdf> edf);

    bool m_at_infinity = false;
    bool m_visible = false;
    Vector m_position;
    Vector m_direction;
    float m_area = SHADER::Brdf::DIRAC_DELTA;
    const SHADER::Brdf* m_edf = nullptr;
    float m_spread_cos;
    Spectrum m_power = Spectrum(0.0f);
    bool m_input_is_power = false;

private:
    std::unique_ptr<SHADER::Brdf> m_owned_edf;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif
