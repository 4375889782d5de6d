/*
 * Times three parts of the renderer, each against a reference: Halton samples against GSL, a
 * ray-box slab test against Embree tracing the same box as twelve triangles, and a render call
 * through the module against driving a render context directly. Both box cases take their rays
 * from one seeded generator, and both render cases share one world that is built on first use. If
 * that world yields no null renderer, the render cases report an error instead of running. The
 * entry point pairs the cases by their registered names.
 */
#include "bench/ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "scene/render/rdiff.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/render/samp/samp_module.h"
#include "scene/render/testing/null_renderer.h"
#include "scene/render/testing/render_world.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <gsl/gsl_qrng.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace QV;

// Both Halton cases produce one point of this many coordinates per iteration and count coordinates
// as items, so 1000 iterations report 16000 items on either side.
const unsigned HALTON_DIMENSIONS = 16;

void BM_samp_halton(benchmark::State& state)
{
    // The access object is created before the module pointer is read and stays in scope for as
    // long as the sampler is used.
    SYSTEM::Access_module<SAMP::Samp_module> samp;
    const SAMP::Sampler* sampler = SAMP::Samp_module::s_module_ptr->get_sampler();
    std::uint32_t index = 0;
    double point[HALTON_DIMENSIONS];
    for (auto _ : state) {
        // Coordinates are asked for one at a time, dimension first and then point index, whereas
        // GSL fills a whole point in one call.
        for (unsigned d = 0; d < HALTON_DIMENSIONS; ++d)
            point[d] = sampler->sample(d, index);
        ++index;
        benchmark::DoNotOptimize(point);
    }
    state.SetItemsProcessed(state.iterations() * HALTON_DIMENSIONS);
}
BENCHMARK(BM_samp_halton);

void BM_gsl_halton(benchmark::State& state)
{
    gsl_qrng* generator = gsl_qrng_alloc(gsl_qrng_halton, HALTON_DIMENSIONS);
    double point[HALTON_DIMENSIONS];
    std::uint64_t drawn = 0;
    for (auto _ : state) {
        gsl_qrng_get(generator, point);
        benchmark::DoNotOptimize(point);
        // GSL's Halton generator stops at 2^30 points; start again well before.
        if (++drawn == (1u << 24)) {
            // Rewinds the sequence in place, without a new allocation, after 16777216 points.
            gsl_qrng_init(generator);
            drawn = 0;
        }
    }
    gsl_qrng_free(generator);
    state.SetItemsProcessed(state.iterations() * HALTON_DIMENSIONS);
}
BENCHMARK(BM_gsl_halton);

// Lies wholly inside the cube from which random_rays() draws its origins, so some rays start
// within the box. The sides differ in length and the box is off centre, so no axis stands in for
// another.
const RDIFF::Bbox3f BOX(RDIFF::Vector3f(-0.75f, -1.25f, 0.5f), RDIFF::Vector3f(1.5f, 0.25f, 2.0f));

// The fixed seed gives both box cases the same rays in the same order. Three normal deviates make
// a direction with no preferred orientation; it is left unnormalised, which does not change
// whether a ray hits. The count must stay a power of two for the index masks in the callers.
std::vector<RDIFF::Ray> random_rays()
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> position(-4.0f, 4.0f);
    std::normal_distribution<float> direction(0.0f, 1.0f);
    std::vector<RDIFF::Ray> rays(1 << 16);
    for (RDIFF::Ray& r : rays)
        for (std::size_t a = 0; a < 3; ++a) {
            r.origin[a] = position(rng);
            r.direction[a] = direction(rng);
        }
    return rays;
}

void BM_slab_test(benchmark::State& state)
{
    const std::vector<RDIFF::Ray> rays = random_rays();
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const RDIFF::Ray& r = rays[i++ & (rays.size() - 1)];
        RDIFF::Ray_info info;
        info.set(r);
        // Both limits are passed by address, so they are set afresh for each ray. The range from 0
        // to infinity is the one BM_embree_box gives Embree.
        double t_near = 0.0, t_far = std::numeric_limits<double>::infinity();
        // Summing the results and consuming the sum after the loop keeps the test from being
        // optimised away.
        hits += RDIFF::intersects(r, BOX, &t_near, &t_far, info);
        benchmark::DoNotOptimize(t_near);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_slab_test);

void BM_embree_box(benchmark::State& state)
{
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree allocates this buffer and the geometry owns it; it has to be filled before the
    // geometry is committed.
    float* v = static_cast<float*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 8));
    // Bits 0, 1 and 2 of k choose the maximum in x, y and z, so corner 5 is (max.x, min.y, max.z).
    for (int k = 0; k < 8; ++k) {
        v[3 * k + 0] = (k & 1) ? BOX.max.x : BOX.min.x;
        v[3 * k + 1] = (k & 2) ? BOX.max.y : BOX.min.y;
        v[3 * k + 2] = (k & 4) ? BOX.max.z : BOX.min.z;
    }
    // Each row goes around one face: 0, 2, 6, 4 are the corners with bit 0 clear, the face at
    // min.x.
    static const unsigned faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    unsigned* index = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 12));
    for (int f = 0; f < 6; ++f) {
        const unsigned* q = faces[f];
        // Cuts the face along the diagonal from its first to its third corner; the first row
        // becomes 0 2 6 and 0 6 4.
        const unsigned tri[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
        for (int k = 0; k < 6; ++k)
            index[6 * f + k] = tri[k];
    }
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(scene, mesh);
    // The scene holds its own reference after the attach, so the local one can go. Committing the
    // scene then builds its tree, which must come after the geometry's commit.
    rtcReleaseGeometry(mesh);
    rtcCommitScene(scene);
    const std::vector<RDIFF::Ray> rays = random_rays();
    std::size_t i = 0, hits = 0;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (auto _ : state) {
        const RDIFF::Ray& r = rays[i++ & (rays.size() - 1)];
        RTCRayHit hit;
        hit.ray.org_x = r.origin.x;
        hit.ray.org_y = r.origin.y;
        hit.ray.org_z = r.origin.z;
        hit.ray.dir_x = r.direction.x;
        hit.ray.dir_y = r.direction.y;
        hit.ray.dir_z = r.direction.z;
        hit.ray.tnear = 0.0f;
        hit.ray.tfar = std::numeric_limits<float>::infinity();
        hit.ray.mask = ~0u;
        hit.ray.flags = 0;
        hit.ray.time = 0.0f;
        // Embree writes this field only on a hit, so it must be reset before each ray for the test
        // below to tell a miss.
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &hit);
        hits += hit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    benchmark::DoNotOptimize(hits);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_embree_box);

// One world for both render cases, so that they render the same assembly into the same
// target.
struct Render_bench_world {
    Render_bench_world() : log(LOG::TESTING::KEEP_MASK, LOG::TESTING::Logger_end::KEEP, true)
    {
        SWNULL::Swnull_module::get_registration_name();
        // Each step runs only if the one before succeeded, so a set renderer implies a started
        // module and a loaded scene. The render cases rely on this and check the renderer alone.
        module = world.is_running() ? world.start(true) : nullptr;
        if (module && world.load(RENDER::TESTING::Render_world::Scene_setup()).is_valid())
            renderer = module->select_plugin("null");
    }
    // Members are destroyed in reverse order, so the renderer is released before the world, and
    // the log capture outlives both.
    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world world;
    RENDER::Render_module* module = nullptr;
    RENDER::Renderer_ptr renderer;
    RENDER::Image_render_target target{640, 480, ATTR::TYPE_RGBA};
};

// Built on the first call, so a run filtered to the other cases never starts it.
Render_bench_world& render_world()
{
    static Render_bench_world world;
    return world;
}

void BM_render_call(benchmark::State& state)
{
    Render_bench_world& w = render_world();
    if (!w.renderer.get()) {
        state.SkipWithError("no null renderer");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            w.module->render(w.world.transaction(), "s", w.world.camera_instance(), &w.target));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_render_call)->Unit(benchmark::kMillisecond);

void BM_render_context_direct(benchmark::State& state)
{
    Render_bench_world& w = render_world();
    if (!w.renderer.get()) {
        state.SkipWithError("no null renderer");
        return;
    }
    for (auto _ : state) {
        // A new context is created and destroyed in every iteration, on the clock, so the ratio
        // sets the module's whole call against the bare cost of making a context and rendering
        // with it.
        std::unique_ptr<RENDER::IRender_context> context(
            w.renderer->create_render_context(w.world.transaction(), DB::Tag()));
        benchmark::DoNotOptimize(context->render(w.world.transaction(), &w.target, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_render_context_direct)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The measured case comes first in each pair and its reference second; the names are those of
    // the registered functions.
    vesk_bench::Ratio_reporter reporter({{"BM_samp_halton", "BM_gsl_halton"},
                                         {"BM_slab_test", "BM_embree_box"},
                                         {"BM_render_call", "BM_render_context_direct"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
