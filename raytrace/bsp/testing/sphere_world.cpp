/*
 * Builds a small scene around one sphere mesh and starts the BSP module for it. The constructor
 * gives its base class a callback that stores one copy of the mesh, then attaches three instances
 * of that copy to the root group, placed by the matrices of world_to_object. mesh_regions cuts
 * such a mesh into static regions and stores one Mesh_job for each. The job class is registered
 * before the BSP module is initialised, and load_and_traverse then works on the constructed world.
 */
#include "raytrace/bsp/testing/sphere_world.h"

#include "base/attr/attribute.h"
#include "geometry/gap/gap_builders.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace QV {
namespace BSP {
namespace TESTING {

// Point (r, s) has index r * segments + s, in rings + 1 rows, so each pole is stored segments
// times. With 24 rings and 40 segments that is 1000 points and 2 * 40 * 23 = 1840 triangles.
SCENE::Object_tri *make_sphere(unsigned rings, unsigned segments) {
  auto *mesh = new SCENE::Object_tri;
  for (unsigned r = 0; r <= rings; ++r)
    for (unsigned s = 0; s < segments; ++s) {
      const double theta = M_PI * r / rings, phi = 2 * M_PI * s / segments;
      mesh->add_vector(SCENE::make_vector3(
          float(std::sin(theta) * std::cos(phi)),
          float(std::sin(theta) * std::sin(phi)), float(std::cos(theta))));
    }
  for (unsigned r = 0; r < rings; ++r)
    for (unsigned s = 0; s < segments; ++s) {
      const std::uint32_t a = r * segments + s,
                          b = r * segments + (s + 1) % segments;
      const std::uint32_t c = a + segments, d = b + segments;
      // Next to a pole two corners of the quad fall together, a and b in the first ring, c and d
      // in the last. The triangle without area there is left out.
      if (r > 0)
        mesh->add_tri(SCENE::Tri{{a, b, c}});
      if (r + 1 < rings)
        mesh->add_tri(SCENE::Tri{{b, d, c}});
    }
  return mesh;
}

GAP::Static_region_list *
mesh_regions(const GAPLIB::Default_gap_context &context) {
  auto *list = new GAP::Static_region_list;
  const auto *mesh =
      dynamic_cast<const SCENE::Object_tri *>(context.m_object.get_ptr());
  if (!mesh)
    return list;
  const std::vector<std::uint32_t> &corners = mesh->get_corners();
  for (std::size_t first = 0; first < corners.size();
       first += 3 * SPHERE_REGION) {
    SCENE::Object_tri part;
    // The part takes all points of the mesh, so the copied corner indices stay valid without
    // renumbering. 1840 triangles give twelve parts of 150 and a last one of 40.
    part.edit_vectors() = mesh->get_vectors();
    const std::size_t end = std::min(corners.size(), first + 3 * SPHERE_REGION);
    part.edit_corners().assign(corners.begin() + first, corners.begin() + end);
    GAP::Bbox3f box = GAP::empty_bbox();
    for (std::size_t c = first; c < end; ++c)
      for (int a = 0; a < 3; ++a) {
        box.min[a] = std::min(box.min[a], mesh->get_vectors()[corners[c]][a]);
        box.max[a] = std::max(box.max[a], mesh->get_vectors()[corners[c]][a]);
      }
    const DB::Tag job =
        context.get_transaction()->store(new RAL::TESTING::Mesh_job(part));
    list->append(GAP::Static_region(box, GAP::empty_bbox(), job,
                                    std::uint32_t((end - first) / 3), 0));
  }
  return list;
}

void set_flag(SCENE::Scene_element_base *element, unsigned int id, bool value) {
  auto *attribute = new ATTR::Attribute(id, ATTR::TYPE_BOOLEAN);
  attribute->set_global(true);
  *attribute->set_values(0) = value ? 1 : 0;
  element->get_attributes().attach(ATTR::Attribute_ptr(attribute));
}

TRAVERSE::Matrix4d rows(const std::array<double, 16> &v) {
  TRAVERSE::Matrix4d m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      m(r, c) = v[4 * r + c];
  return m;
}

const std::array<TRAVERSE::Matrix4d, 3> &world_to_object() {
  // Points are row vectors, with the translation in the last row. The second matrix takes (x, y,
  // z) to (2y, 6 - 2x, 2z), a sphere of radius 0.5 about (3, 0, 0). Being static, the array
  // outlives the instances that are given pointers into it.
  static const std::array<TRAVERSE::Matrix4d, 3> m = {
      RAL::TESTING::translation(-0.5, 0.25, -2.0),
      rows({0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 6, 0, 1}),
      rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -3.5, 0, -2, 1})};
  return m;
}

Sphere_world::Sphere_world(const SCENE::Object_tri &sphere)
    : ASSEMBLY::TESTING::Loaded_world(
          "ral_road",
          [&sphere](DB::Transaction *tx, SCENE::Assembly_base *assembly,
                    GROUP::Group *root) {
            auto *copy = new SCENE::Object_tri;
            copy->edit_vectors() = sphere.get_vectors();
            copy->edit_corners() = sphere.get_corners();
            const DB::Tag mesh = assembly->store_member(tx, "sphere", copy, 0);
            set_flag(root, 1, true); // visible
            for (int l = 0; l < 3; ++l) {
              const std::string name = "sphere_instance_" + std::to_string(l);
              auto *instance =
                  new INSTANCE::Instance(mesh, &world_to_object()[l]);
              if (l == 2)
                set_flag(instance, 1, false);
              if (l == 0)
                set_flag(instance, 20, true); // movable
              root->attach(
                  assembly->store_member(tx, name.c_str(), instance, 0));
            }
          }) {
  GAP::Gap_module::register_classes(manager());
  manager()->register_class(RAL::TESTING::Mesh_job::CLASS_ID,
                            &RAL::TESTING::Mesh_job::factory);
  // An earlier failure is kept: init is not called when started is already false.
  started = started && BSP::Mod_bsp::init(manager());
}

Sphere_world::~Sphere_world() { BSP::Mod_bsp::exit(); }

DB::Tag Sphere_world::load_and_traverse() {
  return ASSEMBLY::TESTING::Loaded_world::load_and_traverse("spheres");
}

} // namespace TESTING
} // namespace BSP
} // namespace QV
