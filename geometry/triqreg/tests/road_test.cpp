// The road of a triangle mesh to its static regions: a running data module loads a grid mesh
// through the assembly module's importer callback, the traversal gives its leaf the static
// region list job of the running approximation module, the list is read by its tag, and every
// region's tessellation job, read by its tag in the scheduler, gives a mesh; together they
// hold every triangle of the object exactly once.
#include "geometry/triqreg/triqreg.h"

#include "base/log/testing/log_capture.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/access_object.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace QV;

// Follows one grid mesh from import to its region meshes and compares triangles by position.
// make_grid() supplies the mesh, the loaded world stores and traverses it, and the leaf gives the
// tags of the object and its region list. triangles_of() turns the object and each region mesh
// into counts keyed by key_of(), and the summed region counts must equal the object's. Builders
// and approximation settings are global, so they are reset once the world is gone.
typedef std::array<float, 9> Tri_key;

// Picks the smallest of the three rotations, so a triangle has the same key whichever corner it
// starts with. Reversed winding still gives a different key. Coordinates stand in for indices
// because a region mesh may number its vectors differently.
Tri_key key_of(const SCENE::Vector3& a, const SCENE::Vector3& b, const SCENE::Vector3& c)
{
    Tri_key k[3] = {{a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z},
                    {b.x, b.y, b.z, c.x, c.y, c.z, a.x, a.y, a.z},
                    {c.x, c.y, c.z, a.x, a.y, a.z, b.x, b.y, b.z}};
    return std::min({k[0], k[1], k[2]});
}

// Gives 25 * 25 = 625 vectors and 2 * 24 * 24 = 1152 triangles.
const uint32_t N = 24;

SCENE::Object_tri* make_grid()
{
    auto* mesh = new SCENE::Object_tri;
    for (uint32_t y = 0; y <= N; ++y)
        for (uint32_t x = 0; x <= N; ++x)
            mesh->add_vector(SCENE::make_vector3(float(x), float(y), float((x * y) % 3)));
    for (uint32_t y = 0; y < N; ++y)
        for (uint32_t x = 0; x < N; ++x) {
            // The lower left corner of the cell; a row is N + 1 = 25 vectors long. Cell x = 1, y =
            // 2 has a = 51 and the triangles 51, 52, 76 and 52, 77, 76, both with the same winding
            // in the xy plane.
            const uint32_t a = y * (N + 1) + x;
            mesh->add_tri(SCENE::Tri{{a, a + 1, a + N + 1}});
            mesh->add_tri(SCENE::Tri{{a + 1, a + N + 2, a + N + 1}});
        }
    mesh->bbox_recalculate(nullptr);
    return mesh;
}

// Counts triangles instead of just collecting them, so one that occurs twice shows up as 2.
std::map<Tri_key, int> triangles_of(const SCENE::Object_tri& mesh, DB::Transaction* transaction)
{
    std::map<Tri_key, int> out;
    SCENE::Access_object<SCENE::Object_tri> view(&mesh, transaction);
    const auto& v = view.get_vectors();
    const auto& c = mesh.get_corners();
    for (size_t t = 0; t + 2 < c.size(); t += 3)
        ++out[key_of(v.at(c[t]), v.at(c[t + 1]), v.at(c[t + 2]))];
    return out;
}

TEST(Static_region_road, regions_read_by_tag_hold_every_triangle_once)
{
    GAP::get_builders() = GAP::Builders();
    {
        ASSEMBLY::TESTING::Loaded_world world(
            "triqreg_road",
            [](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                // The instance refers to the mesh by tag, so the mesh has to be stored first.
                const DB::Tag mesh = assembly->store_member(tx, "grid", make_grid(), 0);
                const TRAVERSE::Matrix4d identity = TRAVERSE::Matrix4d::identity();
                root->attach(assembly->store_member(tx, "grid_instance",
                                                    new INSTANCE::Instance(mesh, &identity), 0));
            },
            50);
        ASSERT_TRUE(world.started) << world.log.all_text();
        GAP::Gap_module::register_classes(world.manager());
        SYSTEM::Access_module<TRIQREG::Triqreg_module> regions;
        SYSTEM::Access_module<GAP::Gap_module> approximation;
        ASSERT_NE(approximation.get(), nullptr);
        // After the module's start, which reads its configuration.
        GAPLIB::Approx_settings settings;
        settings.static_region_size = 100;
        GAPLIB::set_approx_settings(settings);
        DB::Transaction* transaction = world.transaction;
        const DB::Tag scene = world.load_and_traverse("grid");
        ASSERT_TRUE(scene.is_valid()) << world.log.all_text();
        // The tags are copied out so that the access to the traversed scene can end with the inner
        // block, before the elements behind them are opened.
        DB::Tag list_tag, object_tag;
        {
            TRAVERSE::Access_scene traversed(scene, transaction);
            ASSERT_EQ(traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL), 1u);
            const TRAVERSE::Leaf_object* leaf = traversed.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0));
            ASSERT_NE(leaf, nullptr);
            list_tag = leaf->m_static_region_list;
            object_tag = leaf->m_tag;
        }
        ASSERT_TRUE(list_tag.is_valid());
        DB::Access<SCENE::Object_tri> object(DB::Typed_tag<SCENE::Object_tri>(object_tag), transaction);
        ASSERT_TRUE(object.get_ptr());
        const std::map<Tri_key, int> expected = triangles_of(*object.get_ptr(), transaction);
        // Also proves that no two grid triangles share a key; otherwise the comparison at the end
        // could not tell them apart.
        ASSERT_EQ(expected.size(), size_t(2 * N * N));

        DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(list_tag), transaction);
        ASSERT_TRUE(list.get_ptr()) << world.log.all_text();
        // 625 vectors against a budget of 100: the grid is cut.
        ASSERT_GT(list->size(), 6u);
        std::map<Tri_key, int> seen;
        for (uint32_t r = 0; r < list->size(); ++r) {
            const GAP::Static_region& region = (*list)[r];
            DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>(region.tess_job_tag), transaction);
            ASSERT_TRUE(mesh.get_ptr()) << "region " << r;
            // Adding up across regions catches both errors: a triangle in two regions counts 2,
            // and one left out has no entry.
            for (const auto& t : triangles_of(*mesh.get_ptr(), transaction))
                seen[t.first] += t.second;
        }
        EXPECT_EQ(seen, expected);
    }
    // Runs after the block has closed, when the world and the accesses into it are already
    // destroyed.
    GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
    GAP::get_builders() = GAP::Builders();
}

} // namespace
