// The road of a scene to rt_bsp's pixels: a running data module loads a sphere, the traversal
// gives it static regions of the running approximation module, the render module starts the
// software ray tracer by its registered name and hands out "rt_bsp", whose context builds the
// intersection structures and renders colour, depth and normal canvases tile by tile.
//
// The canvases are checked against Embree holding the same world-space triangles, traced with
// camera rays through the pixel centres made here from the camera leaf: the same coverage, the
// camera-space depth of Embree's hit and the normal of Embree's hit triangle.
#include "opengl/samp/samp_halton.h"
#include "raytrace/swrc/swrc_context_cache.h"
#include "raytrace/swrc/swrc_frame.h"
#include "raytrace/swrclib/swrclib_render_context.h"
#include "raytrace/swrc/swrc_frame_params.h"
#include "raytrace/swrc/swrc_lighting.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/swrc/swrc_progressive.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "base/serial/serial.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "db/pager/pager.h"
#include "db/core/access.h"
#include "db/core/database.h"
#include "db/core/scope.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/camera.h"
#include "scene/element/dbframe.h"
#include "scene/element/instance.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/render/testing/named_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SWRC_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define SWRC_UNDER_TSAN 1
#endif

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

const int W = 100, H = 60;
// Visible, casting and receiving, both faces: what the shader side of a traversal would give.
const std::uint32_t ALL_FLAGS = (1u << 1) | (1u << 8) | (1u << 9) | (1u << 21) | (1u << 22) | (1u << 23);

// A UV sphere with shared vertices and outward faces.
SCENE::Object_tri* sphere_mesh(const float center[3], float radius, unsigned rows, unsigned columns)
{
    auto* mesh = new SCENE::Object_tri;
    const double pi = 3.14159265358979;
    for (unsigned r = 0; r <= rows; ++r)
        for (unsigned c = 0; c <= columns; ++c) {
            const double th = pi * r / rows, ph = 2 * pi * c / columns;
            mesh->add_vector(SCENE::make_vector3(float(center[0] + radius * std::sin(th) * std::cos(ph)),
                                                 float(center[1] + radius * std::cos(th)),
                                                 float(center[2] + radius * std::sin(th) * std::sin(ph))));
        }
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            const std::uint32_t a = r * (columns + 1) + c, b = a + columns + 1;
            if (r != 0)
                mesh->add_tri(SCENE::Tri{{a, a + 1, b}});
            if (r + 1 != rows)
                mesh->add_tri(SCENE::Tri{{a + 1, b + 1, b}});
        }
    mesh->bbox_recalculate(nullptr);
    return mesh;
}

std::vector<RTI::Triangle> triangles_of(const SCENE::Object_tri& mesh)
{
    std::vector<RTI::Triangle> out;
    const auto& v = mesh.get_vectors();
    const auto& c = mesh.get_corners();
    for (size_t t = 0; t + 2 < c.size(); t += 3) {
        RTI::Triangle tri;
        for (int j = 0; j < 3; ++j) {
            const SCENE::Vector3& p = v[c[t + j]];
            tri.f[3 * j] = p.x;
            tri.f[3 * j + 1] = p.y;
            tri.f[3 * j + 2] = p.z;
        }
        out.push_back(tri);
    }
    return out;
}

using RENDER::TESTING::Named_target;

class Swrc_road : public ::testing::Test {
protected:
    Swrc_road()
    {
        // Keeps the renderer's registration in this program.
        EXPECT_STREQ(SWRC::Swrc_module::get_registration_name(), "SWRC");
        GAP::get_builders() = GAP::Builders();
    }
    ~Swrc_road() override
    {
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }

    // A sphere, and with behind a second one of the given centre and radius.
    void load(const float center[3], float radius, const float* behind = nullptr, float behind_radius = 0.0f)
    {
        mesh.reset(sphere_mesh(center, radius, 24, 32));
        SCENE::Object_tri* copy = new SCENE::Object_tri(*mesh);
        SCENE::Object_tri* second = behind ? sphere_mesh(behind, behind_radius, 24, 32) : nullptr;
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "swrc_road",
            [copy, second](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                const Matrix4d identity = Matrix4d::identity();
                const DB::Tag m = assembly->store_member(tx, "sphere", copy, 0);
                root->attach(assembly->store_member(tx, "sphere_instance", new INSTANCE::Instance(m, &identity), 0));
                if (second) {
                    const DB::Tag b = assembly->store_member(tx, "backdrop", second, 0);
                    root->attach(assembly->store_member(tx, "backdrop_instance", new INSTANCE::Instance(b, &identity), 0));
                }
            },
            // Instance transforms map world to object: this puts the camera at z = +10.
            -10));
        ASSERT_TRUE(world->started) << world->log.all_text();
        GAP::Gap_module::register_classes(world->manager());
        regions.reset(new SYSTEM::Access_module<TRIQREG::Triqreg_module>);
        approximation.reset(new SYSTEM::Access_module<GAP::Gap_module>);
        ASSERT_NE(approximation->get(), nullptr);
        tx = world->transaction;
        scene = world->load_and_traverse("spheres");
        ASSERT_TRUE(scene.is_valid()) << world->log.all_text();
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);
        ASSERT_NE(render->get(), nullptr) << world->log.all_text();
        const ASSEMBLY::Access_assembly assembly("spheres", tx);
        ASSERT_TRUE(assembly.is_valid());
        data = DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data());
        camera_instance = assembly.get_camera_inst();

        // The flags and trace settings the shader side of a traversal would leave, and the
        // frame's resolution.
        std::unique_ptr<TRAVERSE::Scene> patched;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
        }
        patched->m_options.flag_values = ALL_FLAGS;
        patched->m_options.trace.samples = 1;
        patched->m_options.trace.samples_min = 1;
        patched->m_options.trace.radius = 0;
        tx->store(scene, patched.release());
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
        DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
        camera->set_resolution_x(W);
        camera->set_resolution_y(H);
        camera->set_aspect(float(W) / float(H));
    }

    // The eye ray through raster point (x, y), made from the camera leaf and its camera.
    RTI::Ray camera_ray(float x, float y, Matrix4d* world_to_camera)
    {
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
        DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
        const Matrix4d& m = leaf->m_camera.m_obj2world;
        *world_to_camera = leaf->m_camera.m_world2obj;
        const float a = camera->get_aperture() / camera->get_focal();
        const float aspect = camera->get_aspect();
        RTI::Ray ray{};
        for (int k = 0; k < 3; ++k) {
            const float right = float(m(0, k)), up = float(m(1, k)), view = -float(m(2, k));
            const float corner = -0.5f * (a / aspect) * up - 0.5f * a * right + view;
            ray.org[k] = float(m(3, k));
            ray.dir[k] = corner + (y * (a / aspect / float(H))) * up + (x * (a / float(W))) * right;
        }
        ray.t_max = RTI::FLOAT33E38;
        return ray;
    }

    // The scene's sampling: samples per pixel, pixel filter and the contrast that asks for
    // more samples.
    void set_sampling(float min, float max, float radius, std::int32_t filter, float contrast,
                      bool user_mask = false)
    {
        std::unique_ptr<TRAVERSE::Scene> patched;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
        }
        patched->m_options.trace.samples_min = min;
        patched->m_options.trace.samples = max;
        patched->m_options.trace.radius = radius;
        patched->m_options.trace.filter = filter;
        patched->m_options.set_contrast(SERIAL::Color(contrast, contrast, contrast, contrast));
        patched->m_options.get_attributes().set_bool_attrib(
            ATTR::Attribute::id_lookup("ext_user_pixel_mask"), user_mask, true);
        tx->store(scene, patched.release());
    }

    // An environment function of one colour above and below: the sky behind the sphere.
    void set_sky(float grey)
    {
        std::unique_ptr<TRAVERSE::Scene> patched;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
        }
        TRAVERSE::Leaf_func sky;
        sky.m_function = scene;
        sky.m_data = std::make_shared<TRAVERSE::Parameter_block>(32);
        const float colours[8] = {grey, grey, grey, 1.0f, grey, grey, grey, 1.0f};
        std::memcpy(sky.m_data->data(), colours, sizeof colours);
        sky.m_inputs[0] = TRAVERSE::Leaf_func::Param_info(0, ATTR::TYPE_COLOR);
        sky.m_inputs[1] = TRAVERSE::Leaf_func::Param_info(16, ATTR::TYPE_COLOR);
        PAGER::assign(&patched->m_functions, std::vector<TRAVERSE::Leaf_func>{TRAVERSE::Leaf_func(), sky}, tx);
        const DB::Tag camera = patched->m_camera;
        tx->store(scene, patched.release());
        DB::Edit<TRAVERSE::Scene_leaf_camera> leaf(camera, tx);
        leaf->m_camera.m_environment_function = 1;
    }

    DB::Tag render_data_tag()
    {
        DB::Access<RENDER::Render_scene_data> d(data, tx);
        return d->get_data(SWRC::RENDER_DATA_NAME);
    }

    std::unique_ptr<RENDER::IRender_context> context()
    {
        const RENDER::Renderer_ptr renderer = render->get()->select_plugin("rt_bsp");
        EXPECT_TRUE(renderer.get());
        if (!renderer.get())
            return nullptr;
        return std::unique_ptr<RENDER::IRender_context>(renderer->create_render_context(tx, data));
    }

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    std::unique_ptr<SCENE::Object_tri> mesh;
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Typed_tag<RENDER::Render_scene_data> data;
    DB::Tag camera_instance;
};

TEST_F(Swrc_road, rt_bsp_renders_embrees_silhouette_depth_and_normals)
{
#ifdef SWRC_UNDER_TSAN
    // Embree's task scheduler is built without the race detector.
    GTEST_SKIP() << "the reference runs uninstrumented threads";
#endif
    const float center[3] = {1.0f, 0.5f, 0.0f};
    load(center, 1.5f);
    ASSERT_FALSE(HasFatalFailure());
    RENDER::Render_module* module = render->get();
    ASSERT_EQ(module->get_plugins().count("rt_bsp"), 1u) << world->log.all_text();
    const auto plugin = module->select_plugin("rt_bsp");
    ASSERT_TRUE(plugin.get());
    EXPECT_EQ(plugin->get_capabilities().size(), 10u);
    EXPECT_EQ(plugin->get_capabilities().at("korvid"), "2");

    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    Named_target target(W, H, {{"", ATTR::TYPE_COLOR}, {"Renderer::z", ATTR::TYPE_SCALAR},
                               {"State::normal", ATTR::TYPE_VECTOR3}});
    LOG::TESTING::Log_capture log;
    ASSERT_EQ(rc->render(tx, &target, nullptr), 0) << world->log.all_text();
    // The sphere wears no material: the warning comes once for the whole frame.
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "geometry without a shader"), 1) << log.all_text();

    const std::vector<RTI::Triangle> triangles = triangles_of(*mesh);
    RTI::testing::Embree_scene embree(triangles, 1);
    int hits = 0, misses = 0, edge = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Matrix4d to_camera;
            const RTI::Ray ray = camera_ray(float(x) + 0.5f, float(y) + 0.5f, &to_camera);
            const RTI::Intersection hit = embree.intersect(ray);
            float c[4], z[4], n[4];
            target.pixel(0, x, y, c);
            target.pixel(1, x, y, z);
            target.floats(2, x, y, n, 3);
            if (hit.id < 0) {
                ++misses;
                EXPECT_EQ(c[3], 0.0f) << x << " " << y;
                EXPECT_EQ(z[0], 0.0f) << x << " " << y;
                continue;
            }
            if (c[3] != 1.0f) {
                // Rays that graze the silhouette may round to either side.
                ++edge;
                continue;
            }
            ++hits;
            EXPECT_EQ(c[0], 0.0f) << x << " " << y;
            double p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = double(ray.org[k]) + double(hit.t) * double(ray.dir[k]);
            const double want_z = p[0] * to_camera(0, 2) + p[1] * to_camera(1, 2) + p[2] * to_camera(2, 2) + to_camera(3, 2);
            EXPECT_NEAR(z[0], want_z, 1e-5 * std::fabs(want_z)) << x << " " << y;
            const float* f = triangles[size_t(hit.id)].f;
            const double e1[3] = {f[3] - f[0], f[4] - f[1], f[5] - f[2]};
            const double e2[3] = {f[6] - f[0], f[7] - f[1], f[8] - f[2]};
            double g[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
            const double facing = g[0] * ray.dir[0] + g[1] * ray.dir[1] + g[2] * ray.dir[2] > 0 ? -1 : 1;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(n[k], facing * g[k] / len, 1e-4) << x << " " << y << " axis " << k;
        }
    EXPECT_GT(hits, W * H / 10);
    EXPECT_GT(misses, W * H / 10);
    EXPECT_LE(edge, 6);

    // The render module's own call picks rt_bsp for a scene that names no renderer and gives
    // the same coverage into its "result" canvas.
    RENDER::Memory_render_target again(W, H, ATTR::TYPE_COLOR);
    ASSERT_TRUE(module->render(tx, "spheres", camera_instance, &again)) << world->log.all_text();
    int differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float a[4], b[4];
            target.pixel(0, x, y, a);
            again.get_tile(0, 0, 0)->get_pixel(x, y, b);
            differ += a[3] != b[3];
        }
    EXPECT_EQ(differ, 0);
}

// Canvas lists that give the frame nothing to render, or a transaction that is closed: an
// error and -1, and the canvases stay as they were.
TEST_F(Swrc_road, a_frame_that_cannot_render_says_so)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    {
        Named_target target(W, H, {{"State::no_such_variable", ATTR::TYPE_SCALAR}});
        LOG::TESTING::Log_capture log;
        EXPECT_EQ(rc->render(tx, &target, nullptr), -1);
        EXPECT_GE(log.count_severity(LOG::SEV_ERROR), 1) << log.all_text();
    }
    {
        // A transaction that has ended renders nothing.
        DB::Transaction* closed = world->data->get_database()->get_global_scope()->start_transaction();
        ASSERT_NE(closed, nullptr);
        // The caller's pin keeps the ended transaction until the unpin below.
        closed->commit();
        ASSERT_FALSE(closed->is_open());
        Named_target target(W, H, {{"", ATTR::TYPE_COLOR}});
        LOG::TESTING::Log_capture log;
        EXPECT_EQ(rc->render(closed, &target, nullptr), -1);
        EXPECT_GE(log.count_severity(LOG::SEV_ERROR), 1) << log.all_text();
        closed->unpin();
    }
    {
        // A user pixel mask asks for the result output, which the target does not have.
        {
            std::unique_ptr<TRAVERSE::Scene> patched;
            {
                TRAVERSE::Access_scene traversed(scene, tx);
                patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            }
            patched->m_options.get_attributes().set_bool_attrib(
                ATTR::Attribute::id_lookup("ext_user_pixel_mask"), true, true);
            tx->store(scene, patched.release());
        }
        Named_target target(W, H, {{"Renderer::z", ATTR::TYPE_SCALAR}});
        LOG::TESTING::Log_capture log;
        EXPECT_EQ(rc->render(tx, &target, nullptr), -1);
        EXPECT_TRUE(log.contains("user pixel mask")) << log.all_text();
    }
    {
        // The camera window lies right of the frame.
        {
            DB::Access<TRAVERSE::Scene> traversed(scene, tx);
            DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
            DB::Edit<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
            camera->set_window_xl(W + 10);
        }
        Named_target target(W, H, {{"", ATTR::TYPE_COLOR}});
        // A canvas's memory starts undefined: a mark shows whether the frame wrote anything.
        const float mark[4] = {0.25f, 0.5f, 0.75f, 0.125f};
        target.get_canvas(0)->get_tile(0, 0, 0)->set_pixel(W / 2, H / 2, mark);
        LOG::TESTING::Log_capture log;
        EXPECT_EQ(rc->render(tx, &target, nullptr), -1);
        EXPECT_GE(log.count_severity(LOG::SEV_ERROR), 1) << log.all_text();
        float c[4];
        target.pixel(0, W / 2, H / 2, c);
        EXPECT_EQ(c[3], mark[3]);
    }
}

// The tile grid of a 100 x 60 frame with the default tile size: 16-pixel tiles, the last
// column and row cut to the frame.
TEST_F(Swrc_road, a_hundred_by_sixty_frame_is_twenty_eight_tiles)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    DB::Tag render_data;
    {
        DB::Access<RENDER::Render_scene_data> d(data, tx);
        render_data = d->get_data(SWRC::RENDER_DATA_NAME);
    }
    ASSERT_TRUE(render_data.is_valid());
    // A second context for the same scene data finds the same render data.
    std::unique_ptr<RENDER::IRender_context> again = context();
    {
        DB::Access<RENDER::Render_scene_data> d(data, tx);
        EXPECT_EQ(d->get_data(SWRC::RENDER_DATA_NAME), render_data);
    }
    Named_target target(W, H, {{"", ATTR::TYPE_COLOR}});
    SWRC::Swrc_fragment_job job(tx, render_data, &target, SWRC::tile_edge_for(256), nullptr);
    ASSERT_TRUE(job.is_initialized());
    EXPECT_EQ(job.get_tile_count(), 28u);
    const struct {
        std::uint64_t index;
        std::int32_t box[4];
    } tiles[] = {{0, {0, 0, 16, 16}}, {7, {0, 16, 16, 32}}, {6, {96, 0, 100, 16}}, {27, {96, 48, 100, 60}}};
    for (const auto& t : tiles) {
        const SWRC::Pixel_box box = job.compute_tile_bbox(t.index);
        EXPECT_EQ(box.min_x, t.box[0]) << t.index;
        EXPECT_EQ(box.min_y, t.box[1]) << t.index;
        EXPECT_EQ(box.max_x, t.box[2]) << t.index;
        EXPECT_EQ(box.max_y, t.box[3]) << t.index;
    }
    LOG::TESTING::Log_capture log;
    {
        SWRC::Swrc_fragment_job job(tx, render_data, &target, SWRC::tile_edge_for(256), nullptr);
        job.execute(tx, SWRC::Swrc_fragment_job::FAST_PRE);
        EXPECT_EQ(job.get_ray_count(SWRC::RAY_EYE), std::uint64_t(W * H));
    }
    // The job's statistics, eye rays first.
    EXPECT_TRUE(log.contains("eye         rays : 6000")) << log.all_text();
    EXPECT_TRUE(log.contains("refraction  rays : 0")) << log.all_text();
}

// Colour, depth and normal canvases of one frame.
struct Frame {
    std::vector<float> colour, z, normal;
};

Frame frame_of(const Named_target& target)
{
    Frame f;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float c[4], z[4], n[3];
            target.pixel(0, x, y, c);
            target.pixel(1, x, y, z);
            target.floats(2, x, y, n, 3);
            f.colour.insert(f.colour.end(), c, c + 4);
            f.z.push_back(z[0]);
            f.normal.insert(f.normal.end(), n, n + 3);
        }
    return f;
}

std::vector<Named_target::Canvas_spec> three_canvases()
{
    return {{"", ATTR::TYPE_COLOR}, {"Renderer::z", ATTR::TYPE_SCALAR}, {"State::normal", ATTR::TYPE_VECTOR3}};
}

// The antialiasing pass takes max - min more samples for exactly the pixels its mask marks:
// none of a frame of one luminance but the two outer rings of the frame, every pixel with a
// contrast of 0, and nothing at all with min = max. Pixels it does not mark keep the first
// pass's values, and a frame with min = max = 1 is the eye-ray frame.
TEST_F(Swrc_road, antialiasing_samples_only_the_marked_pixels)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    const DB::Tag render_data = render_data_tag();
    const std::uint64_t ring = std::uint64_t(W * H - (W - 4) * (H - 4));

    set_sampling(1, 1, 0, 0, 0.5f);
    Named_target eye(W, H, three_canvases());
    {
        SWRC::Swrc_fragment_job job(tx, render_data, &eye, SWRC::tile_edge_for(256), nullptr);
        ASSERT_TRUE(job.is_initialized());
        job.execute(tx, SWRC::Swrc_fragment_job::FAST_PRE);
        job.copy_out(&eye);
        EXPECT_EQ(job.get_ray_count(SWRC::RAY_EYE), std::uint64_t(W * H));
    }
    const Frame reference = frame_of(eye);

    const struct {
        float min, max, contrast;
        std::uint64_t marked;
    } cases[] = {{1, 1, 0.5f, 0}, {1, 4, 0.5f, ring}, {2, 4, 0.0f, std::uint64_t(W * H)}};
    for (const auto& c : cases) {
        set_sampling(c.min, c.max, 0, 0, c.contrast);
        Named_target target(W, H, three_canvases());
        LOG::TESTING::Log_capture log;
        ASSERT_EQ(rc->render(tx, &target, nullptr), 0) << log.all_text();
        const std::uint64_t eye_rays = std::uint64_t(W * H) * std::uint64_t(c.min) +
                                       c.marked * std::uint64_t(c.max - c.min);
        EXPECT_TRUE(log.contains("eye         rays : " + std::to_string(eye_rays)))
            << c.min << " " << c.max << "\n" << log.all_text();
        const Frame f = frame_of(target);
        if (c.min == 1 && c.max == 1) {
            EXPECT_EQ(f.colour, reference.colour);
            EXPECT_EQ(f.z, reference.z);
            EXPECT_EQ(f.normal, reference.normal);
        }
        if (c.min == 1 && c.marked == ring) {
            // The ring lies in the sky; inside it the first pass's pixels stay as they were.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(f.colour[size_t((y * W + x) * 4 + k)], reference.colour[size_t((y * W + x) * 4 + k)])
                            << x << " " << y;
        }
    }
}

// A user pixel mask renders only the pixels its canvas marks, each with all max samples:
// on the sphere's silhouette the alpha is the share of the samples that hit it, as Embree
// finds for the same sample positions.
TEST_F(Swrc_road, a_user_mask_renders_its_pixels_with_all_samples_and_alpha_is_the_coverage)
{
#ifdef SWRC_UNDER_TSAN
    GTEST_SKIP() << "the reference runs uninstrumented threads";
#endif
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    const int samples = 16;
    set_sampling(1, samples, 0, 0, 0.5f, true);
    Named_target target(W, H, {{"", ATTR::TYPE_COLOR}});
    // Mark the left half of the frame; the right half is cleared, as a canvas's memory starts
    // undefined.
    int marked = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f}, none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            target.get_canvas(0)->get_tile(0, 0, 0)->set_pixel(x, y, x < W / 2 ? one : none);
            marked += x < W / 2;
        }
    LOG::TESTING::Log_capture log;
    ASSERT_EQ(rc->render(tx, &target, nullptr), 0) << log.all_text();
    EXPECT_TRUE(log.contains("eye         rays : " + std::to_string(marked * samples))) << log.all_text();

    RTI::testing::Embree_scene embree(triangles_of(*mesh), 1);
    double radical[2][samples];
    for (int j = 0; j < samples; ++j)
        for (int b = 0; b < 2; ++b) {
            const int base = b == 0 ? 2 : 3;
            double r = 0, scale = 1.0 / base;
            for (int i = j; i != 0; i /= base, scale /= base)
                r += (i % base) * scale;
            radical[b][j] = std::fmod(r + 0.5, 1.0);
        }
    int partial = 0, off = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float c[4];
            target.pixel(0, x, y, c);
            if (x >= W / 2) {
                EXPECT_EQ(c[3], 0.0f) << x << " " << y;
                continue;
            }
            int hits = 0;
            for (int j = 0; j < samples; ++j) {
                Matrix4d to_camera;
                hits += embree.intersect(camera_ray(float(x + radical[0][j]), float(y + radical[1][j]), &to_camera)).id >= 0;
            }
            partial += hits > 0 && hits < samples;
            // Rays that graze the silhouette may round to either side.
            off += std::fabs(c[3] - float(hits) / samples) > 1e-6f;
            EXPECT_NEAR(c[3], float(hits) / samples, 1.5f / samples) << x << " " << y;
        }
    EXPECT_GT(partial, 10);
    EXPECT_LE(off, 6);
}

// A filtered frame samples the window grown by the filter's reach and divides each pixel by
// its weight sum: the sphere's inside stays exactly covered, the sky exactly empty, the
// silhouette lies between, and the depth and normals are those of the unfiltered frame.
TEST_F(Swrc_road, a_filtered_frame_keeps_flat_areas_and_the_frontmost_values)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    set_sampling(1, 1, 0, 0, 0.5f);
    Named_target plain(W, H, three_canvases());
    ASSERT_EQ(rc->render(tx, &plain, nullptr), 0);
    const Frame reference = frame_of(plain);

    const struct {
        std::int32_t filter;
        float radius;
        int border;
    } cases[] = {{SWRC::FILTER_BOX, 1.5f, 1}, {SWRC::FILTER_GAUSS, 2.0f, 2}, {SWRC::FILTER_MITCHELL, 2.5f, 2}};
    for (const auto& c : cases) {
        set_sampling(1, 1, c.radius, c.filter, 0.5f);
        Named_target target(W, H, three_canvases());
        LOG::TESTING::Log_capture log;
        ASSERT_EQ(rc->render(tx, &target, nullptr), 0) << log.all_text();
        const int grown = (W + 2 * c.border) * (H + 2 * c.border);
        EXPECT_TRUE(log.contains("eye         rays : " + std::to_string(grown))) << c.filter << log.all_text();
        const Frame f = frame_of(target);
        EXPECT_EQ(f.z, reference.z) << c.filter;
        EXPECT_EQ(f.normal, reference.normal) << c.filter;
        int between = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float a = f.colour[size_t((y * W + x) * 4 + 3)];
                bool flat = true;
                for (int j = -3; j <= 3; ++j)
                    for (int i = -3; i <= 3; ++i) {
                        const int u = std::min(W - 1, std::max(0, x + i)), v = std::min(H - 1, std::max(0, y + j));
                        flat = flat && reference.colour[size_t((v * W + u) * 4 + 3)] ==
                                           reference.colour[size_t((y * W + x) * 4 + 3)];
                    }
                if (flat) {
                    EXPECT_NEAR(a, reference.colour[size_t((y * W + x) * 4 + 3)], 1e-6f) << x << " " << y;
                }
                EXPECT_GE(a, 0.0f);
                EXPECT_LE(a, 1.0f + 1e-6f);
                between += a > 0.01f && a < 0.99f;
            }
        EXPECT_GT(between, 10) << c.filter;
    }

    // A filter wider than any image reaches 8 pixels beyond the window and no further.
    set_sampling(1, 1, 1e6f, SWRC::FILTER_BOX, 0.5f);
    Named_target wide(W, H, three_canvases());
    LOG::TESTING::Log_capture log;
    ASSERT_EQ(rc->render(tx, &wide, nullptr), 0) << log.all_text();
    EXPECT_TRUE(log.contains("eye         rays : " + std::to_string((W + 16) * (H + 16)))) << log.all_text();
    EXPECT_EQ(frame_of(wide).z, reference.z);
}

// One frame, its tiles rendered by a copy of the job made from its stream form, as another
// host renders them: the same bytes as the frame rendered here, in every pass; a result that
// does not fit its tile is refused with an error and the tile left at zero.
TEST_F(Swrc_road, remote_tiles_give_the_bytes_of_local_tiles)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    SWRC::register_swrc_classes(manager);
    const DB::Tag render_data = render_data_tag();

    const struct {
        float min, max, radius, contrast;
        bool exact;
    } cases[] = {{1, 1, 0, 0.5f, true}, {2, 4, 0, 0.0f, false}, {1, 1, 1.5f, 0.5f, false}};
    for (const auto& c : cases) {
        set_sampling(c.min, c.max, c.radius, SWRC::FILTER_BOX, c.contrast);
        Named_target local(W, H, three_canvases());
        ASSERT_EQ(rc->render(tx, &local, nullptr), 0);

        Named_target remote(W, H, three_canvases());
        SWRC::Swrc_fragment_job job(tx, render_data, &remote, SWRC::tile_edge_for(256), nullptr);
        ASSERT_TRUE(job.is_initialized());
        const bool filtered = c.radius > 0;
        std::vector<SWRC::Swrc_fragment_job::Exec> passes;
        if (filtered)
            passes = {SWRC::Swrc_fragment_job::FILTER};
        else if (c.min < c.max)
            passes = {SWRC::Swrc_fragment_job::FAST_PRE, SWRC::Swrc_fragment_job::FAST_POST};
        else
            passes = {SWRC::Swrc_fragment_job::FAST_PRE};
        for (SWRC::Swrc_fragment_job::Exec pass : passes) {
            if (pass == SWRC::Swrc_fragment_job::FAST_POST)
                job.compute_adaptive_AA_mask(tx);
            job.set_pass(pass);
            SERIAL::Buffer_serializer sent;
            job.serialize(&sent);
            // The form read back writes itself again byte for byte.
            SERIAL::Buffer_deserializer in(manager);
            in.reset(sent.get_buffer(), sent.get_buffer_size());
            SWRC::Swrc_fragment_job peer;
            peer.deserialize(&in);
            ASSERT_TRUE(in.is_valid()) << in.get_error();
            SERIAL::Buffer_serializer again;
            peer.serialize(&again);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(again.get_buffer()), again.get_buffer_size()),
                      std::string(reinterpret_cast<const char*>(sent.get_buffer()), sent.get_buffer_size()));
            const std::uint64_t n = job.get_tile_count();
            for (std::uint64_t i = 0; i < n; ++i) {
                SERIAL::Buffer_serializer result;
                peer.execute_fragment_remote(&result, tx, i, n);
                SERIAL::Buffer_deserializer back(manager);
                back.reset(result.get_buffer(), result.get_buffer_size());
                job.receive_remote_result(&back, tx, i, n);
            }
            // Remote fragments count their rays on the peer.
            EXPECT_EQ(job.get_ray_count(SWRC::RAY_EYE), 0u);
            EXPECT_GT(peer.get_ray_count(SWRC::RAY_EYE), 0u);
        }
        if (filtered)
            job.normalize_weights(tx);
        job.copy_out(&remote);
        const Frame a = frame_of(local), b = frame_of(remote);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.normal, b.normal);
        if (c.exact) {
            EXPECT_EQ(a.colour, b.colour) << c.min << " " << c.max;
        } else {
            // Alpha travels as one byte: of a fractional mean, or of a filtered one.
            for (size_t k = 0; k < a.colour.size(); ++k)
                ASSERT_NEAR(a.colour[k], b.colour[k], 1.0f / 255.0f) << k;
        }
    }

    // A result cut short, or one of another tile's shape, is refused and the tile is zero.
    set_sampling(1, 1, 0, 0, 0.5f);
    Named_target target(W, H, three_canvases());
    SWRC::Swrc_fragment_job job(tx, render_data, &target, SWRC::tile_edge_for(256), nullptr);
    job.execute(tx, SWRC::Swrc_fragment_job::FAST_PRE);
    SERIAL::Buffer_serializer sent;
    job.serialize(&sent);
    SERIAL::Buffer_deserializer in(manager);
    in.reset(sent.get_buffer(), sent.get_buffer_size());
    SWRC::Swrc_fragment_job peer;
    peer.deserialize(&in);
    SERIAL::Buffer_serializer result;
    peer.execute_fragment_remote(&result, tx, 27, job.get_tile_count());
    const std::size_t z_bytes = job.get_output_buffer(1).size();
    for (std::size_t cut : {std::size_t(0), std::size_t(7), result.get_buffer_size() - 1}) {
        LOG::TESTING::Log_capture log;
        SERIAL::Buffer_deserializer back(manager);
        back.reset(result.get_buffer(), cut);
        // Tile 9 lies on the sphere: its depth is not zero before.
        job.receive_remote_result(&back, tx, 9, job.get_tile_count());
        EXPECT_TRUE(log.contains("refused the remote result of tile 9")) << cut << log.all_text();
        const SWRC::Pixel_box box = job.compute_tile_bbox(9);
        const auto& z = job.get_output_buffer(1);
        ASSERT_EQ(z.size(), z_bytes);
        for (std::int32_t y = box.min_y; y < box.max_y; ++y)
            for (std::int32_t x = box.min_x; x < box.max_x; ++x)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(z[(size_t(y) * W + size_t(x)) * 4 + size_t(k)], 0) << x << " " << y;
    }
    {
        // Tile 27 is smaller than tile 9: its result is too short for it.
        LOG::TESTING::Log_capture log;
        SERIAL::Buffer_deserializer back(manager);
        back.reset(result.get_buffer(), result.get_buffer_size());
        job.receive_remote_result(&back, tx, 9, job.get_tile_count());
        EXPECT_TRUE(log.contains("refused the remote result of tile 9")) << log.all_text();
    }
    SERIAL::Deserialization_manager::release(manager);
}

// Picking follows each ray through the whole scene: under the frame's centre the front
// sphere first, then the larger one behind it, each once; beside the front sphere only the
// one behind; over empty sky nothing, and the nearest-hit pick says false.
TEST_F(Swrc_road, pick_reports_the_front_object_first_and_empty_sky_as_nothing)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    const float behind[3] = {0.0f, 0.0f, -4.0f};
    load(center, 1.0f, behind, 2.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    auto* swrc = dynamic_cast<SWRC::Render_context_swrc*>(rc.get());
    ASSERT_NE(swrc, nullptr);
    using V2 = qv::math::Vector<float, 2>;
    const auto v2 = [](float x, float y) {
        V2 v;
        v[0] = x;
        v[1] = y;
        return v;
    };

    std::vector<SWRC::Swrc_pick> picks;
    EXPECT_EQ(swrc->pick(tx, v2(W / 2, H / 2), v2(1, 1), &picks), 1);
    ASSERT_EQ(picks.size(), 2u) << world->log.all_text();
    // The camera sits at z = 10 on the axis: the spheres' fronts lie 9 and 12 away.
    EXPECT_NEAR(picks[0].distance, 9.0, 0.02);
    EXPECT_NEAR(picks[1].distance, 12.0, 0.04);
    EXPECT_NE(picks[0].leaf.m_index, picks[1].leaf.m_index);
    EXPECT_NEAR(picks[0].point[2], 1.0, 0.02);
    EXPECT_NEAR(picks[1].point[2], -2.0, 0.04);
    for (const SWRC::Swrc_pick& p : picks)
        EXPECT_FALSE(p.path.empty());

    // A rectangle over the whole frame meets both again, each once, in scan order: the
    // larger sphere behind shows in rows before the front one. The records of the call before
    // stay in front.
    EXPECT_EQ(swrc->pick(tx, v2(W / 2, H / 2), v2(W, H), &picks), 1);
    ASSERT_EQ(picks.size(), 4u);
    EXPECT_EQ(picks[2].leaf.m_index, picks[1].leaf.m_index);
    EXPECT_EQ(picks[3].leaf.m_index, picks[0].leaf.m_index);
    // Raster rows go up the world: the first rows meet the lower rim of the larger sphere.
    EXPECT_LT(picks[2].point[1], picks[3].point[1] - 0.5);

    // The nearest hit between two raster points.
    RENDER::Pick_result nearest;
    EXPECT_EQ(rc->pick(tx, v2(W / 2 - 1, H / 2 - 1), v2(W / 2 + 1, H / 2 + 1), &nearest), 1);
    EXPECT_NEAR(nearest.m_value, 9.0, 0.05);
    EXPECT_EQ(nearest.m_path, picks[0].path);

    // Find a pixel off the front sphere and on the one behind: only the one behind.
    bool found = false;
    for (int x = W / 2; x < W && !found; ++x) {
        std::vector<SWRC::Swrc_pick> side;
        swrc->pick(tx, v2(float(x), H / 2), v2(1, 1), &side);
        if (side.size() == 1) {
            EXPECT_EQ(side[0].leaf.m_index, picks[1].leaf.m_index);
            EXPECT_GT(side[0].distance, 11.0);
            found = true;
        }
    }
    EXPECT_TRUE(found);

    std::vector<SWRC::Swrc_pick> sky;
    EXPECT_EQ(swrc->pick(tx, v2(1, 1), v2(1, 1), &sky), 1);
    EXPECT_TRUE(sky.empty());
    EXPECT_EQ(swrc->pick(tx, v2(W / 2, H / 2), v2(0, 3), &sky), 1);
    EXPECT_TRUE(sky.empty());
    EXPECT_EQ(rc->pick(tx, v2(0, 0), v2(2, 2), &nearest), 0);
}

// Progressive rendering of the sphere's normals: the first call shows 2 x 2 blocks of one
// colour, calls return 0 until one returns 1, the distance to a plain frame of 16 samples
// per pixel shrinks from the coarse previews to the end, and the converged image is that
// frame within the noise of different sample positions.
TEST_F(Swrc_road, progressive_steps_converge_to_the_plain_frame)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    const std::vector<Named_target::Canvas_spec> normals = {{"State::normal", ATTR::TYPE_COLOR}};
    set_sampling(16, 16, 0, 0, 0.5f);
    Named_target plain(W, H, normals);
    ASSERT_EQ(rc->render(tx, &plain, nullptr), 0);

    {
        std::unique_ptr<TRAVERSE::Scene> patched;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
        }
        patched->m_options.progressive.enabled = true;
        patched->m_options.progressive.min_samples = 4;
        patched->m_options.progressive.subsampling_size = 2;
        patched->m_options.progressive.error_threshold = 0.02f;
        tx->store(scene, patched.release());
    }
    Named_target target(W, H, normals);
    const auto distance = [&] {
        double sum = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float a[4], b[4];
                target.pixel(0, x, y, a);
                plain.pixel(0, x, y, b);
                for (int k = 0; k < 3; ++k)
                    sum += std::fabs(double(a[k]) - double(b[k]));
            }
        return sum / (3.0 * W * H);
    };
    std::vector<double> distances;
    int finished_at = -1;
    for (int call = 0; call < 400 && finished_at < 0; ++call) {
        LOG::TESTING::Log_capture log;
        const int status = rc->render(tx, &target, nullptr);
        ASSERT_TRUE(status == 0 || status == 1) << status << log.all_text();
        distances.push_back(distance());
        if (status == 1)
            finished_at = call;
        if (call == 0) {
            EXPECT_TRUE(log.contains("Progressive rendering frame took")) << log.all_text();
            for (int y = 0; y + 1 < H; y += 2)
                for (int x = 0; x + 1 < W; x += 2) {
                    float corner[4], other[4];
                    target.pixel(0, x, y, corner);
                    for (int j = 0; j < 2; ++j)
                        for (int i = 0; i < 2; ++i) {
                            target.pixel(0, x + i, y + j, other);
                            for (int k = 0; k < 3; ++k)
                                ASSERT_EQ(other[k], corner[k]) << x + i << " " << y + j;
                        }
                }
        }
    }
    // Four previews, four full passes at least, then the refinement.
    ASSERT_GE(finished_at, 8);
    EXPECT_LT(distances[3], distances[0]);
    EXPECT_LT(distances.back(), 0.5 * distances[3]);
    EXPECT_LT(distances.back(), 0.001);
    int far = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float a[4], b[4];
            target.pixel(0, x, y, a);
            plain.pixel(0, x, y, b);
            for (int k = 0; k < 3; ++k)
                far += std::fabs(a[k] - b[k]) > 0.05f;
        }
    // Only silhouette pixels, whose coverage two sample sets see differently, stay apart.
    EXPECT_LE(far, W * H / 50);
    // A converged image stays converged and is shown again.
    EXPECT_EQ(rc->render(tx, &target, nullptr), 1);
    EXPECT_LT(distance(), 0.001);

    // A moved camera starts the image over: coarse blocks again.
    {
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
        DB::Edit<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
        camera->set_offset_x(7.0f);
    }
    EXPECT_EQ(rc->render(tx, &target, nullptr), 0);
    int uneven = 0;
    for (int y = 0; y + 1 < H; y += 2)
        for (int x = 0; x + 1 < W; x += 2) {
            float corner[4], other[4];
            target.pixel(0, x, y, corner);
            target.pixel(0, x + 1, y + 1, other);
            uneven += other[0] != corner[0] || other[1] != corner[1] || other[2] != corner[2];
        }
    EXPECT_EQ(uneven, 0);
    EXPECT_GT(distance(), 0.001);

    // What a step cannot render into: an error and -1.
    {
        Named_target depth(W, H, {{"Renderer::z", ATTR::TYPE_SCALAR}});
        LOG::TESTING::Log_capture log;
        EXPECT_EQ(rc->render(tx, &depth, nullptr), -1);
        EXPECT_TRUE(log.contains("names no colour output")) << log.all_text();
    }
    {
        DB::Transaction* closed = world->data->get_database()->get_global_scope()->start_transaction();
        ASSERT_NE(closed, nullptr);
        closed->commit();
        LOG::TESTING::Log_capture log;
        EXPECT_EQ(SWRC::render_progressive(closed, 0, nullptr, render_data_tag(), &target), -1);
        EXPECT_TRUE(log.contains("transaction is closed")) << log.all_text();
        closed->unpin();
    }
}

// Progressive steps traced by a copy of the job made from its stream form, as another host
// traces them: the same image as the steps traced here, but for the colours' 8-bit forms (three
// bytes for an 8-bit canvas, a shared exponent otherwise).
TEST_F(Swrc_road, remote_progressive_steps_give_the_local_image)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    SWRC::register_swrc_classes(manager);
    const DB::Tag render_data = render_data_tag();
    set_sampling(1, 1, 0, 0, 0.5f);
    const std::int32_t T = SWRC::progressive_tile_edge(256, 2);

    for (ATTR::Type_code type : {ATTR::TYPE_COLOR, ATTR::TYPE_RGBA}) {
        const std::vector<Named_target::Canvas_spec> normals = {{"State::normal", type}};
        SWRC::Progressive_context here, there;
        here.init(4, 2, 0.02f, W, H);
        there.init(4, 2, 0.02f, W, H);
        Named_target local(W, H, normals), remote(W, H, normals);
        // Four previews and four full passes: the steps before the error estimate.
        for (int step = 0; step < 8; ++step) {
            {
                SWRC::Swrc_progressive_job job(tx, 0, &here, render_data, &local, T);
                ASSERT_TRUE(job.execute(tx));
                job.show(tx, &local);
                ++here.m_step;
            }
            SWRC::Swrc_progressive_job job(tx, 0, &there, render_data, &remote, T);
            ASSERT_TRUE(job.plan(tx));
            SERIAL::Buffer_serializer sent;
            job.serialize(&sent);
            SERIAL::Buffer_deserializer in(manager);
            in.reset(sent.get_buffer(), sent.get_buffer_size());
            SWRC::Swrc_progressive_job peer;
            peer.deserialize(&in);
            ASSERT_TRUE(in.is_valid()) << in.get_error();
            SERIAL::Buffer_serializer again;
            peer.serialize(&again);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(again.get_buffer()), again.get_buffer_size()),
                      std::string(reinterpret_cast<const char*>(sent.get_buffer()), sent.get_buffer_size()));
            const std::uint64_t n = job.fragment_count();
            std::uint64_t bytes = 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                SERIAL::Buffer_serializer result;
                peer.execute_fragment_remote(&result, tx, i, n);
                bytes += result.get_buffer_size();
                SERIAL::Buffer_deserializer back(manager);
                back.reset(result.get_buffer(), result.get_buffer_size());
                job.receive_remote_result(&back, tx, i, n);
            }
            EXPECT_EQ(bytes, peer.get_ray_count(SWRC::RAY_EYE) * (type == ATTR::TYPE_RGBA ? 3u : 4u)) << step;
            job.show(tx, &remote);
            ++there.m_step;
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float a[4], b[4];
                local.pixel(0, x, y, a);
                remote.pixel(0, x, y, b);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(a[k], b[k], 0.01f) << x << " " << y << " type " << int(type);
            }
    }

    // A result cut short adds nothing and says why.
    SWRC::Progressive_context ctx;
    ctx.init(4, 2, 0.02f, W, H);
    Named_target target(W, H, {{"State::normal", ATTR::TYPE_COLOR}});
    SWRC::Swrc_progressive_job job(tx, 0, &ctx, render_data, &target, T);
    ASSERT_TRUE(job.plan(tx));
    SERIAL::Buffer_serializer sent;
    job.serialize(&sent);
    SERIAL::Buffer_deserializer in(manager);
    in.reset(sent.get_buffer(), sent.get_buffer_size());
    SWRC::Swrc_progressive_job peer;
    peer.deserialize(&in);
    SERIAL::Buffer_serializer result;
    peer.execute_fragment_remote(&result, tx, 0, job.fragment_count());
    ASSERT_GT(result.get_buffer_size(), 4u);
    LOG::TESTING::Log_capture log;
    SERIAL::Buffer_deserializer back(manager);
    back.reset(result.get_buffer(), result.get_buffer_size() - 1);
    job.receive_remote_result(&back, tx, 0, job.fragment_count());
    EXPECT_TRUE(log.contains("refused the remote result of progressive fragment 0")) << log.all_text();
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x)
            ASSERT_EQ(ctx.m_progressive_fb->get_entry(std::uint64_t(x), std::uint64_t(y))->weight, 0.0f) << x << " " << y;
    SERIAL::Deserialization_manager::release(manager);
}

// The module's configuration reaches every thread's context: whether lights choose their
// points for the shading point, and whether final-gather rays run compiled shaders.
TEST_F(Swrc_road, the_configured_light_sampling_and_final_gather_shaders_reach_the_trace_contexts)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    ASSERT_NE(SWRC::mod_swrc, nullptr);
    const DB::Access<SWRC::Render_data_swrc> data(render_data_tag(), tx);
    ASSERT_NE(data.get_ptr(), nullptr);
    const SWRC::Frame_params params(tx, data->get_scene());
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        SWRC::mod_swrc->use_opt_light_sampling = on;
        SWRC::mod_swrc->use_korvid_fg = on;
        SWRC::Trace_context trace(tx, *data, &params);
        ASSERT_NE(trace.get_context().get_lighting(), nullptr);
        EXPECT_EQ(trace.get_context().get_lighting()->options.optimal_light_sampling, on);
        EXPECT_EQ(trace.get_context().get_shading().use_korvid_fg, on);
    }
}

// A frame's samples: with jitter at the module's Halton points of their pixel, else at the
// frame's fixed offsets; either way the frame number moves the sample numbers on by
// (max samples x frame) mod (the mapper's frames - max samples + 2), so successive frames
// shade with other sample sets. More samples than the mapper has frames are cut to its frames,
// leaving a remainder that is never by 0.
TEST_F(Swrc_road, successive_frame_numbers_sample_elsewhere)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    const DB::Tag render_data = render_data_tag();
    const std::shared_ptr<const SAMP::QMC::Halton_mapper> mapper = SWRC::get_halton_mapper(W, H);
    ASSERT_EQ(SWRC::get_halton_mapper(W, H), mapper);
    const std::uint32_t frames = mapper->get_max_frame();
    const struct {
        bool jitter;
        std::uint32_t frame;
        float max_samples;
    } cases[] = {{false, 0, 4}, {false, 3, 4}, {true, 0, 4}, {true, 3, 4}, {true, 1, 1e9f}};
    std::vector<std::array<double, 2>> fixed;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.jitter) + " frame " + std::to_string(c.frame));
        set_sampling(1, c.max_samples, 0, 0, 0.5f);
        {
            std::unique_ptr<TRAVERSE::Scene> patched;
            {
                TRAVERSE::Access_scene traversed(scene, tx);
                patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            }
            patched->m_options.jitter = c.jitter ? 1.0f : 0.0f;
            patched->m_options.sample_sequence_offset = c.frame;
            tx->store(scene, patched.release());
        }
        Named_target target(W, H, {{"", ATTR::TYPE_COLOR}});
        SWRC::Swrc_fragment_job job(tx, render_data, &target, SWRC::tile_edge_for(256), nullptr);
        ASSERT_TRUE(job.is_initialized());
        const std::uint32_t most = std::uint32_t(job.get_frame_params().m_max_samples);
        EXPECT_EQ(most, std::min<std::uint32_t>(std::uint32_t(c.max_samples), frames));
        EXPECT_EQ(job.get_sample_index_offset(), most * c.frame % (frames - most + 2u));
        for (std::int32_t y : {0, H / 2, H - 1})
            for (std::int32_t x : {0, W / 3, W - 1})
                for (std::int32_t n = 0; n < 4; ++n) {
                    double sx = 0, sy = 0, mx = 0, my = 0;
                    SAMP::Sample_context sample;
                    job.sample_position(x, y, n, &sx, &sy, &sample);
                    const SAMP::Sample_context want = mapper->context_get(
                        unsigned(x), unsigned(y), unsigned(n) + job.get_sample_index_offset(), &mx, &my);
                    EXPECT_EQ(sample.index, want.index);
                    ASSERT_GE(sx, double(x));
                    ASSERT_LT(sx, double(x + 1));
                    ASSERT_GE(sy, double(y));
                    ASSERT_LT(sy, double(y + 1));
                    if (c.jitter) {
                        EXPECT_EQ(sx, mx);
                        EXPECT_EQ(sy, my);
                    } else if (c.frame == 0) {
                        fixed.push_back({{sx - x, sy - y}});
                    } else {
                        // Without jitter the positions stay; only the sample sets move on.
                        const std::size_t at = std::size_t(((y == 0 ? 0 : y == H / 2 ? 1 : 2) * 3 +
                                                            (x == 0 ? 0 : x == W / 3 ? 1 : 2)) * 4 + n);
                        ASSERT_LT(at, fixed.size());
                        EXPECT_EQ(sx - x, fixed[at][0]);
                        EXPECT_EQ(sy - y, fixed[at][1]);
                    }
                }
    }
}

// The steps of one render context share the trace contexts of its cache in the module's
// pool: a step gives them back let go of its transaction, the next rebinds the same contexts
// and traces what a step with contexts of its own traces. A peer finds the cache of an id its
// pool knows, and none for an id that only came in the stream.
TEST_F(Swrc_road, progressive_steps_rebind_the_trace_contexts_of_the_render_contexts_cache)
{
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    auto* swrc = dynamic_cast<SWRC::Render_context_swrc*>(rc.get());
    ASSERT_NE(swrc, nullptr);
    ASSERT_TRUE(SWRC::mod_swrc && SWRC::mod_swrc->context_caches);
    SWRC::Render_context_cache_pool& pool = *SWRC::mod_swrc->context_caches;
    const std::uint64_t id = swrc->get_cache_id();
    SWRC::Render_context_cache* cache = pool.get_known(id);
    ASSERT_NE(cache, nullptr);
    const DB::Tag render_data = render_data_tag();
    set_sampling(1, 1, 0, 0, 0.5f);
    const std::int32_t T = SWRC::progressive_tile_edge(256, 2);
    const std::vector<Named_target::Canvas_spec> normals = {{"State::normal", ATTR::TYPE_COLOR}};

    // The idle contexts, each checked to hold no job, handed back as they were.
    const auto parked = [&] {
        std::vector<std::unique_ptr<SWRC::Trace_context>> taken;
        while (std::unique_ptr<SWRC::Trace_context> c = cache->take())
            taken.push_back(std::move(c));
        std::vector<const SWRC::Trace_context*> seen;
        for (std::unique_ptr<SWRC::Trace_context>& c : taken) {
            EXPECT_EQ(c->get_transaction(), nullptr);
            seen.push_back(c.get());
        }
        for (std::unique_ptr<SWRC::Trace_context>& c : taken)
            cache->give_back(std::move(c));
        std::sort(seen.begin(), seen.end());
        return seen;
    };

    SWRC::Progressive_context shared, own;
    shared.init(4, 2, 0.02f, W, H);
    own.init(4, 2, 0.02f, W, H);
    Named_target with_cache(W, H, normals), without(W, H, normals);
    std::vector<const SWRC::Trace_context*> before;
    std::uint64_t most_fragments = 0;
    for (int step = 0; step < 6; ++step) {
        {
            SWRC::Swrc_progressive_job job(tx, id, &shared, render_data, &with_cache, T);
            ASSERT_EQ(job.get_context_cache(), cache);
            ASSERT_TRUE(job.execute(tx));
            most_fragments = std::max(most_fragments, job.fragment_count());
            job.show(tx, &with_cache);
            ++shared.m_step;
        }
        const std::vector<const SWRC::Trace_context*> now = parked();
        ASSERT_FALSE(now.empty()) << step;
        // Later steps take the contexts of earlier ones back instead of making others: no
        // more of them than fragments ever ran at once.
        if (!before.empty()) {
            EXPECT_TRUE(std::includes(now.begin(), now.end(), before.begin(), before.end())) << step;
        }
        EXPECT_LE(now.size(), most_fragments) << step;
        before = now;
        {
            SWRC::Swrc_progressive_job job(tx, 0, &own, render_data, &without, T);
            ASSERT_EQ(job.get_context_cache(), nullptr);
            ASSERT_TRUE(job.execute(tx));
            job.show(tx, &without);
            ++own.m_step;
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float a[4], b[4];
                with_cache.pixel(0, x, y, a);
                without.pixel(0, x, y, b);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(a[k], b[k]) << x << " " << y << " step " << step;
            }
    }

    // The stream carries the id first; a peer of this host finds the same cache, and an id
    // no host announced finds none and makes none.
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    SWRC::register_swrc_classes(manager);
    const auto peer_cache = [&](std::uint64_t sent_id) {
        SWRC::Swrc_progressive_job job(tx, sent_id, &shared, render_data, &with_cache, T);
        EXPECT_TRUE(job.plan(tx));
        SERIAL::Buffer_serializer sent;
        job.serialize(&sent);
        SERIAL::Buffer_deserializer first(manager);
        first.reset(sent.get_buffer(), sent.get_buffer_size());
        SERIAL::u64 leading = 0;
        first.read(&leading);
        EXPECT_EQ(std::uint64_t(leading), sent_id);
        SERIAL::Buffer_deserializer in(manager);
        in.reset(sent.get_buffer(), sent.get_buffer_size());
        SWRC::Swrc_progressive_job peer;
        peer.deserialize(&in);
        EXPECT_TRUE(in.is_valid()) << in.get_error();
        EXPECT_EQ(peer.get_render_context_id(), sent_id);
        return peer.get_context_cache();
    };
    EXPECT_EQ(peer_cache(id), cache);
    const std::size_t live = pool.live_count();
    EXPECT_EQ(peer_cache(id ^ 0x5555u), nullptr);
    EXPECT_EQ(pool.live_count(), live);
    SERIAL::Deserialization_manager::release(manager);

    // The render context's end frees its cache and the contexts in it.
    rc.reset();
    EXPECT_EQ(pool.get_known(id), nullptr);
}

// A black sphere before a white sky: the antialiasing pass marks exactly the pixels whose
// 5 x 5 neighbourhood in the first pass holds both, and the frame's outer rings, and only
// those get the three further samples; there the alpha is the share of the four samples that
// hit the sphere, as Embree finds for the same positions, and the colour is the sky's share.
TEST_F(Swrc_road, on_a_black_and_white_edge_the_mask_follows_the_edge_and_pixels_are_the_coverage)
{
#ifdef SWRC_UNDER_TSAN
    GTEST_SKIP() << "the reference runs uninstrumented threads";
#endif
    const float center[3] = {0.0f, 0.0f, 0.0f};
    load(center, 1.0f);
    ASSERT_FALSE(HasFatalFailure());
    set_sky(1.0f);
    std::unique_ptr<RENDER::IRender_context> rc = context();
    ASSERT_TRUE(rc);
    set_sampling(1, 1, 0, 0, 0.5f);
    Named_target first(W, H, {{"", ATTR::TYPE_COLOR}});
    ASSERT_EQ(rc->render(tx, &first, nullptr), 0);
    std::vector<float> lum(size_t(W * H));
    int sky = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float c[4];
            first.pixel(0, x, y, c);
            lum[size_t(y * W + x)] = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
            sky += c[0] == 1.0f && c[3] == 0.0f;
        }
    ASSERT_GT(sky, W * H / 2);
    std::vector<bool> marked(size_t(W * H));
    std::uint64_t count = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool m = x < 2 || y < 2 || x >= W - 2 || y >= H - 2;
            float low = 1e9f, high = -1e9f;
            for (int j = -2; j <= 2 && !m; ++j)
                for (int i = -2; i <= 2; ++i) {
                    low = std::min(low, lum[size_t((y + j) * W + x + i)]);
                    high = std::max(high, lum[size_t((y + j) * W + x + i)]);
                }
            m = m || high - low >= 0.5f;
            marked[size_t(y * W + x)] = m;
            count += m;
        }
    ASSERT_GT(count, std::uint64_t(W * H - (W - 4) * (H - 4)) + 40);
    ASSERT_LT(count, std::uint64_t(W * H / 2));

    set_sampling(1, 4, 0, 0, 0.5f);
    Named_target target(W, H, {{"", ATTR::TYPE_COLOR}});
    LOG::TESTING::Log_capture log;
    ASSERT_EQ(rc->render(tx, &target, nullptr), 0);
    EXPECT_TRUE(log.contains("eye         rays : " + std::to_string(W * H + 3 * count))) << log.all_text();

    RTI::testing::Embree_scene embree(triangles_of(*mesh), 1);
    const double offsets[4][2] = {{0.5, 0.5}, {0.0, 0.8333333333333333}, {0.75, 0.16666666666666666},
                                  {0.25, 0.6111111111111112}};
    int partial = 0, off = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float a[4], b[4];
            target.pixel(0, x, y, a);
            first.pixel(0, x, y, b);
            if (!marked[size_t(y * W + x)]) {
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(a[k], b[k]) << x << " " << y;
                continue;
            }
            int hits = 0;
            for (const auto& o : offsets) {
                Matrix4d to_camera;
                hits += embree.intersect(camera_ray(float(x + o[0]), float(y + o[1]), &to_camera)).id >= 0;
            }
            partial += hits > 0 && hits < 4;
            off += std::fabs(a[3] - float(hits) / 4) > 1e-6f;
            EXPECT_NEAR(a[3], float(hits) / 4, 0.26f) << x << " " << y;
            EXPECT_NEAR(a[0], 1.0f - a[3], 1e-6f) << x << " " << y;
        }
    EXPECT_GT(partial, 20);
    // Rays that graze the silhouette may round to either side.
    EXPECT_LE(off, 6);
}

} // namespace
