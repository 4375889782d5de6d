// The batched BSDF operations beside plain scalar lobes written here the way a renderer
// without the library would: eval_simd and sample_simd of the Lambert and Phong lobes, and
// eval_simd of the Honda, X-Rite and car paint models, over batches of 16 and 64 directions,
// on 1 and 16 threads; and the Honda lobes' fast exponential and square root against
// std::exp and std::sqrt, with their largest relative error as a counter. The ratios
// (library time / plain time) are printed at the end.
#include "bench/ratio_reporter.h"
#include "softshader/bsdf/carpaint.h"
#include "softshader/bsdf/honda.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/xrite.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace QV::BRDF;
namespace S = QV::SHADER;

// Times batches of light scattering calculations twice, once through the library's batched calls
// and once through plain loops over scalar functions, and reports the two as ratios.
// `make_fixture` builds a frame, an outgoing direction and pseudo-random inputs from a fixed seed,
// so a pair works on the same data. `run` owns the output buffers and the timed loop, and hands
// them to a lambda that makes the library call or loops over the plain lobe. The state functions
// supply one parameter set to both sides of a pair. `main` rebuilds the registered benchmark names
// as strings, so a change to a registration has to be made there too.
struct Fixture
{
    Brdf_geom geom;
    Vector out_dir;
    std::vector<Vector> in_dirs;
    std::vector<double> numbers;
};

Fixture make_fixture(unsigned count)
{
    // The frame is axis-aligned with y as the normal, and the geometric and shading vectors are
    // equal, so a test against either normal gives the same answer.
    Fixture f;
    f.geom.normal_geom = f.geom.normal = Vector(0, 1, 0);
    f.geom.tangent_geom = f.geom.tangent = Vector(1, 0, 0);
    f.geom.binormal_geom = f.geom.binormal = Vector(0, 0, 1);
    f.out_dir = Vector(0.3f, 0.9f, 0.1f);
    QV::SHADER::normalize_in_place(&f.out_dir);
    std::uint32_t state = 7;
    auto next = [&] {
        // The 32-bit state wraps on overflow, which serves as the modulus of this linear
        // congruential generator.
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, and dividing by 2^24 gives a number from 0 up to but
        // not including 1; a shifted state of 8388608 gives 0.5.
        return double(state >> 8) / 16777216.0;
    };
    for (unsigned i = 0; i < count; ++i) {
        // The y component is not negative, so the incoming directions lie on the normal's side,
        // where the lobes have something to compute.
        Vector v(float(next() - 0.5), float(next()), float(next() - 0.5));
        QV::SHADER::normalize_in_place(&v);
        f.in_dirs.push_back(v);
    }
    // Three numbers belong to each sample; the plain samplers read the second and third of each
    // triple.
    for (unsigned i = 0; i < 3 * count; ++i)
        f.numbers.push_back(next());
    return f;
}

// ---- the plain scalar lobes

void plain_lambert_eval(const Vector& ng, const Vector& out, const Vector& in, const Spectrum& color, Spectrum* v)
{
    *v = dot(ng, out) * dot(ng, in) > 0 ? *v * color * 0.31830987f : Spectrum(0.0f);
}

// Phong lobe around the mirror direction, scaled by (e + 2) / (2 pi). With e = 20 and `in` exactly
// on the mirror direction the power is 1 and the factor is 22 * 0.15915494, about 3.50, before the
// colour.
void plain_phong_eval(const Vector& n, const Vector& out, const Vector& in, const Spectrum& color, float e,
                      Spectrum* v)
{
    // The negated comparison sends a product of zero, and a NaN too, to the black branch.
    if (!(dot(n, out) * dot(n, in) > 0)) {
        *v = Spectrum(0.0f);
        return;
    }
    // Mirrors `out` about the normal and keeps its length: for n = (0, 1, 0) and out = (0.6, 0.8,
    // 0) it gives (-0.6, 0.8, 0).
    const Vector r = n * (2 * dot(n, out)) - out;
    // Without the clamp, a direction more than 90 degrees off the mirror would give std::pow a
    // negative base, which is NaN for a fractional exponent.
    const float c = std::max(0.0f, dot(r, in));
    *v = *v * color * ((e + 2) * std::pow(c, e) * 0.15915494f);
}

// Cosine-weighted direction about the local y axis. The squared radius u1 and squared height 1 -
// u1 add up to 1, so the result needs no normalising; u1 = 0.25 gives radius 0.5 and height 0.866.
Vector plain_cosine_direction(double u1, double u2)
{
    const double r = std::sqrt(u1), phi = 6.283185307179586 * u2;
    return Vector(float(r * std::cos(phi)), float(std::sqrt(1 - u1)), float(r * std::sin(phi)));
}

// Draws a direction around the mirror of `out` with a density that follows cos^e, by building a
// frame on the mirror direction and placing the sample in it.
Vector plain_phong_direction(const Vector& n, const Vector& out, float e, double u1, double u2)
{
    Vector r = n * (2 * dot(n, out)) - out;
    QV::SHADER::normalize_in_place(&r);
    // The branch picks a perpendicular that cannot vanish for a unit r: the first form needs y
    // nonzero, which the comparison ensures, and for r = (0, 0, 1) the second gives (1, 0, 0).
    Vector t = std::fabs(r.y) > std::fabs(r.x) ? Vector(0, -r.z, r.y) : Vector(r.z, 0, -r.x);
    QV::SHADER::normalize_in_place(&t);
    const Vector b = cross(t, r);
    // Inverts the cumulative distribution of the cosine. With e = 20 and u1 = 0.5, c is
    // 0.5^(1/21), about 0.968, so samples crowd around the axis; since u1 stays below 1, c is
    // positive and the square root is real.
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

// Common timed loop. The benchmark library calls the function once per thread, so with 16 threads
// each has its own fixture and buffers, and only the constant BSDF objects are shared.
template <typename F>
void run(benchmark::State& st, F&& batch)
{
    const unsigned count = unsigned(st.range(0));
    Fixture f = make_fixture(count);
    std::vector<Spectrum> values(count);
    std::vector<float> pdfs(count);
    std::vector<unsigned> chosen(count);
    for (auto _ : st) {
        // The plain lobes multiply into the value they are given, so it has to return to 1 before
        // each batch; otherwise the results would shrink from one iteration to the next. The
        // refill is timed on both sides of a pair.
        for (Spectrum& v : values)
            v = Spectrum(1.0f);
        batch(f, values, pdfs, chosen, count);
        // Together these two calls make the compiler treat the results as read, so the batch
        // cannot be dropped as dead code.
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    // An item is one direction, which makes the rates of batches of 16 and 64 comparable.
    st.SetItemsProcessed(st.iterations() * count);
}

void lambert_eval_simd(benchmark::State& st)
{
    const Lambert_state s = lambert_state();
    // The call goes through the base class reference, as it does for the other library cases.
    const S::Brdf& brdf = lambert;
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        brdf.eval_simd(f.geom, s, f.out_dir, f.in_dirs.data(), v.data(), n, false, S::DIFFUSE_REFLECTION);
    });
}

// Shares its name with the scalar lobe above; the parameter list selects the right overload, both
// in the call below and at registration.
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
    // Sized from the same argument that `run` uses for its count, so index i stays in range. It is
    // made once, before the timed loop.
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
            // For a cosine-weighted draw the lobe times the cosine over the density reduces to the
            // colour, so no cosine appears in the weight.
            v[i] = v[i] * s.color;
            // The density is per projected solid angle: cosine / pi divided by the cosine leaves
            // the constant 1 / pi. The Phong sampler below divides by its cosine for the same
            // reason.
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
            // A draw around a tilted mirror direction can fall below the surface. It gets a black
            // value and event 0, and its density entry is left untouched. Past this test `cn` is
            // positive, because the fixture's two normals are equal, so the later division by it
            // is sound.
            if (!(dot(f.geom.normal_geom, dirs[i]) > 0)) {
                v[i] = Spectrum(0.0f);
                c[i] = 0;
                continue;
            }
            // Lobe times cosine over density: the powers and 2 pi cancel and leave cn * (e + 2) /
            // (e + 1), which is cn * 22 / 21 for e = 20.
            v[i] = v[i] * s.color * (cn * (s.exponent + 2) / (s.exponent + 1));
            // The density needs the cosine to the mirror direction, which `plain_phong_direction`
            // does not return, so it is worked out again here.
            const float cos_lobe = dot(dirs[i], f.geom.normal * (2 * dot(f.geom.normal, f.out_dir)) - f.out_dir);
            p[i] = (s.exponent + 1) * std::pow(cos_lobe, s.exponent) * 0.15915494f / cn;
            c[i] = S::GLOSSY_REFLECTION;
        }
    });
}

// ---- the layered models and their plain peers

Honda_state honda_state()
{
    Honda_state s{};
    s.diffuse_color = Color4{0.5f, 0.3f, 0.2f, 1.0f};
    s.diffuse_weight = 0.6f;
    s.coat_color = Color4{1.0f, 1.0f, 1.0f, 1.0f};
    s.coat_weight = 0.5f;
    s.lobe1_color = Color4{1.0f, 0.9f, 0.8f, 1.0f};
    s.lobe1_weight = 0.5f;
    s.lobe1_roughness = 0.3f;
    s.lobe2_color = Color4{0.8f, 0.8f, 1.0f, 1.0f};
    s.lobe2_weight = 0.3f;
    s.lobe2_roughness = 0.1f;
    s.lobe1_ior = s.lobe2_ior = Color4{1.5f, 1.5f, 1.5f, 1.0f};
    s.coat_ior = 1.5f;
    s.scale_a = 0.8f;
    s.scale_b = 1.0f;
    s.normal_reflectance = Color4{0.1f, 0.1f, 0.1f, 1.0f};
    s.glossy_enabled = 1;
    // Runs last, on the finished parameters. `plain_honda_eval` reads `lobe1_norm` and
    // `lobe2_norm`, which are not assigned above.
    Honda_brdf::derive(&s);
    return s;
}

// A Beckmann Cook-Torrance lobe with the library's normalisation, by std::exp and std::sqrt.
float plain_cook_torrance(const Vector& n, const Vector& p, const Vector& q, float m, const Color4& ior, float f[3])
{
    Vector h = p + q;
    S::normalize_in_place(&h);
    const float c = dot(n, h), np = dot(n, p), nq = dot(n, q);
    // The cosines are divisors further down, so a zero or negative one ends here with both the
    // factor and the Fresnel terms cleared.
    if (!(c > 0) || !(np > 0) || !(nq > 0)) {
        f[0] = f[1] = f[2] = 0;
        return 0;
    }
    const float c2 = c * c, m2 = m * m;
    // Beckmann distribution: the exponent equals -tan^2 / m^2 of the half vector's angle, and
    // 12.566371 is 4 pi. At c = 1 and m = 0.3 the exponential is 1 and d is 1 / (12.566371 *
    // 0.09), about 0.88.
    const float d = std::exp((c2 - 1) / (m2 * c2)) / (12.566371f * m2 * c2 * c2);
    // Shadowing and masking by the V-groove model, capped at 1, where neither direction is
    // blocked.
    const float g = std::min(1.0f, 2 * c * std::min(np, nq) / dot(p, h));
    const float k = d * g / (3.1415927f * np * nq);
    const float ch = dot(q, h);
    for (int i = 0; i < 3; ++i) {
        // Unpolarised Fresnel reflectance for each channel's index. At ior 1.5 and ch = 1, gg is
        // 1.5, a is 0.2 and b is 1, so f is 0.5 * 0.04 * 2 = 0.04. An index of at least 1 keeps
        // the root real.
        const float gg = std::sqrt(ior[i] * ior[i] + ch * ch - 1);
        const float a = (gg - ch) / (gg + ch), b = (ch * (gg + ch) - 1) / (ch * (gg - ch) + 1);
        f[i] = 0.5f * a * a * (1 + b * b);
    }
    // The factor common to the channels is returned apart from the Fresnel terms in `f`; the
    // caller multiplies the two.
    return k;
}

void plain_honda_eval(const Honda_state& s, const Vector& n, const Vector& out, const Vector& in, Spectrum* v)
{
    // The two tests together require both directions on the normal's side; the product alone would
    // also accept both below it.
    if (!(dot(n, out) * dot(n, in) > 0) || !(dot(n, in) > 0)) {
        *v = Spectrum(0.0f);
        return;
    }
    Spectrum f = Spectrum(s.diffuse_color.r, s.diffuse_color.g, s.diffuse_color.b) * (s.diffuse_weight / 3.1415927f);
    float fr[3];
    const float k1 = plain_cook_torrance(n, in, out, s.lobe1_roughness, s.lobe1_ior, fr);
    for (int c = 0; c < 3; ++c)
        f[c] += s.lobe1_weight * s.lobe1_norm[c] * s.lobe1_color[c] * k1 * fr[c];
    // This call overwrites `fr`, so the first lobe must already have been added to the sum.
    const float k2 = plain_cook_torrance(n, in, out, s.lobe2_roughness, s.lobe2_ior, fr);
    for (int c = 0; c < 3; ++c)
        f[c] += s.lobe2_weight * s.lobe2_norm[c] * s.lobe2_color[c] * k2 * fr[c];
    *v = *v * f * (s.scale_a * s.scale_b);
}

const Honda_brdf honda;

void honda_eval_simd(benchmark::State& st)
{
    const Honda_state s = honda_state();
    const S::Brdf& brdf = honda;
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        brdf.eval_simd(f.geom, s, f.out_dir, f.in_dirs.data(), v.data(), n, false, 7u);
    });
}

void plain_honda_eval(benchmark::State& st)
{
    const Honda_state s = honda_state();
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            plain_honda_eval(s, f.geom.normal, f.out_dir, f.in_dirs[i], &v[i]);
    });
}

Xrite_state xrite_state()
{
    Xrite_state s;
    s.diffuse = Spectrum(0.5f, 0.4f, 0.3f);
    s.glossy_f0 = Spectrum(0.04f, 0.05f, 0.06f);
    s.exponents = Spectrum(20.0f, 50.0f, 10.0f);
    s.coat_f0 = Spectrum(0.05f);
    Xrite_brdf::derive(&s);
    return s;
}

// The per-channel Ashikhmin-Shirley lobe under a Schlick coat, with std::pow throughout.
void plain_xrite_eval(const Xrite_state& s, const Vector& n, const Vector& out, const Vector& in, Spectrum* v)
{
    Vector h = out + in;
    S::normalize_in_place(&h);
    const float co = dot(n, out), ci = dot(n, in), ho = dot(h, out), nh = dot(n, h);
    // Black unless the four cosines are positive: `ho` and the larger of `co` and `ci` are
    // divisors below, and `nh` is the base of a power.
    if (!(co > 0) || !(ci > 0) || !(ho > 0) || !(nh > 0)) {
        *v = Spectrum(0.0f);
        return;
    }
    for (int c = 0; c < 3; ++c) {
        // Schlick's approximation: with f0 = 0.04 and ho = 0.5 it gives 0.04 + 0.96 * 0.03125 =
        // 0.07.
        const float fr = s.glossy_f0[c] + (1 - s.glossy_f0[c]) * std::pow(1 - ho, 5.0f);
        // Ashikhmin-Shirley glossy term with one exponent for both tangent directions; 25.132742
        // is 8 pi. The exponent differs by channel, so the power cannot be shared between them.
        const float g = (s.exponents[c] + 1) * std::pow(nh, s.exponents[c]) / (25.132742f * ho * std::max(co, ci)) * fr;
        // The matching diffuse term, where 0.38750768 is 28 / (23 pi). It loses the share f0
        // reflected by the glossy layer and fades at grazing angles; at co = 1 its outgoing factor
        // is 1 - 1/32.
        const float d = 0.38750768f * s.diffuse[c] * (1 - s.glossy_f0[c]) * (1 - std::pow(1 - co / 2, 5.0f)) *
                        (1 - std::pow(1 - ci / 2, 5.0f));
        // The coat here only attenuates and adds no highlight. Looking straight down with f0 =
        // 0.05 it lets 0.95 through.
        const float coat = 1 - (s.coat_f0[c] + (1 - s.coat_f0[c]) * std::pow(1 - co, 5.0f));
        (*v)[c] *= (g + d) * coat;
    }
}

const Xrite_brdf xrite;

void xrite_eval_simd(benchmark::State& st)
{
    const Xrite_state s = xrite_state();
    const S::Brdf& brdf = xrite;
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        brdf.eval_simd(f.geom, s, f.out_dir, f.in_dirs.data(), v.data(), n, false, 7u);
    });
}

void plain_xrite_eval(benchmark::State& st)
{
    const Xrite_state s = xrite_state();
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            plain_xrite_eval(s, f.geom.normal, f.out_dir, f.in_dirs[i], &v[i]);
    });
}

Carpaint_state carpaint_state()
{
    Carpaint_state s{};
    s.base_color = Spectrum(0.6f, 0.2f, 0.1f);
    s.coat_normal_reflectance = Spectrum(0.04f);
    s.coat_grazing_reflectance = Spectrum(1.0f);
    s.coat_exponent = 5.0f;
    s.specular_weight = 0.8f;
    s.specular_color = Spectrum(1.0f);
    s.specular_exponent = 12.0f;
    s.edge_color = Spectrum(0.1f, 0.1f, 0.4f);
    s.edge_exponent = 2.0f;
    s.flake_scale = 1.0f;
    s.flake_intensity = 0.3f;
    // Has to follow the assignments above. The plain peer takes its diffuse and glossy parameters
    // from `base_layer`, which is not assigned here.
    Carpaint_brdf::derive(&s, Vector(0.1f, 0.2f, 0.3f), 5.0f);
    return s;
}

// A two-colour diffuse lobe and a Phong lobe under a coat whose reflectance blends by a power.
void plain_carpaint_eval(const Carpaint_state& s, const Vector& n, const Vector& out, const Vector& in, Spectrum* v)
{
    const Bilambert_state& d = s.base_layer.diffuse_state;
    const Phong_state& g = s.base_layer.glossy_state;
    if (!(dot(n, out) * dot(n, in) > 0)) {
        *v = Spectrum(0.0f);
        return;
    }
    // Weight of the edge colour, growing towards grazing view: with a cosine of 0.5 and exponent 2
    // it is 0.25, so the mix is three quarters base colour. The clamp covers a cosine that rounds
    // to just above 1.
    const float w = std::pow(std::max(0.0f, 1 - std::fabs(dot(out, n))), d.edge_exponent);
    Spectrum f = (d.color * (1 - w) + d.edge_color * w) * 0.31830987f;
    const Vector r = n * (2 * dot(n, out)) - out;
    f += g.color * ((g.exponent + 2) * std::pow(std::max(0.0f, dot(r, in)), g.exponent) * 0.15915494f);
    Vector h = out + in;
    S::normalize_in_place(&h);
    // The coat blends by the angle to the half vector, not to the normal, so `u` depends on both
    // directions.
    const float u = std::pow(std::max(1 - std::fabs(dot(out, h)), 0.0f), s.coat_exponent);
    for (int c = 0; c < 3; ++c) {
        // Runs from the normal to the grazing reflectance. With 0.04, 1.0 and u = 0.03125 it is
        // 0.07, and 0.93 of the base layer gets through.
        const float F = s.coat_normal_reflectance[c] + (s.coat_grazing_reflectance[c] - s.coat_normal_reflectance[c]) * u;
        (*v)[c] *= (1 - F) * f[c];
    }
}

const Carpaint_brdf carpaint;

void carpaint_eval_simd(benchmark::State& st)
{
    const Carpaint_state s = carpaint_state();
    const S::Brdf& brdf = carpaint;
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        brdf.eval_simd(f.geom, s, f.out_dir, f.in_dirs.data(), v.data(), n, false, 7u);
    });
}

void plain_carpaint_eval(benchmark::State& st)
{
    const Carpaint_state s = carpaint_state();
    run(st, [&](Fixture& f, std::vector<Spectrum>& v, std::vector<float>&, std::vector<unsigned>&, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            plain_carpaint_eval(s, f.geom.normal, f.out_dir, f.in_dirs[i], &v[i]);
    });
}

// ---- the fast exponential and square root of the Honda lobes

template <typename F>
void math_run(benchmark::State& st, F&& f, double (*exact)(double), float low, float high)
{
    std::vector<float> x(1024), y(1024);
    // Takes the midpoints of 1024 equal steps, so neither end of the range is itself used; for -20
    // to 0 the first is about -19.99.
    for (unsigned i = 0; i < x.size(); ++i)
        x[i] = low + (high - low) * (float(i) + 0.5f) / float(x.size());
    // The error is measured before the timed loop and costs no benchmark time. Dividing by the
    // exact value requires it to be positive, which holds for both functions on the ranges given
    // below.
    double worst = 0;
    for (unsigned i = 0; i < x.size(); ++i)
        worst = std::max(worst, std::fabs(double(f(x[i])) - exact(x[i])) / exact(x[i]));
    for (auto _ : st) {
        for (unsigned i = 0; i < x.size(); ++i)
            y[i] = f(x[i]);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * x.size());
    st.counters["max_relative_error"] = worst;
}

// The references work in double, so their own rounding is negligible beside an error in float.
double exact_exp(double x) { return std::exp(x); }
double exact_sqrt(double x) { return std::sqrt(x); }

// The exponent's range in the lobes: (h^2 - 1) / (m^2 h^2) of a half vector within the lobe.
void fast_exp_floats(benchmark::State& st) { math_run(st, [](float x) { return fast_exp(x); }, exact_exp, -20.0f, 0.0f); }
void std_exp_floats(benchmark::State& st) { math_run(st, [](float x) { return std::exp(x); }, exact_exp, -20.0f, 0.0f); }
// The square root's argument in the Fresnel term: eta^2 + c^2 - 1 for indexes from 1 to 3.
void fast_sqrt_floats(benchmark::State& st) { math_run(st, [](float x) { return fast_sqrt(x); }, exact_sqrt, 0.01f, 9.0f); }
void std_sqrt_floats(benchmark::State& st) { math_run(st, [](float x) { return std::sqrt(x); }, exact_sqrt, 0.01f, 9.0f); }

// Registered without arguments or threads, so the reported names are the bare function names that
// `main` pairs.
BENCHMARK(fast_exp_floats);
BENCHMARK(std_exp_floats);
BENCHMARK(fast_sqrt_floats);
BENCHMARK(std_sqrt_floats);

// UseRealTime bases rates on wall time, which is what matters with 16 threads, and puts
// "/real_time" into the reported name.
#define BSDF_BENCH(name) BENCHMARK(name)->Arg(16)->Arg(64)->Threads(1)->Threads(16)->UseRealTime()
BSDF_BENCH(lambert_eval_simd);
BSDF_BENCH(plain_lambert_eval);
BSDF_BENCH(phong_eval_simd);
BSDF_BENCH(plain_phong_eval);
BSDF_BENCH(lambert_sample_simd);
BSDF_BENCH(plain_lambert_sample);
BSDF_BENCH(phong_sample_simd);
BSDF_BENCH(plain_phong_sample);
BSDF_BENCH(honda_eval_simd);
BSDF_BENCH(plain_honda_eval);
BSDF_BENCH(xrite_eval_simd);
BSDF_BENCH(plain_xrite_eval);
BSDF_BENCH(carpaint_eval_simd);
BSDF_BENCH(plain_carpaint_eval);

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
                 {"phong_sample_simd", "plain_phong_sample"},
                 {"honda_eval_simd", "plain_honda_eval"},
                 {"xrite_eval_simd", "plain_xrite_eval"},
                 {"carpaint_eval_simd", "plain_carpaint_eval"}};
    // Seven pairs at two batch sizes and two thread counts give 28 ratios; the two math pairs
    // below make 30.
    for (const auto& n : names)
        for (const char* batch : {"16", "64"})
            for (const char* threads : {"1", "16"}) {
                // Has to match the library's naming exactly, as in
                // "lambert_eval_simd/16/real_time/threads:1".
                const std::string tail = std::string("/") + batch + "/real_time/threads:" + threads;
                pairs.push_back({n.project + tail, n.peer + tail});
            }
    pairs.push_back({"fast_exp_floats", "std_exp_floats"});
    pairs.push_back({"fast_sqrt_floats", "std_sqrt_floats"});
    vesk_bench::Ratio_reporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
