#ifndef SOFTSHADER_RUNTIME_BRDF_TYPES_H
#define SOFTSHADER_RUNTIME_BRDF_TYPES_H

// The value types every BSDF operation reads and writes: directions, spectra, the component
// bits and the two per-hit blocks. They are plain records of floats so that batches of them
// are arrays of floats.

#include "qv/math.h"

#include <cstdint>

namespace qv {
namespace math {

// Three single-precision channels (red, green, blue); arithmetic is channel by channel.
struct Spectrum
{
    float c[3];

    Spectrum() : c{0, 0, 0} {}
    explicit Spectrum(float s) : c{s, s, s} {}
    Spectrum(float r, float g, float b) : c{r, g, b} {}
    float& operator[](std::size_t i) { return c[i]; }
    const float& operator[](std::size_t i) const { return c[i]; }
};

inline Spectrum operator*(const Spectrum& a, const Spectrum& b) { return Spectrum(a[0] * b[0], a[1] * b[1], a[2] * b[2]); }
inline Spectrum operator*(const Spectrum& a, float s) { return Spectrum(a[0] * s, a[1] * s, a[2] * s); }
inline Spectrum operator*(float s, const Spectrum& a) { return a * s; }
inline Spectrum operator+(const Spectrum& a, const Spectrum& b) { return Spectrum(a[0] + b[0], a[1] + b[1], a[2] + b[2]); }
inline Spectrum& operator*=(Spectrum& a, const Spectrum& b) { return a = a * b; }
inline Spectrum& operator*=(Spectrum& a, float s) { return a = a * s; }
inline Spectrum& operator+=(Spectrum& a, const Spectrum& b) { return a = a + b; }

// Vector arithmetic of the three-float directions, found by argument-dependent lookup.
inline Vector<float, 3> operator+(const Vector<float, 3>& a, const Vector<float, 3>& b)
{
    return Vector<float, 3>(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector<float, 3> operator-(const Vector<float, 3>& a, const Vector<float, 3>& b)
{
    return Vector<float, 3>(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector<float, 3> operator-(const Vector<float, 3>& a) { return Vector<float, 3>(-a.x, -a.y, -a.z); }
inline Vector<float, 3> operator*(const Vector<float, 3>& a, float s) { return Vector<float, 3>(a.x * s, a.y * s, a.z * s); }
inline Vector<float, 3> operator*(float s, const Vector<float, 3>& a) { return a * s; }
inline float dot(const Vector<float, 3>& a, const Vector<float, 3>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector<float, 3> cross(const Vector<float, 3>& a, const Vector<float, 3>& b)
{
    return Vector<float, 3>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

} // namespace math
} // namespace qv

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

using Vector = qv::math::Vector<float, 3>;
using Spectrum = qv::math::Spectrum;

enum Brdf_component : std::uint32_t {
    DIFFUSE_REFLECTION = 1,
    GLOSSY_REFLECTION = 2,
    SPECULAR_REFLECTION = 4,
    DIFFUSE_TRANSMISSION = 16,
    GLOSSY_TRANSMISSION = 32,
    SPECULAR_TRANSMISSION = 64,
    DIFFUSE_EMISSION = 256,
    GLOSSY_EMISSION = 512,
    SPECULAR_EMISSION = 1024,
    NO_GEOMETRY = 0x40000000u,
    ANISOTROPIC = 0x80000000u,
};

const std::uint32_t REFLECTION_COMPONENTS = DIFFUSE_REFLECTION | GLOSSY_REFLECTION | SPECULAR_REFLECTION;
const std::uint32_t TRANSMISSION_COMPONENTS = DIFFUSE_TRANSMISSION | GLOSSY_TRANSMISSION | SPECULAR_TRANSMISSION;

// The geometry of one hit, filled once and read by every operation.
struct Brdf_geom
{
    Vector geometry_normal;
    Vector geometry_tangent_u;
    Vector geometry_tangent_v;
    Vector normal;
    Vector tangent_u;
    Vector tangent_v;
    Spectrum back_ior;
    Spectrum front_ior;
};

// The per-hit parameters of a model: as many bytes as its state size, laid out by the model.
class Brdf_state
{
};

} // namespace SHADER
} // namespace QV

#endif
