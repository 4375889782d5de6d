#ifndef SOFTSHADER_BSDF_TESTING_BSDF_HARNESS_H
#define SOFTSHADER_BSDF_TESTING_BSDF_HARNESS_H

// Statistical checks of a BSDF through its public operations: a chi-square test of its
// sampling against its density, the density's integral, the white furnace and the
// reciprocity and adjoint relations. Every draw comes from a fixed-seed generator, so a run
// gives the same numbers every time.

#include "softshader/runtime/brdf_types.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace QV {
namespace BRDF {
namespace TESTING {

using SHADER::Brdf;
using SHADER::Brdf_geom;
using SHADER::Brdf_state;
using SHADER::Spectrum;
using SHADER::Vector;

// Uniform numbers in [0, 1) from a fixed-seed 64-bit Mersenne twister.
class Uniform
{
public:
    explicit Uniform(std::uint64_t seed) : m_engine(seed) {}
    double operator()() { return double(m_engine() >> 11) * (1.0 / 9007199254740992.0); }

private:
    std::mt19937_64 m_engine;
};

// A frame around a unit normal, built like the renderer builds its own.
void make_frame(const Vector& normal, Vector* tangent_u, Vector* tangent_v);

// The geometry block of a hit with the geometric normal and a shading normal.
Brdf_geom make_geom(const Vector& geometry_normal, const Vector& normal);

// The unit direction at polar angle theta (degrees) from `axis` toward the frame's first tangent.
Vector direction_at(const Brdf_geom& geom, float theta_degrees);

// What a configuration exercises: one BSDF with its state, one direction, one mask.
struct Setting
{
    const Brdf* brdf;
    const Brdf_state* state;
    Brdf_geom geom;
    Vector out_dir;
    bool adjoint;
    unsigned mask;
};

// The cosine a density per projected solid angle is measured against: the shading normal's
// for transport toward the eye, the geometric normal's for transport from the lights.
float projection_cosine(const Setting& s, const Vector& dir);

struct Chi_square_result
{
    double p_value;
    double statistic;
    unsigned degrees_of_freedom;
    // Directions drawn where the density is zero, or a null draw count above what the density
    // leaves over: both fail whatever the statistic says.
    std::string fault;
};

// Draws `draws` samples into 20 x 40 equal-area bins over the sphere plus a bin of draws
// that produced nothing or came from a delta component, and compares with the counts the density predicts.
Chi_square_result chi_square(const Setting& s, unsigned draws, std::uint64_t seed);

// The integral of the density times the projection cosine over the sphere.
double pdf_integral(const Setting& s);

// The largest relative difference between the density a non-delta draw reports and pdf() of
// its direction, over `draws` draws.
double worst_density_mismatch(const Setting& s, unsigned draws, std::uint64_t seed);

// True for a component that contributes only through sample: the delta draws, which the
// density and the value leave out.
inline bool is_delta(unsigned component)
{
    return (component & (SHADER::SPECULAR_REFLECTION | SHADER::SPECULAR_TRANSMISSION)) != 0;
}

struct Delta_result
{
    unsigned draws;       // draws in all
    unsigned delta_draws; // draws that came from a delta component
    float least_density;  // the extremes of the densities those draws reported
    float greatest_density;
    double p_value; // of the delta draw count against the reported choice probability
};

// How often sample chooses a delta component, against the probability its density reports.
Delta_result delta_choice(const Setting& s, unsigned draws, std::uint64_t seed);

struct Furnace_result
{
    Spectrum mean_weight; // of the draws from the non-delta components
    Spectrum total_weight; // of all draws
    Spectrum sigma; // standard error of the mean
    Spectrum quadrature; // the integral of eval times the projection cosine
};

Furnace_result furnace(const Setting& s, unsigned draws, std::uint64_t seed);

} // namespace TESTING
} // namespace BRDF
} // namespace QV

#endif
