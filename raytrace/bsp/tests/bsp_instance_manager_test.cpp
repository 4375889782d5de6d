// Which geometry of a traversed scene the instance manager places as instances of master BSPs
// of their own, and that the top-level master BSP keeps the rest: shared large geometry, a
// movable placement with a static twin, an animated mesh, geometry without a box, and a placed
// sub-assembly.
#include "raytrace/bsp/bsp_instances.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/master_bvh.h"
#include "raytrace/bsp/ral_geometry.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"
#include "raytrace/ral/testing/ral_fixtures.h"

#include "qv/math.h"

#include "geometry/gap/testing/gap_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace QV {
namespace BSP {
namespace {

using RAL::TESTING::make_grid;
using RAL::TESTING::set_flag;
using RAL::TESTING::store_regions;
using RAL::TESTING::translation;

// What each top-level object of the scene is, and where its triangles must end up.
struct Placement {
    const char* what;
    // Key into the map of stored lists in Instanced_scene. The tests also use it to check that
    // placements of one letter share one master BSP job.
    char geometry;   // placements of the same letter share one static region list
    bool movable;
    bool animated;
    // The expected outcome, not an input: no part of the scene is built from it.
    bool instanced;  // an instance of its own, else in the top-level master BSP
};

// The position in this table is the object's index in the scene. Two A, two B and one E make five
// object instances, and the sub-assembly makes the sixth. D claims more triangles than A but is
// placed once, so it stays in the top level. The static B gets an instance because its twin is
// movable.
const Placement placements[] = {
    {"large, placed twice (first)", 'A', false, false, true},
    {"large, placed twice (second)", 'A', false, false, true},
    {"small and movable", 'B', true, false, true},
    {"small, static twin of a movable placement", 'B', false, false, true},
    {"small, placed once", 'C', false, false, false},
    {"large, placed once", 'D', false, false, false},
    {"small animated mesh", 'E', false, true, true},
    {"movable without any region", 'F', true, false, false},
};
const std::uint64_t PLACEMENTS = sizeof(placements) / sizeof(placements[0]);

// The scene shared by most tests here: the objects of the table in a row along x, and one placed
// sub-assembly. Each test makes its own, so jobs and tags do not carry over between tests.
struct Instanced_scene {
    GAP::TESTING::Job_transaction transaction;
    RAL::Scene_params params;
    Master_bsp::Arguments arguments;

    Instanced_scene()
    {
        install_ral_geometry();
        // One stored list per letter. Placements of the same letter get the same tag, and that
        // makes them shared geometry.
        std::map<char, DB::Tag> lists;
        // Large geometry only claims its count: the rule reads the estimate.
        lists['A'] = store_regions(&transaction, {make_grid(2)}, false, 60000);
        lists['B'] = store_regions(&transaction, {make_grid(1)}, false);
        lists['C'] = store_regions(&transaction, {make_grid(1)}, false);
        lists['D'] = store_regions(&transaction, {make_grid(2)}, false, 70000);
        lists['E'] = store_regions(&transaction, {make_grid(1)}, false);
        lists['F'] = store_regions(&transaction, {}, false);
        RAL::TESTING::Scene_fixture f;
        f.flag_values = RAL::FLAG_VISIBLE;
        for (std::uint64_t o = 0; o < PLACEMENTS; ++o) {
            TRAVERSE::Leaf_object& leaf = f.add_object();
            leaf.m_static_region_list = lists[placements[o].geometry];
            // Placement o stands at x = 3 * o. Both directions are written out as exact inverses,
            // so the tests can compare translations with EXPECT_EQ.
            leaf.m_obj2world = translation(3.0 * double(o), 0, 0);
            leaf.m_world2obj = translation(-3.0 * double(o), 0, 0);
            leaf.m_animated_mesh = placements[o].animated;
            if (placements[o].movable)
                set_flag(leaf, RAL::FLAG_MOVABLE, true);
        }
        // The sub-assembly is moved by 5 along y, away from the row of objects, and holds one
        // object with a region list of its own.
        RAL::TESTING::Sub_assembly& sub = f.add_assembly();
        sub.leaf.m_obj2world = translation(0, 5, 0);
        sub.leaf.m_world2obj = translation(0, -5, 0);
        sub.leaf.m_bbox = SCENE::Bbox::empty();
        sub.leaf.m_bbox.add(SCENE::make_vector3(0, 0, 0));
        sub.leaf.m_bbox.add(SCENE::make_vector3(1, 1, 0));
        sub.objects.emplace_back();
        sub.objects.back().m_static_region_list = store_regions(&transaction, {make_grid(1)}, false);
        params.scene = f.store(&transaction);
        // The arguments take a copy of params, so this has to follow the line that sets the scene
        // tag.
        arguments.scene_params = params;
    }

    // The object's world box as the scene view gives it.
    Bbox3f world_box(std::uint64_t o)
    {
        RAL::Scene scene(&transaction, params);
        RAL::Object object(&scene, o);
        return object.get_world_bbox();
    }
};

// Searches the array in order. Instances of sub-assemblies and groups are skipped, so that their
// leaf_index cannot be taken for an object's. The result points into the element's own array, so
// use it before the next update or clear; it is null when the object has no instance.
const Bsp_instance* object_instance(const Bsp_instance_array_element& e, std::uint64_t o)
{
    for (const Bsp_instance& i : e.get_bsp_instances())
        if (!i.is_subassembly() && !i.is_group() && i.leaf_index == o)
            return &i;
    return nullptr;
}

// Checks the size of the margin first, within float rounding, and then that the box is strictly
// larger on both sides of each axis. The second check matters for flat geometry, whose box must
// gain thickness as well.
void expect_margin(const Bbox3f& box, const Bbox3f& world)
{
    Bbox3f enlarged = world;
    enlarge_box(&enlarged, 1e-5f);
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(box.min[a], enlarged.min[a]) << "axis " << a;
        EXPECT_FLOAT_EQ(box.max[a], enlarged.max[a]) << "axis " << a;
        EXPECT_LT(box.min[a], world.min[a]);
        EXPECT_GT(box.max[a], world.max[a]);
    }
}

TEST(Bsp_instance_manager, places_each_kind_of_geometry_as_its_rule_says)
{
    Instanced_scene s;
    Bsp_instance_array_element e;
    e.update(&s.transaction, s.arguments);

    std::map<char, DB::Tag> jobs;
    for (std::uint64_t o = 0; o < PLACEMENTS; ++o) {
        SCOPED_TRACE(placements[o].what);
        const Bsp_instance* i = object_instance(e, o);
        // Fatal on a mismatch, so the rest of the loop body runs with a pointer exactly when the
        // table expects an instance.
        ASSERT_EQ(i != nullptr, placements[o].instanced);
        EXPECT_EQ(e.has_object_instance(o), placements[o].instanced);
        if (!i)
            continue;
        ASSERT_TRUE(i->master_bsp.is_valid());
        // emplace leaves an existing entry alone and returns it. For the second placement of A,
        // seen therefore holds the first one's job, and the next check compares the two tags.
        const auto seen = jobs.emplace(placements[o].geometry, i->master_bsp);
        EXPECT_EQ(seen.first->second, i->master_bsp) << "one job per geometry";
        // The translation sits in the last row and points back to the object's own space: -3 for
        // placement 1, -15 for placement 5 if it had an instance.
        EXPECT_EQ(i->world_to_instance(3, 0), -3.0 * double(o));
        expect_margin(i->bbox, s.world_box(o));
    }
    // A, B, E and the sub-assembly.
    EXPECT_EQ(e.job_count, 4u);
    ASSERT_EQ(e.assembly_instances.size(), 1u);
    // The map value is a pair, the reference tag and the position in the instance array. Its
    // second part leads to the sub-assembly's instance.
    const Bsp_instance& sub = e.get_bsp_instances()[e.assembly_instances.begin()->second.second];
    EXPECT_EQ(sub.subassembly_index, 0u);
    EXPECT_EQ(sub.world_to_instance(3, 1), -5.0);
    for (const Bsp_instance& i : e.get_bsp_instances())
        for (int a = 0; a < 3; ++a) {
            EXPECT_LT(i.bbox.max[a], 1e30f) << "no instance box is unbounded";
            EXPECT_GT(i.bbox.min[a], -1e30f);
        }

    // The jobs build over their own geometry in its own space.
    for (const auto& j : jobs) {
        // The map holds one job each for A, B and E; the job of the sub-assembly is not among
        // them.
        SCOPED_TRACE(j.first);
        DB::Access<Master_bsp_element> master(DB::Typed_tag<Master_bsp_element>(j.second), &s.transaction);
        ASSERT_TRUE(master.get_ptr());
        EXPECT_EQ(master->get_tree().get_arguments().category, 1);
        EXPECT_EQ(master->get_tree().get_arguments().name, "Master.Object");
    }
}

TEST(Bsp_instance_manager, a_second_update_refreshes_boxes_with_their_margin_and_makes_no_jobs)
{
    Instanced_scene s;
    Bsp_instance_array_element e;
    e.update(&s.transaction, s.arguments);
    // A copy, because the next update may rewrite the array that get_bsp_instances gives access
    // to.
    const std::vector<Bsp_instance> first = e.get_bsp_instances();
    e.update(&s.transaction, s.arguments);
    // job_count runs on over updates, so the same 4 after a second update means that no job was
    // made.
    EXPECT_EQ(e.job_count, 4u);
    ASSERT_EQ(e.get_bsp_instances().size(), first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
        const Bsp_instance& i = e.get_bsp_instances()[k];
        EXPECT_EQ(i.master_bsp, first[k].master_bsp);
        for (int a = 0; a < 3; ++a) {
            // Compared exactly: were the margin added to the box of the previous update, the boxes
            // would grow with each call.
            EXPECT_EQ(i.bbox.min[a], first[k].bbox.min[a]) << "instance " << k;
            EXPECT_EQ(i.bbox.max[a], first[k].bbox.max[a]) << "instance " << k;
        }
    }
}

TEST(Bsp_instance_manager, with_motion_no_object_gets_an_instance)
{
    Instanced_scene s;
    // The scene is the same one that gives five object instances without motion, so the flag alone
    // makes the difference.
    s.arguments.motion = true;
    Bsp_instance_array_element e;
    e.update(&s.transaction, s.arguments);
    EXPECT_TRUE(e.object_instances.empty());
    EXPECT_EQ(e.get_bsp_instances().size(), 1u) << "the sub-assembly stays placed";
}

TEST(Bsp_instance_manager, the_top_level_master_bsp_keeps_exactly_the_objects_without_instances)
{
    Instanced_scene s;
    Bsp_instance_manager manager;
    // The manager has no array tag before its first update. The arguments have to be set before
    // that update, since they name the scene to read.
    EXPECT_FALSE(manager.get_bsp_instance_array().is_valid());
    manager.set_bsp_args(s.arguments);
    manager.update(&s.transaction);
    const DB::Tag array = manager.get_bsp_instance_array();
    ASSERT_TRUE(array.is_valid());
    DB::Access<Bsp_instance_array_element> stored(array, &s.transaction);
    ASSERT_TRUE(stored.get_ptr());
    EXPECT_EQ(stored->get_bsp_instances().size(), 6u);

    Master_bsp::Arguments top;
    top.name = "Master.TopLevel";
    top.scene_params = s.params;
    // The job is given the instance array along with the scene, so the tree can leave out the
    // objects that are placed as instances.
    const DB::Tag job = s.transaction.store(new Master_bsp_job(top, array, {}));
    DB::Access<Master_bsp_element> master(DB::Typed_tag<Master_bsp_element>(job), &s.transaction);
    ASSERT_TRUE(master.get_ptr());
    // A set, because one object may have regions in several cells. The expected content is objects
    // 4 and 5, the placements of C and D.
    std::set<std::uint64_t> in_top;
    for (const Master_leaf_content& cell : master->get_tree().get_leaves())
        for (const Region& r : cell.regions)
            in_top.insert(r.object_index);
    for (std::uint64_t o = 0; o < PLACEMENTS; ++o) {
        SCOPED_TRACE(placements[o].what);
        // F has no region anywhere; every other placement is in exactly one structure.
        EXPECT_EQ(in_top.count(o) != 0, !placements[o].instanced && placements[o].geometry != 'F');
    }
}

TEST(Bsp_instance_manager, clear_keeps_the_tag_and_empties_the_array)
{
    Instanced_scene s;
    Bsp_instance_array_element e;
    e.update(&s.transaction, s.arguments);
    ASSERT_FALSE(e.get_bsp_instances().empty());
    e.clear();
    EXPECT_TRUE(e.get_bsp_instances().empty());
    // clear also resets the count, so the 4 after the next update is a count from zero: all four
    // jobs are made anew.
    EXPECT_EQ(e.job_count, 0u);
    e.update(&s.transaction, s.arguments);
    EXPECT_EQ(e.get_bsp_instances().size(), 6u) << "the next update rebuilds everything";
    EXPECT_EQ(e.job_count, 4u);
}

// A movable group of two objects, turned and moved as a whole, beside an object of its own.
// The traversal gives each grouped object its world transform (its place in the group, then
// the group's); the group's master BSP builds them in the group's space.
struct Group_scene {
    // Notes each invalidated tag in order and does nothing else, so the test can tell a job that
    // is run again from a job that is newly made.
    struct Recording_transaction : GAP::TESTING::Job_transaction {
        std::vector<DB::Tag> invalidated;
        void invalidate_job_results(DB::Tag tag) override { invalidated.push_back(tag); }
    } transaction;
    RAL::Scene_params params;
    Master_bsp::Arguments arguments;
    // One region list shared by all three objects, so they differ only in their transforms and in
    // group membership.
    DB::Tag grid;

    Group_scene()
    {
        install_ral_geometry();
        grid = store_regions(&transaction, {make_grid(1)}, false);
        params.scene = store(group_to_world(0.0), 1);
        arguments.scene_params = params;
    }

    // A quarter turn about z, then a move to (5, 1, lift).
    static Matrix4d group_to_world(double lift)
    {
        // With row vectors this takes (x, y, z) to (5 - y, 1 + x, z + lift). The middle of object
        // 0, (0.5, 0.5, 0), comes to (4.5, 1.5, lift), and that of object 1, (2.5, 0.5, 0), to
        // (4.5, 3.5, lift).
        Matrix4d m = Matrix4d::identity();
        m(0, 0) = 0.0;
        m(0, 1) = 1.0;
        m(1, 0) = -1.0;
        m(1, 1) = 0.0;
        m(3, 0) = 5.0;
        m(3, 1) = 1.0;
        m(3, 2) = lift;
        return m;
    }
    static Matrix4d in_group(std::uint32_t o) { return translation(2.0 * o, 0, 0); }
    // Takes the matrix by value because the inverter works in place; the caller's matrix stays as
    // it was.
    static Matrix4d inverted(Matrix4d m)
    {
        qv::math::Matrix_inverter<double>::invert(m);
        return m;
    }

    // Passing a tag as over writes the new scene under it, so params and arguments that name the
    // tag stay good. The default tag is for the first store. A moved group needs a new version as
    // well as a new matrix.
    DB::Tag store(const Matrix4d& group, std::uint32_t version, DB::Tag over = DB::Tag())
    {
        RAL::TESTING::Scene_fixture f;
        f.flag_values = RAL::FLAG_VISIBLE;
        for (std::uint32_t o = 0; o < 3; ++o) {
            TRAVERSE::Leaf_object& leaf = f.add_object();
            leaf.m_static_region_list = grid;
            // The order matters for row vectors: the place in the group is applied first, then the
            // group's transform. Object 2 belongs to no group and stands at (-4, -4, 0).
            leaf.m_obj2world = o < 2 ? in_group(o) * group : translation(-4, -4, 0);
            leaf.m_world2obj = inverted(leaf.m_obj2world);
            leaf.m_movable_group = o < 2 ? 0u : 0xFFFFFFFFu;
        }
        f.groups.emplace_back();
        TRAVERSE::Movable_group& g = f.groups.back();
        g.m_obj2world = group;
        g.m_world2obj = inverted(group);
        g.m_transform_version = TRAVERSE::Group_object_transform_version(1, version);
        g.m_first_object = 0;
        return f.store(&transaction, over);
    }

    // The distance to the first hit of a ray straight down onto the middle of a grouped
    // object, from one unit above it, through the instances alone; -1 for a miss.
    double drop_onto(const Bsp_instance_array_element& e, std::uint32_t o, const Matrix4d& group,
                     std::uint64_t* leaf)
    {
        // The tree is built over the instance array only, without a top-level master BSP. A hit
        // therefore proves that the instance's box, matrix and master BSP agree.
        Master_bvh bvh("Master.Instances", e.get_bsp_instances());
        std::unique_ptr<Bsp_geometry> geometry = open_bsp_geometry(&transaction, params);
        TESTING::Stored_structures stored(&transaction);
        Master_bvh_intersector rays(geometry.get(), &stored, &stored);
        rays.get_bsp_intersector().get_flags_checker().ray_mask = 0xFFFFFFFFu;
        const Vector3f middle = transform_point(in_group(o) * group, Vector3f{0.5f, 0.5f, 0.0f});
        SWRCLIB::Ray_data ray;
        ray.set(Vector3f{middle.x, middle.y, middle.z + 1.0f}, Vector3f{0.0f, 0.0f, -1.0f});
        ray.max_distance = 100.0;
        Bsp_hit hit;
        rays.intersect(&bvh, ray, false, &hit);
        *leaf = hit.leaf_index;
        // kind is 0 for a miss. -1 cannot be mistaken for a distance, and it fails the check
        // against 1.0 in the callers.
        return hit.kind != 0 ? hit.distance : -1.0;
    }
};

TEST(Bsp_instance_manager, a_movable_group_is_one_instance_built_in_its_own_space_that_follows_its_moves)
{
    Group_scene s;
    Bsp_instance_array_element e;
    e.update(&s.transaction, s.arguments);
    ASSERT_EQ(e.get_bsp_instances().size(), 1u) << "the group; its objects and the small one get none";
    EXPECT_TRUE(e.object_instances.empty());
    // Copied because the second half of the test compares against this job tag after further
    // updates.
    const Bsp_instance placed = e.get_bsp_instances()[0];
    ASSERT_TRUE(placed.is_group());
    EXPECT_EQ(placed.group_id.leaf_index, 0u);
    EXPECT_EQ(e.job_count, 1u);
    // The inverse is computed numerically, hence a tolerance here where the plain translations of
    // the other tests are compared exactly.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(placed.world_to_instance(r, c), Group_scene::inverted(Group_scene::group_to_world(0))(r, c), 1e-12);

    // The job builds both objects, each placed where it stands in the group.
    {
        DB::Access<Master_bsp_element> master(DB::Typed_tag<Master_bsp_element>(placed.master_bsp), &s.transaction);
        ASSERT_TRUE(master.get_ptr());
        EXPECT_EQ(master->get_tree().get_arguments().name, "Master.Group");
        EXPECT_EQ(master->get_tree().get_arguments().category, 1);
        std::set<std::uint64_t> objects;
        for (const Master_leaf_content& cell : master->get_tree().get_leaves()) {
            // A cell with regions must carry this flag, since each region here has a matrix of its
            // own that places it within the group.
            EXPECT_TRUE(cell.regions.empty() || cell.transformed_regions);
            for (const Region& region : cell.regions) {
                objects.insert(region.object_index);
                // Element (3, 0) is the object's place in the group, 0 or 2, and element (0, 0) is
                // 1. Had the group's quarter turn been built in as well, element (0, 0) would be
                // 0.
                EXPECT_NEAR(region.transform(3, 0), 2.0 * double(region.object_index), 1e-9);
                EXPECT_NEAR(region.transform(0, 0), 1.0, 1e-9);
            }
        }
        EXPECT_EQ(objects, (std::set<std::uint64_t>{0, 1}));
    }
    // The top level keeps only the object outside the group.
    {
        Master_bsp::Arguments top;
        top.name = "Master.TopLevel";
        top.scene_params = s.params;
        // Stores a copy of the element, as the job takes the array by tag, while the test goes on
        // updating its own e.
        const DB::Tag array = s.transaction.store(new Bsp_instance_array_element(e));
        DB::Access<Master_bsp_element> master(
            DB::Typed_tag<Master_bsp_element>(s.transaction.store(new Master_bsp_job(top, array, {}))), &s.transaction);
        ASSERT_TRUE(master.get_ptr());
        std::set<std::uint64_t> objects;
        for (const Master_leaf_content& cell : master->get_tree().get_leaves())
            for (const Region& region : cell.regions)
                objects.insert(region.object_index);
        EXPECT_EQ(objects, std::set<std::uint64_t>{2});
    }
    for (std::uint32_t o = 0; o < 2; ++o) {
        std::uint64_t leaf = 99;
        // The ray starts one unit above the middle of the object and points straight down, so the
        // distance is 1 wherever the group stands.
        EXPECT_NEAR(s.drop_onto(e, o, Group_scene::group_to_world(0), &leaf), 1.0, 1e-5) << "object " << o;
        EXPECT_EQ(leaf, o);
    }

    // Unchanged, nothing is done again.
    e.update(&s.transaction, s.arguments);
    EXPECT_EQ(e.job_count, 1u);
    // The version passed to store has not changed, so the existing job must not be invalidated
    // either.
    EXPECT_TRUE(s.transaction.invalidated.empty());

    // The group is lifted by 3: its job runs again, and its one instance moves with it.
    s.store(Group_scene::group_to_world(3.0), 2, s.params.scene);
    e.update(&s.transaction, s.arguments);
    EXPECT_EQ(e.job_count, 1u);
    // Exactly one invalidation, of the same job: the group keeps its tag and no second job is
    // made, as the unchanged job_count shows.
    EXPECT_EQ(s.transaction.invalidated, std::vector<DB::Tag>{placed.master_bsp});
    ASSERT_EQ(e.get_bsp_instances().size(), 1u);
    // The turn is about z, so lifting the group by 3 shows in the inverse as a plain -3 in z.
    EXPECT_NEAR(e.get_bsp_instances()[0].world_to_instance(3, 2), -3.0, 1e-12);
    // The grid now lies at z = 3. The bound of 2.9 leaves room for the margin but rules out a box
    // left at the old height.
    EXPECT_GT(e.get_bsp_instances()[0].bbox.min[2], 2.9f);
    for (std::uint32_t o = 0; o < 2; ++o) {
        std::uint64_t leaf = 99;
        EXPECT_NEAR(s.drop_onto(e, o, Group_scene::group_to_world(3.0), &leaf), 1.0, 1e-5) << "object " << o;
        EXPECT_EQ(leaf, o);
    }
}

// A scene of sub-assembly placements only, each naming the reference tag given.
DB::Tag store_placements(GAP::TESTING::Job_transaction* transaction, const std::vector<std::uint32_t>& references)
{
    RAL::TESTING::Scene_fixture f;
    f.flag_values = RAL::FLAG_VISIBLE;
    for (std::size_t k = 0; k < references.size(); ++k) {
        RAL::TESTING::Sub_assembly& sub = f.add_assembly();
        // The tag serves only as the name of a reference; nothing is stored under it here.
        sub.leaf.m_assembly = DB::Tag(references[k]);
        // Placement k is lifted by k + 1, so each one has a different matrix and can be recognised
        // by its z translation, even when two share a reference.
        sub.leaf.m_obj2world = translation(0, 0, double(k + 1));
        sub.leaf.m_bbox = SCENE::Bbox::empty();
        sub.leaf.m_bbox.add(SCENE::make_vector3(0, 0, 0));
        sub.leaf.m_bbox.add(SCENE::make_vector3(1, 1, 1));
        sub.objects.emplace_back();
        // Stored anew for each placement, so two placements can share a job only through their
        // common reference, not through a common region list.
        sub.objects.back().m_static_region_list = store_regions(transaction, {make_grid(1)}, false);
    }
    return f.store(transaction);
}

TEST(Bsp_instance_manager, sub_assembly_instances_follow_their_placements_and_references)
{
    struct Step {
        const char* what;
        std::vector<std::uint32_t> references; // per placement index
        std::uint64_t jobs;                    // made since the start
    };
    // 900 and 901 make two jobs, and the third placement reuses the one of 900. Dropping it
    // changes nothing, as placement 0 still uses 900. 902 is new and brings the count to 3. In the
    // last step 900 is still in use, so no job is added.
    const Step steps[] = {
        {"three placements, two of one reference", {900, 901, 900}, 2},
        {"the same again", {900, 901, 900}, 2},
        {"the last placement removed", {900, 901}, 2},
        {"placement 1 now shows a new reference", {900, 902}, 3},
        {"placement 1 back to a reference seen before", {900, 900}, 3},
    };
    GAP::TESTING::Job_transaction transaction;
    install_ral_geometry();
    // One element lives through all steps while each step stores a new scene, so the jobs it kept
    // from the step before are what is tested.
    Bsp_instance_array_element e;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Master_bsp::Arguments arguments;
        arguments.scene_params.scene = store_placements(&transaction, step.references);
        e.update(&transaction, arguments);
        EXPECT_EQ(e.job_count, step.jobs);
        ASSERT_EQ(e.get_bsp_instances().size(), step.references.size());
        ASSERT_EQ(e.assembly_instances.size(), step.references.size());
        std::map<std::uint32_t, DB::Tag> job_of;
        for (const auto& entry : e.assembly_instances) {
            const std::uint32_t o = entry.first;
            // Checked before o is used as an index, and fatal, so an entry left over from a
            // removed placement cannot read past the end of references.
            ASSERT_LT(o, step.references.size());
            EXPECT_EQ(entry.second.first, DB::Tag(step.references[o]));
            ASSERT_LT(entry.second.second, e.get_bsp_instances().size());
            const Bsp_instance& i = e.get_bsp_instances()[entry.second.second];
            EXPECT_EQ(i.subassembly_index, o);
            EXPECT_EQ(i.world_to_instance(3, 2), -double(o + 1));
            // The instance must use the job filed under its current reference. After placement 1
            // changes from 901 to 902, its old job would fail here.
            EXPECT_EQ(i.master_bsp, e.assembly_jobs.at(DB::Tag(step.references[o])));
            const auto seen = job_of.emplace(step.references[o], i.master_bsp);
            EXPECT_EQ(seen.first->second, i.master_bsp) << "one job per reference";
        }
        // job_of holds the distinct references of this step, so the sizes differ if the job of a
        // reference no longer used is kept. In the last step one job is left, that of 900.
        EXPECT_EQ(e.assembly_jobs.size(), job_of.size()) << "unused references lose their job";
    }
}

TEST(Bsp_instance_manager, an_unreadable_scene_places_nothing)
{
    GAP::TESTING::Job_transaction transaction;
    Master_bsp::Arguments arguments;
    // This transaction has stored nothing, so the tag leads to no scene. The second update goes
    // further and passes no transaction at all; both must return without placing anything or
    // making a job.
    arguments.scene_params.scene = DB::Tag(4711);
    Bsp_instance_array_element e;
    e.update(&transaction, arguments);
    e.update(nullptr, arguments);
    EXPECT_TRUE(e.get_bsp_instances().empty());
    EXPECT_EQ(e.job_count, 0u);
}

} // namespace
} // namespace BSP
} // namespace QV
