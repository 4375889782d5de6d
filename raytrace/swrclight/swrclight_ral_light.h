#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_RAL_LIGHT_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_RAL_LIGHT_H

// Scene lights as the ray-access view sees them, turned into the descriptions lights are
// made from: shape, emission kind, frame, sizes, spread, and the simplified light's colour.

#include "raytrace/swrclight/swrclight_light.h"

namespace QV {
namespace RAL {
class Light;
class Scene;
} // namespace RAL
namespace SWRCLIGHT {

// false when the view names no light leaf.
bool describe_light(const RAL::Scene& scene, const RAL::Light& light, Light_desc* desc);

} // namespace SWRCLIGHT
} // namespace QV

#endif
