// Gradient noise of the process-wide generator, on its own so that code built against the
// plug-in header, whose QV::MATH has other matrix types than the math module's, can use it.
#ifndef BASE_MATH_NOISE_H
#define BASE_MATH_NOISE_H

#include <qv/math.h>

namespace QV {
namespace MATH {

// Noise of the process-wide generator (default permutation), missing coordinates 0.
float snoise(float x);
float snoise(const qv::math::Vector<float, 2>& p);
float snoise(const qv::math::Vector<float, 3>& p);
float snoise(const qv::math::Vector<float, 4>& p);
float snoise_tile(float x, unsigned int period);
float snoise_tile(const qv::math::Vector<float, 2>& p, unsigned int period);
float snoise_tile(const qv::math::Vector<float, 3>& p, unsigned int period);
float snoise_tile(const qv::math::Vector<float, 4>& p, unsigned int period);

// Sum of |snoise| over the octaves from `low` (doubling) while below `high`, each divided
// by its frequency, minus 0.3. An empty or non-positive range gives -0.3.
float turbulence(const qv::math::Vector<float, 3>& p, float low, float high);

} // namespace MATH
} // namespace QV

#endif
