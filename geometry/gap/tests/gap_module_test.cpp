// The approximation module on its road: leaves of each object kind get their preprocessing and
// dual graph jobs, region-list jobs build the leaf's context and call the kind's builder
// (recording stand-ins here), the settings are read and checked, meshes are moved in place.
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/gaplib/gaplib.h"
#include "geometry/topology/topology_job.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_sds.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_geometry_jobs.h"
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace QV {
namespace GAP {
namespace {

using TESTING::Job_transaction;
using TESTING::Scene_builder;
using TESTING::make_camera_leaf;

// Records what the approximation module asked of the tessellators.
struct Recording_builders {
    // One entry per builder call, in call order. The tests compare whole strings, tag number
    // included, so the order in which a test stores its elements shows up in the expected text.
    std::vector<std::string> calls;
    std::vector<float> limits;
    Recording_builders()
    {
        Builders& b = get_builders();
        b = Builders();
        // Returns a list with exactly one region, so a caller can tell that this builder ran from
        // the list size alone, and the log line has to use the singular.
        b.triq_static = [this](const GAPLIB::Default_gap_context& context) {
            calls.push_back("triq_static");
            limits.push_back(context.get_approx().m_max_sq_length);
            Static_region_list* list = new Static_region_list;
            list->append(Static_region());
            return list;
        };
        // An empty list is a valid answer, distinct from having no builder: the call is recorded
        // and the log reports 0 regions.
        b.sds_static = [this](const GAPLIB::Default_gap_context&) {
            calls.push_back("sds_static");
            return new Static_region_list;
        };
        b.triq_dynamic = [this](const GAPLIB::Dynamic_region_context& context) {
            calls.push_back("triq_dynamic");
            limits.push_back(context.get_approx().m_max_sq_length);
            return new Dynamic_region_list;
        };
        // The weld flag becomes a suffix only when set, so an expected "triangulate 1" also states
        // that welding was off. The last flag is not recorded.
        b.poly_triangulation = [this](DB::Transaction*, DB::Tag object, bool weld, bool) {
            calls.push_back(std::string("triangulate ") + std::to_string(object.get_uint()) +
                            (weld ? " weld" : ""));
            return new To_bezier_job(object); // any job whose tag can be read
        };
        // Mimics both outcomes of preparation. With check set it returns null, meaning no job, and
        // the leaf keeps its geometry tag; without check it returns a job, so the leaf must
        // receive a new tag.
        b.triq_preprocessing = [this](DB::Transaction*, DB::Tag object, bool check) {
            calls.push_back(std::string("prepare ") + std::to_string(object.get_uint()) +
                            (check ? " checked" : ""));
            return check ? nullptr : new To_bezier_job(object);
        };
    }
    ~Recording_builders() { get_builders() = Builders(); }
};

// Builds a unit square from two triangles. Bit 0 of i gives x and bit 1 gives y, so the vectors
// are (0,0), (1,0), (0,1), (1,1). The triangles run along the common edge 1-2 in opposite
// directions, which keeps their orientation consistent. The caller gets a raw pointer and normally
// hands it to store().
SCENE::Object_triquad* triangle_pair()
{
    auto* mesh = new SCENE::Object_triquad;
    for (int i = 0; i < 4; ++i)
        mesh->add_vector(SCENE::make_vector3(float(i & 1), float(i >> 1), 0));
    mesh->add_tri(SCENE::Tri{{0, 1, 2}});
    mesh->add_tri(SCENE::Tri{{2, 1, 3}});
    return mesh;
}

// Builds a flat bilinear patch with 2 x 2 control points, in either basis. The shape is the same
// unit square, so the two variants differ just in their parameter vectors, which decide whether a
// conversion to Bezier is needed.
SCENE::Object_ffs* ffs_patch(SCENE::Basis_type type)
{
    auto* object = new SCENE::Object_ffs;
    SCENE::Surface s;
    s.basis_u = s.basis_v = SCENE::Basis(type, false, 1);
    // Parameter counts per direction: a Bezier segment needs its two end values, while a B-spline
    // of degree 1 with 2 control points needs 2 + 1 + 1 = 4 knots. These counts must match what
    // the loop below appends.
    s.param_u = s.param_v = type == SCENE::BASIS_BEZIER ? 2 : 4;
    s.ctl_count = 4;
    // One pass for u and one for v. Both directions go one after the other into the same parameter
    // array, so the patch has 4 values as Bezier and 8 as B-spline.
    for (int d = 0; d < 2; ++d) {
        if (type == SCENE::BASIS_BEZIER) {
            object->edit_parameters().push_back(0);
            object->edit_parameters().push_back(1);
        } else {
            for (double k : {0.0, 0.0, 1.0, 1.0})
                object->edit_parameters().push_back(k);
        }
    }
    for (int i = 0; i < 4; ++i)
        object->add_vector(SCENE::make_vector3(float(i & 1), float(i >> 1), 0));
    object->edit_surfaces().push_back(s);
    return object;
}

TEST(Gap_module, each_kind_of_leaf_gets_its_preprocessing_and_dual_graph_jobs)
{
    Recording_builders builders;
    Job_transaction transaction;
    // The store order matters: tags are handed out from 1 upwards, and the expected calls below
    // name poly as 1 and tri as 2. New elements should go after these.
    const DB::Tag poly = transaction.store(new SCENE::Object_poly, "poly");
    const DB::Tag tri = transaction.store(triangle_pair(), "tri");
    const DB::Tag sds = transaction.store(new SCENE::Object_sds, "sds");
    const DB::Tag bezier = transaction.store(ffs_patch(SCENE::BASIS_BEZIER), "bezier");
    const DB::Tag bspline = transaction.store(ffs_patch(SCENE::BASIS_BSPLINE), "bspline");
    // Expected outcome per kind. The geometry tag changes where a job produces a new object
    // (triangulated polygons, the converted B-spline) and stays where the element can be used
    // directly. Polygon, triangle and subdivision leaves get a dual graph; free-form surfaces get
    // none.
    struct Case {
        DB::Tag object;
        bool new_object_tag;
        bool dual;
    } cases[] = {{poly, true, true}, {tri, false, true}, {sds, false, true},
                 {bezier, false, false}, {bspline, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(transaction.tag_to_name(c.object));
        TRAVERSE::Leaf_object leaf;
        // Both tags start out equal, so a later difference in the geometry tag can only come from
        // the call under test.
        leaf.m_tag = leaf.m_geometry_tag = c.object;
        DB::Access<SCENE::Object> object(DB::Typed_tag<SCENE::Object>(c.object), &transaction);
        // Snapshot of the count of executed jobs; creating jobs must leave it unchanged, since
        // they are meant to run on first access to their tags.
        const unsigned before = transaction.executed;
        Gap_module::create_preprocess_jobs(object, 0, &leaf);
        // Nothing runs while jobs are stored.
        EXPECT_EQ(transaction.executed, before);
        EXPECT_EQ(leaf.m_geometry_tag != c.object, c.new_object_tag);
        EXPECT_EQ(leaf.m_dual_graph.is_valid(), c.dual);
        if (c.dual) {
            DB::Info* info = transaction.get_job(leaf.m_dual_graph);
            ASSERT_TRUE(info);
            // The cast is unchecked, so it holds just because the tag in m_dual_graph belongs to a
            // job of this class.
            auto* job = static_cast<TOPOLOGY::Dual_graph_job*>(info->get_job());
            // The dual graph reads the prepared object, not the element.
            EXPECT_EQ(job->get_object_tag().get_uint(), leaf.m_geometry_tag.get_uint());
            EXPECT_TRUE(job->get_isshared());
            // The info obtained from get_job is pinned and has to be released after the last use
            // of job, which it owns.
            info->unpin();
        }
    }
    // Two calls for five leaves: the subdivision and free-form kinds need no builder at this
    // stage. The triangle mesh is asked for with check set, and the null answer is why its tag
    // stayed the same.
    EXPECT_EQ(builders.calls, (std::vector<std::string>{"triangulate 1", "prepare 2 checked"}));
    // The converted B-spline reads back as a Bezier patch once its tag is read.
    TRAVERSE::Leaf_object leaf;
    leaf.m_geometry_tag = bspline;
    Gap_module::create_preprocess_jobs(
        DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(bspline), &transaction), 0, &leaf);
    // The access is typed as the result of the job, not as the job. Reading the tag runs the
    // conversion and yields the free-form object.
    DB::Access<SCENE::Object_ffs> converted(DB::Typed_tag<SCENE::Object_ffs>(leaf.m_geometry_tag),
                                            &transaction);
    ASSERT_TRUE(converted.get_ptr());
    ASSERT_EQ(converted->get_surfaces().size(), 1u);
    EXPECT_EQ(converted->get_surfaces()[0].basis_u.type, SCENE::BASIS_BEZIER);
}

// The recorder returns a job only for an unchecked request, so the changed geometry tag also
// proves that preparation is requested without the check here, unlike for the static mesh above.
TEST(Gap_module, animated_mesh_always_gets_unshared_jobs)
{
    Recording_builders builders;
    Job_transaction transaction;
    const DB::Tag tri = transaction.store(triangle_pair());
    TRAVERSE::Leaf_object leaf;
    leaf.m_geometry_tag = tri;
    Gap_module::create_preprocess_jobs_for_animated_mesh(&transaction, DB::Tag(), 0, &leaf);
    ASSERT_NE(leaf.m_geometry_tag.get_uint(), tri.get_uint());
    // Both the prepared mesh and the dual graph built from it must be unshared; one of them
    // staying shared would fail here.
    for (DB::Tag tag : {leaf.m_geometry_tag, leaf.m_dual_graph}) {
        DB::Info* info = transaction.get_job(tag);
        ASSERT_TRUE(info);
        EXPECT_FALSE(static_cast<SCHED::Job*>(info->get_job())->get_isshared());
        info->unpin();
    }
}

// The scene tag 9 refers to nothing stored. That is fine as long as the jobs are only inspected:
// reading either tag through an access would run the job on a scene that does not exist.
TEST(Gap_module, region_list_jobs_carry_their_flags)
{
    Job_transaction transaction;
    // The final false comes back as an unshared job. The dynamic variant takes no such argument
    // and is shared.
    const DB::Tag s = Gap_module::create_static_region_list_job(&transaction, DB::Tag(9), 3, false);
    const DB::Tag d = Gap_module::create_dynamic_region_list_job(&transaction, DB::Tag(9), 3);
    DB::Info* info = transaction.get_job(s);
    // The cast goes to the common base of both region list jobs, so the same pointer can serve for
    // the dynamic one further down.
    auto* job = static_cast<GAPLIB::Leaf_object_job*>(info->get_job());
    EXPECT_FALSE(job->get_isshared());
    EXPECT_TRUE(job->get_isparent());
    EXPECT_TRUE(job->get_islocal());
    EXPECT_EQ(job->m_leaf_index, 3u);
    info->unpin();
    // The static job's info was released above, so info and job can be reused; the old job pointer
    // must not be used past this point.
    info = transaction.get_job(d);
    job = static_cast<GAPLIB::Leaf_object_job*>(info->get_job());
    EXPECT_TRUE(job->get_isshared());
    EXPECT_FALSE(job->get_islocal());
    info->unpin();
}

TEST(Gap_module, static_list_job_dispatches_by_kind_and_logs_its_count)
{
    Recording_builders builders;
    LOG::TESTING::Log_capture log(0xFFF);
    Job_transaction transaction;
    Scene_builder scene;
    scene.add_leaf(transaction.store(triangle_pair(), "pair"));
    scene.add_leaf(transaction.store(new SCENE::Object_sds));
    scene.add_leaf(transaction.store(ffs_patch(SCENE::BASIS_BEZIER)));
    scene.add_leaf(transaction.store(new SCENE::Object_poly));
    const DB::Tag scene_tag = scene.store(&transaction);
    std::vector<uint32_t> counts;
    for (uint32_t leaf = 0; leaf < 4; ++leaf) {
        const DB::Tag tag = Gap_module::create_static_region_list_job(&transaction, scene_tag, leaf, true);
        // Opening the access runs the job. A list must come back even for kinds without a builder,
        // otherwise the assertion on the pointer would end the test at the third leaf.
        DB::Access<Static_region_list> list(DB::Typed_tag<Static_region_list>(tag), &transaction);
        ASSERT_TRUE(list.get_ptr());
        counts.push_back(list->size());
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 0, 0, 0}));
    EXPECT_EQ(builders.calls, (std::vector<std::string>{"triq_static", "sds_static"}));
    const std::string text = log.all_text();
    EXPECT_NE(text.find("Created 1 region for triquad object \"pair\""), std::string::npos);
    // The sds element was stored without a name, which the message replaces by a placeholder.
    EXPECT_NE(text.find("Created 0 regions for sds object \"<unnamed>\""), std::string::npos);
    EXPECT_NE(text.find("Tessellation is not yet implemented for this surface type."),
              std::string::npos);
    EXPECT_NE(text.find("this product does not support polygon meshes"), std::string::npos);

    // From here the transaction counts as closed. Leaf 0 gave one region before, so an empty list
    // now shows that the job stopped ahead of its builder. It still returns a list, not null.
    transaction.open = false;
    Static_region_list_job closed(scene_tag, 0);
    // The job is executed directly and not through the database, so the caller owns the result.
    std::unique_ptr<DB::Element_base> empty(closed.execute(&transaction));
    ASSERT_TRUE(empty);
    EXPECT_EQ(static_cast<Static_region_list*>(empty.get())->size(), 0u);
    EXPECT_NE(log.all_text().find("abort Static_region_list_job for scene scene"), std::string::npos);
}

// Sets just the two fields the criteria tests vary. With method 1 const_u is a length, with method
// 2 it is a size in pixels.
SCENE::Approx record(uint8_t method, float u)
{
    SCENE::Approx a;
    a.method = method;
    a.const_u = u;
    return a;
}

// Bundles a transaction with a scene under construction, with or without a camera. Tests add their
// leaves first and then call scene.store(), whose tag is what the contexts read.
struct Camera_scene {
    Job_transaction transaction;
    Scene_builder scene;
    DB::Tag camera_leaf;
    explicit Camera_scene(bool with_camera)
    {
        if (with_camera) {
            CAMERA::Camera* camera = new CAMERA::Camera;
            // Round numbers keep the expectations easy to derive: with aperture, focal length and
            // aspect 1 and 100 x 100 pixels, one pixel has side 1/100 and diagonal sqrt(2)/100 at
            // distance 1.
            camera->set_aperture(1);
            camera->set_focal(1);
            camera->set_aspect(1);
            camera->set_clip_min(0.5f);
            camera->set_resolution_x(100);
            camera->set_resolution_y(100);
            TRAVERSE::Matrix4d world_to_camera = TRAVERSE::Matrix4d::identity();
            // Row 3 holds the translation, as matrices here act on row vectors. Objects at the
            // origin end up at z = -10 in camera space.
            world_to_camera(3, 2) = -10.0; // the world moved 10 in front of the camera
            camera_leaf =
                transaction.store(make_camera_leaf(transaction.store(camera), world_to_camera));
            // Without this assignment the scene keeps an invalid camera tag, which is the case the
            // fallback test needs.
            scene.camera_leaf = camera_leaf;
        }
    }
};

TEST(Gap_context, criteria_follow_the_object_kind_displacement_and_camera)
{
    Recording_builders builders;
    Camera_scene world(true);
    // Each leaf is filled in before the next one is added, so no reference is used after the
    // builder's leaf storage may have grown.
    auto& displaced = world.scene.add_leaf(world.transaction.store(triangle_pair()));
    displaced.m_has_approx = true;
    displaced.m_approx = record(1, 0.5f);
    displaced.m_materials.m_material_count = 1;
    // A non-zero function entry marks material 0 as displaced. The third leaf sets the entry to 0
    // explicitly and counts as not displaced.
    displaced.m_materials.m_functions[0] = {1};
    auto& plain = world.scene.add_leaf(world.transaction.store(triangle_pair()));
    plain.m_has_approx = true;
    plain.m_approx = record(1, 0.5f);
    auto& viewed_mesh = world.scene.add_leaf(world.transaction.store(triangle_pair()));
    viewed_mesh.m_has_approx = true;
    viewed_mesh.m_approx = record(2, 16.0f);
    viewed_mesh.m_materials.m_functions[0] = {0};
    auto& viewed_ffs = world.scene.add_leaf(world.transaction.store(ffs_patch(SCENE::BASIS_BEZIER)));
    viewed_ffs.m_has_approx = true;
    viewed_ffs.m_approx = record(2, 16.0f);
    const DB::Tag scene_tag = world.scene.store(&world.transaction);

    // Capturing starts after the scene is set up, so the searches below see just what the contexts
    // log.
    LOG::TESTING::Log_capture log(0xFFF);
    GAPLIB::Default_gap_context a(&world.transaction, scene_tag, 0);
    // Method 1 with 0.5 is kept because the mesh is displaced, and the limit is stored squared:
    // 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(a.get_approx().m_max_sq_length, 0.25f);
    EXPECT_TRUE(a.has_displacement(0));
    EXPECT_TRUE(a.has_displacement(5)); // beyond the count: material 0
    GAPLIB::Default_gap_context b(&world.transaction, scene_tag, 1);
    // The same record on a mesh without displacement is dropped silently: subdividing flat
    // triangles would not change the shape.
    EXPECT_EQ(b.get_approx().method, 0);
    EXPECT_EQ(b.get_approx().m_max_sq_length, 0.0f);
    // Has to come before the third context is created, as that one logs this very text.
    EXPECT_EQ(log.all_text().find("Fine view length"), std::string::npos);
    GAPLIB::Default_gap_context c(&world.transaction, scene_tag, 2);
    EXPECT_NE(log.all_text().find("Fine view length approximation is not yet supported."),
              std::string::npos);
    EXPECT_EQ(c.get_approx().method, 0);
    EXPECT_FALSE(c.has_displacement(0));
    GAPLIB::Default_gap_context d(&world.transaction, scene_tag, 3);
    EXPECT_EQ(d.get_approx().method, 2);
    // 16 pixels times sqrt(2)/100 is about 0.2263, and its square is 0.0512. The free-form leaf
    // keeps the view-dependent method that the triangle mesh was refused.
    EXPECT_NEAR(d.get_approx().m_max_sq_length, 0.0512f, 1e-5);
    EXPECT_TRUE(d.has_obj2cam());
    // The object transform is the identity, so the object-to-camera matrix equals the camera's own
    // world transform.
    EXPECT_DOUBLE_EQ(d.m_obj2cam(3, 2), -10.0);
    EXPECT_FLOAT_EQ(d.m_view.m_frustum[0][1], 0.6f);
    // Without a curve record the curve criterion is the default one.
    EXPECT_EQ(d.m_approx_curve.method, 0);
}

// A view-dependent criterion needs a camera. When the scene has none, the static context reverts
// to method 0 and the dynamic one to a zero limit, each with its own message, so both can be
// searched in one log.
TEST(Gap_context, without_a_camera_leaf_criteria_fall_back_with_a_warning)
{
    Recording_builders builders;
    Camera_scene world(false);
    auto& leaf = world.scene.add_leaf(world.transaction.store(ffs_patch(SCENE::BASIS_BEZIER)));
    leaf.m_has_approx = true;
    leaf.m_approx = record(2, 16.0f);
    const DB::Tag scene_tag = world.scene.store(&world.transaction);
    LOG::TESTING::Log_capture log(0xFFF);
    GAPLIB::Default_gap_context context(&world.transaction, scene_tag, 0);
    EXPECT_NE(log.all_text().find("Fine view length approximation inside an assembly is not supported."),
              std::string::npos);
    EXPECT_EQ(context.get_approx().method, 0);
    EXPECT_FALSE(context.has_obj2cam());
    GAPLIB::Dynamic_region_context dynamic(&world.transaction, scene_tag, 0);
    EXPECT_NE(log.all_text().find("Dynamic-regions inside an assembly are not supported."),
              std::string::npos);
    EXPECT_EQ(dynamic.get_approx().m_max_sq_length, 0.0f);
    // An unset transform is never read as garbage: it is the identity.
    EXPECT_DOUBLE_EQ(dynamic.m_obj2cam(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(dynamic.m_obj2cam(3, 2), 0.0);
}

// The leaf carries no approximation record, so the limit comes from the module settings, whose
// default dynamic region size is 16 pixels. The test therefore relies on those defaults being in
// force.
TEST(Gap_context, dynamic_list_job_builds_a_camera_distance_criterion)
{
    Recording_builders builders;
    Camera_scene world(true);
    world.scene.add_leaf(world.transaction.store(triangle_pair()));
    const DB::Tag scene_tag = world.scene.store(&world.transaction);
    const DB::Tag tag = Gap_module::create_dynamic_region_list_job(&world.transaction, scene_tag, 0);
    DB::Access<Dynamic_region_list> list(DB::Typed_tag<Dynamic_region_list>(tag), &world.transaction);
    ASSERT_TRUE(list.get_ptr());
    // Exactly one entry means that one builder call was made, and it guards the index below.
    ASSERT_EQ(builders.limits.size(), 1u);
    // 16 pixels of sqrt(2) / 100 each, squared.
    EXPECT_NEAR(builders.limits[0], 0.0512f, 1e-5);
}

// Leaves are stored in pages of 1024, so index 1023 ends the first page and 1027 lies at position
// 3 of the second. A wrong page or offset would pick up one of the identical filler leaves and
// fail on the name.
TEST(Gap_context, a_leaf_on_the_second_object_page_is_read_with_its_own_fields)
{
    Job_transaction transaction;
    Scene_builder scene;
    const DB::Tag shared = transaction.store(triangle_pair(), "shared");
    for (int i = 0; i < 1030; ++i)
        scene.add_leaf(shared);
    const DB::Tag prepared = transaction.store(triangle_pair(), "prepared");
    // Taken after the last add_leaf, so the reference stays good while the fields are set.
    TRAVERSE::Leaf_object& far = scene.objects[1027];
    far.m_tag = transaction.store(triangle_pair(), "far");
    far.m_geometry_tag = prepared;
    // No element has this tag; the context just has to pass it on unchanged.
    far.m_dual_graph = DB::Tag(0x4D);
    far.m_materials.m_material_count = 3;
    far.m_obj2world(3, 1) = 5.0;
    const DB::Tag scene_tag = scene.store(&transaction);

    GAPLIB::Default_gap_context context(&transaction, scene_tag, 1027);
    EXPECT_EQ(context.m_leaf_index, 1027u);
    ASSERT_NE(context.get_object_name(), nullptr);
    // The name is the placed element's; the geometry is read through the prepared object.
    EXPECT_STREQ(context.get_object_name(), "far");
    EXPECT_EQ(context.m_object.get_tag().get_uint(), prepared.get_uint());
    EXPECT_EQ(context.get_dual_tag().get_uint(), 0x4Du);
    EXPECT_EQ(context.get_nmaterial(), 3u);
    // The translation of 5 along y moves the 2 to 7.
    EXPECT_FLOAT_EQ(context.transform_to_world_space(GAPLIB::Vector3f(1, 2, 3)).y, 7.0f);
    GAPLIB::Default_gap_context last_of_first(&transaction, scene_tag, 1023);
    EXPECT_STREQ(last_of_first.get_object_name(), "shared");
    // The neighbouring page's leaf still has its default of zero materials, so the values set for
    // 1027 have not spread.
    EXPECT_EQ(last_of_first.get_nmaterial(), 0u);
    // 1030 is the number of leaves and so the first index without one. The context can still be
    // built; its record and name are null and its object tag is invalid.
    GAPLIB::Default_gap_context past_the_end(&transaction, scene_tag, 1030);
    EXPECT_EQ(past_the_end.get_leaf_record(), nullptr);
    EXPECT_EQ(past_the_end.get_object_name(), nullptr);
    EXPECT_FALSE(past_the_end.m_object.get_tag().is_valid());
}

TEST(Gaplib_module, object_to_camera_of_a_leaf_uses_the_given_or_the_scene_camera)
{
    for (bool with_camera : {true, false}) {
        SCOPED_TRACE(with_camera);
        Camera_scene world(with_camera);
        world.scene.add_leaf(world.transaction.store(triangle_pair()));
        auto& moved = world.scene.add_leaf(world.transaction.store(triangle_pair()));
        moved.m_obj2world(3, 0) = 3.0;
        const DB::Tag scene_tag = world.scene.store(&world.transaction);
        TRAVERSE::Access_scene scene(scene_tag, &world.transaction);
        // With a null matrix the scene's camera is used. If the scene has none either, the camera
        // part is the identity and just the object's own translation of 3 remains.
        const Matrix4x4d from_scene = GAPLIB::Gaplib_module::get_obj2cam_transform(scene, 1, nullptr);
        EXPECT_DOUBLE_EQ(from_scene(3, 0), 3.0);
        EXPECT_DOUBLE_EQ(from_scene(3, 2), with_camera ? -10.0 : 0.0);
        Matrix4x4d scale = Matrix4x4d::identity();
        scale(0, 0) = 2.0;
        const Matrix4x4d given = GAPLIB::Gaplib_module::get_obj2cam_transform(scene, 1, &scale);
        // 3 * 2 = 6 fixes the order: first object to world, then the given matrix. The other way
        // round the translation would stay 3.
        EXPECT_DOUBLE_EQ(given(3, 0), 6.0);
        // A given matrix replaces the scene camera and is not combined with it, otherwise z would
        // be -10 in the run with a camera.
        EXPECT_DOUBLE_EQ(given(3, 2), 0.0);
        // The first leaf stays at the origin.
        EXPECT_DOUBLE_EQ(GAPLIB::Gaplib_module::get_obj2cam_transform(scene, 0, &scale)(3, 0), 0.0);
    }
}

TEST(Gap_context, world_space_divides_only_by_a_weight_other_than_0_and_1)
{
    Camera_scene world(false);
    auto& halved = world.scene.add_leaf(world.transaction.store(triangle_pair()));
    // With a weight of 2, y = 4 becomes 4 / 2 = 2.
    halved.m_obj2world(3, 3) = 2.0;
    auto& flat = world.scene.add_leaf(world.transaction.store(triangle_pair()));
    // A weight of 0 would make the division yield infinity, so the coordinates are passed through
    // undivided and y stays 4.
    flat.m_obj2world(3, 3) = 0.0;
    const DB::Tag scene_tag = world.scene.store(&world.transaction);
    GAPLIB::Default_gap_context a(&world.transaction, scene_tag, 0);
    EXPECT_FLOAT_EQ(a.transform_to_world_space(GAPLIB::Vector3f(2, 4, 6)).y, 2.0f);
    GAPLIB::Default_gap_context b(&world.transaction, scene_tag, 1);
    EXPECT_FLOAT_EQ(b.transform_to_world_space(GAPLIB::Vector3f(2, 4, 6)).y, 4.0f);
    GAPLIB::Default_gap_context none(&world.transaction, scene_tag, 9);
    EXPECT_EQ(none.get_leaf_record(), nullptr);
    // The largest 32-bit value stands for "no leaf"; the requested index 9 is not kept.
    EXPECT_EQ(none.m_leaf_index, 0xFFFFFFFFu);
}

TEST(Gap_module, settings_take_usable_values_and_keep_defaults_for_bad_ones)
{
    typedef detail::any Any;
    // Each row states all four resulting settings, not just the one its key controls, so a value
    // landing in the wrong field is noticed too. The defaults are 65536, false, 16 and 50.
    struct Case {
        const char* key;
        Any value;
        uint32_t region_size;
        bool weld;
        float size;
        float outside;
    } cases[] = {
        {"static_region_size", Any(std::string("1000")), 1000, false, 16, 50},
        {"static_region_size", Any(1000.9f), 1000, false, 16, 50},
        {"static_region_size", Any(std::string("lots")), 65536, false, 16, 50},
        {"static_region_size", Any(-5), 65536, false, 16, 50},
        {"static_region_size", Any(0), 65536, false, 16, 50},
        {"enable_vertex_welding", Any(std::string("1")), 65536, true, 16, 50},
        {"enable_vertex_welding", Any(std::string("yes")), 65536, true, 16, 50},
        {"enable_vertex_welding", Any(std::string("0")), 65536, false, 16, 50},
        {"enable_vertex_welding", Any(0.5f), 65536, true, 16, 50},
        {"dynamic_region_size", Any(8.0f), 65536, false, 8, 50},
        {"dynamic_region_size", Any(0.0f), 65536, false, 16, 50},
        {"dynamic_region_size", Any(std::numeric_limits<float>::quiet_NaN()), 65536, false, 16, 50},
        {"dynamic_region_size_outside_view_factor", Any(-1.0f), 65536, false, 16, 50},
        {"dynamic_region_size_outside_view_factor", Any(0.0f), 65536, false, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh registry per row keeps the keys of earlier rows out, so the other settings show
        // their defaults.
        CONFIG::Config_registry_impl config;
        config.add_value(c.key, c.value);
        LOG::TESTING::Log_capture log(0xFFF);
        // Conversion rules visible in the rows: numeric strings are accepted, 1000.9 is cut to
        // 1000, and zero or negative sizes are refused. Welding is on for 0.5, so that value is
        // not truncated to an integer first. The outside-view factor may be 0, while the region
        // size itself may not.
        const GAPLIB::Approx_settings s = Gap_module::read_settings(&config);
        EXPECT_EQ(s.static_region_size, c.region_size);
        EXPECT_EQ(s.enable_vertex_welding, c.weld);
        EXPECT_EQ(s.dynamic_region_size, c.size);
        EXPECT_EQ(s.dynamic_region_size_outside_view_factor, c.outside);
    }
    // Having no configuration at all is allowed and gives the same defaults.
    const GAPLIB::Approx_settings none = Gap_module::read_settings(nullptr);
    EXPECT_EQ(none.static_region_size, 65536u);
    EXPECT_EQ(none.dynamic_region_size, 16.0f);
    EXPECT_EQ(none.dynamic_region_size_outside_view_factor, 50.0f);
    EXPECT_FALSE(none.enable_vertex_welding);
}

TEST(Gap_module, transform_moves_points_normals_and_motion_in_place)
{
    SCENE::Object_tri mesh;
    mesh.add_vector(SCENE::make_vector3(1, 2, 3));
    mesh.add_vector(SCENE::make_vector3(0, 0, 0));
    // Points are row vectors, so m(3, 0) adds to x and m(0, 3) feeds x into the weight. This makes
    // the weight differ between the two points and tests both the dividing and the plain path in
    // one call.
    Matrix4x4d m = Matrix4x4d::identity();
    m(3, 0) = 10; // translate x
    m(0, 3) = 1;  // w = x + 1
    // Normals have a matrix of their own, chosen unlike m so that a mix-up would show.
    Matrix4x4d n = Matrix4x4d::identity();
    n(0, 0) = 2;
    auto* normals = new ATTR::Attribute(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 1,
                                        ATTR::PROPAGATION_STANDARD, false, false);
    reinterpret_cast<float*>(normals->set_values(0))[0] = 1;
    // The mesh shares ownership from here on, which keeps the raw pointer normals usable for the
    // checks below.
    mesh.get_attributes().attach(ATTR::Attribute_ptr(normals));
    Gap_module::transform(m, n, &mesh, false);
    // (1, 2, 3) -> (11, 2, 3) / 2; (0, 0, 0) has w 1 and is not divided.
    EXPECT_FLOAT_EQ(mesh.get_vectors()[0].x, 5.5f);
    EXPECT_FLOAT_EQ(mesh.get_vectors()[0].z, 1.5f);
    EXPECT_FLOAT_EQ(mesh.get_vectors()[1].x, 10.0f);
    // The last argument was false, so the box is left uncomputed even though the points moved.
    EXPECT_TRUE(mesh.get_bbox().is_empty());
    // The normal's length is now 2: it is multiplied by the matrix but not normalized.
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(normals->get_values(0))[0], 2.0f);
    // Identity matrices leave the points alone, so this call only adds the box. Its largest x is
    // 10, from the second point, against 5.5 for the first.
    Gap_module::transform(Matrix4x4d::identity(), Matrix4x4d::identity(), &mesh, true);
    EXPECT_FLOAT_EQ(mesh.get_bbox().max.x, 10.0f);
}

} // namespace
} // namespace GAP
} // namespace QV

namespace QV {
namespace GAP {
namespace {

TEST(Gap_module, reorder_and_attach_derivatives_reach_the_mesh_library)
{
    // Triangles (6, 3, 5) and (6, 5, 3) over seven vectors, materials 0 and 1; in first-use
    // order the index spread falls from 12 to 8.
    auto make = [] {
        // Vector 3 lies at (1,0), vector 5 at (0,1) and the others at the origin. Both triangles
        // are thus the same right triangle at vector 6, with opposite winding. The spread sums the
        // index differences along the edges: 3 + 2 + 1 = 6 per triangle before, 1 + 1 + 2 = 4
        // after renumbering.
        SCENE::Object_tri mesh;
        for (int i = 0; i < 7; ++i)
            mesh.add_vector(SCENE::make_vector3(float(i == 3), float(i == 5), 0));
        mesh.add_tri(SCENE::Tri{{6, 3, 5}});
        mesh.add_tri(SCENE::Tri{{6, 5, 3}});
        auto* runs = new ATTR::Rle_uint_array;
        // Arguments are value and run length: one triangle of material 0, then one of material 1.
        runs->push_back(0, 1);
        runs->push_back(1, 1);
        ATTR::Attribute_ptr materials(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX,
                                                                  ATTR::TYPE_RLE_UINT_PTR, 1, 1,
                                                                  SCENE::OBJ_PER_OBJECT));
        // The attribute's value is the pointer to the run array, so the pointer itself is copied,
        // not the runs.
        std::memcpy(materials->set_values(0), &runs, sizeof runs);
        mesh.get_attributes().attach(materials);
        return mesh;
    };
    // A swap is its own inverse, so these tests do not tell whether the map goes from old to new
    // positions or from new to old.
    const uint32_t swap[] = {1, 0};
    {
        SCENE::Object_tri mesh = make();
        // With the flag off, the triangles trade places but keep their vector indices, and the
        // result is false.
        EXPECT_FALSE(Gap_module::reorder(&mesh, swap, false, 0.1f));
        EXPECT_EQ(mesh.get_corners(), (std::vector<uint32_t>{6, 5, 3, 6, 3, 5}));
        const ATTR::Rle_uint_array* runs = nullptr;
        // The material runs must follow their triangles, so they now read 1, 0. The pointer is
        // read back the same way it was stored.
        std::memcpy(&runs, mesh.get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX)->get_values(0),
                    sizeof runs);
        EXPECT_EQ((*runs)[0], 1u);
        EXPECT_EQ((*runs)[1], 0u);
    }
    {
        SCENE::Object_tri mesh = make();
        // Vectors are also renumbered in order of first use after the swap: 6 becomes 0, 5 becomes
        // 1 and 3 becomes 2. The corners 6 5 3 6 3 5 turn into 0 1 2 0 2 1.
        EXPECT_TRUE(Gap_module::reorder(&mesh, swap, true, 0.1f));
        EXPECT_EQ(mesh.get_corners(), (std::vector<uint32_t>{0, 1, 2, 0, 2, 1}));
    }
    {
        SCENE::Object_tri mesh = make();
        Gap_module::attach_derivatives(&mesh, nullptr);
        EXPECT_EQ(mesh.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS), nullptr) << "no texture space";
        ATTR::Attribute_ptr uv(new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 7,
                                                           SCENE::OBJ_PER_VECTOR));
        // Uses x and y of the position as u and v, which relies on them being the first two floats
        // of the vector. Position and texture space then coincide, so the derivatives are the unit
        // axes.
        for (uint32_t i = 0; i < 7; ++i)
            std::memcpy(uv->set_values(i), &mesh.get_vectors()[i], 2 * sizeof(float));
        mesh.get_attributes().attach(uv);
        Gap_module::attach_derivatives(&mesh, nullptr);
        SCENE::Access_object<SCENE::Object_tri> access(&mesh, nullptr);
        // Vector 6 is the corner both triangles start from; several other vectors belong to no
        // triangle.
        const char* values = access.get_derivatives(6);
        ASSERT_NE(values, nullptr);
        float derivs[6];
        std::memcpy(derivs, values, sizeof derivs);
        // Six floats hold the u derivative followed by the v derivative, expected as (1,0,0) and
        // (0,1,0). Entries 0 and 4 are their non-zero components.
        EXPECT_FLOAT_EQ(derivs[0], 1.0f);
        EXPECT_FLOAT_EQ(derivs[4], 1.0f);
    }
}

TEST(Gap_module, starting_reads_the_configuration_and_stopping_restores_the_defaults)
{
    SYSTEM::Access_module<CONFIG::Config_module> config;
    ASSERT_TRUE(config.get());
    // Both values have to be in place before the module is accessed below, because it reads the
    // configuration when it starts.
    config->get_configuration()->overwrite_value("static_region_size", detail::any(std::string("1000")));
    config->get_configuration()->overwrite_value("dynamic_region_size", detail::any(-3.0f));
    {
        // Declared ahead of the module access so that it catches the warning logged during start.
        LOG::TESTING::Log_capture log(0xFFF);
        SYSTEM::Access_module<Gap_module> module;
        ASSERT_TRUE(module.get());
        EXPECT_EQ(GAPLIB::get_approx_settings().static_region_size, 1000u);
        // The negative size is refused and the default kept, while the valid region size next to
        // it still takes effect.
        EXPECT_EQ(GAPLIB::get_approx_settings().dynamic_region_size, 16.0f);
        EXPECT_NE(log.all_text().find("bad value for \"dynamic_region_size\""), std::string::npos);
    }
    // The module access went out of scope and stopped the module, so the shared settings are back
    // at their defaults.
    EXPECT_EQ(GAPLIB::get_approx_settings().static_region_size, 65536u);
    // Empty values take the place of the two overrides; otherwise a later start of the module in
    // this process would read 1000 again.
    config->get_configuration()->overwrite_value("static_region_size", detail::any());
    config->get_configuration()->overwrite_value("dynamic_region_size", detail::any());
}

} // namespace
} // namespace GAP
} // namespace QV

namespace QV {
namespace GAP {
namespace {

// The traversal asks the running module for every object leaf's jobs: the mesh is prepared
// once, its occurrences share one static region list while their approximations agree, and
// each occurrence gets its own dynamic region list.
TEST(Gap_module, a_traversal_gives_object_leaves_the_jobs_of_the_running_module)
{
    Recording_builders builders;
    LOG::TESTING::Log_capture log(0xFFF);
    SYSTEM::Access_module<Gap_module> module;
    ASSERT_NE(module.get(), nullptr);
    // Starting the module registers it with the traversal; without this hook the leaves would get
    // no jobs.
    ASSERT_NE(TRAVERSE::get_geometry_jobs(), nullptr);
    Job_transaction transaction;
    const DB::Tag mesh = transaction.store(triangle_pair(), "pair");
    const TRAVERSE::Matrix4d identity = TRAVERSE::Matrix4d::identity();
    // Same mesh and same place as the other two instances. The approximation attached below is the
    // one difference, and so the one reason for a separate static region list.
    auto* far = new INSTANCE::Instance(mesh, &identity);
    SCENE::Approx finer;
    finer.const_u = finer.const_v = 3;
    far->get_attributes().attach(
        ATTR::Attribute_ptr(SCENE::Approx::create_attribute(&finer, 1, nullptr, false)));
    const DB::Tag occurrences[] = {transaction.store(new INSTANCE::Instance(mesh, &identity)),
                                   transaction.store(new INSTANCE::Instance(mesh, &identity)),
                                   transaction.store(far)};
    auto* root = new GROUP::Group;
    for (DB::Tag tag : occurrences)
        root->attach(tag);
    // The camera's instance is attached to the root like the objects and also passed to the
    // traversal by tag. It does not count as an object leaf, hence three objects below.
    const DB::Tag camera = transaction.store(
        new INSTANCE::Instance(transaction.store(new CAMERA::Camera), &identity));
    root->attach(camera);
    const DB::Tag root_tag = transaction.store(root);
    const DB::Tag options = transaction.store(new OPTIONS::Options);
    // The tag is reserved up front because the region list jobs created during the traversal refer
    // to the scene, which is stored under that tag only afterwards. The jobs must not be read
    // before that store.
    const DB::Tag scene_tag = transaction.reserve_tag();
    auto* scene = new TRAVERSE::Scene;
    TRAVERSE::do_traverse(scene, "test", &transaction, DB::Tag(), scene_tag, true, root_tag, camera,
                          options);
    transaction.store(scene_tag, scene, nullptr, DB::Tag(), 255, DB::JOURNAL_ALL, 255);

    const TRAVERSE::Access_scene access(scene_tag, &transaction);
    ASSERT_EQ(access.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL), 3u);
    std::vector<TRAVERSE::Leaf_object> leaves;
    // The leaf records are copied, so the comparisons below work on plain values.
    for (uint32_t i = 0; i < 3; ++i)
        leaves.push_back(*access.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i)));
    EXPECT_EQ(leaves[0].m_geometry_tag, leaves[1].m_geometry_tag);
    // The dual graph depends on the mesh alone, so even the occurrence with another approximation
    // shares it.
    EXPECT_EQ(leaves[0].m_dual_graph, leaves[2].m_dual_graph);
    EXPECT_TRUE(leaves[0].m_dual_graph.is_valid());
    EXPECT_EQ(leaves[0].m_static_region_list, leaves[1].m_static_region_list);
    EXPECT_NE(leaves[0].m_static_region_list, leaves[2].m_static_region_list);
    EXPECT_NE(leaves[0].m_dynamic_region_list, leaves[1].m_dynamic_region_list);
    // The mesh was prepared once, for its first occurrence.
    EXPECT_EQ(std::count_if(builders.calls.begin(), builders.calls.end(),
                            [](const std::string& call) { return call.rfind("prepare", 0) == 0; }),
              1);
    // Reading a static region list runs its job over the traversed leaf.
    for (uint32_t i : {0u, 2u}) {
        // Leaves 0 and 2 hold the two distinct static lists; leaf 1 shares the list of leaf 0 and
        // is left out.
        DB::Access<Static_region_list> list(
            DB::Typed_tag<Static_region_list>(leaves[i].m_static_region_list), &transaction);
        ASSERT_TRUE(list.get_ptr());
        EXPECT_EQ(list->size(), 1u);
    }
    // Two lists read, two builder calls: the traversal itself ran none of these jobs.
    EXPECT_EQ(std::count(builders.calls.begin(), builders.calls.end(), "triq_static"), 2);
    // Giving up the access stops the module, which must withdraw its hook so that the traversal is
    // not left with a pointer to a stopped module.
    module.reset();
    EXPECT_EQ(TRAVERSE::get_geometry_jobs(), nullptr);
}

} // namespace
} // namespace GAP
} // namespace QV
