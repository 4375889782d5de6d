// Polygon vertices per second of the ear clipper (single precision, as the polygon tessellator
// runs it) and of GLU's tessellator on the same star with holes, 10^4 and 10^5 points.
#include "geometry/triangulate/testing/glu_peer.h"
#include "geometry/triangulate/testing/poly_shapes.h"
#include "ratio_reporter.h"


#include <map>

using namespace QV::TRIANGULATE_TEST;

namespace {

const Polygon2& polygon(int64_t points)
{
    static std::map<int64_t, Polygon2> made;
    auto it = made.find(points);
    if (it == made.end()) {
        // A tenth of the points in 4-point holes, the rest on the star.
        const uint32_t holes = uint32_t(points / 40);
        it = made.emplace(points, star_with_holes(uint32_t((points - 4 * holes) / 2), holes)).first;
    }
    return it->second;
}

void ear_clipper(benchmark::State& state)
{
    const Polygon2& p = polygon(state.range(0));
    size_t triangles = 0;
    for (auto _ : state) {
        const std::vector<Tri3> tris = triangulate<float>(p);
        triangles = tris.size();
        benchmark::DoNotOptimize(tris.data());
    }
    state.counters["triangles"] = double(triangles);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.point_count()));
}

void glu_tessellator(benchmark::State& state)
{
    const Polygon2& p = polygon(state.range(0));
    Glu_peer glu;
    size_t triangles = 0;
    for (auto _ : state) {
        glu.triangulate(p);
        triangles = glu.triangles().size();
        benchmark::DoNotOptimize(glu.triangles().data());
    }
    state.counters["triangles"] = double(triangles);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.point_count()));
}

BENCHMARK(ear_clipper)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(glu_tessellator)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"ear_clipper/10000", "glu_tessellator/10000"},
                                         {"ear_clipper/100000", "glu_tessellator/100000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
