/*
 * Tests which shader function a hit's material resolves to, and how object space is taken from the
 * object that was hit. Both scene tests describe leaves in a fixture, store them under a tag and
 * only then read them back through that tag. The lookup cases cover a material on the object
 * itself, one on the enclosing sub-assembly and none at all. The transform test writes an
 * intersection by hand between the setup calls instead of tracing a ray.
 */
#include "raytrace/swrclib/swrclib_shader_context.h"
#include "raytrace/swrclib/swrclib_shader_state.h"

#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "scene/traverse/traverse_access.h"

#include <gtest/gtest.h>

namespace QV {
namespace SWRCLIB {
namespace {

TEST(Material_lookup, shader_ids_select_kinds)
{
    // Ids 0 to 6 are their own kinds, while 7 to 11 share kind 1 with id 1. A negative id must not
    // index anything and falls back to the surface kind.
    const unsigned expected[] = {0, 1, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1};
    for (int id = 0; id < 12; ++id)
        EXPECT_EQ(std_shader_kind(id), expected[id]) << id;
    EXPECT_EQ(std_shader_kind(-1), unsigned(KIND_SURFACE));
    EXPECT_EQ(bsdf_kind(1), unsigned(KIND_VOLUME_BSDF));
    EXPECT_EQ(bsdf_kind(0), unsigned(KIND_SURFACE_BSDF));
    EXPECT_EQ(bsdf_kind(7), unsigned(KIND_SURFACE_BSDF));
}

TRAVERSE::Leaf_material materials(std::uint32_t count, unsigned kind, std::vector<std::uint32_t> functions)
{
    TRAVERSE::Leaf_material m;
    m.m_material_count = count;
    // Just this one kind gets functions, one per material index; the lists of the other kinds stay
    // empty, which is what the transparency case relies on.
    m.m_functions[kind] = std::move(functions);
    return m;
}

TEST(Material_lookup, own_materials_propagated_ones_and_the_fallbacks)
{
    GAP::TESTING::Job_transaction transaction;
    RAL::TESTING::Scene_fixture fixture;
    // Top level: object 0 with two surface shaders; object 1 without materials.
    fixture.add_object().m_materials = materials(2, KIND_SURFACE, {11, 12});
    fixture.add_object();
    // Sub-assembly 0 propagates its material; its object has materials of its own.
    RAL::TESTING::Sub_assembly& propagating = fixture.add_assembly();
    propagating.leaf.m_material_propagation = 1;
    propagating.leaf.m_materials = materials(1, KIND_SURFACE, {21});
    propagating.objects.emplace_back();
    propagating.objects.back().m_materials = materials(1, KIND_SURFACE, {31});
    // Sub-assembly 1 does not: its first object keeps its own, its second has none.
    RAL::TESTING::Sub_assembly& standard = fixture.add_assembly();
    standard.leaf.m_materials = materials(1, KIND_SURFACE, {22});
    standard.objects.emplace_back();
    standard.objects.back().m_materials = materials(1, KIND_SURFACE, {32});
    standard.objects.emplace_back();
    const DB::Tag tag = fixture.store(&transaction);
    const TRAVERSE::Access_scene scene(tag, &transaction);

    struct Case {
        std::uint32_t assembly, object, material;
        unsigned kind;
        bool found;
        std::uint32_t function_assembly, function;
    };
    const std::uint32_t TOP = TRAVERSE::Leaf_id::TOP_LEVEL;
    // The expected assembly tells which level the function index belongs to. A sub-assembly's own
    // material is found at the top level: assembly 0 propagates, so 21 wins over its object's 31.
    // In assembly 1 the object's 32 wins and is local to that assembly, while the object without
    // materials falls back to the assembly's 22 at the top level. Object 9 and assembly 5 do not
    // exist and must simply be not found.
    const Case cases[] = {
        {TOP, 0, 1, KIND_SURFACE, true, TOP, 12},
        // A material index past the count takes the first material.
        {TOP, 0, 7, KIND_SURFACE, true, TOP, 11},
        {TOP, 0, 0, KIND_TRANSPARENCY, false, 0, 0},
        {TOP, 1, 0, KIND_SURFACE, false, 0, 0},
        {TOP, 9, 0, KIND_SURFACE, false, 0, 0},
        {0, 0, 0, KIND_SURFACE, true, TOP, 21},
        {1, 0, 0, KIND_SURFACE, true, 1, 32},
        {1, 1, 0, KIND_SURFACE, true, TOP, 22},
        {5, 0, 0, KIND_SURFACE, false, 0, 0},
    };
    for (const Case& c : cases) {
        Swrclib_material_def def;
        def.object = TRAVERSE::Leaf_id(c.assembly, c.object);
        def.material_index = c.material;
        TRAVERSE::Leaf_id function;
        const bool found = find_std_shader(scene, def, c.kind, &function);
        ASSERT_EQ(found, c.found) << c.assembly << "/" << c.object << " kind " << c.kind;
        // The function columns of the cases that find nothing are fillers and are not compared.
        if (found) {
            EXPECT_EQ(function.m_assembly, c.function_assembly) << c.assembly << "/" << c.object;
            EXPECT_EQ(function.m_index, c.function) << c.assembly << "/" << c.object;
        }
    }
}

} // namespace
} // namespace SWRCLIB
} // namespace QV


namespace QV {
namespace SWRCLIB {
namespace {

TEST(Swrclib_state_transforms, object_space_comes_from_the_hit_objects_leaf)
{
    GAP::TESTING::Job_transaction transaction;
    RAL::TESTING::Scene_fixture fixture;
    fixture.add_object();
    TRAVERSE::Leaf_object& moved = fixture.add_object();
    moved.m_obj2world = RAL::TESTING::translation(1, 2, 3);
    // The leaf carries both directions, so this must be the exact inverse of the matrix above for
    // the round trip to hold.
    moved.m_world2obj = RAL::TESTING::translation(-1, -2, -3);
    const DB::Tag tag = fixture.store(&transaction);
    Swrclib_context context(&transaction, tag);
    Swrclib_state state(&context);
    state.begin_setup();
    Intersection_state& hit = state.get_intersection();
    hit.ray.origin = RDIFF::Vector3f(0, 0, 5);
    hit.ray.direction = RDIFF::Vector3f(0, 0, -1);
    hit.hit_kind = Intersection_state::TOP_LEVEL_HIT;
    // A top-level hit has no sub-assembly; leaf index 1 is then the second object added, the moved
    // one.
    hit.hit.subassembly_index = BSP::NO_INDEX;
    hit.hit.leaf_index = 1;
    // No intersector fills this hit, so the test marks it finalized and supplies the corner and
    // normal data itself.
    hit.finalized = true;
    hit.vertex_positions[1] = Vector3f(1, 0, 0);
    hit.vertex_positions[2] = Vector3f(0, 1, 0);
    for (Vector3f& n : hit.vertex_normals)
        n = Vector3f(0, 0, 1);
    hit.geometric_normal = Vector3f(0, 0, 1);
    state.end_setup();
    ASSERT_EQ(state.get_intersection().get_object_index().m_index, 1u);
    const Vector3 p(1, 1, 1);
    // (1, 1, 1) moved by (1, 2, 3) is (2, 3, 4).
    const Vector3 world = state.transform_point(1, 0, p);
    EXPECT_FLOAT_EQ(world.x, 2.0f);
    EXPECT_FLOAT_EQ(world.z, 4.0f);
    const Vector3 back = state.transform_point(0, 1, world);
    EXPECT_FLOAT_EQ(back.y, 1.0f);
    // Camera and raster space are world space here; light space is no object's.
    EXPECT_FLOAT_EQ(state.transform_point(1, 3, p).y, 3.0f);
    EXPECT_FLOAT_EQ(state.transform_point(1, 4, p).y, 1.0f);
    // A vector has no position, so the move by (1, 2, 3) leaves it unchanged.
    EXPECT_FLOAT_EQ(state.transform_vector(1, 0, p).x, 1.0f);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
