// The road of a scene to the ray tracer's pixels: a running data module loads meshes through
// the assembly module's importer callback, the traversal gives their leaves static regions of
// the running approximation module, the render module starts the ray tracer by its name and
// hands out "rt_rt", whose context builds the kd-tree job over the regions and renders into a
// render target. The traversed scene gets its material and light written into it, as the
// shader side of a traversal would leave them.
//
// Pixels are checked against Embree holding the same world-space triangles, traced with the
// camera rays the tile job makes: covered where Embree hits, N·L of Embree's hit triangle for a
// diffuse white surface under an infinite light along the view.
#include "raytrace/rtrt/rtrt_cache.h"
#include "raytrace/rtrt/rtrt_frame.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/rtrt/rtrt_render_data.h"
#include "raytrace/rtrt/rtrt_shader.h"
#include "opengl/samp/samp_halton.h"
#include "raytrace/rtrt/rtrt_tree.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include "base/serial/serial.h"
#include "db/pager/pager.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/brdfdata.h"
#include "scene/element/camera.h"
#include "scene/element/dbframe.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/bsdf/stored/access_brdf.h"
#include "softshader/simplify/simplify_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RTRT_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RTRT_UNDER_TSAN 1
#endif

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

const int W = 96, H = 72;
const std::uint32_t ALL_FLAGS = (1u << 1) | (1u << 8) | (1u << 9) | (1u << 21) | (1u << 22) | (1u << 23);

struct Sphere {
    float center[3];
    float radius;
};

// A UV sphere with shared vertices and outward faces.
SCENE::Object_tri* sphere_mesh(const Sphere& s, unsigned rows, unsigned columns)
{
    auto* mesh = new SCENE::Object_tri;
    const double pi = 3.14159265358979;
    for (unsigned r = 0; r <= rows; ++r)
        for (unsigned c = 0; c <= columns; ++c) {
            const double th = pi * r / rows, ph = 2 * pi * c / columns;
            mesh->add_vector(SCENE::make_vector3(float(s.center[0] + s.radius * std::sin(th) * std::cos(ph)),
                                                 float(s.center[1] + s.radius * std::cos(th)),
                                                 float(s.center[2] + s.radius * std::sin(th) * std::sin(ph))));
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

class Rtrt_road : public ::testing::Test {
protected:
    Rtrt_road()
    {
        // Keeps the ray tracer's registration in this program.
        EXPECT_STREQ(RTRT::Rtrt_module::get_registration_name(), "RTRT");
        GAP::get_builders() = GAP::Builders();
    }
    ~Rtrt_road() override
    {
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }

    // Loads the spheres, each its own object, and traverses them; `decorate` may give the
    // meshes attributes first.
    void load(std::vector<Sphere> spheres, std::function<void(SCENE::Object_tri&)> decorate = nullptr)
    {
        meshes.clear();
        for (const Sphere& s : spheres) {
            meshes.emplace_back(sphere_mesh(s, 24, 32));
            if (decorate)
                decorate(*meshes.back());
        }
        std::vector<SCENE::Object_tri*> copies;
        for (const auto& m : meshes)
            copies.push_back(new SCENE::Object_tri(*m));
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "rtrt_road",
            [copies](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                const Matrix4d identity = Matrix4d::identity();
                for (size_t i = 0; i < copies.size(); ++i) {
                    const std::string name = "sphere" + std::to_string(i);
                    const DB::Tag mesh = assembly->store_member(tx, name.c_str(), copies[i], 0);
                    root->attach(assembly->store_member(tx, (name + "_instance").c_str(),
                                                        new INSTANCE::Instance(mesh, &identity), 0));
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
        // After the load: the render module binds an assembly module of its own.
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);
        ASSERT_NE(render->get(), nullptr) << world->log.all_text();
        const ASSEMBLY::Access_assembly assembly("spheres", tx);
        ASSERT_TRUE(assembly.is_valid());
        data = DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data());
        camera_instance = assembly.get_camera_inst();
    }

    struct Dress {
        // Object i wears material min(i, count - 1); none leaves the objects without one.
        std::vector<SSHAD::Simplify_shader> materials;
        // Towards the infinite light; or a point light at `at` reaching `reach` (0: anywhere).
        double light[3] = {0, 0, 1};
        bool point = false;
        double at[3] = {0, 0, 0};
        float reach = 0;
        // Flag bits an object clears for itself: (object, bits).
        std::vector<std::pair<std::uint32_t, std::uint32_t>> cleared;
        // And bits it sets.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> set;
        // Objects left out of the scene's object table, with or without a new version.
        std::uint32_t objects = 0xFFFFFFFFu;
        bool new_object_version = false;
        // With slots, every object has that many material slots, slot j wearing material j.
        std::uint32_t slots = 0;
        // The trace options' depth limits and samples per pixel.
        std::uint16_t depth = 8;
        float samples = 1;
    };

    // The material, light and flags the shader side of a traversal would give the scene.
    void dress(const Dress& how)
    {
        std::unique_ptr<TRAVERSE::Scene> patched;
        std::vector<TRAVERSE::Leaf_object> objects;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            // Every dress starts from the leaves as the traversal made them.
            if (traversed_objects.empty())
                for (std::uint64_t i = 0; i < traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL); ++i)
                    traversed_objects.push_back(
                        *traversed.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i))));
            for (std::size_t i = 0; i < traversed_objects.size() && i < how.objects; ++i)
                objects.push_back(traversed_objects[i]);
        }
        std::vector<TRAVERSE::Leaf_func> functions(1);
        for (const SSHAD::Simplify_shader& material : how.materials) {
            TRAVERSE::Leaf_func function;
            function.m_simplified = std::make_shared<SSHAD::Simplify_shader>(material);
            // A function leaf stands for a function element; the ray tracer reads only its
            // simplified form.
            function.m_function = scene;
            functions.push_back(function);
        }
        PAGER::assign(&patched->m_functions, functions, tx);
        for (size_t leaf_index = 0; leaf_index < objects.size(); ++leaf_index) {
            TRAVERSE::Leaf_object& o = objects[leaf_index];
            // The traversal orders its leaves its own way: a ball is known by its name.
            const char* name = tx->tag_to_name(o.m_tag);
            const size_t i = name && std::strncmp(name, "sphere", 6) == 0 ? size_t(std::atoi(name + 6)) : leaf_index;
            o.m_materials = TRAVERSE::Leaf_material();
            if (how.slots) {
                o.m_materials.m_material_count = how.slots;
                o.m_materials.set_shader_kind_present(MATERIAL::SHADER_SURFACE, true);
                for (std::uint32_t j = 0; j < how.slots; ++j)
                    o.m_materials.m_functions[MATERIAL::SHADER_SURFACE][j] = j + 1;
            } else if (!how.materials.empty()) {
                o.m_materials.m_material_count = 1;
                o.m_materials.set_shader_kind_present(MATERIAL::SHADER_SURFACE, true);
                o.m_materials.m_functions[MATERIAL::SHADER_SURFACE][0] =
                    std::uint32_t(std::min(i, how.materials.size() - 1) + 1);
            }
            for (const auto& c : how.cleared)
                if (c.first == i) {
                    o.m_flags_present |= c.second;
                    o.m_flags &= ~c.second;
                }
            for (const auto& c : how.set)
                if (c.first == i) {
                    o.m_flags_present |= c.second;
                    o.m_flags |= c.second;
                }
        }
        PAGER::assign(&patched->m_objects, objects, tx);
        if (how.new_object_version)
            patched->m_object_transform = TRAVERSE::Scene_object_transform_version(7, 1234567);
        auto* light = new LIGHT::Light;
        light->set_type(how.point ? LIGHT::POINT : LIGHT::INFINITE);
        light->set_distance(how.reach);
        TRAVERSE::Leaf_light leaf;
        leaf.m_tag = tx->store_for_reference_counting(light, nullptr, DB::Tag(), 0, 255);
        leaf.m_obj2world = Matrix4d::identity();
        for (int k = 0; k < 3; ++k) {
            leaf.m_obj2world(2, k) = how.light[k];
            leaf.m_obj2world(3, k) = how.at[k];
        }
        leaf.m_world2obj = Matrix4d::identity();
        PAGER::assign(&patched->m_lights, std::vector<TRAVERSE::Leaf_light>{leaf}, tx);
        patched->m_options.flag_values = ALL_FLAGS;
        patched->m_options.trace.samples = how.samples;
        patched->m_options.trace.depth = how.depth;
        patched->m_options.trace.depth_refract = how.depth;
        patched->m_options.trace.depth_reflect = how.depth;
        patched->m_options.trace.importance_cutoff_min = 0;
        patched->m_options.trace.importance_cutoff_max = 0;
        tx->store(scene, patched.release());

        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
        DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
        camera->set_resolution_x(W);
        camera->set_resolution_y(H);
        camera->set_aspect(float(W) / float(H));
    }
    void dress(const SSHAD::Simplify_shader& material, const std::vector<std::uint32_t>& unpickable = {})
    {
        Dress how;
        how.materials = {material};
        for (std::uint32_t u : unpickable)
            how.cleared.push_back({u, 1u << 23});
        dress(how);
    }

    // A frame through a new context, as floats.
    std::vector<float> frame()
    {
        const RENDER::Renderer_ptr renderer = render->get()->select_plugin("rt_rt");
        std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
        RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
        EXPECT_EQ(context->render(tx, &target, nullptr), 0);
        std::vector<float> out(4 * W * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                target.get_tile(0, 0, 0)->get_pixel(x, y, &out[4 * (y * W + x)]);
        return out;
    }

    // The primary ray of raster point (x, y) as the tile job makes it.
    RTI::Ray camera_ray(float x, float y)
    {
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
        DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
        const Matrix4d& m = leaf->m_camera.m_obj2world;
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

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    std::vector<std::unique_ptr<SCENE::Object_tri>> meshes;
    std::vector<TRAVERSE::Leaf_object> traversed_objects;
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Typed_tag<RENDER::Render_scene_data> data;
    DB::Tag camera_instance;
};

SSHAD::Simplify_shader white_diffuse()
{
    SSHAD::Simplify_shader s;
    s.ambient = qv::math::Color(0, 0, 0, 0);
    s.diffuse = qv::math::Color(1, 1, 1, 1);
    s.diffuse_coeff = 1;
    s.specular = qv::math::Color(0, 0, 0, 0);
    s.transparency_color = qv::math::Color(0, 0, 0, 0);
    s.reflectivity = 0;
    s.texture = DB::Tag();
    s.brdf = DB::Tag();
    return s;
}

TEST_F(Rtrt_road, render_module_starts_rt_rt_and_its_frame_is_n_dot_l_of_embree)
{
#ifdef RTRT_UNDER_TSAN
    // Embree's task scheduler is built without the race detector, which then reports its
    // own hand-overs; the frames of the other road tests run the same fragments.
    GTEST_SKIP() << "the reference runs uninstrumented threads";
#endif
    const Sphere ball{{1.5f, 1.0f, 0.0f}, 1.5f};
    load({ball});
    ASSERT_FALSE(HasFatalFailure());
    dress(white_diffuse());
    RENDER::Render_module* module = render->get();
    ASSERT_EQ(module->get_plugins().count("rt_rt"), 1u) << world->log.all_text();
    const RENDER::Renderer_ptr renderer = module->select_plugin("rt_rt");
    ASSERT_TRUE(renderer.get());
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    DBFRAME::Fb_tile* tile = static_cast<DBFRAME::Fb_tile*>(target.get_tile(0, 0, 0));

    RTI::testing::Embree_scene embree(triangles_of(*meshes[0]));
    const std::vector<RTI::Triangle> world_triangles = triangles_of(*meshes[0]);
    double hit_x = 0, hit_y = 0;
    int hits = 0;
    std::vector<int> covered(W * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const RTI::Ray ray = camera_ray(float(x), float(y));
            const RTI::Intersection hit = embree.intersect(ray);
            covered[y * W + x] = hit.id >= 0;
        }
    for (int y = 1; y + 1 < H; ++y)
        for (int x = 1; x + 1 < W; ++x) {
            float c[4];
            tile->get_pixel(x, y, c);
            // Silhouettes are left out: there the two tracers may round to different sides.
            int around = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    around += covered[(y + dy) * W + x + dx];
            if (around != 0 && around != 9)
                continue;
            const RTI::Ray ray = camera_ray(float(x), float(y));
            const RTI::Intersection hit = embree.intersect(ray);
            if (hit.id < 0) {
                EXPECT_EQ(c[3], 0.0f) << x << " " << y;
                EXPECT_EQ(c[0], 0.0f) << x << " " << y;
                continue;
            }
            const float* f = world_triangles[hit.id].f;
            const float e1[3] = {f[3] - f[0], f[4] - f[1], f[5] - f[2]};
            const float e2[3] = {f[6] - f[0], f[7] - f[1], f[8] - f[2]};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // The light comes along the view axis (+z towards the camera).
            const float expected = std::fabs(n[2] / len);
            EXPECT_NEAR(c[0], expected, 1.0f / 255.0f) << x << " " << y;
            EXPECT_NEAR(c[1], expected, 1.0f / 255.0f) << x << " " << y;
            EXPECT_EQ(c[3], 1.0f) << x << " " << y;
            hit_x += x;
            hit_y += y;
            ++hits;
        }
    ASSERT_GT(hits, W * H / 20);
    // The ball sits up and to the right: row 0 is the bottom of the image.
    EXPECT_GT(hit_x / hits, W / 2.0);
    EXPECT_GT(hit_y / hits, H / 2.0);

    // The same frame through the render module's own call.
    RENDER::Memory_render_target again(W, H, ATTR::TYPE_COLOR);
    ASSERT_TRUE(module->render(tx, "spheres", camera_instance, &again)) << world->log.all_text();
    DBFRAME::Fb_tile* second = static_cast<DBFRAME::Fb_tile*>(again.get_tile(0, 0, 0));
    float a[4], b[4];
    tile->get_pixel(W * 3 / 4, H * 3 / 4, a);
    second->get_pixel(W * 3 / 4, H * 3 / 4, b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_GT(a[0], 0.5f);
}

TEST_F(Rtrt_road, one_render_data_and_one_tree_job_per_scene)
{
    load({Sphere{{0, 0, 0}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    dress(white_diffuse());
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("rt_rt");
    ASSERT_TRUE(renderer.get());
    std::unique_ptr<RENDER::IRender_context> first(renderer->create_render_context(tx, data));
    DB::Tag render_data;
    {
        DB::Access<RENDER::Render_scene_data> d(data, tx);
        render_data = d->get_private_renderer_data("RTRT", "data");
    }
    ASSERT_TRUE(render_data.is_valid());
    std::unique_ptr<RENDER::IRender_context> second(renderer->create_render_context(tx, data));
    {
        DB::Access<RENDER::Render_scene_data> d(data, tx);
        EXPECT_EQ(d->get_private_renderer_data("RTRT", "data"), render_data);
    }
    DB::Access<RTRT::Render_data_rtrt> rd(render_data, tx);
    ASSERT_TRUE(rd.get_ptr());
    EXPECT_TRUE(tx->get_tag_is_job(rd->bsp_job));
    DB::Access<RTRT::Bsp_tree_rtrt> tree(rd->bsp_job, tx);
    ASSERT_TRUE(tree.get_ptr());
    EXPECT_EQ(tree->get_boundary()->triangle_count, triangles_of(*meshes[0]).size());
    EXPECT_EQ(tree->leaf_ids.get_run_count(), 1u);
    EXPECT_EQ(tree->assembly_ids[0], 0xFFFFFFFFu);
    EXPECT_EQ(tree->skipped_triangles, 0u);
}

TEST_F(Rtrt_road, pick_through_nested_spheres_reports_every_surface_nearest_first)
{
    // Two nested spheres and one beside them that is not pickable.
    load({Sphere{{0, 0, 0}, 1}, Sphere{{0, 0, 0}, 2}, Sphere{{-3.5f, 0, 0}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    dress(white_diffuse(), {2});
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("rt_rt");
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    auto* rtrt = static_cast<RTRT::Render_context_rtrt*>(context.get());
    std::vector<RTRT::Rtrt_pick> picks;
    // The centre of the image looks through both spheres.
    EXPECT_TRUE(rtrt->pick(tx, qv::math::Vector<float, 2>(W / 2.0f - 0.5f, H / 2.0f - 0.5f),
                           qv::math::Vector<float, 2>(1, 1), &picks));
    ASSERT_EQ(picks.size(), 4u);
    const double want_z[4] = {2, 1, -1, -2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(picks[i].position[2], want_z[i], 0.02) << i;
        if (i > 0) {
            EXPECT_GT(picks[i].distance, picks[i - 1].distance);
        }
        ASSERT_FALSE(picks[i].path.empty());
    }
    EXPECT_EQ(picks[0].path, picks[3].path);
    EXPECT_EQ(picks[1].path, picks[2].path);
    EXPECT_NE(picks[0].path, picks[1].path);

    // Nothing: a rectangle of no size, and a ray that meets nothing.
    picks.clear();
    EXPECT_TRUE(rtrt->pick(tx, qv::math::Vector<float, 2>(10, 20), qv::math::Vector<float, 2>(0, 0), &picks));
    EXPECT_TRUE(picks.empty());
    EXPECT_TRUE(rtrt->pick(tx, qv::math::Vector<float, 2>(1, 1), qv::math::Vector<float, 2>(1, 1), &picks));
    EXPECT_TRUE(picks.empty());

    // The unpickable ball is rendered but not picked.
    RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    float c[4];
    std::vector<RTRT::Rtrt_pick> beside;
    for (int x = 0; x < 24; ++x)
        rtrt->pick(tx, qv::math::Vector<float, 2>(float(x), H / 2.0f), qv::math::Vector<float, 2>(1, 1), &beside);
    EXPECT_TRUE(beside.empty()) << beside.size();
    bool lit = false;
    for (int x = 0; x < 24; ++x) {
        static_cast<DBFRAME::Fb_tile*>(target.get_tile(0, 0, 0))->get_pixel(x, H / 2, c);
        lit = lit || c[3] == 1.0f;
    }
    EXPECT_TRUE(lit);

    // A disabled object is not picked either: only the outer ball is left on the ray.
    Dress how;
    how.materials = {white_diffuse()};
    how.set = {{0, 1u}};
    dress(how);
    std::unique_ptr<RENDER::IRender_context> again(renderer->create_render_context(tx, data));
    picks.clear();
    EXPECT_TRUE(static_cast<RTRT::Render_context_rtrt*>(again.get())
                    ->pick(tx, qv::math::Vector<float, 2>(W / 2.0f - 0.5f, H / 2.0f - 0.5f),
                           qv::math::Vector<float, 2>(1, 1), &picks));
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_NEAR(picks[0].position[2], 2.0, 0.02);
    EXPECT_NEAR(picks[1].position[2], -2.0, 0.02);
}

} // namespace

namespace {

using Rtrt_shading_road = Rtrt_road;

SSHAD::Simplify_shader coloured(float r, float g, float b)
{
    SSHAD::Simplify_shader s = white_diffuse();
    s.diffuse = qv::math::Color(r, g, b, 1);
    return s;
}

// Pixels of the left part of the frame, where the ball at the origin is seen.
std::vector<std::pair<float, float>> lit_pairs(const std::vector<float>& without, const std::vector<float>& with)
{
    std::vector<std::pair<float, float>> out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 62; ++x) {
            const size_t i = 4 * size_t(y * W + x);
            if (without[i + 3] == 1.0f && without[i] > 0.05f)
                out.push_back({without[i], with[i]});
        }
    return out;
}

TEST_F(Rtrt_shading_road, shadows_keep_the_light_factor_behind_opaque_and_filter_through_clear_occluders)
{
    load({Sphere{{0, 0, 0}, 1}, Sphere{{3, 0, 0}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {white_diffuse()};
    how.light[0] = 1;
    how.light[2] = 0;
    // The right ball casts no shadow: the reference.
    how.cleared = {{1, 1u << 8}};
    dress(how);
    const std::vector<float> free = frame();
    how.cleared.clear();
    dress(how);
    const std::vector<float> opaque = frame();
    SSHAD::Simplify_shader clear = white_diffuse();
    clear.transparency_color = qv::math::Color(0.5f, 0.5f, 0.5f, 1);
    how.materials = {white_diffuse(), clear};
    dress(how);
    const std::vector<float> filtered = frame();

    // Through the opaque ball 0.3 of the light is left; through the clear one, entered and
    // left, (1 - 0.3) * 0.25 + 0.3 (a ray that grazes it meets one face: (1 - 0.3) * 0.5 + 0.3).
    const struct {
        const std::vector<float>* frame;
        float ratio, grazing;
    } cases[] = {{&opaque, 0.3f, 0.3f}, {&filtered, 0.7f * 0.25f + 0.3f, 0.7f * 0.5f + 0.3f}};
    for (const auto& c : cases) {
        int shadowed = 0;
        for (const auto& p : lit_pairs(free, *c.frame)) {
            if (std::fabs(p.second - c.ratio * p.first) <= 1e-4f)
                ++shadowed;
            else if (std::fabs(p.second - p.first) > 1e-5f && std::fabs(p.second - c.grazing * p.first) > 1e-4f)
                ADD_FAILURE() << p.first << " became " << p.second << " (ratio " << c.ratio << ")";
        }
        EXPECT_GT(shadowed, 20) << c.ratio;
    }
}

TEST_F(Rtrt_shading_road, hidden_front_faces_are_passed_and_missing_materials_show_magenta)
{
    // A red ball around a white one.
    load({Sphere{{0, 0, 0}, 1}, Sphere{{0, 0, 0}, 2}});
    ASSERT_FALSE(HasFatalFailure());
    // Next to the middle: the ray through the middle meets the balls at mesh vertices.
    const size_t centre = 4 * size_t((H / 2 + 1) * W + W / 2 + 1);
    Dress how;
    how.materials = {white_diffuse(), coloured(1, 0, 0)};
    dress(how);
    std::vector<float> f = frame();
    EXPECT_GT(f[centre], 0.9f);
    EXPECT_EQ(f[centre + 1], 0.0f);
    // Without its front faces the red ball lets the view through to the white one, and
    // without its shadow it lets the light through too.
    how.cleared = {{1, (1u << 21) | (1u << 8)}};
    dress(how);
    f = frame();
    EXPECT_GT(f[centre + 1], 0.9f);
    EXPECT_EQ(f[centre + 3], 1.0f);
    // No material at all.
    how.materials.clear();
    how.cleared.clear();
    dress(how);
    f = frame();
    EXPECT_EQ(f[centre], 1.0f);
    EXPECT_EQ(f[centre + 1], 0.0f);
    EXPECT_EQ(f[centre + 2], 1.0f);
    EXPECT_EQ(f[centre + 3], 1.0f);
    // Beside the balls the empty environment, with alpha 0.
    EXPECT_EQ(f[3], 0.0f);
}

TEST_F(Rtrt_shading_road, only_the_geometry_versions_rebuild_the_tree)
{
    load({Sphere{{0, 0, 0}, 1}, Sphere{{3, 0, 0}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {white_diffuse()};
    dress(how);
    frame();
    auto triangles = [&] {
        DB::Access<RENDER::Render_scene_data> d(data, tx);
        DB::Access<RTRT::Render_data_rtrt> rd(d->get_private_renderer_data("RTRT", "data"), tx);
        DB::Access<RTRT::Bsp_tree_rtrt> tree(rd->bsp_job, tx);
        return tree->get_boundary()->triangle_count;
    };
    const std::uint32_t both = triangles();
    EXPECT_EQ(both, 2 * triangles_of(*meshes[0]).size());
    // One ball fewer, but the stamps stay: the tree stays.
    how.objects = 1;
    dress(how);
    frame();
    EXPECT_EQ(triangles(), both);
    // The object version moves: the next frame builds the tree again.
    how.new_object_version = true;
    dress(how);
    frame();
    EXPECT_EQ(triangles(), both / 2);
}

TEST_F(Rtrt_shading_road, a_glass_ball_without_normals_bends_rays_in_and_out_by_the_side_they_meet)
{
    // A clear ball of glass before a large white one that the light faces.
    load({Sphere{{0, 0, 0}, 1}, Sphere{{0, 0, -30}, 25}});
    ASSERT_FALSE(HasFatalFailure());
    SSHAD::Simplify_shader glass = coloured(0.001f, 0.001f, 0.001f);
    glass.transparency_color = qv::math::Color(1, 1, 1, 1);
    glass.ior = 1.5f;
    Dress how;
    how.materials = {glass, white_diffuse()};
    // The glass casts no shadow on the wall.
    how.cleared = {{0, 1u << 8}};
    dress(how);
    const std::vector<float> f = frame();
    // Rays that meet the ball near its rim enter at more than the critical angle of glass to
    // air: taken as leaving the glass there, they would be reflected totally and show black.
    int rim = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const RTI::Ray ray = camera_ray(float(x) + 0.37f, float(y) + 0.29f);
            // Where the ray passes the ball's centre plane, relative to its radius.
            const float t = -ray.org[2] / ray.dir[2];
            const float r = std::hypot(ray.org[0] + t * ray.dir[0], ray.org[1] + t * ray.dir[1]);
            if (r < 0.7f || r > 0.8f)
                continue;
            ++rim;
            const size_t i = 4 * size_t(y * W + x);
            EXPECT_GT(f[i], 0.3f) << x << " " << y;
            EXPECT_EQ(f[i + 3], 1.0f);
        }
    EXPECT_GT(rim, 10);
}

TEST_F(Rtrt_shading_road, a_bsdf_slot_taken_over_keeps_the_access_shading_still_holds)
{
    load({Sphere{{0, 0, 0}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    // Two file references whose tags share a slot.
    const DB::Tag first = tx->store(new BRDFDATA::Brdf_fileref);
    DB::Tag second;
    for (int i = 0; i < 4096 && !second.is_valid(); ++i) {
        const DB::Tag tag = tx->store(new BRDFDATA::Brdf_fileref);
        if ((tag.get_uint() & 1023u) == (first.get_uint() & 1023u))
            second = tag;
    }
    ASSERT_TRUE(second.is_valid());
    RTRT::Brdf_cache cache(tx);
    const std::shared_ptr<const BRDF::Access_brdf> held = cache.get_item(first);
    ASSERT_TRUE(held);
    EXPECT_EQ(cache.get_item(first), held);
    const std::shared_ptr<const BRDF::Access_brdf> other = cache.get_item(second);
    ASSERT_TRUE(other);
    EXPECT_NE(other, held);
    // Still readable: a grid of nothing answers nothing.
    const BRDF::Grid_color c = held->eval_diffuse(nullptr, qv::math::Vector<float, 3>(0, 0, 1),
                                                  qv::math::Vector<float, 3>(0, 0, 1));
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(cache.get_item(DB::Tag()));
}

TEST_F(Rtrt_shading_road, mirrors_add_no_light_and_facing_mirrors_end)
{
    // Two mirror balls side by side and a white one above them; the options ask for depths
    // no recursion can keep.
    load({Sphere{{-1.1f, 0, 0}, 1}, Sphere{{1.1f, 0, 0}, 1}, Sphere{{0, 2.5f, 0}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    SSHAD::Simplify_shader mirror = coloured(0.001f, 0.001f, 0.001f);
    mirror.reflectivity = 1;
    mirror.reflectivity_color = qv::math::Color(1, 1, 1, 1);
    mirror.fresnel = 1;
    mirror.ior = 1.5f;
    Dress how;
    how.materials = {mirror, mirror, white_diffuse()};
    how.depth = 60000;
    dress(how);
    const std::vector<float> f = frame();
    int seen = 0;
    for (size_t i = 0; i < f.size(); i += 4) {
        // Reflectance above one would make the mirrors brighter than what they show.
        EXPECT_LE(f[i], 1.0f + 1e-5f) << i / 4;
        EXPECT_LE(f[i + 3], 1.0f) << i / 4;
        EXPECT_GE(f[i + 3], 0.0f) << i / 4;
        seen += f[i + 3] == 1.0f;
    }
    EXPECT_GT(seen, 100);
}

TEST_F(Rtrt_shading_road, a_bsdf_material_keeps_its_direct_light_at_the_depth_limit)
{
    load({Sphere{{0, 0, 0}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    // A grid read from no file holds one red diffuse sample.
    auto* reference = new BRDFDATA::Brdf_fileref;
    reference->brdfdata = tx->store(new BRDFDATA::Brdf_data_grid("/nonexistent/measured.bsdf"));
    SSHAD::Simplify_shader measured = white_diffuse();
    measured.brdf = tx->store(reference);
    Dress how;
    how.materials = {measured};
    const size_t centre = 4 * size_t((H / 2 + 1) * W + W / 2 + 1);
    for (std::uint16_t depth : {std::uint16_t(0), std::uint16_t(4)}) {
        how.depth = depth;
        dress(how);
        const std::vector<float> f = frame();
        EXPECT_GT(f[centre], 0.0f) << depth;
        EXPECT_EQ(f[centre + 1], 0.0f) << depth;
    }
}

TEST_F(Rtrt_shading_road, several_samples_per_pixel_average_over_the_pixel)
{
    load({Sphere{{0, 0, 0}, 2}});
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {white_diffuse()};
    dress(how);
    const std::vector<float> one = frame();
    for (float samples : {4.0f, 9.0f}) {
        how.samples = samples;
        dress(how);
        const std::vector<float> many = frame();
        int moved = 0;
        for (size_t i = 0; i < one.size(); i += 4) {
            // Away from the rim, where the light changes little across a pixel.
            if (one[i + 3] != 1.0f || many[i + 3] != 1.0f || one[i] < 0.6f)
                continue;
            // The mean of points inside the pixel, not their sum: close to its corner's value.
            EXPECT_NEAR(many[i], one[i], 0.15f) << samples << " " << i / 4;
            moved += std::fabs(many[i] - one[i]) > 1e-4f;
        }
        EXPECT_GT(moved, 50) << samples;
    }
}

TEST_F(Rtrt_shading_road, a_piece_traced_for_another_host_lands_where_the_local_one_would)
{
    load({Sphere{{0, 0, 0}, 2}});
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {white_diffuse()};
    dress(how);
    frame();
    DB::Tag job_tag;
    {
        DB::Access<RENDER::Render_scene_data> d(data, tx);
        DB::Access<RTRT::Render_data_rtrt> rd(d->get_private_renderer_data("RTRT", "data"), tx);
        job_tag = rd->bsp_job;
    }
    const std::uint32_t per_row = 5;
    DBFRAME::Fb_tile local(W, H, ATTR::TYPE_COLOR), remote(W, H, ATTR::TYPE_COLOR);
    RTRT::Rtrt_fragmented_tile_job here(&local, scene, job_tag, W, H, ATTR::TYPE_COLOR, per_row);
    RTRT::Rtrt_fragmented_tile_job receiver(&remote, scene, job_tag, W, H, ATTR::TYPE_COLOR, per_row);
    // The other host knows the job only by its 32 bytes.
    SERIAL::Buffer_serializer wire;
    here.serialize(&wire);
    RTRT::Rtrt_fragmented_tile_job there;
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(wire.get_buffer(), wire.get_buffer_size());
    there.deserialize(&in);
    ASSERT_TRUE(in.is_valid());
    const std::uint64_t count = std::uint64_t(per_row) * H;
    for (std::uint64_t index : {std::uint64_t(0), std::uint64_t(per_row * (H / 2) + 2), std::uint64_t(per_row * (H / 2) + per_row - 1)}) {
        here.execute_fragment(tx, index, count);
        SERIAL::Buffer_serializer answer;
        there.execute_fragment_remote(&answer, tx, index, count);
        SERIAL::Buffer_deserializer back(nullptr);
        back.reset(answer.get_buffer(), answer.get_buffer_size());
        receiver.receive_remote_result(&back, tx, index, count);
        std::uint32_t x0, piece, row;
        here.piece_of(index, &x0, &piece, &row);
        for (std::uint32_t x = x0; x < x0 + piece; ++x) {
            float a[4], b[4];
            local.get_pixel(int(x), int(row), a);
            remote.get_pixel(int(x), int(row), b);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(a[k], b[k]) << index << " " << x;
        }
    }
    float middle[4];
    remote.get_pixel(W / 2 + 1, H / 2, middle);
    EXPECT_EQ(middle[3], 1.0f);
}

TEST_F(Rtrt_shading_road, vertex_normals_shade_instead_of_the_facets)
{
    // Every corner's normal looks at the light: the whole ball is lit as if it faced it.
    load({Sphere{{0, 0, 0}, 2}}, [](SCENE::Object_tri& mesh) {
        const uint32_t n = mesh.get_vector_count();
        ATTR::Attribute_ptr a(
            new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_SCALAR, 3, n, SCENE::OBJ_PER_VECTOR));
        std::vector<float> normals(3 * size_t(n), 0.0f);
        for (uint32_t i = 0; i < n; ++i)
            normals[3 * i + 2] = 1.0f;
        std::memcpy(a->set_values(0), normals.data(), normals.size() * sizeof(float));
        mesh.get_attributes().attach(a);
    });
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {white_diffuse()};
    dress(how);
    const std::vector<float> f = frame();
    int lit = 0;
    for (size_t i = 0; i < f.size(); i += 4)
        if (f[i + 3] == 1.0f) {
            EXPECT_NEAR(f[i], 1.0f, 1e-5f) << i / 4;
            ++lit;
        }
    EXPECT_GT(lit, 500);
    DB::Access<RENDER::Render_scene_data> d(data, tx);
    DB::Access<RTRT::Render_data_rtrt> rd(d->get_private_renderer_data("RTRT", "data"), tx);
    DB::Access<RTRT::Bsp_tree_rtrt> tree(rd->bsp_job, tx);
    ASSERT_FALSE(tree->vertex_normals.empty());
    EXPECT_EQ(tree->vertex_normals[0].z, 1.0f);
    EXPECT_EQ(tree->vertex_uvs[0].u, RTI::FLOAT33E38);
}

TEST_F(Rtrt_shading_road, triangles_wear_the_material_of_their_index)
{
    // Upper half of the ball index 1, lower half index 7: past the two slots, so slot 0.
    load({Sphere{{0, 0, 0}, 2}}, [](SCENE::Object_tri& mesh) {
        auto* runs = new ATTR::Rle_uint_array;
        const uint32_t n = mesh.get_tri_count();
        runs->push_back(1, n / 2);
        runs->push_back(7, n - n / 2);
        ATTR::Attribute_ptr a(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1,
                                                          1, SCENE::OBJ_PER_OBJECT));
        std::memcpy(a->set_values(0), &runs, sizeof runs);
        mesh.get_attributes().attach(a);
    });
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {coloured(0, 1, 0), coloured(1, 0, 0)};
    how.slots = 2;
    dress(how);
    const std::vector<float> f = frame();
    int red = 0, green = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float* c = &f[4 * size_t(y * W + x)];
            if (c[3] != 1.0f || std::max(c[0], c[1]) < 0.05f)
                continue;
            // Rows grow upwards: the upper half is red, the lower half green.
            if (y > H / 2 + 1) {
                EXPECT_EQ(c[1], 0.0f) << x << " " << y;
                red += c[0] > 0;
            } else if (y < H / 2 - 1) {
                EXPECT_EQ(c[0], 0.0f) << x << " " << y;
                green += c[1] > 0;
            }
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(green, 100);
}

TEST_F(Rtrt_shading_road, a_point_light_lights_what_it_reaches)
{
    load({Sphere{{0, 0, 0}, 2}});
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {white_diffuse()};
    how.point = true;
    how.at[2] = 6;
    // The ball is 4 or more away from the light: a reach of 0 is any distance, 3.5 none.
    const struct {
        float reach;
        bool lit;
    } cases[] = {{0.0f, true}, {5.0f, true}, {3.5f, false}};
    for (const auto& c : cases) {
        how.reach = c.reach;
        dress(how);
        const std::vector<float> f = frame();
        const size_t centre = 4 * size_t((H / 2 + 1) * W + W / 2 + 1);
        EXPECT_EQ(f[centre + 3], 1.0f);
        if (c.lit) {
            EXPECT_GT(f[centre], 0.9f) << c.reach;
        } else {
            EXPECT_EQ(f[centre], 0.0f) << c.reach;
        }
    }
}

} // namespace

namespace {

// Packets against single rays: a shading context made as a tile fragment makes it, over the
// tree the last frame built, shades packets of four camera rays and each of their rays alone.
class Rtrt_packet_road : public Rtrt_road {
protected:
    ~Rtrt_packet_road() override
    {
        shader.reset();
        view.reset();
        cache.reset();
    }

    void make_shader(float min_weight = 0, float fade_weight = 0, unsigned depth = 8)
    {
        shader.reset();
        view.reset();
        cache.reset();
        frame();
        DB::Tag job;
        {
            DB::Access<RENDER::Render_scene_data> d(data, tx);
            DB::Access<RTRT::Render_data_rtrt> rd(d->get_private_renderer_data("RTRT", "data"), tx);
            job = rd->bsp_job;
        }
        cache.reset(new RTRT::Rtrt_render_cache(tx, scene, job));
        view.reset(new RTI::Boundary(cache->get_boundary()));
        shader.reset(new RTRT::Rtrt_shader(tx, DB::Tag(), qv::math::Color(0.2f, 0.3f, 0.9f, 1),
                                           qv::math::Color(0.6f, 0.4f, 0.1f, 1), *view, 1, cache->vertex_normals,
                                           cache->vertex_uvs, cache->triangle_materials, cache->lights, depth, depth,
                                           depth, min_weight, fade_weight, *cache, cache->visibility_cache,
                                           cache->func_cache));
    }

    // The dress with the camera's environment the gradient of the test's shading context;
    // the sky is a function of its own after the materials, which every object wears one of.
    void dress_under_sky(Dress how)
    {
        SSHAD::Simplify_shader sky = white_diffuse();
        sky.env_color1 = qv::math::Color(0.2f, 0.3f, 0.9f, 1);
        sky.env_color2 = qv::math::Color(0.6f, 0.4f, 0.1f, 1);
        how.materials.push_back(sky);
        dress(how);
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Edit<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
        leaf->m_camera.m_environment_function = std::uint32_t(how.materials.size());
    }

    static RTI::SSE_Rays pack(const RTI::Ray* rays)
    {
        RTI::SSE_Rays p{};
        for (int i = 0; i < 4; ++i) {
            p.dir_x[i] = rays[i].dir[0];
            p.dir_y[i] = rays[i].dir[1];
            p.dir_z[i] = rays[i].dir[2];
            p.org_x[i] = rays[i].org[0];
            p.org_y[i] = rays[i].org[1];
            p.org_z[i] = rays[i].org[2];
            // Far distances the shading must not read.
            p.t_max[i] = 1e-3f;
        }
        return p;
    }

    // Every lane of the packet against its ray shaded alone; returns how many lanes differ
    // by more than the tolerance in any component.
    int compare(const RTI::Ray* rays, const float* weights, float tolerance, const char* what)
    {
        const RTI::V2D offsets[4] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
        alignas(16) const RTI::SSE_Rays p = pack(rays);
        const RTRT::Color4 packet = shader->execute(p, 0, offsets, weights);
        EXPECT_EQ(shader->get_depth(), 0u) << what;
        int differing = 0;
        for (int i = 0; i < 4; ++i) {
            const qv::math::Color single = shader->execute(rays[i], 0, offsets[i], weights[i]);
            const float a[4] = {packet.r[i], packet.g[i], packet.b[i], packet.a[i]};
            const float b[4] = {single.r, single.g, single.b, single.a};
            bool same = true;
            for (int k = 0; k < 4; ++k)
                same = same && (std::fabs(a[k] - b[k]) <= tolerance || (std::isnan(a[k]) && std::isnan(b[k])));
            if (!same) {
                ++differing;
                if (differing <= 3)
                    ADD_FAILURE() << what << " lane " << i << ": packet " << a[0] << " " << a[1] << " " << a[2]
                                  << " " << a[3] << ", single " << b[0] << " " << b[1] << " " << b[2] << " "
                                  << b[3];
            }
        }
        return differing;
    }

    // Packets of four neighbouring pixels over the whole frame, starting at column `first`
    // so that packets straddle silhouettes and shadow edges at other places.
    void compare_frame(const char* what, int first = 0)
    {
        const float weights[4] = {1, 1, 1, 1};
        int differing = 0;
        for (int y = 0; y < H; ++y)
            for (int x = first; x + 4 <= W; x += 4) {
                RTI::Ray rays[4];
                for (int i = 0; i < 4; ++i)
                    rays[i] = camera_ray(float(x + i) + 0.37f, float(y) + 0.29f);
                differing += compare(rays, weights, 2e-5f, what);
            }
        EXPECT_EQ(differing, 0) << what;
    }

    std::unique_ptr<RTRT::Rtrt_render_cache> cache;
    std::unique_ptr<RTI::Boundary> view;
    std::unique_ptr<RTRT::Rtrt_shader> shader;
};

SSHAD::Simplify_shader shiny(float r, float g, float b)
{
    SSHAD::Simplify_shader s = coloured(r, g, b);
    s.ambient = qv::math::Color(0.05f, 0.02f, 0.01f, 0);
    s.specular = qv::math::Color(0.6f, 0.6f, 0.5f, 1);
    s.shininess = 12;
    return s;
}

TEST_F(Rtrt_packet_road, every_lane_of_a_packet_is_shaded_as_its_ray_alone)
{
    // A shiny ball, a clear one, a glass one and a mirror before a large wall.
    load({Sphere{{-1.6f, 0.8f, 0}, 1}, Sphere{{1.2f, 0.9f, 0.5f}, 0.9f}, Sphere{{-0.6f, -1.4f, 1}, 0.8f},
          Sphere{{1.6f, -1.3f, 0}, 1}, Sphere{{0, 0, -30}, 25}});
    ASSERT_FALSE(HasFatalFailure());
    SSHAD::Simplify_shader clear = shiny(0.3f, 0.8f, 0.3f);
    clear.transparency_color = qv::math::Color(0.5f, 0.7f, 0.5f, 0.5f);
    clear.ior = 1;
    SSHAD::Simplify_shader glass = coloured(0.001f, 0.001f, 0.001f);
    glass.transparency_color = qv::math::Color(1, 1, 1, 1);
    glass.ior = 1.5f;
    SSHAD::Simplify_shader mirror = shiny(0.05f, 0.05f, 0.05f);
    mirror.reflectivity = 1;
    mirror.reflectivity_color = qv::math::Color(0.8f, 0.8f, 0.8f, 1);
    mirror.fresnel = 1;
    mirror.ior = 1.5f;
    SSHAD::Simplify_shader partly = shiny(0.9f, 0.9f, 0.2f);
    partly.reflectivity = 0.5f;
    partly.reflectivity_color = qv::math::Color(0.3f, 0.3f, 0.3f, 0.5f);
    const struct {
        const char* what;
        std::vector<SSHAD::Simplify_shader> materials;
        double light[3];
        bool point;
        double at[3];
        float reach;
    } cases[] = {
        {"sun from the side", {shiny(1, 0.5f, 0.2f), clear, glass, mirror, white_diffuse()}, {1, 0.3, 0.4}, false,
         {0, 0, 0}, 0},
        {"sun from behind the wall", {shiny(1, 0.5f, 0.2f), clear, glass, mirror, white_diffuse()}, {0, 0, -1}, false,
         {0, 0, 0}, 0},
        // The light reaches part of the wall and part of the balls: packets mix lanes within
        // its reach and beyond it.
        {"a point light of short reach", {shiny(1, 0.5f, 0.2f), clear, partly, mirror, white_diffuse()}, {0, 0, 1},
         true, {0.5, 0.2, 3}, 5.5f},
        {"mirrors everywhere", {mirror, mirror, mirror, mirror, partly}, {0.3, 1, 0.8}, false, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        Dress how;
        how.materials = c.materials;
        for (int k = 0; k < 3; ++k) {
            how.light[k] = c.light[k];
            how.at[k] = c.at[k];
        }
        how.point = c.point;
        how.reach = c.reach;
        dress(how);
        make_shader();
        ASSERT_TRUE(shader);
        compare_frame(c.what);
        compare_frame(c.what, 2);
    }
}

TEST_F(Rtrt_packet_road, faces_not_shown_and_missing_materials_leave_the_packet)
{
    // A red ball around a white one; then the red one loses its front faces, then a ball
    // loses its material.
    load({Sphere{{0, 0, 0}, 1}, Sphere{{0, 0, 0}, 2}, Sphere{{3, 1, 0}, 0.8f}});
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {shiny(1, 1, 1), shiny(1, 0, 0), coloured(0, 0, 0)};
    how.light[0] = 0.5;
    dress(how);
    make_shader();
    compare_frame("matte ball");
    how.cleared = {{1, (1u << 21) | (1u << 8)}};
    dress(how);
    make_shader();
    compare_frame("hidden front faces");
    how.cleared.clear();
    how.materials = {shiny(1, 1, 1)};
    how.slots = 0;
    how.objects = 3;
    dress(how);
    make_shader();
    compare_frame("one material for all");
}

TEST_F(Rtrt_packet_road, a_broken_lane_leaves_the_other_three_as_they_would_be)
{
    load({Sphere{{0, 0, 0}, 2}, Sphere{{3, 0, 0}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {shiny(1, 0.5f, 0.2f)};
    how.light[0] = 1;
    dress(how);
    make_shader();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const RTI::Ray centre = camera_ray(W / 2 + 0.3f, H / 2 + 0.2f);
    const float weights[4] = {1, 1, 1, 1};
    const struct {
        const char* what;
        float dir[3];
        float org[3];
    } broken[] = {
        {"nan direction", {nan, 0, -1}, {centre.org[0], centre.org[1], centre.org[2]}},
        {"zero direction", {0, 0, 0}, {centre.org[0], centre.org[1], centre.org[2]}},
        {"nan origin", {centre.dir[0], centre.dir[1], centre.dir[2]}, {0, nan, 10}},
        {"infinite origin", {centre.dir[0], centre.dir[1], centre.dir[2]}, {inf, 0, 10}},
        {"denormal direction", {1e-40f, -1e-41f, -1e-40f}, {centre.org[0], centre.org[1], centre.org[2]}},
    };
    for (const auto& b : broken)
        for (int lane = 0; lane < 4; ++lane) {
            RTI::Ray rays[4];
            for (int i = 0; i < 4; ++i)
                rays[i] = camera_ray(W / 2 + float(i) + 0.3f, H / 2 + 0.2f);
            for (int k = 0; k < 3; ++k) {
                rays[lane].dir[k] = b.dir[k];
                rays[lane].org[k] = b.org[k];
            }
            const RTI::V2D offsets[4] = {};
            alignas(16) const RTI::SSE_Rays p = pack(rays);
            const RTRT::Color4 packet = shader->execute(p, 0, offsets, weights);
            for (int i = 0; i < 4; ++i) {
                if (i == lane)
                    continue;
                const qv::math::Color single = shader->execute(rays[i], 0, offsets[i], weights[i]);
                EXPECT_NEAR(packet.r[i], single.r, 2e-5f) << b.what << " " << lane << " " << i;
                EXPECT_NEAR(packet.g[i], single.g, 2e-5f) << b.what << " " << lane << " " << i;
                EXPECT_EQ(packet.a[i], 1.0f) << b.what << " " << lane << " " << i;
            }
        }
}

TEST_F(Rtrt_packet_road, shadow_packets_darken_each_lane_as_its_shadow_ray)
{
    // Rays from the wall's points towards a sun behind a clear ball and an opaque one.
    load({Sphere{{-1.5f, 0, 2}, 1}, Sphere{{1.5f, 0, 2}, 1}, Sphere{{0, 0, -30}, 25}});
    ASSERT_FALSE(HasFatalFailure());
    SSHAD::Simplify_shader clear = white_diffuse();
    clear.transparency_color = qv::math::Color(0.5f, 0.25f, 1, 1);
    Dress how;
    how.materials = {clear, white_diffuse(), white_diffuse()};
    dress(how);
    make_shader();
    const float y = 0, z = -5;
    // From behind each ball, from between them, from beside the right one; one lane out.
    const float xs[] = {-1.5f, 1.5f, 0.0f, 2.8f, -1.2f, 1.2f};
    for (int first = 0; first + 4 <= 6; ++first)
        for (int off = -1; off < 4; ++off) {
            alignas(16) RTI::SSE_Rays p{};
            RTRT::Color4 D, S;
            for (int i = 0; i < 4; ++i) {
                p.org_x[i] = xs[first + i];
                p.org_y[i] = y;
                p.org_z[i] = z;
                p.dir_z[i] = 1;
                p.t_max[i] = i == off ? 0.0f : RTI::FLOAT33E38;
                D.r[i] = 0.8f, D.g[i] = 0.6f, D.b[i] = 0.4f, D.a[i] = 0.25f;
                S.r[i] = 0.5f, S.g[i] = 0.5f, S.b[i] = 0.5f, S.a[i] = 0.75f;
            }
            const RTRT::Color4 D0 = D, S0 = S;
            shader->cast_shadow_rays(p, D, S, 0.3f);
            for (int i = 0; i < 4; ++i) {
                qv::math::Color d(D0.r[i], D0.g[i], D0.b[i], D0.a[i]), s(S0.r[i], S0.g[i], S0.b[i], S0.a[i]);
                if (i != off) {
                    RTI::Ray ray{};
                    ray.org[0] = p.org_x[i], ray.org[1] = y, ray.org[2] = z;
                    ray.dir[2] = 1;
                    ray.t_max = RTI::FLOAT33E38;
                    shader->cast_shadow_ray(ray, &d, &s, 0.3f);
                }
                const float got[6] = {D.r[i], D.g[i], D.b[i], S.r[i], S.g[i], S.b[i]};
                const float want[6] = {d.r, d.g, d.b, s.r, s.g, s.b};
                for (int k = 0; k < 6; ++k)
                    EXPECT_FLOAT_EQ(got[k], want[k]) << first << " " << off << " " << i << " " << k;
                // The alphas are the caller's.
                EXPECT_EQ(D.a[i], 0.25f);
                EXPECT_EQ(S.a[i], 0.75f);
            }
        }
    // Behind the opaque ball a third of the diffuse light is left and none of the highlight;
    // behind the clear one, seen through twice, the colour filters it.
    alignas(16) RTI::SSE_Rays p{};
    RTRT::Color4 D, S;
    for (int i = 0; i < 4; ++i) {
        p.org_x[i] = i < 2 ? 1.5f : -1.5f;
        p.org_z[i] = z;
        p.dir_z[i] = 1;
        p.t_max[i] = RTI::FLOAT33E38;
        D.r[i] = D.g[i] = D.b[i] = D.a[i] = 1;
        S.r[i] = S.g[i] = S.b[i] = S.a[i] = 1;
    }
    shader->cast_shadow_rays(p, D, S, 0.3f);
    EXPECT_FLOAT_EQ(D.r[0], 0.3f);
    EXPECT_EQ(S.r[0], 0.0f);
    EXPECT_FLOAT_EQ(D.r[2], 0.7f * 0.25f + 0.3f);
    EXPECT_FLOAT_EQ(D.g[2], 0.7f * 0.0625f + 0.3f);
    EXPECT_FLOAT_EQ(D.b[2], 1.0f);
    EXPECT_FLOAT_EQ(S.g[2], 0.0625f);
}

TEST_F(Rtrt_packet_road, packet_recursion_gates_and_fades_each_lane_by_its_weight)
{
    load({Sphere{{0, 0, 0}, 2}});
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {shiny(1, 0.5f, 0.2f)};
    dress(how);
    // Cut-off 0.1, full weight from 0.3 on.
    make_shader(0.1f, 0.3f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float weights[4];
    } cases[] = {{{1, 1, 1, 1}},         {{0.05f, 1, 1, 1}},    {{0.1f, 0.1f, 0.1f, 0.1f}},
                 {{0.2f, 0.3f, 0.25f, 2}}, {{nan, 0.2f, 1, 0.15f}}, {{0.0f, -1.0f, 0.05f, 0.09f}}};
    RTI::Ray rays[4];
    for (int i = 0; i < 4; ++i)
        rays[i] = camera_ray(W / 2 + float(i) - 1.7f, H / 2 + 0.2f);
    alignas(16) const RTI::SSE_Rays p = pack(rays);
    const RTI::V2D offsets[4] = {};
    for (unsigned type : {RTRT::RAY_REFLECTION, RTRT::RAY_REFRACTION, 0u}) {
        for (const auto& c : cases) {
            const RTRT::Color4 packet = shader->call_recursive(p, type, 0, offsets, c.weights);
            EXPECT_EQ(shader->get_depth(), 0u);
            for (int i = 0; i < 4; ++i) {
                const qv::math::Color single = shader->call_recursive(rays[i], type, 0, offsets[i], c.weights[i]);
                EXPECT_NEAR(packet.r[i], single.r, 2e-5f) << type << " " << c.weights[i];
                EXPECT_NEAR(packet.a[i], single.a, 2e-5f) << type << " " << c.weights[i];
            }
        }
    }
    // Halfway between the thresholds the colour is halved; below the cut-off it is black.
    const float full[4] = {1, 1, 1, 1}, half[4] = {0.2f, 0.2f, 0.2f, 0.05f};
    const RTRT::Color4 a = shader->call_recursive(p, RTRT::RAY_REFLECTION, 0, offsets, full);
    const RTRT::Color4 b = shader->call_recursive(p, RTRT::RAY_REFLECTION, 0, offsets, half);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(a.r[i], 0.05f);
        EXPECT_NEAR(b.r[i], 0.5f * a.r[i], 1e-5f);
        EXPECT_NEAR(b.a[i], 0.5f, 1e-6f);
    }
    EXPECT_EQ(b.r[3], 0.0f);
    EXPECT_EQ(b.a[3], 0.0f);
}

TEST_F(Rtrt_packet_road, measured_materials_see_the_sample_offsets_of_their_pixels)
{
    // The diffuse sample of a measured material goes where its pixel's offsets send it, and
    // the environment it meets changes with the direction.
    load({Sphere{{0, 0, 0}, 2}});
    ASSERT_FALSE(HasFatalFailure());
    auto* reference = new BRDFDATA::Brdf_fileref;
    reference->brdfdata = tx->store(new BRDFDATA::Brdf_data_grid("/nonexistent/measured.bsdf"));
    SSHAD::Simplify_shader measured = white_diffuse();
    measured.brdf = tx->store(reference);
    Dress how;
    how.materials = {measured};
    dress_under_sky(how);
    make_shader();
    const std::vector<float> f = frame();
    const SAMP::Sampler* sampler = SAMP::default_sampler();
    ASSERT_TRUE(sampler);
    int checked = 0, moved = 0;
    for (int y = H / 2 - 10; y < H / 2 + 10; ++y)
        for (int x = W / 2 - 10; x < W / 2 + 10; ++x) {
            const std::uint32_t p = std::uint32_t(y * W + x);
            const std::uint32_t j = std::uint32_t(double(p) * sampler->sample(3, p));
            const RTI::V2D offset{float(sampler->sample(0, j)), float(sampler->sample(1, j))};
            const RTI::Ray ray = camera_ray(float(x), float(y));
            const qv::math::Color want = shader->execute(ray, 0, offset, 1);
            const qv::math::Color unmoved = shader->execute(ray, 0, RTI::V2D{0, 0}, 1);
            const float* got = &f[4 * size_t(p)];
            EXPECT_NEAR(got[0], want.r, 1e-4f) << x << " " << y;
            EXPECT_NEAR(got[3], want.a, 1e-4f) << x << " " << y;
            moved += std::fabs(want.r - unmoved.r) > 1e-3f;
            ++checked;
        }
    EXPECT_GT(moved, checked / 4);
}

TEST_F(Rtrt_packet_road, the_faces_one_object_shows_are_its_own_flags)
{
    // All triangles from one leaf: the flags answer for all of them at once.
    load({Sphere{{0, 0, 0}, 2}});
    ASSERT_FALSE(HasFatalFailure());
    const size_t centre = 4 * size_t((H / 2 + 1) * W + W / 2 + 1);
    const struct {
        std::uint32_t cleared;
        float red, alpha;
    } cases[] = {
        {0, 1, 1},
        // The front faces hidden: the far side is seen from within, turned away from the light.
        {1u << 21, 0, 1},
        {(1u << 21) | (1u << 22), 0, 0},
    };
    for (const auto& c : cases) {
        Dress how;
        how.materials = {white_diffuse()};
        if (c.cleared)
            how.cleared = {{0, c.cleared}};
        dress(how);
        const std::vector<float> f = frame();
        EXPECT_NEAR(f[centre], c.red, 0.05f) << c.cleared;
        EXPECT_EQ(f[centre + 3], c.alpha) << c.cleared;
        make_shader();
        compare_frame("one object");
    }
}

TEST_F(Rtrt_packet_road, pieces_of_any_width_shade_every_pixel_as_its_ray_alone)
{
    // Pieces of 13, 19 and 96 pixels end inside a packet: its lanes past the piece are traced
    // but land nowhere, and the pixels before them are those of their own rays.
    load({Sphere{{-1.2f, 0.3f, 0}, 1.2f}, Sphere{{1.5f, -0.2f, 0}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    SSHAD::Simplify_shader mirror = shiny(0.1f, 0.1f, 0.1f);
    mirror.reflectivity = 1;
    mirror.reflectivity_color = qv::math::Color(0.7f, 0.7f, 0.7f, 1);
    Dress how;
    how.materials = {shiny(1, 0.4f, 0.2f), mirror};
    how.light[0] = 0.6;
    dress_under_sky(how);
    make_shader();
    DB::Tag job_tag;
    {
        DB::Access<RENDER::Render_scene_data> d(data, tx);
        DB::Access<RTRT::Render_data_rtrt> rd(d->get_private_renderer_data("RTRT", "data"), tx);
        job_tag = rd->bsp_job;
    }
    for (std::uint32_t per_row : {7u, 5u, 1u}) {
        DBFRAME::Fb_tile tile(W, H, ATTR::TYPE_COLOR);
        std::memset(tile.get_data(), 0xFF, size_t(W) * H * 16);
        RTRT::Rtrt_fragmented_tile_job job(&tile, scene, job_tag, W, H, ATTR::TYPE_COLOR, per_row);
        for (std::uint64_t i = 0; i < std::uint64_t(per_row) * H; ++i)
            job.execute_fragment(tx, i, std::uint64_t(per_row) * H);
        int differing = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float got[4];
                tile.get_pixel(x, y, got);
                const qv::math::Color want = shader->execute(camera_ray(float(x), float(y)), 0, RTI::V2D{0, 0}, 1);
                const float w[4] = {want.r, want.g, want.b, want.a};
                bool same = true;
                for (int k = 0; k < 4; ++k)
                    same = same && std::fabs(got[k] - w[k]) <= 2e-5f;
                if (!same && ++differing <= 3)
                    ADD_FAILURE() << per_row << " " << x << " " << y << ": " << got[0] << " " << got[3] << " against "
                                  << w[0] << " " << w[3];
            }
        EXPECT_EQ(differing, 0) << per_row;
    }
}

TEST_F(Rtrt_packet_road, a_packet_that_leaves_costs_one_packet_query_more_than_its_rays)
{
    load({Sphere{{0, 0, 0}, 2}});
    ASSERT_FALSE(HasFatalFailure());
    Dress how;
    how.materials = {shiny(1, 0.5f, 0.2f)};
    dress(how);
    make_shader();
    const float weights[4] = {1, 1, 1, 1};
    const RTI::V2D offsets[4] = {};
    // Four hits under one light: the packet query and the light. Four misses: the query.
    const struct {
        float x, y;
        unsigned rays;
    } cases[] = {{W / 2 - 2.0f, H / 2 + 0.5f, 8}, {0.0f, 1.0f, 4}};
    for (const auto& c : cases) {
        RTI::Ray rays[4];
        for (int i = 0; i < 4; ++i)
            rays[i] = camera_ray(c.x + float(i), c.y);
        alignas(16) const RTI::SSE_Rays p = pack(rays);
        const unsigned before = shader->get_ray_count();
        shader->execute(p, 0, offsets, weights);
        EXPECT_EQ(shader->get_ray_count() - before, c.rays) << c.x;
    }
    // Find a row whose packet straddles the rim.
    int straddling = 0;
    for (int x = 0; x + 4 <= W && straddling == 0; ++x) {
        RTI::Ray rays[4];
        int hits = 0;
        for (int i = 0; i < 4; ++i) {
            rays[i] = camera_ray(float(x + i), H / 2 + 0.5f);
            const qv::math::Color c = shader->execute(rays[i], 0, offsets[i], 1);
            hits += c.a == 1.0f;
        }
        if (hits == 0 || hits == 4)
            continue;
        ++straddling;
        unsigned alone = shader->get_ray_count();
        for (int i = 0; i < 4; ++i)
            shader->execute(rays[i], 0, offsets[i], 1);
        alone = shader->get_ray_count() - alone;
        alignas(16) const RTI::SSE_Rays p = pack(rays);
        const unsigned before = shader->get_ray_count();
        shader->execute(p, 0, offsets, weights);
        EXPECT_EQ(shader->get_ray_count() - before, 4 + alone) << x;
    }
    EXPECT_EQ(straddling, 1);
}

} // namespace
