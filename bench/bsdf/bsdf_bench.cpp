// The batched BSDF operations beside plain scalar lobes written here the way a renderer
// without the library would: eval_simd and sample_simd of the Lambert and Phong lobes over
// batches of 16 and 64 directions, on 1 and 16 threads. The ratios (library time / plain
// time) are printed at the end.
#include "bench/ratio_reporter.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/phong.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace QV::BRDF;
namespace S = QV::SHADER;

struct Fixture
{
    Brdf_geom geom;
    Vector out_dir;
    std::vector<Vector> in_dirs;
    std::vector<double> numbers;
};

Fixture make_fixture(unsigned count)
{
    Fixture f;
    f.geom.normal_geom = f.geom.normal = Vector(0, 1, 0);
    f.geom.tangent_geom = f.geom.tangent = Vector(1, 0, 0);
    f.geom.binormal_geom = f.geom.binormal = Vector(0, 0, 1);
    f.out_dir = Vector(0.3f, 0.9f, 0.1f);
    QV::SHADER::normalize_in_place(&f.out_dir);
    std::uint32_t state = 7;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / 16777216.0;
    };
    for (unsigned i = 0; i < count; ++i) {
        Vector v(float(next() - 0.5), float(next()), float(next() - 0.5));
        QV::SHADER::normalize_in_place(&v);
        f.in_dirs.push_back(v);
    }
    for (unsigned i = 0; i < 3 * count; ++i)
        f.numbers.push_back(next());
    return f;
}

// ---- the plain scalar lobes

void plain_lambert_eval(const Vector& ng, const Vector& out, const Vector& in, const Spectrum& color, Spectrum* v)
{
    *v = dot(ng, out) * dot(ng, in) > 0 ? *v * color * 0.31830987f : Spectrum(0.0f);
}

void plain_phong_eval(const Vector& n, const Vector& out, const Vector& in, const Spectrum& color, float e,
                      Spectrum* v)
{
    if (!(dot(n, out) * dot(n, in) > 0)) {
        *v = Spectrum(0.0f);
        return;
    }
    const Vector r = n * (2 * dot(n, out)) - out;
    const float c = std::max(0.0f, dot(r, in));
    *v = *v * color * ((e + 2) * std::pow(c, e) * 0.15915494f);
}

Vector plain_cosine_direction(double u1, double u2)
{
    const double r = std::sqrt(u1), phi = 6.283185307179586 * u2;
    return Vector(float(r * std::cos(phi)), float(std::sqrt(1 - u1)), float(r * std::sin(phi)));
}

Vector plain_phong_direction(const Vector& n, const Vector& out, float e, double u1, double u2)
{
    Vector r = n * (2 * dot(n, out)) - out;
    QV::SHADER::normalize_in_place(&r);
    Vector t = std::fabs(r.y) > std::fabs(r.x) ? Vector(0, -r.z, r.y) : Vector(r.z, 0, -r.x);
    QV::SHADER::normalize_in_place(&t);
    const Vector b = cross(t, r);
    const double c = std::pow(1 - u1, 1.0 / (e + 1.0)), s = std::sqrt(1 - c * c), phi = 6.283185307179586 * u2;
    return t * float(s * std::cos(phi)) + r * float(c) + b * float(s * std::sin(phi));
}

// ---- benchmarks

const Lambert_brdf lambert;
const Phong_brdf phong;

Lambert_state lambert_state()
{
    Lambert_state s;
    s.color = Spectrum(0.8f);
    return s;
}

Phong_state phong_state()
{
    Phong_state s;
    s.color = Spectrum(0.8f);
    s.exponent = 20.0f;
    return s;
}

template <typename F>
void run(benchmark::State& st, F&& batch)
{
    const unsigned count = unsigned(st.range(0));
    Fixture f = make_fixture(count);
    std::vector<Spectrum> values(count);
    std::vector<float> pdfs(count);
    std::vector<unsigned> chosen(count);
    for (auto _ : st) {
        for (Spectrum& v : values)
            v = Spectrum(1.0f);
        batch(f, values, pdfs, chosen, count);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * count);
}

void lambert_eval_simd(benchmark::State& st)
{
    const Lambert_state s = lambert_state();
    const S::Brdf& brdf = lambert;
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        brdf.eval_simd(f.geom, s, f.out_dir, f.in_dirs.data(), v.data(), n, false, S::DIFFUSE_REFLECTION);
    });
}

void plain_lambert_eval(benchmark::State& st)
{
    const Lambert_state s = lambert_state();
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            plain_lambert_eval(f.geom.normal_geom, f.out_dir, f.in_dirs[i], s.color, &v[i]);
    });
}

void phong_eval_simd(benchmark::State& st)
{
    const Phong_state s = phong_state();
    const S::Brdf& brdf = phong;
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        brdf.eval_simd(f.geom, s, f.out_dir, f.in_dirs.data(), v.data(), n, false, S::GLOSSY_REFLECTION);
    });
}

void plain_phong_eval(benchmark::State& st)
{
    const Phong_state s = phong_state();
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            plain_phong_eval(f.geom.normal, f.out_dir, f.in_dirs[i], s.color, s.exponent, &v[i]);
    });
}

void lambert_sample_simd(benchmark::State& st)
{
    const Lambert_state s = lambert_state();
    const S::Brdf& brdf = lambert;
    std::vector<Vector> dirs(size_t(st.range(0)));
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>& p, std::vector<unsigned>& c, unsigned n) {
        brdf.sample_simd(f.geom, s, f.out_dir, dirs.data(), f.numbers.data(), v.data(), p.data(), c.data(), n, false,
                         S::DIFFUSE_REFLECTION);
    });
}

void plain_lambert_sample(benchmark::State& st)
{
    const Lambert_state s = lambert_state();
    std::vector<Vector> dirs(size_t(st.range(0)));
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>& p, std::vector<unsigned>& c, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            const Vector d = plain_cosine_direction(f.numbers[3 * i + 1], f.numbers[3 * i + 2]);
            dirs[i] = S::to_world(d, f.geom.normal, f.geom.tangent, f.geom.binormal);
            v[i] = v[i] * s.color;
            p[i] = 0.31830987f;
            c[i] = S::DIFFUSE_REFLECTION;
        }
    });
}

void phong_sample_simd(benchmark::State& st)
{
    const Phong_state s = phong_state();
    const S::Brdf& brdf = phong;
    std::vector<Vector> dirs(size_t(st.range(0)));
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>& p, std::vector<unsigned>& c, unsigned n) {
        brdf.sample_simd(f.geom, s, f.out_dir, dirs.data(), f.numbers.data(), v.data(), p.data(), c.data(), n, false,
                         S::GLOSSY_REFLECTION);
    });
}

void plain_phong_sample(benchmark::State& st)
{
    const Phong_state s = phong_state();
    std::vector<Vector> dirs(size_t(st.range(0)));
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>& p, std::vector<unsigned>& c, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            dirs[i] = plain_phong_direction(f.geom.normal, f.out_dir, s.exponent, f.numbers[3 * i + 1],
                                            f.numbers[3 * i + 2]);
            const float cn = std::fabs(dot(f.geom.normal, dirs[i]));
            if (!(dot(f.geom.normal_geom, dirs[i]) > 0)) {
                v[i] = Spectrum(0.0f);
                c[i] = 0;
                continue;
            }
            v[i] = v[i] * s.color * (cn * (s.exponent + 2) / (s.exponent + 1));
            const float cos_lobe = dot(dirs[i], f.geom.normal * (2 * dot(f.geom.normal, f.out_dir)) - f.out_dir);
            p[i] = (s.exponent + 1) * std::pow(cos_lobe, s.exponent) * 0.15915494f / cn;
            c[i] = S::GLOSSY_REFLECTION;
        }
    });
}

#define BSDF_BENCH(name) BENCHMARK(name)->Arg(16)->Arg(64)->Threads(1)->Threads(16)->UseRealTime()
BSDF_BENCH(lambert_eval_simd);
BSDF_BENCH(plain_lambert_eval);
BSDF_BENCH(phong_eval_simd);
BSDF_BENCH(plain_phong_eval);
BSDF_BENCH(lambert_sample_simd);
BSDF_BENCH(plain_lambert_sample);
BSDF_BENCH(phong_sample_simd);
BSDF_BENCH(plain_phong_sample);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<vesk_bench::Ratio_pair> pairs;
    const struct
    {
        const char* project;
        const char* peer;
    } names[] = {{"lambert_eval_simd", "plain_lambert_eval"},
                 {"phong_eval_simd", "plain_phong_eval"},
                 {"lambert_sample_simd", "plain_lambert_sample"},
                 {"phong_sample_simd", "plain_phong_sample"}};
    for (const auto& n : names)
        for (const char* batch : {"16", "64"})
            for (const char* threads : {"1", "16"}) {
                const std::string tail = std::string("/") + batch + "/real_time/threads:" + threads;
                pairs.push_back({n.project + tail, n.peer + tail});
            }
    vesk_bench::Ratio_reporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
