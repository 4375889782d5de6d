// The ray as the intersectors read it: the ray with its differentials, the precomputed
// reciprocal direction and signs, the ray mask, the time and the distance interval.
#ifndef RAYTRACE_BSP_RAY_DATA_H
#define RAYTRACE_BSP_RAY_DATA_H

#include "scene/render/rdiff.h"

#include <cstdint>

namespace QV {
namespace SWRCLIB {

struct Ray_data {
    RDIFF::Ray_diff ray;
    RDIFF::Ray_info info;
    std::uint32_t ray_mask = 0xFFFFFFFFu;
    float time = 0.0f;
    double min_distance = 0.0;
    double max_distance = double(1e36f);

    // A plain ray (no differentials) with its reciprocal and signs filled in.
    void set(const qv::math::Vector<float, 3>& origin, const qv::math::Vector<float, 3>& direction)
    {
        ray = RDIFF::Ray_diff();
        ray.origin = origin;
        ray.direction = direction;
        info.set(ray);
    }
};

} // namespace SWRCLIB
} // namespace QV

#endif
