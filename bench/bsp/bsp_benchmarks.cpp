// The triangle BSP against Embree on the same triangles, single-threaded: building (triangles
// per second, against rtcCommitScene on a threads=1 device) and rays per second for the
// nearest hit (rtcIntersect1) and any hit (rtcOccluded1), on a bumpy height field and on a
// scene of sixteen placements of one object of 51,200 triangles (master BVH over instances
// against Embree instances), and on a height field whose triangles move over the shutter
// (rays at random times, against Embree's linear motion blur of two time steps).
#include "bench/ratio_reporter.h"
#include "raytrace/bsp/master_bvh.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

using namespace QV::BSP;
using namespace QV::BSP::TESTING;

// Measures tree building and ray queries for the project's structures and for Embree on shared
// input. Three fixtures hold the scenes: a static height field per size, one set of placed
// instances and one moving field. They live in function-local statics, so geometry and rays are
// made once, before a timed loop starts. The ray benchmarks build their tree on first use and keep
// it in the fixture for later cases, while the build benchmarks construct a new one per iteration.
// Both sides walk the same ray array in the same order, and `main` pairs the results by name.
struct Scene_fixture {
    Mesh_geometry scene;
    Soup world;
    Bbox3f bounds;
    std::vector<QV::SWRCLIB::Ray_data> rays;
    std::unique_ptr<Triangle_bsp> tree;
    std::unique_ptr<Embree_reference> embree;
};

// Cells of a height field of about n triangles.
std::size_t cells_for(std::int64_t n)
{
    // Finds the largest c with 2 * c * c <= n, and at least 1. For 16384 that is 90, or 16200
    // triangles; for 131072 it is exactly 256.
    std::size_t c = 1;
    while (2 * (c + 1) * (c + 1) <= std::size_t(n))
        ++c;
    return c;
}

Scene_fixture& fixture(std::int64_t n)
{
    // Keyed by the requested size and kept until exit, so the BSP and Embree cases of one size
    // share triangles and rays.
    static std::map<std::int64_t, std::unique_ptr<Scene_fixture>> made;
    auto& f = made[n];
    if (!f) {
        f = std::make_unique<Scene_fixture>();
        f->scene.objects.resize(1);
        f->scene.objects[0].regions = {height_field(cells_for(n))};
        // The soup and bounds come from the regions set just above, and the rays are drawn from
        // both, so this order matters.
        f->world = f->scene.world_soup();
        f->bounds = f->scene.bounds();
        std::mt19937 rng(7);
        // The count, 65536, is a power of two because the ray loops wrap their index with a bit
        // mask.
        f->rays = random_rays(rng, f->world, f->bounds, 1u << 16);
    }
    return *f;
}

void bsp_build(benchmark::State& state)
{
    Scene_fixture& f = fixture(state.range(0));
    for (auto _ : state) {
        // The tree is also destroyed inside the loop, so the time covers building and freeing; the
        // Embree case does the same.
        Triangle_bsp tree(f.scene, whole_arguments(f.bounds, false, 1), f.scene.all_objects());
        benchmark::DoNotOptimize(tree.get_nodes().data());
    }
    // The soup holds three points per triangle, so the rate is in triangles per second.
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.world.size() / 3));
}

void embree_build(benchmark::State& state)
{
    Scene_fixture& f = fixture(state.range(0));
    for (auto _ : state) {
        Embree_reference e(f.world, "threads=1");
        benchmark::DoNotOptimize(&e);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.world.size() / 3));
}

void bsp_rays(benchmark::State& state, bool any_hit)
{
    Scene_fixture& f = fixture(state.range(0));
    // Built by whichever ray case of this size runs first, outside the timed loop.
    if (!f.tree)
        f.tree = std::make_unique<Triangle_bsp>(f.scene, whole_arguments(f.bounds, false, 1),
                                                f.scene.all_objects());
    // The shape of the tree, beside the rate.
    std::uint64_t leaves = 0, refs = 0, full = 0;
    // `full` counts the leaves that hold triangles. With 1000 triangles, 1500 references and 500
    // such leaves, tris/leaf is 3 and refs/tri is 1.5; a value above 1 means that triangles are
    // stored in several leaves.
    for (const Node& n : f.tree->get_nodes())
        if (!n.is_inner()) {
            ++leaves;
            refs += n.count();
            full += n.count() != 0;
        }
    state.counters["leaves"] = double(leaves);
    state.counters["tris/leaf"] = full ? double(refs) / double(full) : 0.0;
    state.counters["refs/tri"] = double(refs) / double(f.world.size() / 3);
    Bsp_intersector isect(&f.scene);
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (auto _ : state) {
        Bsp_hit hit;
        // The mask works as a modulus because the array size is a power of two: index 65536
        // becomes 0 and the rays start over.
        isect.intersect(*f.tree, f.rays[i++ & (f.rays.size() - 1)], any_hit, &hit);
        benchmark::DoNotOptimize(hit.kind);
    }
    state.SetItemsProcessed(state.iterations());
}

void embree_rays(benchmark::State& state, bool any_hit)
{
    Scene_fixture& f = fixture(state.range(0));
    if (!f.embree)
        f.embree = std::make_unique<Embree_reference>(f.world, "threads=1");
    std::size_t i = 0;
    for (auto _ : state) {
        const QV::SWRCLIB::Ray_data& r = f.rays[i++ & (f.rays.size() - 1)];
        // An occlusion query yields just a yes or no, while the nearest hit also has to deliver
        // its distance and triangle.
        if (any_hit) {
            benchmark::DoNotOptimize(f.embree->occluded(r));
        } else {
            float t;
            unsigned prim;
            benchmark::DoNotOptimize(f.embree->intersect(r, &t, &prim));
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Sixteen rotated, scaled placements of one height field.
struct Instanced_fixture : QV::BSP::Master_bsp_source {
    Mesh_geometry object;
    Soup local;
    std::vector<Matrix4d> to_world;
    std::vector<Bsp_instance> instances;
    // Declared before `master`, which is given this pointer, so it is destroyed after it.
    std::unique_ptr<Immediate_jobs> jobs;
    std::unique_ptr<Master_bsp> master;
    std::unique_ptr<Master_bvh> bvh;
    std::unique_ptr<Embree_instances> embree;
    std::vector<QV::SWRCLIB::Ray_data> rays;

    // Ignores the tag, since the sixteen instances share one object. Returns null until
    // `bsp_instanced_rays` has built it.
    const Master_bsp* get_master_bsp(QV::DB::Tag) override { return master.get(); }

    Instanced_fixture()
    {
        object.other_leaf_flags = 0xFFFFFFFFu;
        object.objects.resize(1);
        object.objects[0].regions = {height_field(160)};
        local = object.world_soup();
        Soup world;
        Bbox3f bounds = empty_box();
        // Lays the copies out on a 4 by 4 grid, with varied angle, scale and height. For k = 5 the
        // angle is 2.0, the scale 0.6 and the offset (1, 1, 0.2).
        for (int k = 0; k < 16; ++k) {
            const float a = 0.4f * float(k), s = 0.6f + 0.05f * float(k % 5);
            Matrix4d m = Matrix4d::identity();
            m(0, 0) = s * std::cos(a);
            m(0, 1) = s * std::sin(a);
            m(1, 0) = -s * std::sin(a);
            m(1, 1) = s * std::cos(a);
            m(2, 2) = s;
            // Points are row vectors here, so the translation sits in the last row; `invert`
            // relies on the same layout.
            m(3, 0) = float(k % 4);
            m(3, 1) = float(k / 4);
            m(3, 2) = 0.1f * float(k % 3);
            to_world.push_back(m);
            Bsp_instance inst;
            inst.leaf_index = std::uint64_t(k);
            Bbox3f box = empty_box();
            // Boxing the transformed points gives a tighter box than transforming the corners of
            // the object's box would. The world points are also kept for aiming the rays.
            for (const Vector3f& p : local) {
                const Vector3f w = transform_point(m, p);
                box.insert(w);
                world.push_back(w);
            }
            bounds.insert(box.min);
            bounds.insert(box.max);
            // Comes after the scene bounds took the corners, so the added margin affects the
            // instance's box but not the rays.
            enlarge_box(&box, 1e-5f);
            inst.bbox = box;
            inst.world_to_instance = invert(m);
            inst.master_bsp = QV::DB::Tag(1);
            instances.push_back(inst);
        }
        std::mt19937 rng(9);
        rays = random_rays(rng, world, bounds, 1u << 16);
    }

    // Inverse of a rotation-scale-translation placement.
    static Matrix4d invert(const Matrix4d& m)
    {
        // The squared scale, read from the first row. It leaves out m(0, 2), so this holds for a
        // uniform scale and a rotation about z, as the constructor makes them.
        const double s2 = m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1);
        Matrix4d r = Matrix4d::identity();
        // The inverse of a scaled rotation is its transpose over the squared scale: for a plain
        // scale of 0.5 the diagonal becomes 0.5 / 0.25 = 2.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r(i, j) = m(j, i) / s2;
        // Needs the finished 3 by 3 part of r, since the inverse translation is the negated offset
        // carried through it: an offset of 1 at scale 0.5 becomes -2.
        for (int j = 0; j < 3; ++j)
            r(3, j) = -(m(3, 0) * r(0, j) + m(3, 1) * r(1, j) + m(3, 2) * r(2, j));
        return r;
    }
};

Instanced_fixture& instanced()
{
    static Instanced_fixture f;
    return f;
}

void bsp_instanced_rays(benchmark::State& state, bool any_hit)
{
    Instanced_fixture& f = instanced();
    // `bvh` is made last, so its presence stands for the three objects. The jobs must exist before
    // the master BSP that receives them.
    if (!f.bvh) {
        f.jobs = std::make_unique<Immediate_jobs>(f.object);
        Master_bsp::Arguments a;
        a.name = "Master.Object";
        a.category = 1;
        f.master = std::make_unique<Master_bsp>(f.object, a, std::vector<std::uint64_t>(), f.jobs.get());
        f.bvh = std::make_unique<Master_bvh>("Master.Instances", f.instances);
    }
    // The fixture itself is passed as the source, through which an instance's tag leads to the
    // master BSP.
    Master_bvh_intersector isect(&f.object, &f, f.jobs.get());
    isect.get_bsp_intersector().get_flags_checker().ray_mask = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (auto _ : state) {
        Bsp_hit hit;
        isect.intersect(f.bvh.get(), f.rays[i++ & (f.rays.size() - 1)], any_hit, &hit);
        benchmark::DoNotOptimize(hit.kind);
    }
    state.SetItemsProcessed(state.iterations());
}

void embree_instanced_rays(benchmark::State& state, bool any_hit)
{
    Instanced_fixture& f = instanced();
    // Embree gets the local triangles and the forward matrices, whereas the BVH instances carry
    // the inverses.
    if (!f.embree)
        f.embree = std::make_unique<Embree_instances>(f.local, f.to_world, "threads=1");
    std::size_t i = 0;
    for (auto _ : state) {
        const QV::SWRCLIB::Ray_data& r = f.rays[i++ & (f.rays.size() - 1)];
        if (any_hit) {
            benchmark::DoNotOptimize(f.embree->occluded(r));
        } else {
            float t;
            unsigned inst, prim;
            benchmark::DoNotOptimize(f.embree->intersect(r, &t, &inst, &prim));
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The second macro argument becomes part of the reported name, as in "bsp_instanced_rays/nearest".
BENCHMARK_CAPTURE(bsp_instanced_rays, nearest, false);
BENCHMARK_CAPTURE(embree_instanced_rays, nearest, false);
BENCHMARK_CAPTURE(bsp_instanced_rays, any, true);
BENCHMARK_CAPTURE(embree_instanced_rays, any, true);

// A height field of 131,072 triangles, each moving on its own by up to 2% of the field
// between the shutter's open and close, against Embree's two time steps.
struct Moving_fixture {
    Mesh_geometry scene;
    // The point lists at shutter open and close, in matching order, which Embree takes as its two
    // time steps.
    std::vector<Soup> keys;
    Bbox3f bounds = empty_box();
    std::vector<QV::SWRCLIB::Ray_data> rays;
    std::unique_ptr<Triangle_bsp> tree;
    std::unique_ptr<Embree_motion_reference> embree;

    Triangle_bsp::Arguments arguments() const
    {
        Triangle_bsp::Arguments a = whole_arguments(bounds, false, 1);
        // Turns on motion over a shutter from 0 to 1, the interval the ray times are drawn from.
        a.motion = true;
        a.time_begin = 0.0f;
        a.time_end = 1.0f;
        return a;
    }
    std::vector<Region> regions() const
    {
        // The flag is set on the returned list. Index 0 is enough because the scene has one object
        // with one region.
        std::vector<Region> r = scene.all_objects();
        r[0].moving = true;
        return r;
    }
};

Moving_fixture& moving_fixture()
{
    static std::unique_ptr<Moving_fixture> f;
    if (!f) {
        f = std::make_unique<Moving_fixture>();
        const Soup start = height_field(cells_for(131072));
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-0.02f, 0.02f);
        Soup end = start;
        for (std::size_t i = 0; i < end.size(); i += 3) {
            // One offset serves the three corners, so a triangle moves without changing shape and
            // parts from its neighbours. The braces also fix the order of the three draws.
            const QV::BSP::Vector3f d{u(rng), u(rng), u(rng)};
            for (std::size_t j = i; j < i + 3; ++j)
                end[j] = QV::BSP::Vector3f{end[j].x + d.x, end[j].y + d.y, end[j].z + d.z};
        }
        f->scene.objects.resize(1);
        f->scene.objects[0].regions = {start};
        f->scene.objects[0].motion = {{end}};
        f->keys = {start, end};
        // Covers both ends of the motion; as points move in straight lines, the positions in
        // between lie inside as well.
        for (const Soup& k : f->keys)
            for (const auto& p : k)
                f->bounds.insert(p);
        f->rays = random_rays(rng, start, f->bounds, 1u << 16);
        std::uniform_real_distribution<float> when(0.0f, 1.0f);
        for (auto& r : f->rays)
            r.time = when(rng);
    }
    return *f;
}

void bsp_motion_build(benchmark::State& state)
{
    Moving_fixture& f = moving_fixture();
    for (auto _ : state) {
        Triangle_bsp tree(f.scene, f.arguments(), f.regions());
        benchmark::DoNotOptimize(tree.get_nodes().data());
    }
    // Counts the triangles of one key, so a moving triangle is one item although it has two
    // positions.
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.keys[0].size() / 3));
}

void embree_motion_build(benchmark::State& state)
{
    Moving_fixture& f = moving_fixture();
    for (auto _ : state) {
        Embree_motion_reference e({f.keys}, "threads=1");
        benchmark::DoNotOptimize(&e);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.keys[0].size() / 3));
}

void bsp_motion_rays(benchmark::State& state, bool any_hit)
{
    Moving_fixture& f = moving_fixture();
    if (!f.tree)
        f.tree = std::make_unique<Triangle_bsp>(f.scene, f.arguments(), f.regions());
    std::uint64_t leaves = 0, refs = 0, moving = 0, splits = 0;
    for (const Node& n : f.tree->get_nodes()) {
        if (n.is_inner()) {
            // Axis 3 marks a node that splits the shutter time instead of space.
            splits += n.axis() == 3;
            continue;
        }
        ++leaves;
        refs += n.count();
        moving += n.is_moving();
    }
    state.counters["leaves"] = double(leaves);
    state.counters["moving"] = double(moving);
    state.counters["time splits"] = double(splits);
    state.counters["refs/tri"] = double(refs) / double(f.keys[0].size() / 3);
    Bsp_intersector isect(&f.scene);
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (auto _ : state) {
        Bsp_hit hit;
        isect.intersect(*f.tree, f.rays[i++ & (f.rays.size() - 1)], any_hit, &hit);
        benchmark::DoNotOptimize(hit.kind);
    }
    state.SetItemsProcessed(state.iterations());
}

void embree_motion_rays(benchmark::State& state, bool any_hit)
{
    Moving_fixture& f = moving_fixture();
    // The vector type is spelled out because make_unique cannot deduce one from a braced list. The
    // outer list holds a single mesh with its two keys.
    if (!f.embree)
        f.embree = std::make_unique<Embree_motion_reference>(std::vector<std::vector<Soup>>{f.keys},
                                                             "threads=1");
    std::size_t i = 0;
    for (auto _ : state) {
        const QV::SWRCLIB::Ray_data& r = f.rays[i++ & (f.rays.size() - 1)];
        if (any_hit) {
            benchmark::DoNotOptimize(f.embree->occluded(r));
        } else {
            float t;
            unsigned prim;
            benchmark::DoNotOptimize(f.embree->intersect(r, &t, &prim));
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(bsp_motion_build)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_motion_build)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bsp_motion_rays, nearest, false);
BENCHMARK_CAPTURE(embree_motion_rays, nearest, false);
BENCHMARK_CAPTURE(bsp_motion_rays, any, true);
BENCHMARK_CAPTURE(embree_motion_rays, any, true);

void sizes(benchmark::internal::Benchmark* b)
{
    // About sixteen thousand and one million triangles; the argument is appended to the reported
    // name, as in "bsp_build/16384".
    b->Arg(16384)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

BENCHMARK(bsp_build)->Apply(sizes);
BENCHMARK(embree_build)->Apply(sizes);
BENCHMARK_CAPTURE(bsp_rays, nearest, false)->Apply(sizes);
BENCHMARK_CAPTURE(embree_rays, nearest, false)->Apply(sizes);
BENCHMARK_CAPTURE(bsp_rays, any, true)->Apply(sizes);
BENCHMARK_CAPTURE(embree_rays, any, true)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Names have to match the registered ones exactly. Of the two sizes only the larger, 1 << 20 =
    // 1048576, is paired; the smaller still runs but has no ratio here.
    vesk_bench::Ratio_reporter reporter({
        {"bsp_build/1048576", "embree_build/1048576"},
        {"bsp_rays/nearest/1048576", "embree_rays/nearest/1048576"},
        {"bsp_rays/any/1048576", "embree_rays/any/1048576"},
        {"bsp_instanced_rays/nearest", "embree_instanced_rays/nearest"},
        {"bsp_instanced_rays/any", "embree_instanced_rays/any"},
        {"bsp_motion_build", "embree_motion_build"},
        {"bsp_motion_rays/nearest", "embree_motion_rays/nearest"},
        {"bsp_motion_rays/any", "embree_motion_rays/any"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
