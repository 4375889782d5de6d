// A running world with one unit sphere placed three times (a movable placement, a plain one and
// one hidden by its own flag), its triangles meshed in static regions of SPHERE_REGION triangles,
// each by a job of its own, for the road tests of the BSPs and of the scene intersector:
//
//   const SCENE::Object_tri* sphere = make_sphere(24, 40);   // the caller's
//   Sphere_world world(*sphere);  // with GAP's triangle/quad builder set to mesh_regions
//   const DB::Tag scene = world.load_and_traverse();
#ifndef RAYTRACE_BSP_TESTING_SPHERE_WORLD_H
#define RAYTRACE_BSP_TESTING_SPHERE_WORLD_H

#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/gap/gap.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_math.h"

#include <array>
#include <cstdint>

namespace QV {
namespace BSP {
namespace TESTING {

const std::uint32_t SPHERE_REGION = 150;

// A unit sphere of rings x segments quads, two triangles each; the caller's.
SCENE::Object_tri* make_sphere(unsigned rings, unsigned segments);
// Static regions of SPHERE_REGION consecutive triangles, each meshed by a job of its own.
GAP::Static_region_list* mesh_regions(const GAPLIB::Default_gap_context& context);
void set_flag(SCENE::Scene_element_base* element, unsigned int id, bool value);
// A matrix from its 16 values, row by row.
TRAVERSE::Matrix4d rows(const std::array<double, 16>& v);
// World to object of the three placements (instances carry that direction); exact in binary.
// The third is hidden by its own flag, in the middle of the other two.
const std::array<TRAVERSE::Matrix4d, 3>& world_to_object();

// The sphere's three placements: a movable one, a plain one and one hidden by its own flag.
struct Sphere_world : ASSEMBLY::TESTING::Loaded_world {
    explicit Sphere_world(const SCENE::Object_tri& sphere);
    ~Sphere_world();
    DB::Tag load_and_traverse();
};

} // namespace TESTING
} // namespace BSP
} // namespace QV

#endif
