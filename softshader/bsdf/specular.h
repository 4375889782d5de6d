#ifndef SOFTSHADER_BSDF_SPECULAR_H
#define SOFTSHADER_BSDF_SPECULAR_H

// The delta models: a perfect mirror, a perfect refractor, and a dielectric interface that
// splits between the two by Fresnel reflectance. They contribute only through sample.

#include "softshader/bsdf/lambert.h"

namespace QV {
namespace BRDF {

struct Specular_state : Brdf_state
{
    Spectrum color;
};

// The ratio of the index on out_dir's side to the far one, and the cosine of the refracted
// direction (0 under total internal reflection).
struct Refraction
{
    float eta;
    float cos_t;
    Spectrum near_ior;
    Spectrum far_ior;
};
Refraction refraction_of(const Brdf_geom& geom, const Vector& out_dir);

// The unpolarised dielectric reflectance per channel; one where no light passes.
Spectrum dielectric_fresnel(const Refraction& r, float cos_out);

class Specular_brdf : public SHADER::Abstract_brdf<Specular_brdf>
{
public:
    Specular_brdf();

    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;
};

class Specular_btdf : public SHADER::Abstract_brdf<Specular_btdf>
{
public:
    Specular_btdf();

    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;
};

class Specular_bsdf : public SHADER::Abstract_brdf<Specular_bsdf>
{
public:
    Specular_bsdf();

    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;
};

} // namespace BRDF
} // namespace QV

#endif
