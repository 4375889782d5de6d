// The ray-tracing scene view over traversed scenes built leaf by leaf: counts and iteration,
// inherited flags through sub-assemblies, region lists and their meshes, the access caches,
// boxes, and the light descriptions.
#include "raytrace/ral/ral_light.h"
#include "raytrace/ral/ral_scene.h"
#include "raytrace/ral/testing/ral_fixtures.h"

#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "scene/element/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace QV;
using RAL::TESTING::Scene_fixture;
using RAL::TESTING::make_grid;
using RAL::TESTING::set_flag;
using RAL::TESTING::store_regions;
using RAL::TESTING::translation;

TEST(Ral_scene, an_empty_scene_has_no_objects_assemblies_or_lights)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);
    EXPECT_EQ(scene.get_assembly_count(), 0u);
    EXPECT_TRUE(scene.begin_obj() == scene.end_obj());
    EXPECT_TRUE(scene.light_begin() == scene.light_end());
    // Nothing at all under the tag reads as an empty scene too.
    RAL::Scene none(&transaction, RAL::Scene_params());
    EXPECT_FALSE(none.is_valid());
    EXPECT_TRUE(none.begin_obj() == none.end_obj());
    // Building a view at an index that does not exist, even over no scene, is allowed; the missing
    // leaf shows only as null.
    RAL::Assembly past(&none, 3);
    EXPECT_EQ(past.get_leaf(), nullptr);
}

TEST(Ral_scene, object_ids_order_by_assembly_then_leaf)
{
    // Top-level ids carry 0xFFFFFFFF as their sub-assembly, so they sort behind those of the
    // sub-assemblies here. b comes before c although its leaf index 9 is larger than 0, because
    // the sub-assembly is compared first.
    const RAL::Object_id top{0xFFFFFFFFu, 0}, a{0, 7}, b{0, 9}, c{1, 0};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(c < top);
    EXPECT_FALSE(top < c);
}

// Flag words (values S, override R; sub-assembly A with presence Am and override Ao; leaf L
// with presence Lm) and whether the leaf comes out visible and movable.
struct Flag_case {
    const char* what;
    std::uint32_t s, r;
    bool in_assembly;
    std::uint32_t a, am, ao;
    std::uint32_t l, lm;
    bool visible, movable;
};

TEST(Ral_scene, objects_inherit_flags_and_disable_anywhere_hides_them)
{
    // The rows with D also set V and M to true wherever they define them, so only the disable bit
    // can be what turns the results false.
    const std::uint32_t D = RAL::FLAG_DISABLE, V = RAL::FLAG_VISIBLE, M = RAL::FLAG_MOVABLE;
    // In the second row the leaf marks V and M as present but gives only M the value 1, so it is
    // movable yet hidden. In the row on the sub-assembly's override the leaf says M = 0, but Ao
    // contains M and the sub-assembly's 1 wins; V is not defined by the leaf and comes down from
    // the sub-assembly as 1.
    const Flag_case cases[] = {
        {"scene values inherited by a leaf that defines none", V | M, 0, false, 0, 0, 0, 0, 0, true, true},
        {"the leaf's own value wins without override", V | M, 0, false, 0, 0, 0, M, V | M, false, true},
        {"an override of the scene beats the leaf", V | M, V, false, 0, 0, 0, 0, V | M, true, false},
        {"disabled scene-wide", V | M | D, 0, false, 0, 0, 0, V | M, V | M, false, false},
        {"disabled by its own leaf", V | M, 0, false, 0, 0, 0, D | V | M, D | V | M, false, false},
        {"disabled by its sub-assembly", V | M, 0, true, D, D, 0, V | M, V | M, false, false},
        {"a sub-assembly hides what it holds", V, 0, true, 0, V, 0, 0, 0, false, false},
        {"a sub-assembly's override beats the leaf", V, 0, true, V | M, V | M, M, 0, M, true, true},
        {"a leaf inside a sub-assembly keeps its own value", V, 0, true, 0, 0, 0, 0, V, false, false},
    };
    for (const Flag_case& c : cases) {
        GAP::TESTING::Job_transaction transaction;
        Scene_fixture fixture;
        fixture.flag_values = c.s;
        fixture.flag_override = c.r;
        // Points into a deque that gets no further leaves before the words are written, so it
        // stays valid.
        TRAVERSE::Leaf_object* leaf;
        if (c.in_assembly) {
            RAL::TESTING::Sub_assembly& a = fixture.add_assembly();
            a.leaf.m_flags = c.a;
            a.leaf.m_flags_present = c.am;
            a.leaf.m_override_flags = c.ao;
            a.objects.emplace_back();
            leaf = &a.objects.back();
        } else {
            leaf = &fixture.add_object();
        }
        // Both words are written directly, since the cases need value and presence set
        // independently of each other.
        leaf->m_flags = c.l;
        leaf->m_flags_present = c.lm;
        RAL::Scene_params params;
        params.scene = fixture.store(&transaction);
        RAL::Scene scene(&transaction, params);
        RAL::Assembly assembly(&scene, 0);
        // The leaf under test has index 0 either way: in sub-assembly 0 or, with a null assembly,
        // at the top level.
        RAL::Object object(&scene, c.in_assembly ? &assembly : nullptr, 0);
        // An object without a leaf has the flag word 0, so the rows that expect false would pass
        // without testing anything if this were not checked.
        ASSERT_NE(object.get_leaf(), nullptr) << c.what;
        EXPECT_EQ(object.is_visible(), c.visible) << c.what;
        EXPECT_EQ(object.is_movable(), c.movable) << c.what;
    }
}

// Moving a view past the end clears its leaf and region count but not the movable flag, which
// still tells about the object before. A caller therefore has to check get_leaf() before it relies
// on is_movable().
TEST(Ral_scene, an_object_past_the_end_keeps_what_it_had)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    set_flag(fixture.add_object(), RAL::FLAG_MOVABLE, true);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);
    // The cast is needed: a plain 0 also converts to a null Assembly pointer, which makes the
    // two-argument constructors ambiguous.
    RAL::Object object(&scene, std::uint64_t(0));
    EXPECT_TRUE(object.is_movable());
    object.reassign(1);
    EXPECT_EQ(object.get_leaf(), nullptr);
    EXPECT_TRUE(object.is_movable());
    EXPECT_EQ(object.get_region_count(), 0u);
}

// Follows the triangle counts from cheap to exact while counting tessellation jobs, then reads one
// region's boxes and triangles. The number of runs shows when a mesh was really needed.
TEST(Ral_scene, regions_read_their_lists_meshes_and_counts)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    // Object 0: no list. Object 1: two regions of 2 and 8 triangles, counts left to the
    // meshes, which are jobs. Object 2: one region that says it has 0 triangles.
    fixture.add_object();
    TRAVERSE::Leaf_object& second = fixture.add_object();
    second.m_static_region_list =
        store_regions(&transaction, {make_grid(1), make_grid(2, 5, 0, 0)}, true);
    // The move by 3 in z separates the two spaces: the grids lie at z = 0 in object space and at z
    // = 3 in the world.
    second.m_obj2world = translation(0, 0, 3);
    TRAVERSE::Leaf_object& third = fixture.add_object();
    third.m_static_region_list = store_regions(&transaction, {make_grid(3)}, true, 0);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);

    // The counter is static and may hold runs of earlier tests. It is reset after the stores and
    // before the first count is asked for.
    RAL::TESTING::Mesh_job::runs = 0;
    std::vector<std::uint64_t> regions, approx, exact;
    for (RAL::Object_const_iterator o = scene.begin_obj(); o != scene.end_obj(); ++o) {
        regions.push_back(o->get_region_count());
        // Region iterators compare the address of their object. Both calls go through the one
        // Object held inside o, so the addresses agree.
        EXPECT_TRUE(o->begin_reg() == o->begin_reg());
        approx.push_back(o->get_tri_count_approx());
    }
    EXPECT_EQ(regions, (std::vector<std::uint64_t>{0, 2, 1}));
    // Unknown estimates were read from the meshes, which tessellated them; 0 was believed.
    EXPECT_EQ(approx, (std::vector<std::uint64_t>{0, 10, 0}));
    EXPECT_EQ(RAL::TESTING::Mesh_job::runs, 2u);
    for (RAL::Object_const_iterator o = scene.begin_obj(); o != scene.end_obj(); ++o)
        exact.push_back(o->get_tri_count());
    // The exact count of object 2 comes from its mesh, 2 * 3 * 3 = 18, and not from the stated 0.
    EXPECT_EQ(exact, (std::vector<std::uint64_t>{0, 10, 18}));
    // Just one more run, for the mesh of object 2: the two meshes of object 1 were tessellated by
    // the approximate counts and are not built again.
    EXPECT_EQ(RAL::TESTING::Mesh_job::runs, 3u);

    RAL::Object object(&scene, 1);
    // Region 1 is the 2 x 2 grid moved by 5 in x, so in object space it spans x from 5 to 7.
    RAL::Region region(&scene, &object, 1);
    ASSERT_NE(region.access_region(), nullptr);
    EXPECT_FLOAT_EQ(region.get_object_bbox().min[0], 5.0f);
    EXPECT_FLOAT_EQ(region.get_world_bbox().min[2], 3.0f);
    RAL::Vector3f v[3];
    // Triangle 7 is the last of eight, with the corners (7, 5, 8). Its third corner, vertex 8, is
    // the grid's far corner (2, 2), which the move by 5 takes to (7, 2).
    ASSERT_TRUE(region.get_triangle(7, v));
    EXPECT_FLOAT_EQ(v[2].x, 7.0f);
    EXPECT_FLOAT_EQ(v[2].y, 2.0f);
    EXPECT_FALSE(region.get_triangle(8, v));
    // The object's box covers both regions: the first grid ends at x = 1, the moved one at x = 7.
    EXPECT_FLOAT_EQ(object.get_world_bbox().max[0], 7.0f);
    // The object has regions 0 and 1, so index 2 is the first one past them. Every read has to
    // give an empty answer there instead of the data of region 1.
    RAL::Region past(&scene, &object, 2);
    EXPECT_EQ(past.access_region(), nullptr);
    EXPECT_EQ(past.access_tess().get_ptr(), nullptr);
    EXPECT_EQ(past.get_tri_count_approx(), 0u);
}

TEST(Ral_scene, a_mesh_with_corners_past_its_vertices_gives_no_triangle)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    SCENE::Object_tri* broken = make_grid(1);
    // The corners of a 1 x 1 grid are 0, 1, 2 and 2, 1, 3, so entry 4 is the middle corner of
    // triangle 1. The mesh has four vertices and 99 names none of them. Triangle 0 stays readable
    // because corners are checked for the triangle asked for, not for the whole mesh.
    broken->edit_corners()[4] = 99;
    fixture.add_object().m_static_region_list = store_regions(&transaction, {broken}, false);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);
    RAL::Object object(&scene, std::uint64_t(0));
    RAL::Region region(&scene, &object, 0);
    RAL::Vector3f v[3];
    EXPECT_TRUE(region.get_triangle(0, v));
    EXPECT_FALSE(region.get_triangle(1, v));
}

TEST(Ral_scene, a_mesh_may_take_its_vertices_from_another_object)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    // The source's vertices are (2, 0), (3, 0), (2, 1) and (3, 1).
    const DB::Tag source = transaction.store(make_grid(1, 2.0f));
    auto* mesh = new SCENE::Object_tri(source);
    // These corners index the source's vertices, as the mesh has none of its own. Triangle 0 takes
    // vertex 1, whose x is 1 + 2 = 3; triangle 1 ends in 7, past the four there are.
    mesh->edit_corners() = {0, 1, 2, 1, 3, 7};
    auto* list = new GAP::Static_region_list;
    // The list is built by hand with empty boxes, because store_regions() computes a box from a
    // mesh's own vertices.
    list->append(GAP::Static_region(GAP::empty_bbox(), GAP::empty_bbox(), transaction.store(mesh), 2, 0));
    fixture.add_object().m_static_region_list = transaction.store(list);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);
    RAL::Object object(&scene, std::uint64_t(0));
    RAL::Region region(&scene, &object, 0);
    RAL::Vector3f v[3];
    ASSERT_TRUE(region.get_triangle(0, v));
    EXPECT_FLOAT_EQ(v[1].x, 3.0f);
    // Its second triangle names a vertex the source does not have.
    EXPECT_FALSE(region.get_triangle(1, v));
}

TEST(Ral_scene, more_lists_and_meshes_than_cache_lines_still_read_right)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    // With 32 lines this makes 67 objects. The forward pass leaves the last 32, numbers 35 to 66,
    // in a least-recently-used cache, so the backward pass first finds open lines and from 34 down
    // has to open evicted ones again.
    const unsigned n = 2 * RAL::Scene::CACHE_LINES + 3;
    for (unsigned i = 0; i < n; ++i)
        fixture.add_object().m_static_region_list =
            store_regions(&transaction, {make_grid(1 + i % 5, float(i))}, false);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned i = 0; i < n; ++i) {
            // Forward, then backward, so that the second pass meets evicted lines.
            const unsigned k = pass ? n - 1 - i : i;
            RAL::Object object(&scene, k);
            RAL::Region region(&scene, &object, 0);
            const unsigned side = 1 + k % 5;
            ASSERT_EQ(region.get_tri_count(), 2 * side * side) << k;
            // The triangle counts repeat every five objects, but the x offset is different for
            // each, so a line returned for the wrong tag shows up here. Object 7, for example, has
            // side 3, 18 triangles and a box starting at x = 7.
            ASSERT_FLOAT_EQ(region.get_object_bbox().min[0], float(k)) << k;
        }
}

TEST(Ral_scene, views_of_one_kind_put_the_shared_cursor_back)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    fixture.add_object().m_static_region_list = store_regions(&transaction, {make_grid(1)}, false);
    fixture.add_object().m_static_region_list =
        store_regions(&transaction, {make_grid(2), make_grid(3)}, false);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);
    RAL::Object first(&scene, std::uint64_t(0));
    // Building this view moves the shared object cursor to object 1. The count read from first
    // below must still be 1 and not the 2 of this object.
    RAL::Object second(&scene, 1);
    EXPECT_EQ(first.get_region_count(), 1u);
    EXPECT_EQ(second.get_region_count(), 2u);
    // Region b is built last but a is read first, so a must find its own mesh although the object
    // used last is another one. The sides 1 and 3 give 2 and 18 triangles.
    RAL::Region a(&scene, &first, 0), b(&scene, &second, 1);
    EXPECT_EQ(a.get_tri_count(), 2u);
    EXPECT_EQ(b.get_tri_count(), 18u);
}

TEST(Ral_scene, assemblies_list_their_own_objects_and_boxes)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    // A top-level object that must not turn up when the sub-assembly's objects are listed; with it
    // the count below would not be 3.
    fixture.add_object();
    RAL::TESTING::Sub_assembly& sub = fixture.add_assembly();
    sub.leaf.m_obj2world = translation(10, 0, 0);
    sub.leaf.m_bbox = SCENE::Bbox::empty();
    sub.leaf.m_bbox.add(SCENE::make_vector3(0, 0, 0));
    sub.leaf.m_bbox.add(SCENE::make_vector3(1, 1, 1));
    sub.objects.resize(3);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);
    ASSERT_EQ(scene.get_assembly_count(), 1u);
    RAL::Assembly assembly(&scene, 0);
    unsigned count = 0;
    // A leaf for each index shows that the shared cursor reads the sub-assembly's own scene, since
    // the top level has an object at index 0 only.
    for (RAL::Object_const_iterator o = assembly.begin_obj(); o != assembly.end_obj(); ++o, ++count)
        EXPECT_NE(o->get_leaf(), nullptr);
    EXPECT_EQ(count, 3u);
    // The leaf's box from 0 to 1 is in the sub-assembly's own space, and the translation by 10
    // takes it to 10 to 11.
    EXPECT_FLOAT_EQ(assembly.get_world_bbox().min[0], 10.0f);
    EXPECT_FLOAT_EQ(assembly.get_world_bbox().max[0], 11.0f);
    RAL::Assembly past(&scene, 1);
    EXPECT_EQ(past.get_leaf(), nullptr);
    // Without a leaf there are no objects, so both iterators have the same index; they also
    // compare equal only because they come from the same Assembly view.
    EXPECT_TRUE(past.begin_obj() == past.end_obj());
}

TEST(Ral_scene, object_boxes_come_from_the_element_or_an_animated_mesh_leaf)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    SCENE::Object_tri* grid = make_grid(2);
    // The box has to be computed before the mesh is stored, because this object has no region list
    // and takes its box from the element.
    grid->bbox_recalculate(nullptr);
    TRAVERSE::Leaf_object& plain = fixture.add_object(transaction.store(grid));
    plain.m_obj2world = translation(0, 0, 3);
    // This leaf has no element at all, so its own box, from -1 to 1, is the source. Moved by 10 in
    // x it spans 9 to 11, while z still starts at -1.
    TRAVERSE::Leaf_object& animated = fixture.add_object();
    animated.m_animated_mesh = true;
    animated.m_obj2world = translation(10, 0, 0);
    animated.m_bbox = SCENE::Bbox::empty();
    animated.m_bbox.add(SCENE::make_vector3(-1, -1, -1));
    animated.m_bbox.add(SCENE::make_vector3(1, 1, 1));
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);
    struct Case {
        std::uint64_t object;
        float min_x, max_x, min_z;
    } const cases[] = {{0, 0.0f, 2.0f, 3.0f}, {1, 9.0f, 11.0f, -1.0f}};
    for (const Case& c : cases) {
        RAL::Object object(&scene, c.object);
        const RAL::Bbox3f& box = object.get_world_bbox();
        EXPECT_FLOAT_EQ(box.min[0], c.min_x) << c.object;
        EXPECT_FLOAT_EQ(box.max[0], c.max_x) << c.object;
        EXPECT_FLOAT_EQ(box.min[2], c.min_z) << c.object;
    }
}

TEST(Ral_scene, groups_read_their_leaf_matrices_once)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    fixture.groups.emplace_back();
    fixture.groups.back().m_obj2world = translation(1, 2, 3);
    // The fixture stores group leaves as they are, so the inverse is given here; store() derives
    // one only for sub-assemblies.
    fixture.groups.back().m_world2obj = translation(-1, -2, -3);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);
    // 0xFFFFFFFF as the sub-assembly means the top level, so this names the scene's group 0.
    const RAL::Group group(&scene, RAL::Object_id{0xFFFFFFFFu, 0});
    ASSERT_NE(group.get_leaf(), nullptr);
    EXPECT_EQ(group.get_obj2world()(3, 1), 2.0);
    EXPECT_EQ(group.get_world2obj()(3, 2), -3.0);
    // No such group: no leaf, and identities.
    const RAL::Group none(&scene, RAL::Object_id{0xFFFFFFFFu, 4});
    EXPECT_EQ(none.get_leaf(), nullptr);
    EXPECT_EQ(none.get_obj2world()(3, 1), 0.0);
    EXPECT_EQ(none.get_world2obj()(0, 0), 1.0);
    // The first group's view puts the shared cursor back.
    EXPECT_NE(group.get_leaf(), nullptr);
}

// ---- lights

struct Light_case {
    const char* what;
    LIGHT::Light_type type;
    LIGHT::Light_area_shape shape;
    // shape_class is compared with get_type(), which depends on the light's area shape as well as
    // its LIGHT type: a point light gives 0 alone and 2 with a disc.
    std::uint32_t shape_class, emission, flags;
};

TEST(Ral_light, shape_emission_and_flags_follow_type_and_area)
{
    // The area shape, where there is one, decides the class: a planar light gives 5 alone and 3
    // with a sphere. Emission follows the light type, except that a point light changes from 0 to
    // 1 once it has an area. The value 4 in the flags is the visible bit and is in every row
    // because the scene makes all lights visible.
    const Light_case cases[] = {
        {"point", LIGHT::POINT, LIGHT::AREA_NONE, 0, 0, 1 | 4},
        {"point with disc", LIGHT::POINT, LIGHT::AREA_DISC, 2, 1, 1 | 4},
        {"spot", LIGHT::SPOT, LIGHT::AREA_NONE, 0, 2, 1 | 4},
        {"infinite", LIGHT::INFINITE, LIGHT::AREA_NONE, 5, 3, 2 | 4},
        {"planar", LIGHT::PLANAR, LIGHT::AREA_NONE, 5, 3, 1 | 2 | 4},
        {"planar sphere", LIGHT::PLANAR, LIGHT::AREA_SPHERE, 3, 3, 1 | 4},
        {"infinite cylinder", LIGHT::INFINITE, LIGHT::AREA_CYLINDER, 4, 3, 4},
        {"rectangle", LIGHT::SPOT, LIGHT::AREA_RECTANGLE, 1, 2, 1 | 4},
        {"object", LIGHT::POINT, LIGHT::AREA_OBJECT, 6, 1, 1 | 4},
        {"user", LIGHT::POINT, LIGHT::AREA_USER, 7, 1, 1 | 4},
    };
    for (const Light_case& c : cases) {
        GAP::TESTING::Job_transaction transaction;
        auto* element = new LIGHT::Light(c.type);
        element->set_area_shape(c.shape);
        Scene_fixture fixture;
        fixture.flag_values = RAL::FLAG_VISIBLE;
        fixture.add_light(transaction.store(element, "lamp"));
        RAL::Scene_params params;
        params.scene = fixture.store(&transaction);
        RAL::Scene scene(&transaction, params);
        RAL::Light light = scene.get_light(0);
        EXPECT_EQ(light.get_type(), c.shape_class) << c.what;
        EXPECT_EQ(light.get_emission(), c.emission) << c.what;
        EXPECT_EQ(light.get_flags(), c.flags) << c.what;
        EXPECT_EQ(light.get_name(), "lamp") << c.what;
    }
}

TEST(Ral_light, frames_radii_disabled_lights_and_names)
{
    GAP::TESTING::Job_transaction transaction;
    Scene_fixture fixture;
    fixture.flag_values = RAL::FLAG_VISIBLE;
    auto* sphere = new LIGHT::Light(LIGHT::POINT);
    sphere->set_area_shape(LIGHT::AREA_SPHERE);
    sphere->set_area_radius(0.5f);
    TRAVERSE::Leaf_light& s = fixture.add_light(transaction.store(sphere, "sphere"));
    s.m_obj2world = translation(1, 2, 3);
    // A uniform scale of 2, which doubles the sphere's radius of 0.5 to the 1.0 expected below.
    for (int i = 0; i < 3; ++i)
        s.m_obj2world(i, i) = 2.0;
    auto* rect = new LIGHT::Light(LIGHT::SPOT);
    rect->set_area_shape(LIGHT::AREA_RECTANGLE);
    rect->set_area_size_x(2.0f);
    rect->set_area_size_y(3.0f);
    TRAVERSE::Leaf_light& r = fixture.add_light(transaction.store(rect, "rect"));
    r.m_obj2world = TRAVERSE::Matrix4d::identity();
    // Together with the next line the third row becomes (3, 0, 4), of length 5. The view has to
    // bring it back to length 1, while the first two rows are already unit length and leave the
    // sizes at 2 and 3.
    r.m_obj2world(2, 2) = 4.0;
    r.m_obj2world(2, 0) = 3.0;
    // Stored without a name on purpose, to reach the "<unknown>" answer.
    TRAVERSE::Leaf_light& p = fixture.add_light(transaction.store(new LIGHT::Light(LIGHT::POINT)));
    p.m_obj2world = TRAVERSE::Matrix4d::identity();
    set_flag(p, RAL::FLAG_DISABLE, true);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);

    RAL::Light_const_iterator it = scene.light_begin();
    EXPECT_FLOAT_EQ(it->get_radius(), 1.0f);
    // The sphere's axes come out without the scale and turned: the first row is the leaf's second
    // axis, the second its third, and the third its negated first. The position in the fourth row
    // is not changed.
    const double rows[3][3] = {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(it->get_transform()(i, j), rows[i][j]);
    EXPECT_EQ(it->get_transform()(3, 0), 1.0);
    EXPECT_EQ(it->get_transform()(3, 2), 3.0);
    ++it;
    const RAL::Matrix4d& m = it->get_transform();
    EXPECT_NEAR(m(2, 0) * m(2, 0) + m(2, 1) * m(2, 1) + m(2, 2) * m(2, 2), 1.0, 1e-6);
    EXPECT_FLOAT_EQ(it->get_size_x(), 2.0f);
    EXPECT_FLOAT_EQ(it->get_size_y(), 3.0f);
    ++it;
    EXPECT_EQ(it->get_name(), "<unknown>");
    // The mask 12 keeps the visible bit 4 and the disabled bit 8. Only 8 may remain, although the
    // scene-wide value says visible.
    EXPECT_EQ(it->get_flags() & 12u, 8u);
    // A point light's frame is turned: the second row takes the third, the third the
    // negated second.
    EXPECT_EQ(it->get_transform()(1, 2), 1.0);
    EXPECT_EQ(it->get_transform()(2, 1), -1.0);
    ++it;
    EXPECT_TRUE(it == scene.light_end());
}

TEST(Ral_light, disabled_lights_are_never_visible)
{
    // Scene-wide flag values, the leaf's own flag bit for "disable" (present, value), and
    // the visible / disabled flags that come out.
    struct Case {
        std::uint32_t scene;
        bool leaf_disables;
        std::uint32_t flags;
    } const cases[] = {{RAL::FLAG_VISIBLE, false, 4}, {RAL::FLAG_VISIBLE | RAL::FLAG_DISABLE, false, 8},
                       {RAL::FLAG_VISIBLE, true, 8}, {0, false, 0}};
    // In the second and third case the visible bit is inherited as well, yet the result is 8 and
    // not 12, so disabling takes visibility away. The last case shows that a light which is merely
    // not visible does not count as disabled.
    for (const Case& c : cases) {
        GAP::TESTING::Job_transaction transaction;
        Scene_fixture fixture;
        fixture.flag_values = c.scene;
        TRAVERSE::Leaf_light& leaf = fixture.add_light(transaction.store(new LIGHT::Light(LIGHT::SPOT)));
        if (c.leaf_disables)
            set_flag(leaf, RAL::FLAG_DISABLE, true);
        RAL::Scene_params params;
        params.scene = fixture.store(&transaction);
        RAL::Scene scene(&transaction, params);
        EXPECT_EQ(scene.get_light(0).get_flags() & 12u, c.flags) << c.scene << " " << c.leaf_disables;
    }
}

TEST(Ral_light, a_reused_light_reads_through_its_new_transaction)
{
    // The same stores in two transactions give the scene the same tag in both, with a
    // different light behind it in the second.
    GAP::TESTING::Job_transaction first, second;
    Scene_fixture fixture, again;
    auto* element = new LIGHT::Light(LIGHT::SPOT);
    element->set_spread(0.25f);
    fixture.add_light(first.store(element, "spot"));
    auto* other = new LIGHT::Light(LIGHT::INFINITE);
    other->set_spread(0.75f);
    again.add_light(second.store(other, "sun"));
    const DB::Tag tag = fixture.store(&first);
    // Both transactions must have made the same number of stores in the same order for the tags to
    // agree. If they differed, the reset below would be an ordinary change of tag and would not
    // test the case meant here.
    ASSERT_EQ(again.store(&second).get_uint(), tag.get_uint());

    RAL::Light light(RAL::Light_params(tag, 0, &first));
    EXPECT_FLOAT_EQ(light.get_spread(), 0.25f);
    // Tag and index stay the same and only the transaction differs. A view that compared just
    // those two would keep the first light and its spread of 0.25.
    EXPECT_TRUE(light.reset(RAL::Light_params(tag, 0, &second)));
    EXPECT_EQ(light.get_transaction(), &second);
    EXPECT_FLOAT_EQ(light.get_spread(), 0.75f);
    EXPECT_EQ(light.get_name(), "sun");
    // The class of an infinite light without an area, as in the table of shapes above.
    EXPECT_EQ(light.get_type(), 5u);
    // Past the lights nothing changes.
    EXPECT_FALSE(light.reset(RAL::Light_params(tag, 5, &second)));
    EXPECT_EQ(light.get_name(), "sun");
}

} // namespace
