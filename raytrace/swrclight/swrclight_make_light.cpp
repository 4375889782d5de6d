/*
 * Builds the concrete light for a description, choosing by shape alone; the emission kind is left
 * to the light's constructor. The caller owns the result.
 */
#include "raytrace/swrclight/swrclight_curved_lights.h"
#include "raytrace/swrclight/swrclight_infinite_light.h"
#include "raytrace/swrclight/swrclight_planar_lights.h"
#include "raytrace/swrclight/swrclight_point_light.h"

namespace QV {
namespace SWRCLIGHT {

std::unique_ptr<Light> Light::make_light(const Light_desc& desc)
{
    switch (desc.shape) {
    case SHAPE_POINT:
        return std::unique_ptr<Light>(new Point_light(desc));
    case SHAPE_RECTANGLE:
        return std::unique_ptr<Light>(new Rectangle_light(desc));
    case SHAPE_DISC:
        return std::unique_ptr<Light>(new Disc_light(desc));
    case SHAPE_SPHERE:
        return std::unique_ptr<Light>(new Sphere_light(desc));
    case SHAPE_CYLINDER:
        return std::unique_ptr<Light>(new Cylinder_light(desc));
    case SHAPE_INFINITE:
        return std::unique_ptr<Light>(new Infinite_light(desc));
    // Object and user shapes end here, as do unknown values, so callers must test for null before
    // using the light.
    default:
        return nullptr;
    }
}

} // namespace SWRCLIGHT
} // namespace QV
