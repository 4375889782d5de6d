// The road of a traversed scene through the approximation module: a NURBS sphere, a triangle
// mesh and a subdivision mesh get their preprocessing jobs, then their static region lists are
// read; the sphere's list comes from the free-form regions over its converted Bezier patches,
// the meshes' lists from recording stand-ins of their tessellators, and the mesh's dual graph
// is read through its leaf's tag; once on a transaction that runs jobs as their tags are read,
// once on the database with a scheduler.
#include "geometry/ffsreg/ffsreg.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/topology/topology.h"
#include "geometry/topology/topology_dual.h"

#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "sched/jobs/sched_impl.h"
#include "scene/element/scene_object_sds.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace FFSREG {
namespace {

// Builds the sphere as a rational B-spline of degree 2 in both directions: a full circle in u,
// carried along a half circle in v from z = -1 to z = 1. There are 9 x 5 = 45 control points,
// which fits the knot counts: 9 + 2 + 1 = 12 and 5 + 2 + 1 = 8. The object comes from a bare new,
// and the tests hand it straight to a transaction's store.
SCENE::Object_ffs* nurbs_sphere()
{
    // The middle control point of a quadratic quarter circle has the weight cos 45 degrees =
    // sqrt(0.5).
    const double h = std::sqrt(0.5);
    // Each inner knot is doubled, which at degree 2 separates the curve into Bezier arcs: four
    // quarter circles in u, two from pole to pole in v.
    const double knots_u[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    const double knots_v[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
    // The nine points walk round the square about the unit circle, the last repeating the first to
    // close the ring.
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double rz[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    const double wu[9] = {1, h, 1, h, 1, h, 1, h, 1}, wv[5] = {1, h, 1, h, 1};
    auto* object = new SCENE::Object_ffs;
    SCENE::Surface s;
    s.basis_u = s.basis_v = SCENE::Basis(SCENE::BASIS_BSPLINE, true, 2);
    s.u_max = s.v_max = 1;
    s.param_u = 12;
    s.param_v = 8;
    s.ctl_count = 45;
    object->edit_parameters().assign(knots_u, knots_u + 12);
    object->edit_parameters().insert(object->edit_parameters().end(), knots_v, knots_v + 8);
    // v is the outer loop, so points and weights are stored row by row with u fastest. A weight is
    // the product of its u and v weights, so h * h = 0.5 where both are middle points.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            object->add_vector(SCENE::make_vector3(float(xy[i][0] * rz[j][0]),
                                                   float(xy[i][1] * rz[j][0]), float(rz[j][1])));
            object->edit_weights().push_back(float(wu[i] * wv[j]));
        }
    object->edit_surfaces().push_back(s);
    object->bbox_recalculate(nullptr);
    return object;
}

TEST(Approximation_road, scene_leaves_reach_their_regions_jobs_and_dual_graph)
{
    std::vector<std::string> calls;
    GAP::Builders& builders = GAP::get_builders();
    builders = GAP::Builders();
    builders.triq_static = [&calls](const GAPLIB::Default_gap_context& context) {
        calls.push_back("triq " + std::to_string(context.m_leaf_index));
        auto* list = new GAP::Static_region_list;
        list->append(GAP::Static_region(GAP::empty_bbox(), GAP::empty_bbox(), DB::Tag(77), 1, 0));
        return list;
    };
    builders.sds_static = [&calls](const GAPLIB::Default_gap_context& context) {
        calls.push_back("sds " + std::to_string(context.m_leaf_index));
        return new GAP::Static_region_list;
    };
    std::vector<uint32_t> surfaces;
    // Stands in for the maker of tessellation jobs. It records which surface a region asks for and
    // checks that a curve job's tag comes along, although nurbs_sphere adds no curves.
    tessellation_job_maker() = [&surfaces](DB::Transaction* transaction, DB::Tag object,
                                           const GAPLIB::Default_gap_context&, uint32_t surface,
                                           DB::Tag curve_job, uint32_t, const Bbox2d&, uint32_t,
                                           uint32_t) {
        surfaces.push_back(surface);
        EXPECT_TRUE(curve_job.is_valid());
        // Any job stands in for the tessellation job: its tag is what the region keeps.
        return transaction->store_for_reference_counting(new GAP::To_bezier_job(object), nullptr,
                                                         DB::Tag(), 0, 255);
    };
    SYSTEM::Access_module<Ffsreg_module> ffsreg;

    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    auto* mesh = new SCENE::Object_tri;
    // The two bits of i give the corners (0,0), (1,0), (0,1) and (1,1). The triangles share the
    // edge between points 1 and 2, so the dual graph has a neighbour to record.
    for (int i = 0; i < 4; ++i)
        mesh->add_vector(SCENE::make_vector3(float(i & 1), float(i >> 1), 0));
    mesh->add_tri(SCENE::Tri{{0, 1, 2}});
    mesh->add_tri(SCENE::Tri{{2, 1, 3}});
    const DB::Tag tags[3] = {transaction.store(nurbs_sphere(), "sphere"), transaction.store(mesh, "mesh"),
                             transaction.store(new SCENE::Object_sds, "sds")};
    // create_preprocess_jobs writes tags into the leaf it is given, so it gets the scene's own
    // leaf and must run before the scene is stored below.
    for (DB::Tag tag : tags) {
        TRAVERSE::Leaf_object& leaf = scene.add_leaf(tag);
        GAP::Gap_module::create_preprocess_jobs(
            DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction), 0, &leaf);
    }
    // Up to here jobs have been stored but none has run.
    EXPECT_EQ(transaction.executed, 0u);
    const auto& leaves = scene.objects;
    // The sphere's geometry tag no longer equals the object's own tag, because its geometry is now
    // read through the conversion to Bezier form. The sphere gets no dual graph, while both mesh
    // leaves do.
    EXPECT_NE(leaves[0].m_geometry_tag.get_uint(), tags[0].get_uint());
    EXPECT_FALSE(leaves[0].m_dual_graph.is_valid());
    EXPECT_TRUE(leaves[1].m_dual_graph.is_valid());
    EXPECT_TRUE(leaves[2].m_dual_graph.is_valid());
    const DB::Tag scene_tag = scene.store(&transaction);

    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < 3; ++i) {
        // The job is told its leaf by scene tag and index; opening the access on the returned tag
        // is what makes it run.
        const DB::Tag list_tag = GAP::Gap_module::create_static_region_list_job(&transaction, scene_tag, i, true);
        DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(list_tag),
                                                 &transaction);
        ASSERT_TRUE(list.get_ptr());
        counts.push_back(list->size());
        for (uint32_t r = 0; r < list->size(); ++r)
            EXPECT_EQ(transaction.get_tag_is_job((*list)[r].tess_job_tag), i == 0);
    }
    // The sphere converts to one Bezier surface and stays one region of it.
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 0}));
    EXPECT_EQ(surfaces, (std::vector<uint32_t>{0}));
    // Leaf 0 is absent because the sphere's list is built without either mesh builder.
    EXPECT_EQ(calls, (std::vector<std::string>{"triq 1", "sds 2"}));

    DB::Access<TOPOLOGY::Dual_tri> dual(DB::Typed_tag<TOPOLOGY::Dual_tri>(leaves[1].m_dual_graph),
                                        &transaction);
    ASSERT_TRUE(dual.get_ptr());
    // The size is asserted first because the next line indexes into the array.
    ASSERT_EQ(dual->m_tri_dual.size(), 8u);
    EXPECT_EQ(dual->m_tri_dual[1], 2u);
    tessellation_job_maker() = nullptr;
    builders = GAP::Builders();
}

// A database whose jobs run in a scheduler of two threads, with one open transaction.
struct Database_with_scheduler {
    // Members are initialised in the order of their declarations, and each needs the one before:
    // the database takes the manager, the scheduler takes the database. Reordering the
    // declarations would pass on unset pointers.
    Database_with_scheduler()
        : manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)),
          scheduler(new SCHED::Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 2, 2))
    {
        // The classes are registered before the transaction starts, so they are known when a test
        // stores its first object.
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
        GAP::Gap_module::register_classes(manager);
        TOPOLOGY::Topology_module::register_classes(manager);
        db->set_job_scheduler(scheduler.get());
        transaction = db->get_global_scope()->start_transaction();
    }
    // Takes things down in reverse: the transaction ends first, then the scheduler is detached and
    // shut down while the database still exists, and the manager goes last because the database
    // was created with it.
    ~Database_with_scheduler()
    {
        transaction->commit();
        transaction->unpin();
        db->set_job_scheduler(nullptr);
        scheduler->shutdown();
        db->close(); // deletes the database
        SERIAL::Deserialization_manager::release(manager);
    }
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    std::unique_ptr<SCHED::Sched_impl> scheduler;
    DB::Transaction* transaction = nullptr;
};

// The same road on the database and scheduler the renderer uses: the scene's leaves are written
// into object pages as the traversal writes them, and every job runs in the scheduler when its
// tag is first read.
TEST(Approximation_road, on_the_database_with_a_scheduler_jobs_run_when_their_tags_are_read)
{
    std::vector<std::string> calls;
    GAP::Builders& builders = GAP::get_builders();
    builders = GAP::Builders();
    builders.triq_static = [&calls](const GAPLIB::Default_gap_context& context) {
        calls.push_back("triq " + std::to_string(context.m_leaf_index));
        return new GAP::Static_region_list;
    };
    // Locals are destroyed in reverse order, so the module declared here is still held while world
    // shuts down its scheduler and database.
    SYSTEM::Access_module<Ffsreg_module> ffsreg;
    Database_with_scheduler world;
    DB::Transaction* transaction = world.transaction;
    SCHED::Sched_impl* scheduler = world.scheduler.get();
    auto* mesh = new SCENE::Object_tri;
    for (int i = 0; i < 4; ++i)
        mesh->add_vector(SCENE::make_vector3(float(i & 1), float(i >> 1), 0));
    mesh->add_tri(SCENE::Tri{{0, 1, 2}});
    mesh->add_tri(SCENE::Tri{{2, 1, 3}});
    const DB::Tag tags[2] = {transaction->store(nurbs_sphere(), "sphere"),
                             transaction->store(mesh, "mesh")};
    auto* scene = new TRAVERSE::Scene;
    PAGER::Created_pages pages;
    {
        // The cache lives in this inner block so that it is gone before the scene that owns the
        // pages is stored.
        TRAVERSE::Object_vector::Page::Access_cache cache(transaction);
        for (DB::Tag tag : tags) {
            TRAVERSE::Leaf_object leaf;
            // Both tags start as the object's own; creating the jobs then replaces the geometry
            // tag where a conversion is needed. The leaf is pushed after that, so the page
            // receives the final tags.
            leaf.m_tag = leaf.m_geometry_tag = tag;
            GAP::Gap_module::create_preprocess_jobs(
                DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), transaction), 0,
                &leaf);
            PAGER::push_back(scene->m_objects, pages, transaction, cache, leaf);
        }
    }
    const DB::Tag scene_tag = transaction->store(scene, "scene");
    // Storing the jobs ran none of them.
    EXPECT_EQ(scheduler->get_statistics().executed_jobs, 0u);
    {
        TRAVERSE::Access_scene access(scene_tag, transaction);
        // Leaf indices follow the order of the pushes, so 0 is the sphere and 1 the mesh.
        const TRAVERSE::Leaf_object* sphere =
            access.get_leaf_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0)).get_record();
        ASSERT_NE(sphere, nullptr);
        // The B-spline sphere is read through its conversion job.
        EXPECT_TRUE(transaction->get_tag_is_job(sphere->m_geometry_tag));
        EXPECT_FALSE(sphere->m_dual_graph.is_valid());
    }
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < 2; ++i) {
        const DB::Tag list_tag =
            GAP::Gap_module::create_static_region_list_job(transaction, scene_tag, i, true);
        DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(list_tag),
                                                 transaction);
        ASSERT_TRUE(list.get_ptr());
        counts.push_back(list->size());
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(calls, (std::vector<std::string>{"triq 1"}));
    {
        // The leaf is read back from the stored scene, which shows that the dual graph's tag
        // survived the way through the object pages.
        TRAVERSE::Access_scene access(scene_tag, transaction);
        const TRAVERSE::Leaf_object* leaf =
            access.get_leaf_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 1)).get_record();
        ASSERT_NE(leaf, nullptr);
        DB::Access<TOPOLOGY::Dual_tri> dual(DB::Typed_tag<TOPOLOGY::Dual_tri>(leaf->m_dual_graph),
                                            transaction);
        ASSERT_TRUE(dual.get_ptr());
        ASSERT_EQ(dual->m_tri_dual.size(), 8u);
        EXPECT_EQ(dual->m_tri_dual[1], 2u);
    }
    builders = GAP::Builders();
}

} // namespace
} // namespace FFSREG
} // namespace QV
