// The scene intersector's occlusion work against Embree on the same triangles, on one thread and
// on sixteen (each with an intersector of its own over the shared trees): shadow
// rays that leave a surface toward a point above it (any hit, the self-intersection guard on,
// against rtcOccluded1), the same rays as the render core's shadow test from a shading state
// (compute_shadowing, against the same rtcOccluded1), and ambient-occlusion estimates of 64 rays
// each (nearest hits, against the same 64 rays through rtcIntersect1), on a bumpy height field
// of about n triangles.
#include "bench/ratio_reporter.h"
#include "raytrace/swrc/swrc_shader_light_state.h"
#include "raytrace/swrclib/swrclib_occlusion.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "raytrace/swrclib/testing/swrclib_fixtures.h"

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace {

using namespace QV;
using namespace QV::SWRCLIB;

std::size_t cells_for(std::int64_t n)
{
    std::size_t c = 1;
    while (2 * (c + 1) * (c + 1) <= std::size_t(n))
        ++c;
    return c;
}

struct Surface_point {
    Intersection_state hit;
    Occlusion_point point;
    Ray_data shadow;
};

struct Fixture {
    TESTING::Soup_world world;
    std::unique_ptr<Intersector> isect;
    std::unique_ptr<BSP::TESTING::Embree_reference> embree;
    std::vector<Surface_point> points;
};

Fixture& fixture(std::int64_t n)
{
    // The threads of a threaded case all ask; the first builds.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    static std::map<std::int64_t, std::unique_ptr<Fixture>> made;
    auto& f = made[n];
    if (f)
        return *f;
    f = std::make_unique<Fixture>();
    f->world.add_static({BSP::TESTING::height_field(cells_for(n))});
    f->isect = std::make_unique<Intersector>(f->world.sources());
    f->embree = std::make_unique<BSP::TESTING::Embree_reference>(f->world.world_soup());
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(0.02f, 0.98f);
    f->points.reserve(4096);
    while (f->points.size() < 4096) {
        RDIFF::Ray_diff down;
        down.origin = Vector3f(u(rng), u(rng), 5.0f);
        down.direction = Vector3f(0.0f, 0.0f, -1.0f);
        Surface_point p;
        f->isect->intersect(p.hit, down, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
        if (!p.hit.has_hit())
            continue;
        p.hit.finalize();
        Vector3f n = p.hit.geometric_normal;
        if (n.z < 0.0f)
            n = Vector3f(-n.x, -n.y, -n.z);
        p.point.ray.origin = Vector3f(down.origin.x, down.origin.y, float(5.0 - p.hit.hit.distance));
        p.point.ray.direction = down.direction;
        p.point.hit_distance = p.hit.hit.distance;
        p.point.normal = n;
        p.point.geometric_normal = n;
        p.point.previous = &p.hit;
        // Toward a point light above the field.
        const Vector3f light(u(rng), u(rng), 2.0f);
        const Vector3f& o = p.point.ray.origin;
        const Vector3f d(light.x - o.x, light.y - o.y, light.z - o.z);
        p.shadow.set(o, d);
        p.shadow.max_distance = 1.0;
        f->points.push_back(p);
    }
    for (Surface_point& p : f->points)
        p.point.previous = &p.hit;
    return *f;
}

void shadow_rays(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    // One intersector per thread, as every render thread has its own.
    Intersector isect(f.world.sources());
    std::size_t i = std::size_t(state.thread_index()) * 613, blocked = 0;
    Intersection_state result;
    for (auto _ : state) {
        const Surface_point& p = f.points[i++ & 4095];
        RDIFF::Ray_diff ray;
        ray.origin = p.shadow.ray.origin;
        ray.direction = p.shadow.ray.direction;
        isect.intersect(result, ray, OCCLUSION_RAY_MASK, 0.0f, 0.0, 1.0, true, &p.hit);
        blocked += result.has_hit();
    }
    state.counters["blocked"] = double(blocked) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void embree_shadow_rays(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    std::size_t i = std::size_t(state.thread_index()) * 613, blocked = 0;
    for (auto _ : state) {
        Ray_data r = f.points[i++ & 4095].shadow;
        // Embree has no guard: the usual small start instead.
        r.min_distance = 1e-4;
        blocked += f.embree->occluded(r);
    }
    state.counters["blocked"] = double(blocked) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// The render core's untraced shadow test, through the shading state of the hit.
class Fast_shadows : public SWRC::Shadow_context {
public:
    explicit Fast_shadows(Intersector* isect) : m_isect(isect) {}
    bool traced_shadows() const override { return false; }
    Intersector* get_intersector() override { return m_isect; }

private:
    Intersector* m_isect;
};

// The same shadow rays as a light's shadow test asks for them: compute_shadowing from the
// shading state of each hit towards the light (states made once, a share of the points per
// thread, as a render thread keeps its states).
void shadowing_tests(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    Intersector isect(f.world.sources());
    Fast_shadows shadows(&isect);
    const std::size_t states = 512;
    const std::size_t first = std::size_t(state.thread_index()) * 613;
    std::vector<std::unique_ptr<Swrclib_state>> surfaces;
    std::vector<SHADER::Vector> to_light(states);
    std::vector<float> distance(states);
    for (std::size_t k = 0; k < states; ++k) {
        const Surface_point& p = f.points[(first + k) & 4095];
        surfaces.emplace_back(new Swrclib_state(nullptr));
        Swrclib_state& s = *surfaces.back();
        s.begin_setup();
        s.get_intersection() = p.hit;
        s.end_setup();
        s.set_ray_type(RAY_TYPE_EYE);
        const Vector3f& d = p.shadow.ray.direction;
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        to_light[k] = SHADER::Vector(d.x / length, d.y / length, d.z / length);
        distance[k] = length * float(p.shadow.max_distance);
    }
    std::size_t i = 0, blocked = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & (states - 1);
        const SHADER::Spectrum s = SWRC::compute_shadowing(surfaces[k].get(), &shadows, to_light[k], distance[k]);
        blocked += s[0] == 0.0f;
    }
    state.counters["blocked"] = double(blocked) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// rtcOccluded1 over the same share of the points as shadowing_tests.
void embree_shadowing_peer(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    const std::size_t first = std::size_t(state.thread_index()) * 613;
    std::size_t i = 0, blocked = 0;
    for (auto _ : state) {
        Ray_data r = f.points[(first + (i++ & 511)) & 4095].shadow;
        r.min_distance = 1e-4;
        blocked += f.embree->occluded(r);
    }
    state.counters["blocked"] = double(blocked) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void occlusion_estimates(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    Intersector isect(f.world.sources());
    std::size_t i = std::size_t(state.thread_index()) * 613;
    Stratified_occlusion_samples samples(3);
    double sum = 0.0;
    for (auto _ : state) {
        const Surface_point& p = f.points[i++ & 4095];
        sum += compute_occlusion(isect, samples, p.point, 64, 0.05f, 0.05f, nullptr).occlusion;
    }
    state.counters["occlusion"] = sum / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// The same 64 directions per point, from the same origin, through Embree's nearest hit.
void embree_occlusion_estimates(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    std::size_t i = std::size_t(state.thread_index()) * 613;
    Stratified_occlusion_samples samples(3);
    const Occlusion_distribution cosine = occlusion_distribution(nullptr);
    double sum = 0.0;
    for (auto _ : state) {
        const Surface_point& p = f.points[i++ & 4095];
        Vector3f t, b;
        qv::math::make_basis(p.point.normal, &t, &b);
        samples.begin(64);
        unsigned hits = 0, n = 0;
        for (int k = 0; k < 64; ++k) {
            float s0, s1;
            samples.sample2(&s0, &s1);
            const Vector3f l = occlusion_direction(cosine, s0, s1);
            Vector3f w;
            for (int j = 0; j < 3; ++j)
                w[j] = l.x * t[j] + l.y * p.point.normal[j] + l.z * b[j];
            samples.next();
            if (w.x * p.point.normal.x + w.y * p.point.normal.y + w.z * p.point.normal.z <= 1e-6f)
                continue;
            Ray_data r;
            r.set(p.point.ray.origin, w);
            r.min_distance = 1e-4;
            r.max_distance = 0.05;
            float d;
            unsigned prim;
            hits += f.embree->intersect(r, &d, &prim);
            ++n;
        }
        samples.stop();
        sum += n ? double(hits) / n : 0.0;
    }
    state.counters["occlusion"] = sum / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(16384)->Arg(1 << 20);
}

void threaded(benchmark::internal::Benchmark* b)
{
    b->Arg(1 << 20)->Threads(16)->UseRealTime();
}

BENCHMARK(shadow_rays)->Apply(sizes);
BENCHMARK(embree_shadow_rays)->Apply(sizes);
BENCHMARK(occlusion_estimates)->Apply(sizes);
BENCHMARK(embree_occlusion_estimates)->Apply(sizes);
BENCHMARK(shadowing_tests)->Apply(sizes);
BENCHMARK(embree_shadowing_peer)->Apply(sizes);
BENCHMARK(shadow_rays)->Apply(threaded);
BENCHMARK(shadowing_tests)->Apply(threaded);
BENCHMARK(embree_shadowing_peer)->Apply(threaded);
BENCHMARK(embree_shadow_rays)->Apply(threaded);
BENCHMARK(occlusion_estimates)->Apply(threaded);
BENCHMARK(embree_occlusion_estimates)->Apply(threaded);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({
        {"shadow_rays/1048576", "embree_shadow_rays/1048576"},
        {"occlusion_estimates/1048576", "embree_occlusion_estimates/1048576"},
        {"shadow_rays/1048576/real_time/threads:16", "embree_shadow_rays/1048576/real_time/threads:16"},
        {"shadowing_tests/1048576", "embree_shadowing_peer/1048576"},
        {"shadowing_tests/1048576/real_time/threads:16", "embree_shadowing_peer/1048576/real_time/threads:16"},
        {"occlusion_estimates/1048576/real_time/threads:16",
         "embree_occlusion_estimates/1048576/real_time/threads:16"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
