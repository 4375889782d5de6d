#ifndef SOFTSHADER_RUNTIME_BRDF_TYPES_H
#define SOFTSHADER_RUNTIME_BRDF_TYPES_H

// What the host's BSDF models need beside the shading interface of qv/korvid_runtime.h: the
// sample sequences of the hemisphere integrals and the names the models give the component
// bits. The interface classes themselves (Brdf, Brdf_geom, Brdf_state, State, Shader, ...)
// exist only in that header, which generated plug-ins compile against, so the host and every
// plug-in agree on one layout.

#include <qv/korvid_runtime.h>

#include <cstdint>

namespace QV {
namespace SAMP {

// A source of quasi-random sample vectors; each number drawn advances it by one dimension.
class Sample_sequence
{
public:
    virtual ~Sample_sequence() {}
    // The next number of the sequence, in [0, 1).
    virtual double next() = 0;
    void sample(double* values, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            values[i] = next();
    }
};

} // namespace SAMP

namespace SHADER {

using Vector = MATH::Vector3;

// The component bits under the names the model code reads best with.
const std::uint32_t DIFFUSE_REFLECTION = SCT_RD;
const std::uint32_t GLOSSY_REFLECTION = SCT_RG;
const std::uint32_t SPECULAR_REFLECTION = SCT_RS;
const std::uint32_t DIFFUSE_TRANSMISSION = SCT_TD;
const std::uint32_t GLOSSY_TRANSMISSION = SCT_TG;
const std::uint32_t SPECULAR_TRANSMISSION = SCT_TS;
const std::uint32_t DIFFUSE_EMISSION = SCT_ED;
const std::uint32_t GLOSSY_EMISSION = SCT_EG;
const std::uint32_t SPECULAR_EMISSION = SCT_ES;
const std::uint32_t NO_GEOMETRY = SCT_NO_GEOMETRY;
const std::uint32_t ANISOTROPIC = SCT_TANGENT_FROM_TEXTURE;

const std::uint32_t REFLECTION_COMPONENTS = DIFFUSE_REFLECTION | GLOSSY_REFLECTION | SPECULAR_REFLECTION;
const std::uint32_t TRANSMISSION_COMPONENTS = DIFFUSE_TRANSMISSION | GLOSSY_TRANSMISSION | SPECULAR_TRANSMISSION;

// The indices of refraction of a hit as spectra: inside is the far side of the surface from
// the shading normal.
inline Spectrum inside_ior(const Brdf_geom& geom)
{
    return Spectrum(geom.ior_inside[0], geom.ior_inside[1], geom.ior_inside[2]);
}
inline Spectrum outside_ior(const Brdf_geom& geom)
{
    return Spectrum(geom.ior_outside[0], geom.ior_outside[1], geom.ior_outside[2]);
}
inline void set_iors(Brdf_geom* geom, float inside, float outside)
{
    for (int i = 0; i < 3; ++i) {
        geom->ior_inside[i] = inside;
        geom->ior_outside[i] = outside;
    }
}

// Unit length for a vector whose reciprocal length is finite; any other is left as it is.
inline bool normalize_in_place(Vector* v) { return Brdf::normalize_if_finite(v); }

} // namespace SHADER
} // namespace QV

#endif
