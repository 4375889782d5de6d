// The scene the frame benchmarks of the ray tracers render against Embree: a ball as a
// triangle mesh of the scene database.
#ifndef RAYTRACE_RTRT_TESTING_FRAME_SCENES_H
#define RAYTRACE_RTRT_TESTING_FRAME_SCENES_H

#include "scene/element/scene_object_tri.h"

namespace QV {
namespace RTI {
namespace testing {

// A ball of radius 3 around the origin, rows × 2 rows quads of two triangles each (the poles'
// degenerate ones too), its box computed; owned by the caller.
SCENE::Object_tri* ball_mesh(unsigned rows);

} // namespace testing
} // namespace RTI
} // namespace QV

#endif
