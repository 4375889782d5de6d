// The math module's direction tables computed the plain way, one sine and cosine of each
// angle per entry. The module builds its tables faster; their values must stay these.
#ifndef BASE_MATH_TESTING_DIRECTION_REFERENCE_H
#define BASE_MATH_TESTING_DIRECTION_REFERENCE_H

#include "base/math/math_module.h"

#include <cmath>
#include <vector>

namespace QV {
namespace MATH {
namespace TESTING {

inline Vector3f reference_polar(float theta, float phi)
{
    const float sin_theta = std::sin(theta);
    return Vector3f(std::cos(phi) * sin_theta, std::sin(phi) * sin_theta, std::cos(theta));
}

// Entry i of the 16-bit table.
inline Vector3f reference_direction(unsigned int i)
{
    const float theta = static_cast<float>(i / 256) * 0.012319971f;
    const float phi = (static_cast<float>(i % 256) + 0.5f) * 0.024543693f;
    return reference_polar(theta, phi);
}

// Entry j of the 8-bit table.
inline Vector3f reference_small_direction(unsigned int j)
{
    const float theta = static_cast<float>(j / 16) * 0.20943952f;
    const float phi = (static_cast<float>(j % 16) + 0.5f) * 0.3926991f;
    return reference_polar(theta, phi);
}

// The 2^level entries of a level table, level 2 to 16.
inline std::vector<Vector3f> reference_level_table(unsigned int level)
{
    const unsigned int rings = 1u << (level / 2);
    const unsigned int per_ring = (1u << level) / rings;
    const float theta_step = 3.1415927f / static_cast<float>(rings - 1);
    const float phi_step = 6.2831855f / static_cast<float>(per_ring);
    std::vector<Vector3f> table(1u << level);
    for (unsigned int k = 0; k < (1u << level); ++k) {
        const float theta = static_cast<float>(k / per_ring) * theta_step;
        const float phi = (static_cast<float>(k % per_ring) + 0.5f) * phi_step;
        table[k] = reference_polar(theta, phi);
    }
    return table;
}

} // namespace TESTING
} // namespace MATH
} // namespace QV

#endif
