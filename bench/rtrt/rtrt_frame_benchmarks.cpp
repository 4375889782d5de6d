// A whole "rt_rt" frame against Embree tracing the same camera rays through the same
// world-space triangles: a white diffuse ball under an infinite light along the view, loaded,
// traversed and cut into static regions as a scene is, rendered by the render module's "rt_rt"
// into a 1024 × 1024 target. The peer traces each pixel's primary ray with rtcIntersect1 and
// shades it with N·L on as many threads as the ray tracer's scheduler may keep active (16, or
// one); with shadows both cast one shadow ray towards the light from every lit hit, the peer
// with rtcOccluded1. The argument is the ball's row count; it has about 4 · rows² triangles
// (500 rows: one million).
#include "db/pager/pager.h"
#include "bench/ratio_reporter.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/rtrt/testing/frame_scenes.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"
#include "sched/jobs/scheduler.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/camera.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/simplify/simplify_shader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

// Edge length in pixels of the render target, the camera and the peer's output alike; a frame
// counts as 1024 · 1024 = 1048576 items.
const int SIZE = 1024;
const unsigned THREADS = 16;

// Holds one ball in two forms, a loaded and traversed scene for the ray tracer and a plain
// triangle list for Embree. The constructor's order matters: settings before the traversal that
// uses them, dress() before the context, and a first frame before anything is timed.
struct World {
    explicit World(unsigned rows)
    {
        EXPECT_REGISTRATION();
        GAP::get_builders() = GAP::Builders();
        SCENE::Object_tri* mesh = RTI::testing::ball_mesh(rows);
        const auto& v = mesh->get_vectors();
        const auto& c = mesh->get_corners();
        // The triangles are copied out before the mesh goes into the database. Writing the bound
        // as t + 2 avoids an unsigned underflow on an empty corner list and skips an incomplete
        // last triangle.
        for (size_t t = 0; t + 2 < c.size(); t += 3) {
            RTI::Triangle tri;
            for (int j = 0; j < 3; ++j) {
                tri.f[3 * j] = v[c[t + j]].x;
                tri.f[3 * j + 1] = v[c[t + j]].y;
                tri.f[3 * j + 2] = v[c[t + j]].z;
            }
            // A triangle's position in this list is the id that an Embree hit returns, so
            // embree_frame() can look the corners up again.
            triangles.push_back(tri);
        }
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "rtrt_bench",
            [mesh](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                // With an identity transform the copied object-space corners are world-space
                // corners too, so both sides see the same ball.
                const Matrix4d identity = Matrix4d::identity();
                const DB::Tag tag = assembly->store_member(tx, "ball", mesh, 0);
                root->attach(assembly->store_member(tx, "ball_instance", new INSTANCE::Instance(tag, &identity), 0));
            },
            -10));
        GAP::Gap_module::register_classes(world->manager());
        regions.reset(new SYSTEM::Access_module<TRIQREG::Triqreg_module>);
        approximation.reset(new SYSTEM::Access_module<GAP::Gap_module>);
        GAPLIB::Approx_settings settings;
        // These settings are global to the process and have to be in place before the traversal
        // below cuts the ball into regions. The destructor puts the defaults back.
        settings.static_region_size = 100000;
        GAPLIB::set_approx_settings(settings);
        tx = world->transaction;
        scene = world->load_and_traverse("ball");
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);
        const ASSEMBLY::Access_assembly assembly("ball", tx);
        data = DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data());
        // Also computes the camera vectors that embree_frame() reads, so it has to run before
        // either side draws a frame.
        dress(false);
        embree.reset(new RTI::testing::Embree_scene(triangles));
        const RENDER::Renderer_ptr renderer = render->get()->select_plugin("rt_rt");
        // Kept for the life of the world, so the timed loops pay for frames and not for making a
        // context.
        context.reset(renderer->create_render_context(tx, data));
        // The first frame builds the tree.
        RENDER::Memory_render_target target(SIZE, SIZE, ATTR::TYPE_COLOR);
        context->render(tx, &target, nullptr);
    }
    ~World()
    {
        // Takes things down in the reverse of the order they were made, with the world last of
        // all. The resets are written out so that the global settings can be restored after their
        // users are gone and before the next ball is loaded.
        context.reset();
        embree.reset();
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }
    // The returned name is dropped; the call is there as a reference that keeps the ray tracer's
    // module linked, so that it can be selected by name.
    static void EXPECT_REGISTRATION() { (void)RTRT::Rtrt_module::get_registration_name(); }

    // The ray tracer's threads: the scheduler keeps at most that many fragments running.
    void set_threads(unsigned n)
    {
        // Also read by embree_frame() to size its pool, so one setting limits both sides.
        threads = n;
        world->data->get_scheduler()->set_max_thread_active(int(n));
    }

    void set_shadows(bool on)
    {
        // Dressing stores the scene again, so it is skipped when the state already matches.
        if (on != shadows)
            dress(on);
    }

    // Replaces the traversed scene's materials, lights and options with a fixed set, stores it
    // under its old tag, and derives the peer's camera from the scene's own. It runs once with
    // shadows off during construction and again whenever set_shadows() changes the state.
    void dress(bool with_shadows)
    {
        shadows = with_shadows;
        std::unique_ptr<TRAVERSE::Scene> patched;
        std::vector<TRAVERSE::Leaf_object> objects;
        {
            // Everything needed is copied within this block, so the read access is closed before
            // the scene is stored under the same tag.
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            for (std::uint64_t i = 0; i < traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL); ++i)
                objects.push_back(*traversed.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i))));
        }
        // With white diffuse as the only term left, a lit point's shade comes down to N·L, which
        // is what the peer computes.
        SSHAD::Simplify_shader s;
        s.ambient = qv::math::Color(0, 0, 0, 0);
        s.diffuse = qv::math::Color(1, 1, 1, 1);
        s.diffuse_coeff = 1;
        s.specular = qv::math::Color(0, 0, 0, 0);
        s.transparency_color = qv::math::Color(0, 0, 0, 0);
        s.reflectivity = 0;
        s.texture = DB::Tag();
        s.brdf = DB::Tag();
        TRAVERSE::Leaf_func function;
        function.m_simplified = std::make_shared<SSHAD::Simplify_shader>(s);
        function.m_function = scene;
        // Entry 0 is an empty placeholder, so the real function sits at index 1, the number the
        // objects' materials refer to below.
        PAGER::assign(&patched->m_functions, std::vector<TRAVERSE::Leaf_func>{TRAVERSE::Leaf_func(), function}, tx);
        for (TRAVERSE::Leaf_object& o : objects) {
            // Starts from an empty material so that nothing from the loaded scene survives; each
            // object ends up with one material that has a surface shader.
            o.m_materials = TRAVERSE::Leaf_material();
            o.m_materials.m_material_count = 1;
            o.m_materials.set_shader_kind_present(MATERIAL::SHADER_SURFACE, true);
            o.m_materials.m_functions[MATERIAL::SHADER_SURFACE][0] = 1;
        }
        PAGER::assign(&patched->m_objects, objects, tx);
        auto* light = new LIGHT::Light;
        light->set_type(LIGHT::INFINITE);
        TRAVERSE::Leaf_light leaf;
        // The light itself lives in the database; the scene's list carries only its tag, and this
        // one entry replaces whatever lights were there.
        leaf.m_tag = tx->store_for_reference_counting(light, nullptr, DB::Tag(), 0, 255);
        PAGER::assign(&patched->m_lights, std::vector<TRAVERSE::Leaf_light>{leaf}, tx);
        // Visible from both sides; without shadows one primary ray per pixel, with them one
        // shadow ray more from every lit hit.
        patched->m_options.flag_values = (1u << 1) | (1u << 21) | (1u << 22) | (with_shadows ? (1u << 8) | (1u << 9) : 0u);
        patched->m_options.trace.samples = 1;
        // release() gives up the patched copy to the store. The tag does not change, so the
        // context made by the constructor goes on being used after a later switch of shadows.
        tx->store(scene, patched.release());
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
        DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
        // A square resolution with aspect 1 lets a single step serve both pixel directions.
        camera->set_resolution_x(SIZE);
        camera->set_resolution_y(SIZE);
        camera->set_aspect(1.0f);
        const Matrix4d& m = leaf_camera->m_camera.m_obj2world;
        // Width of the image plane at distance 1 from the eye: aperture 1 with focal 1 gives 1, a
        // plane from -0.5 to 0.5.
        const float a = camera->get_aperture() / camera->get_focal();
        for (int k = 0; k < 3; ++k) {
            right[k] = float(m(0, k));
            up[k] = float(m(1, k));
            // Rows 0, 1 and 2 of the matrix are the camera's right, up and backward axes and row 3
            // its position. For a = 1 and an unrotated camera the corner is (-0.5, -0.5, -1).
            corner[k] = -0.5f * a * up[k] - 0.5f * a * right[k] - float(m(2, k));
            eye[k] = float(m(3, k));
        }
        // With a = 1 this is 1/1024, so column 512 adds 0.5 to the corner and looks straight
        // ahead.
        step = a / float(SIZE);
    }

    // The peer: the same rays through Embree, N·L of the hit triangle, a share of it in the
    // shadow of something.
    void embree_frame(std::vector<float>& out) const
    {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                // Rows are dealt out in turn: of 16 threads, thread 3 takes rows 3, 19, 35 and so
                // on. That spreads the costly rows through the ball over all threads, and as no
                // two threads share a row, out needs no lock.
                for (int y = int(t); y < SIZE; y += int(threads))
                    for (int x = 0; x < SIZE; ++x) {
                        RTI::Ray ray{};
                        for (int k = 0; k < 3; ++k) {
                            ray.org[k] = eye[k];
                            // Left unnormalised. The hit distance is in units of this vector, so
                            // origin plus t times direction below still gives the hit point.
                            ray.dir[k] = corner[k] + (float(y) * step) * up[k] + (float(x) * step) * right[k];
                        }
                        ray.t_max = RTI::FLOAT33E38;
                        const RTI::Intersection hit = embree->intersect(ray);
                        float v = 0;
                        // A negative id means a miss, which leaves the pixel black.
                        if (hit.id >= 0) {
                            const float* f = triangles[size_t(hit.id)].f;
                            const float e1[3] = {f[3] - f[0], f[4] - f[1], f[5] - f[2]};
                            const float e2[3] = {f[6] - f[0], f[7] - f[1], f[8] - f[2]};
                            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                                e1[0] * e2[1] - e1[1] * e2[0]};
                            // The light runs along z, so N·L is the z part of the unit normal: (0,
                            // 3, 4) gives 4/5 = 0.8. The absolute value lights both sides,
                            // whichever way the corners wind.
                            v = std::fabs(n[2]) / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                            if (shadows) {
                                RTI::Ray shadow{};
                                for (int k = 0; k < 3; ++k)
                                    shadow.org[k] = ray.org[k] + hit.t * ray.dir[k];
                                // Moves the origin slightly towards the light so that the shadow
                                // ray does not hit the triangle it starts on.
                                shadow.org[2] += 1e-4f;
                                shadow.dir[2] = 1;
                                shadow.t_max = RTI::FLOAT33E38;
                                // A shadowed point keeps 30 percent of its light, so 0.8 becomes
                                // 0.24.
                                if (embree->occluded(shadow))
                                    v *= 0.3f;
                            }
                        }
                        out[size_t(y) * SIZE + size_t(x)] = v;
                    }
            });
        // The frame is complete only once every thread has finished; starting and joining them is
        // part of the timed work.
        for (std::thread& t : pool)
            t.join();
    }

    std::vector<RTI::Triangle> triangles;
    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    std::unique_ptr<RTI::testing::Embree_scene> embree;
    std::unique_ptr<RENDER::IRender_context> context;
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Typed_tag<RENDER::Render_scene_data> data;
    // All but step lack an initial value and are filled by dress(), which the constructor calls
    // before it returns.
    float right[3], up[3], corner[3], eye[3], step = 0;
    unsigned threads = THREADS;
    bool shadows = false;
};

// One world at a time: the data module is one per process.
World& world(unsigned rows)
{
    // Returns the current world when the row count matches. A call with another count destroys it,
    // so a reference from an earlier call must not be kept across one.
    static std::unique_ptr<World> current;
    static unsigned current_rows = 0;
    if (!current || current_rows != rows) {
        // Needed before the next line, which would otherwise construct the new world while the old
        // one still existed.
        current.reset();
        current.reset(new World(rows));
        current_rows = rows;
    }
    return *current;
}

// Arguments: rows, threads, shadows.
void rtrt_frame(benchmark::State& state)
{
    // Loading, the first frame and any change of shadows happen here, ahead of the timed loop.
    // Cases may share a world, so each sets both its threads and its shadows.
    World& w = world(unsigned(state.range(0)));
    w.set_threads(unsigned(state.range(1)));
    w.set_shadows(state.range(2) != 0);
    RENDER::Memory_render_target target(SIZE, SIZE, ATTR::TYPE_COLOR);
    for (auto _ : state)
        w.context->render(w.tx, &target, nullptr);
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

void embree_frame(benchmark::State& state)
{
    World& w = world(unsigned(state.range(0)));
    w.set_threads(unsigned(state.range(1)));
    w.set_shadows(state.range(2) != 0);
    // Allocated once, so the peer's frames do not pay for it.
    std::vector<float> out(size_t(SIZE) * SIZE);
    for (auto _ : state) {
        w.embree_frame(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

} // namespace

int main(int argc, char** argv)
{
    // Every case of one ball before the next ball: each ball is loaded once.
    const std::vector<std::vector<std::int64_t>> cases = {
        {16, THREADS, 0}, {500, THREADS, 0}, {500, THREADS, 1}, {500, 1, 0}};
    std::vector<vesk_bench::Ratio_pair> pairs;
    for (const auto& c : cases) {
        // The work happens on other threads, so wall time is measured and not the calling thread's
        // CPU time. This also appends "/real_time" to the name.
        benchmark::RegisterBenchmark("rtrt_frame", rtrt_frame)->Args(c)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("embree_frame", embree_frame)->Args(c)->Unit(benchmark::kMillisecond)->UseRealTime();
        // Must reproduce the library's naming exactly for the pair to be found, for example
        // "rtrt_frame/500/16/1/real_time".
        const std::string args = "/" + std::to_string(c[0]) + "/" + std::to_string(c[1]) + "/" + std::to_string(c[2]);
        pairs.push_back({"rtrt_frame" + args + "/real_time", "embree_frame" + args + "/real_time"});
    }
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
