// A whole "rt_bsp" frame, and one progressive step of it, against Embree tracing the same
// camera rays through the same world-space triangles: a ball loaded, traversed and cut into
// static regions as a scene is, rendered by the render module's "rt_bsp" into a 1024 × 1024
// target with one sample per pixel. The software ray tracer's surfaces are not shaded yet, so
// both sides write what a hit gives without a shader: coverage and depth on the ray tracer's
// side, N·L of the hit triangle on the peer's. The peer traces each pixel's primary ray with
// rtcIntersect1 on as many threads as the machine has; the ray tracer runs its tiles on the
// scheduler's workers. The argument is the ball's row count; it has about 4 · rows²
// triangles (500 rows: one million).
#include "bench/ratio_reporter.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "raytrace/swrc/swrc_context_cache.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/swrc/swrc_progressive.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "raytrace/rtrt/testing/frame_scenes.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/camera.h"
#include "scene/element/instance.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

const int SIZE = 1024;

struct World {
    explicit World(unsigned rows)
    {
        EXPECT_REGISTRATION();
        GAP::get_builders() = GAP::Builders();
        SCENE::Object_tri* mesh = RTI::testing::ball_mesh(rows);
        const auto& v = mesh->get_vectors();
        const auto& c = mesh->get_corners();
        for (size_t t = 0; t + 2 < c.size(); t += 3) {
            RTI::Triangle tri;
            for (int j = 0; j < 3; ++j) {
                tri.f[3 * j] = v[c[t + j]].x;
                tri.f[3 * j + 1] = v[c[t + j]].y;
                tri.f[3 * j + 2] = v[c[t + j]].z;
            }
            triangles.push_back(tri);
        }
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "swrc_bench",
            [mesh](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                const Matrix4d identity = Matrix4d::identity();
                const DB::Tag tag = assembly->store_member(tx, "ball", mesh, 0);
                root->attach(assembly->store_member(tx, "ball_instance", new INSTANCE::Instance(tag, &identity), 0));
            },
            -10));
        GAP::Gap_module::register_classes(world->manager());
        regions.reset(new SYSTEM::Access_module<TRIQREG::Triqreg_module>);
        approximation.reset(new SYSTEM::Access_module<GAP::Gap_module>);
        GAPLIB::Approx_settings settings;
        settings.static_region_size = 100000;
        GAPLIB::set_approx_settings(settings);
        tx = world->transaction;
        scene = world->load_and_traverse("ball");
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);
        const ASSEMBLY::Access_assembly assembly("ball", tx);
        data = DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data());
        dress();
        embree.reset(new RTI::testing::Embree_scene(triangles));
        const RENDER::Renderer_ptr renderer = render->get()->select_plugin("rt_bsp");
        context.reset(renderer->create_render_context(tx, data));
        // The first frame builds the tree.
        RENDER::Memory_render_target target(SIZE, SIZE, ATTR::TYPE_COLOR);
        context->render(tx, &target, nullptr);
        DB::Access<RENDER::Render_scene_data> d(data, tx);
        render_data = d->get_data(SWRC::RENDER_DATA_NAME);
    }
    ~World()
    {
        context.reset();
        embree.reset();
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }
    static void EXPECT_REGISTRATION() { (void)SWRC::Swrc_module::get_registration_name(); }

    void dress()
    {
        std::unique_ptr<TRAVERSE::Scene> patched;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
        }
        // Visible from both sides: one primary ray per pixel.
        patched->m_options.flag_values = (1u << 1) | (1u << 21) | (1u << 22);
        patched->m_options.trace.samples = 1;
        patched->m_options.trace.samples_min = 1;
        patched->m_options.trace.radius = 0;
        tx->store(scene, patched.release());
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
        DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
        camera->set_resolution_x(SIZE);
        camera->set_resolution_y(SIZE);
        camera->set_aspect(1.0f);
        const Matrix4d& m = leaf_camera->m_camera.m_obj2world;
        const float a = camera->get_aperture() / camera->get_focal();
        for (int k = 0; k < 3; ++k) {
            right[k] = float(m(0, k));
            up[k] = float(m(1, k));
            corner[k] = -0.5f * a * up[k] - 0.5f * a * right[k] - float(m(2, k));
            eye[k] = float(m(3, k));
        }
        step = a / float(SIZE);
    }

    // The peer: the same rays through Embree, N·L of the hit triangle.
    void embree_frame(std::vector<float>& out) const
    {
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int y = int(t); y < SIZE; y += int(threads))
                    for (int x = 0; x < SIZE; ++x) {
                        RTI::Ray ray{};
                        for (int k = 0; k < 3; ++k) {
                            ray.org[k] = eye[k];
                            ray.dir[k] = corner[k] + (float(y) * step) * up[k] + (float(x) * step) * right[k];
                        }
                        ray.t_max = RTI::FLOAT33E38;
                        const RTI::Intersection hit = embree->intersect(ray);
                        float v = 0;
                        if (hit.id >= 0) {
                            const float* f = triangles[size_t(hit.id)].f;
                            const float e1[3] = {f[3] - f[0], f[4] - f[1], f[5] - f[2]};
                            const float e2[3] = {f[6] - f[0], f[7] - f[1], f[8] - f[2]};
                            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                                e1[0] * e2[1] - e1[1] * e2[0]};
                            v = std::fabs(n[2]) / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                        }
                        out[size_t(y) * SIZE + size_t(x)] = v;
                    }
            });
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
    DB::Tag render_data;
    float right[3], up[3], corner[3], eye[3], step = 0;
};

// One world at a time: the data module is one per process.
World& world(unsigned rows)
{
    static std::unique_ptr<World> current;
    static unsigned current_rows = 0;
    if (!current || current_rows != rows) {
        current.reset();
        current.reset(new World(rows));
        current_rows = rows;
    }
    return *current;
}

void swrc_frame(benchmark::State& state)
{
    World& w = world(unsigned(state.range(0)));
    RENDER::Memory_render_target target(SIZE, SIZE, ATTR::TYPE_COLOR);
    for (auto _ : state)
        w.context->render(w.tx, &target, nullptr);
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

// The first step of an image whose blocks are single pixels: one sample of every pixel.
void swrc_progressive_step(benchmark::State& state)
{
    World& w = world(unsigned(state.range(0)));
    RENDER::Memory_render_target target(SIZE, SIZE, ATTR::TYPE_COLOR);
    SWRC::Progressive_context context;
    context.init(1, 1, 0.05f, SIZE, SIZE);
    // The steps of one render context rebind the trace contexts of its shared cache.
    SWRC::Scoped_context_cache cache(SWRC::mod_swrc ? SWRC::mod_swrc->context_caches.get() : nullptr);
    for (auto _ : state) {
        context.m_step = 0;
        SWRC::render_progressive(w.tx, cache.id(), &context, w.render_data, &target);
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

void embree_frame(benchmark::State& state)
{
    World& w = world(unsigned(state.range(0)));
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
    // All cases of one ball before the next ball: each ball is loaded once.
    for (int rows : {16, 500}) {
        benchmark::RegisterBenchmark("swrc_frame", swrc_frame)->Arg(rows)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("swrc_progressive_step", swrc_progressive_step)
            ->Arg(rows)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("embree_frame", embree_frame)->Arg(rows)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"swrc_frame/16/real_time", "embree_frame/16/real_time"},
                                         {"swrc_progressive_step/16/real_time", "embree_frame/16/real_time"},
                                         {"swrc_frame/500/real_time", "embree_frame/500/real_time"},
                                         {"swrc_progressive_step/500/real_time", "embree_frame/500/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
