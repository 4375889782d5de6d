// The shadow map of one light as the shading paths read it: the map's texture, the transform
// from world space into it, the frustum its casters are culled with, its size, the linear
// depth range of each face and the light's bias and filtering settings.
#ifndef HWRENDER_HWLIB_HW_SHADOWMAP_H
#define HWRENDER_HWLIB_HW_SHADOWMAP_H

#include "base/math/bbox.h"

#include <cstdint>

namespace QV {
namespace HWLIB {

class Hw_texture;

struct Hw_light_shadowmap {
    bool m_is_point_light = false;
    // Owned by the driver's texture manager; null until a map is drawn or after it was dropped.
    Hw_texture* m_texture = nullptr;
    // World to the map's texture space; for a point light world to light view, since cube
    // lookups take light-view directions.
    float m_texture_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::uint32_t m_light_version[3] = {0, 0, 0};
    BBOX::Frustum m_frustum;
    std::uint32_t m_resolution = 0;
    // (near, far) of each cube face; other maps use the first pair.
    float m_near_far[6][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    float m_bias = 0.0f;
    float m_samples = 0.0f;
    float m_softness = 0.0f;
};

// The casters' hierarchy of the scene renderer; drivers only pass it through.
class Bvh_oc;

} // namespace HWLIB
} // namespace QV

#endif
