/*
 * Makes repeatable triangle sets and rays, and answers nearest-hit and any-hit questions about the
 * same triangles with Embree. The generators depend on their arguments alone: the random ones draw
 * from a generator seeded by the caller, so the order of the draws is part of the result.
 * Embree_scene copies the triangles into Embree's buffers when constructed; its two queries then
 * translate a ray into Embree's form and the answer back, with hits numbered by the position in
 * the input vector.
 */
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

namespace QV {
namespace RTI {
namespace testing {

namespace {

// Keeps the upper 24 of the 32 random bits, as many as a float holds exactly, and scales them by 2
// to the power -24, so the factor runs from 0 to just below 1.
float uniform(std::mt19937& gen, float lo, float hi)
{
    // From the generator's bits alone: the distributions of the standard library differ
    // between its implementations.
    return lo + (hi - lo) * float(gen() >> 8) * (1.0f / 16777216.0f);
}

Triangle make(Vector a, Vector b, Vector c)
{
    return Triangle{{a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z}};
}

// Splits along the diagonal from a to c; both halves keep the turning sense of a, b, c, d.
void add_quad(std::vector<Triangle>& out, Vector a, Vector b, Vector c, Vector d)
{
    out.push_back(make(a, b, c));
    out.push_back(make(a, c, d));
}

} // namespace

std::vector<Triangle> random_triangles(unsigned n, float size, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<Triangle> out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        // Braces evaluate from left to right, so x, y and z take their draws in a fixed order;
        // function arguments would leave that order to the compiler.
        const Vector a = {uniform(gen, -1, 1), uniform(gen, -1, 1), uniform(gen, -1, 1)};
        Triangle t = make(a, a, a);
        for (int v = 1; v < 3; ++v)
            for (int k = 0; k < 3; ++k)
                t.f[3 * v + k] += uniform(gen, -size, size);
        out.push_back(t);
    }
    return out;
}

std::vector<Triangle> sphere(unsigned rows, unsigned columns, float radius)
{
    std::vector<Triangle> out;
    out.reserve(std::size_t(rows) * columns * 2);
    const double pi = 3.14159265358979323846;
    auto at = [&](unsigned r, unsigned c) {
        // The last column wraps to angle 0 instead of 2 pi, so both sides of the seam get
        // identical coordinates and no crack opens there.
        const double theta = pi * r / rows, phi = 2 * pi * (c % columns) / columns;
        return Vector{float(radius * std::sin(theta) * std::cos(phi)), float(radius * std::sin(theta) * std::sin(phi)),
                      float(radius * std::cos(theta))};
    };
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c)
            add_quad(out, at(r, c), at(r + 1, c), at(r + 1, c + 1), at(r, c + 1));
    return out;
}

std::vector<Triangle> box_grid(unsigned per_axis)
{
    std::vector<Triangle> out;
    const float step = 2.0f / float(per_axis);
    // Half a box is 0.3 of a cell, so neighbours do not touch: per_axis = 4 gives cells of 0.5,
    // boxes of 0.3 and gaps of 0.2.
    const float half = step * 0.3f;
    for (unsigned i = 0; i < per_axis; ++i)
        for (unsigned j = 0; j < per_axis; ++j)
            for (unsigned k = 0; k < per_axis; ++k) {
                const float cx = -1 + step * (i + 0.5f), cy = -1 + step * (j + 0.5f), cz = -1 + step * (k + 0.5f);
                const float x0 = cx - half, x1 = cx + half, y0 = cy - half, y1 = cy + half, z0 = cz - half,
                            z1 = cz + half;
                add_quad(out, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0});
                add_quad(out, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1});
                add_quad(out, {x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0});
                add_quad(out, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1});
                add_quad(out, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1});
                add_quad(out, {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0});
            }
    return out;
}

std::vector<Ray> random_rays(unsigned n, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<Ray> out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        Ray r{};
        for (int k = 0; k < 3; ++k)
            r.org[k] = uniform(gen, -2, 2);
        // The direction is target minus origin and stays unnormalized, so the target point lies at
        // t = 1.
        for (int k = 0; k < 3; ++k)
            r.dir[k] = uniform(gen, -1, 1) - r.org[k];
        r.t_max = FLOAT33E38;
        out.push_back(r);
    }
    return out;
}

std::vector<Ray> camera_rays(unsigned width, unsigned height, Vector eye)
{
    Vector w = {-eye.x, -eye.y, -eye.z};
    NormalizeF(w);
    Vector u = {w.y * 0 - w.z * 1, w.z * 0 - w.x * 0, w.x * 1 - w.y * 0}; // w × up (0, 1, 0)
    // An eye on the y axis looks along up, where the cross product vanishes; the x axis then
    // serves as u.
    if (std::fabs(u.x) + std::fabs(u.y) + std::fabs(u.z) < 1e-6f)
        u = {1, 0, 0};
    NormalizeF(u);
    const Vector v = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    std::vector<Ray> out;
    out.reserve(std::size_t(width) * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Pixel centres are mapped to the range -1 to 1: width 4 gives px = -0.75, -0.25,
            // 0.25, 0.75. Unless the eye is on the y axis, v points upwards, so row 0 is the
            // bottom one.
            const float px = (x + 0.5f) / width * 2 - 1, py = (y + 0.5f) / height * 2 - 1;
            Ray r{};
            r.org[0] = eye.x, r.org[1] = eye.y, r.org[2] = eye.z;
            r.dir[0] = w.x + 0.5f * (px * u.x + py * v.x);
            r.dir[1] = w.y + 0.5f * (px * u.y + py * v.y);
            r.dir[2] = w.z + 0.5f * (px * u.z + py * v.z);
            r.t_max = FLOAT33E38;
            out.push_back(r);
        }
    return out;
}

Embree_scene::Embree_scene(std::vector<Triangle> const& triangles, unsigned threads, bool robust)
{
    const std::string config = threads ? "threads=" + std::to_string(threads) : std::string();
    m_device = rtcNewDevice(config.empty() ? nullptr : config.c_str());
    if (!m_device)
        throw std::runtime_error("Embree device not created");
    m_scene = rtcNewScene(m_device);
    if (robust)
        rtcSetSceneFlags(m_scene, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                 3 * sizeof(float), triangles.size() * 3));
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), triangles.size()));
    // Vertices are not shared: triangle 2 owns vertices 6 to 8, and Embree's primitive number
    // equals the index in the input.
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (int k = 0; k < 9; ++k)
            vertices[9 * i + k] = triangles[i].f[k];
        for (int k = 0; k < 3; ++k)
            indices[3 * i + k] = unsigned(3 * i + k);
    }
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(m_scene, geometry);
    // The scene holds its own reference after attaching, so this one can go. The scene commit has
    // to come last, since it builds over what is attached.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(m_scene);
}

Embree_scene::~Embree_scene()
{
    rtcReleaseScene(m_scene);
    rtcReleaseDevice(m_device);
}

namespace {

void fill(RTCRay& out, Ray const& ray)
{
    out.org_x = ray.org[0], out.org_y = ray.org[1], out.org_z = ray.org[2];
    out.dir_x = ray.dir[0], out.dir_y = ray.dir[1], out.dir_z = ray.dir[2];
    out.tnear = 0;
    out.tfar = ray.t_max;
    out.mask = 0xFFFFFFFFu;
    out.flags = 0;
    out.time = 0;
    out.id = 0;
}

} // namespace

Intersection Embree_scene::intersect(Ray const& ray) const
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit hit;
    fill(hit.ray, ray);
    // Embree writes geomID only on a hit, so the preset invalid value marks a miss.
    hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    hit.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(m_scene, &context, &hit);
    if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return {ray.t_max, -1};
    return {hit.ray.tfar, std::int32_t(hit.hit.primID)};
}

bool Embree_scene::occluded(Ray const& ray) const
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay r;
    fill(r, ray);
    rtcOccluded1(m_scene, &context, &r);
    // Embree sets tfar to minus infinity when something blocks the ray and leaves it alone
    // otherwise.
    return r.tfar < 0;
}

} // namespace testing
} // namespace RTI
} // namespace QV
