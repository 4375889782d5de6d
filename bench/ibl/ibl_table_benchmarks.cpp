// The image-based lighting tables the GPU path uploads, per table entry, against GSL's
// adaptive quadrature working out the same entries: the irradiance of a normal bin (the
// Lambertian table) and the glossy lobe of a normal and a view bin (the glossy table) under a
// constant environment of radiance 1. The tables sum over the regions of a partition, here
// the 256 direction bins each carrying its share 4 pi / 256 of the sphere; the quadrature
// integrates over the sphere to 1e-5 relative. Only a few entries of the quadrature are
// measured (one entry of it takes longer than a whole table row), and rates are compared.
#include "bench/ratio_reporter.h"
#include "raytrace/ibl/ibl_map.h"
#include "raytrace/ibl/ibl_map_element.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace QV;
using namespace QV::IBL;

const double PI = 3.14159265358979323846;

std::vector<IBL_partition_node> constant_regions()
{
    std::vector<IBL_partition_node> regions(256);
    for (int bin = 0; bin < 256; ++bin) {
        regions[std::size_t(bin)].direction = bin_direction(bin);
        for (float& v : regions[std::size_t(bin)].value)
            v = float(4 * PI / 256);
    }
    return regions;
}

// The integrand over the sphere of directions w: n.w times the lobe around the mirror of the
// view, the view's side of the normal only; exponent < 0 stands for the Lambertian term alone.
struct Lobe {
    double n[3], v[3];
    double exponent;
    double theta;
    gsl_integration_workspace* inner;
};

double over_phi(double phi, void* p)
{
    const Lobe& l = *static_cast<const Lobe*>(p);
    const double st = std::sin(l.theta);
    const double w[3] = {st * std::cos(phi), st * std::sin(phi), std::cos(l.theta)};
    const double nw = l.n[0] * w[0] + l.n[1] * w[1] + l.n[2] * w[2];
    if (nw <= 0)
        return 0;
    if (l.exponent < 0)
        return nw * st;
    const double vn = l.v[0] * l.n[0] + l.v[1] * l.n[1] + l.v[2] * l.n[2];
    if (vn * nw <= 0)
        return 0;
    const double r[3] = {2 * vn * l.n[0] - l.v[0], 2 * vn * l.n[1] - l.v[1], 2 * vn * l.n[2] - l.v[2]};
    return nw * std::pow(std::max(0.0, r[0] * w[0] + r[1] * w[1] + r[2] * w[2]), l.exponent) * st;
}

double over_theta(double theta, void* p)
{
    Lobe& l = *static_cast<Lobe*>(p);
    l.theta = theta;
    gsl_function f{&over_phi, p};
    double result = 0, error = 0;
    gsl_integration_qag(&f, 0, 2 * PI, 1e-7, 1e-5, 200, GSL_INTEG_GAUSS21, l.inner, &result, &error);
    return result;
}

double quadrature(int normal, int view, double exponent, gsl_integration_workspace* outer,
                  gsl_integration_workspace* inner)
{
    const Vector3f& n = bin_direction(normal);
    const Vector3f& v = bin_direction(view);
    Lobe l{{n.x, n.y, n.z}, {v.x, v.y, v.z}, exponent, 0, inner};
    gsl_function f{&over_theta, &l};
    double result = 0, error = 0;
    gsl_integration_qag(&f, 0, PI, 1e-6, 1e-5, 200, GSL_INTEG_GAUSS21, outer, &result, &error);
    return result;
}

void lambert_table(benchmark::State& state)
{
    const std::vector<IBL_partition_node> regions = constant_regions();
    std::vector<float> table;
    for (auto _ : state) {
        lambertian_table(regions, 1.0f, table);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void lambert_quadrature(benchmark::State& state)
{
    gsl_set_error_handler_off();
    gsl_integration_workspace* outer = gsl_integration_workspace_alloc(200);
    gsl_integration_workspace* inner = gsl_integration_workspace_alloc(200);
    int bin = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quadrature(bin, bin, -1, outer, inner));
        bin = (bin + 37) % 256;
    }
    gsl_integration_workspace_free(inner);
    gsl_integration_workspace_free(outer);
    state.SetItemsProcessed(state.iterations());
}

void glossy_table_of(benchmark::State& state)
{
    const std::vector<IBL_partition_node> regions = constant_regions();
    std::vector<float> table;
    for (auto _ : state) {
        glossy_table(regions, float(state.range(0)), 1.0f, table);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}

void glossy_quadrature(benchmark::State& state)
{
    gsl_set_error_handler_off();
    gsl_integration_workspace* outer = gsl_integration_workspace_alloc(200);
    gsl_integration_workspace* inner = gsl_integration_workspace_alloc(200);
    int normal = 0, view = 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quadrature(normal, view, double(state.range(0)), outer, inner));
        normal = (normal + 37) % 256;
        view = (view + 11) % 256;
    }
    gsl_integration_workspace_free(inner);
    gsl_integration_workspace_free(outer);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(lambert_table)->Unit(benchmark::kMicrosecond);
BENCHMARK(lambert_quadrature)->Unit(benchmark::kMicrosecond);
BENCHMARK(glossy_table_of)->Name("glossy_table")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(glossy_quadrature)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"lambert_table", "lambert_quadrature"},
                                         {"glossy_table/1", "glossy_quadrature/1"},
                                         {"glossy_table/16", "glossy_quadrature/16"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
