// Rays as the ray tracers pass them around: a ray, a ray with the two differential rays that
// measure its footprint, and the per-ray values that box tests share.
#ifndef SCENE_RENDER_RDIFF_H
#define SCENE_RENDER_RDIFF_H

#include <qv/math.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace QV {
namespace RDIFF {

typedef qv::math::Vector<float, 3> Vector3f;

// The points origin + t x direction; direction need not have unit length.
struct Ray {
    Vector3f origin;
    Vector3f direction;
};

struct Ray_diff : Ray {
    Ray dx;
    Ray dy;

    // The smallest squared distance, at ray distances near and far, between the main ray and
    // each differential ray: the squared width of the footprint over that stretch.
    float sq_size(float near, float far) const
    {
        float best = INFINITY;
        for (const Ray* d : {&dx, &dy}) {
            for (float t : {near, far}) {
                float sq = 0.0f;
                for (std::size_t a = 0; a < 3; ++a) {
                    const float main = origin[a] + t * direction[a];
                    const float other = d->origin[a] + t * d->direction[a];
                    sq += (other - main) * (other - main);
                }
                best = std::min(best, sq);
            }
        }
        return best;
    }
};

// Filled by the ray's user before a traversal. A zero direction component gives an infinite
// reciprocal of that zero's sign, and dir_sign agrees with it.
struct Ray_info {
    Vector3f inv_direction;
    std::uint32_t dir_sign[3];

    void set(const Ray& ray)
    {
        for (std::size_t a = 0; a < 3; ++a) {
            inv_direction[a] = 1.0f / ray.direction[a];
            dir_sign[a] = std::signbit(ray.direction[a]) ? 0u : 1u;
        }
    }
};

} // namespace RDIFF
} // namespace QV

#endif
