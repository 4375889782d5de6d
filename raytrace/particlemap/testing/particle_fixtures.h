// A plain particle functor over six-dimensional points (position, then unit normal) with
// radii and values, and the point sets the tests and benchmarks draw from.
#ifndef RAYTRACE_PARTICLEMAP_TESTING_PARTICLE_FIXTURES_H
#define RAYTRACE_PARTICLEMAP_TESTING_PARTICLE_FIXTURES_H

#include "raytrace/particlemap/particlemap.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace QV {
namespace PMAP {
namespace TESTING {

// Serves here only as the type argument of the functor's base; the functor keeps its particles in
// separate arrays instead.
struct Test_particle {
    float p[6];
    float radius;
    float normal_radius;
};

template <std::size_t N>
struct Test_functor_t : Particle_functor<Test_particle> {
    static constexpr std::size_t DIM = N;

    // Particle i owns points[i], radii[i] and the value_dimension floats from values[i *
    // value_dimension]. The radii and values may be left empty, and the getters then supply
    // defaults; otherwise they must cover every point.
    std::vector<Vec<N>> points;
    std::vector<Vec<N>> radii;
    std::vector<float> values;
    // This is the stride of the values array, so it has to be settled before fill_values sizes
    // that array. With 3, particle 2 owns values[6] to values[8].
    std::uint32_t value_dimension = 3;
    bool can_reorder = true;

    std::size_t get_particle_count() const { return points.size(); }
    std::uint64_t get_value_dimension() const { return value_dimension; }
    Vec<N> get_position(std::size_t i) const { return points[i]; }
    Vec<N> get_sliced_position(std::size_t i) const { return points[i]; }
    Vec<N> get_radii(std::size_t i) const { return radii.empty() ? Vec<N>() : radii[i]; }
    Vec<N> get_sliced_radii(std::size_t i) const { return get_radii(i); }
    // Writes value_dimension floats, so out needs room for that many; with no values stored they
    // are all 0.
    void get_value(std::size_t i, float* out) const
    {
        for (std::uint32_t v = 0; v < value_dimension; ++v)
            out[v] = values.empty() ? 0.0f : values[i * value_dimension + v];
    }

    // Gathers rather than scatters: order[i] names the old index of the particle that moves to
    // slot i. With order {2, 0, 1}, old particle 2 becomes particle 0. The order must hold one
    // valid index per point.
    bool reorder(const unsigned int* order) override
    {
        if (!can_reorder)
            return false;
        // The gather goes into fresh arrays because writing in place would overwrite entries that
        // a later slot still has to read. Each copy takes its source's size, so empty radii or
        // values stay empty after the swap.
        std::vector<Vec<N>> p(points.size());
        std::vector<Vec<N>> r(radii.size());
        std::vector<float> v(values.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            p[i] = points[order[i]];
            if (!radii.empty())
                r[i] = radii[order[i]];
            for (std::uint32_t d = 0; d < value_dimension && !values.empty(); ++d)
                v[i * value_dimension + d] = values[order[i] * value_dimension + d];
        }
        points.swap(p);
        radii.swap(r);
        values.swap(v);
        return true;
    }
};

using Test_functor = Test_functor_t<6>;

inline Vec<6> make_point(float x, float y, float z, float nx, float ny, float nz)
{
    Vec<6> v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = nx;
    v[4] = ny;
    v[5] = nz;
    return v;
}

// Normalises three independent Gaussian draws, which favours no direction, unlike normalising a
// point drawn from a cube. Very short vectors are drawn again, so the division never meets a
// length near zero.
inline void unit_normal(std::mt19937& rng, float* n)
{
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (;;) {
        n[0] = g(rng);
        n[1] = g(rng);
        n[2] = g(rng);
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (l > 1e-3f) {
            n[0] /= l;
            n[1] /= l;
            n[2] /= l;
            return;
        }
    }
}

// Sizes both arrays from f.points, so the points must be complete before the call. It draws all
// values first, then the radii.
inline void fill_values(Test_functor& f, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    f.values.resize(f.points.size() * f.value_dimension);
    for (float& v : f.values)
        v = u(rng);
    f.radii.resize(f.points.size());
    for (auto& r : f.radii) {
        // The position radius falls between about 0.01 and 0.11 and the normal radius between
        // about 0.1 and 1.1. Neither can be zero, which matters because the kernel weight divides
        // by the squares of radii[0] and radii[3].
        const float a = 0.01f + 0.1f * u(rng), b = 0.1f + u(rng);
        r = make_point(a, a, a, b, b, b);
    }
}

// Points in the unit cube with random normals.
inline Test_functor random_particles(std::size_t n, std::uint32_t seed)
{
    // One generator feeds the points, normals, values and radii in turn, so an extra draw anywhere
    // changes everything that follows it.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    Test_functor f;
    f.points.resize(n);
    for (auto& p : f.points) {
        float nn[3];
        unit_normal(rng, nn);
        p = make_point(u(rng), u(rng), u(rng), nn[0], nn[1], nn[2]);
    }
    fill_values(f, rng);
    return f;
}

// Points on the surface of a closed mesh (a unit sphere of triangles and a box below it),
// each with its face's normal, as photons land on a scene.
inline Test_functor mesh_particles(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float pi = 3.14159265358979f;
    const int rings = 8, sectors = 12;
    struct Tri {
        float a[3], b[3], c[3];
    };
    std::vector<Tri> tris;
    auto sph = [&](int r, int s, float* o) {
        const float t = pi * static_cast<float>(r) / static_cast<float>(rings);
        const float f = 2 * pi * static_cast<float>(s) / static_cast<float>(sectors);
        o[0] = std::sin(t) * std::cos(f);
        o[1] = std::sin(t) * std::sin(f);
        // The centre at height 1.5 leaves the sphere's lowest point at 0.5, clear of the floor at
        // height 0.
        o[2] = std::cos(t) + 1.5f;
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sectors; ++s) {
            // Both triangles of a patch are wound so that the cross product of their edges points
            // out of the sphere; swapping two corners would flip the normals of the points on
            // them.
            Tri t1, t2;
            sph(r, s, t1.a);
            sph(r + 1, s, t1.b);
            sph(r + 1, s + 1, t1.c);
            sph(r, s, t2.a);
            sph(r + 1, s + 1, t2.b);
            sph(r, s + 1, t2.c);
            tris.push_back(t1);
            tris.push_back(t2);
        }
    // A floor plane split into two triangles, facing up, holding many coplanar points.
    tris.push_back(Tri{{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}});
    tris.push_back(Tri{{-2, -2, 0}, {2, 2, 0}, {-2, 2, 0}});
    Test_functor f;
    f.points.reserve(n);
    while (f.points.size() < n) {
        // Triangles are picked with equal chance whatever their area, so the density of points
        // varies between them. Of the 194 triangles, 24 at the poles collapse and are skipped,
        // leaving the floor about 2 of every 170 points.
        const Tri& t = tris[rng() % tris.size()];
        float e1[3], e2[3], nn[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = t.b[i] - t.a[i];
            e2[i] = t.c[i] - t.a[i];
        }
        nn[0] = e1[1] * e2[2] - e1[2] * e2[1];
        nn[1] = e1[2] * e2[0] - e1[0] * e2[2];
        nn[2] = e1[0] * e2[1] - e1[1] * e2[0];
        const float l = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
        // At a pole two corners of one triangle per patch coincide, so its cross product has
        // almost no length to divide by. The pick is dropped and the loop draws again, so the
        // result still reaches n points.
        if (!(l > 1e-6f))
            continue;
        float a = u(rng), b = u(rng);
        // Folds the far half of the parallelogram back onto the triangle, keeping the points
        // evenly spread: a = 0.8, b = 0.7 becomes 0.2 and 0.3.
        if (a + b > 1) {
            a = 1 - a;
            b = 1 - b;
        }
        f.points.push_back(make_point(t.a[0] + a * e1[0] + b * e2[0], t.a[1] + a * e1[1] + b * e2[1],
                                      t.a[2] + a * e1[2] + b * e2[2], nn[0] / l, nn[1] / l,
                                      nn[2] / l));
    }
    fill_values(f, rng);
    return f;
}

} // namespace TESTING
} // namespace PMAP
} // namespace QV

#endif
