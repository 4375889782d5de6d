// The pieces of the small lit scenes that the software render core's road tests (and those of
// the photon and irradiance-cache maps over it) store into a loaded world's assembly.
#ifndef RAYTRACE_SWRC_TESTING_LIT_SCENES_H
#define RAYTRACE_SWRC_TESTING_LIT_SCENES_H

#include "db/core/types.h"

#include <string>

namespace QV {
namespace DB {
class Transaction;
}
namespace SCENE {
class Assembly_base;
class Object_tri;
}
namespace GROUP {
class Group;
}
namespace SWRC {
namespace TESTING {

// The square [-x, x] by [-y, y] at height z, two triangles facing +z.
SCENE::Object_tri* square_mesh(float x, float y, float z);
// A ball of that radius about the origin, its faces turned outwards (or inwards).
SCENE::Object_tri* ball_mesh(float radius, int rings, int segments, bool inwards = false);
// A function of one colour output "result" stored under that name, its declaration beside it.
DB::Tag function_named(DB::Transaction* tx, const std::string& name);
// A material whose surface function is name + "_fn" (and, transparent, whose transparency
// function is name + "_tfn"), stored as name + "_mat".
DB::Tag material_of(DB::Transaction* tx, const std::string& name, bool transparent = false);
// A latitude-longitude environment picture of w x h texels and one radiance, over every
// direction or, with upper_half, only where the direction's z is positive (the right half of
// the texel columns); stored for reference counting.
DB::Tag environment_picture(DB::Transaction* tx, unsigned w, unsigned h, float radiance, bool upper_half);
// The mesh stored in the assembly under the name and placed under the root at the origin,
// wearing the material.
void place(DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root, const std::string& name,
           SCENE::Object_tri* mesh, DB::Tag material);

} // namespace TESTING
} // namespace SWRC
} // namespace QV

#endif
