#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_EDF_COMMON_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_EDF_COMMON_H

// What the emission distributions share: the BSDF types under short names and the direction
// an EDF's value is taken for.

#include "softshader/bsdf/abstract_brdf.h"

namespace QV {
namespace SWRCLIGHT {

using SHADER::Brdf_geom;
using SHADER::Brdf_state;
using SHADER::Spectrum;
using SHADER::Vector;

const float INV_FOUR_PI = 0.07957747f;
const float INV_PI = 0.31830987f;
const float TWO_PI = 6.2831855f;

// An EDF is evaluated for the direction leaving the light: the second direction when the
// caller traces from the light, the first otherwise.
inline const Vector& emitted_direction(const Vector& a, const Vector& b, bool adjoint) { return adjoint ? b : a; }

// A sample number as the EDFs use it: a number outside [0, 1], or not a number, is taken as 0.
inline float unit_number(double u) { return u >= 0.0 && u <= 1.0 ? float(u) : 0.0f; }

} // namespace SWRCLIGHT
} // namespace QV

#endif
