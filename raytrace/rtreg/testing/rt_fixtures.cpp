/*
 * Makes test meshes as flat position and corner arrays, and the means to check ray hits on them. A
 * Plain_mesh goes to the renderer through to_object and to Embree through Embree_mesh, both in the
 * same triangle order, so Embree's triangle index can be passed straight to barycentric_in_double.
 * Object_tri_rt reorders its triangles when it builds, so its indices do not match these. Ray
 * directions are not normalized, and distances count in lengths of the direction.
 */
#include "raytrace/rtreg/testing/rt_fixtures.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace QV {
namespace RTREG {
namespace testing {

// Lays out rings + 1 rows of segments vertices, with vertex s of row r at index r * segments + s;
// each pole is a full row of coinciding points. The result has 2 * segments * (rings - 1)
// triangles: 4 rings of 8 segments give 40 vertices and 48 triangles, and a single ring gives
// none.
Plain_mesh make_sphere(std::uint32_t rings, std::uint32_t segments)
{
    Plain_mesh m;
    const double pi = 3.14159265358979323846;
    for (std::uint32_t r = 0; r <= rings; ++r) {
        const double theta = pi * r / rings;
        for (std::uint32_t s = 0; s < segments; ++s) {
            const double phi = 2.0 * pi * s / segments;
            m.positions.push_back(static_cast<float>(std::sin(theta) * std::cos(phi)));
            m.positions.push_back(static_cast<float>(std::sin(theta) * std::sin(phi)));
            m.positions.push_back(static_cast<float>(std::cos(theta)));
        }
    }
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t s = 0; s < segments; ++s) {
            // The modulo closes the seam: with 8 segments, r = 1 and s = 7 give a = 15, b = 8, c =
            // 23 and d = 16.
            const std::uint32_t a = r * segments + s, b = r * segments + (s + 1) % segments;
            const std::uint32_t c = a + segments, d = b + segments;
            // In the first row a and b are both the pole, in the last row c and d are, so the
            // triangle using both would have no area and is left out.
            if (r != 0)
                m.corners.insert(m.corners.end(), {a, b, d});
            if (r + 1 != rings)
                m.corners.insert(m.corners.end(), {a, d, c});
        }
    return m;
}

// Each triangle has its own three vertices, scattered around a centre in [-1, 1] by up to size per
// axis. With size 0.1 coordinates reach about 1.1 in magnitude, and two corners can lie 0.2 apart
// on one axis. size must not be negative.
Plain_mesh make_soup(std::uint32_t count, float size, std::uint32_t seed)
{
    Plain_mesh m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-1.0f, 1.0f);
    std::uniform_real_distribution<float> side(-size, size);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The braces fix the order of the three draws, which plain function arguments would not,
        // so a seed keeps giving the same centres.
        const float c[3] = {pos(rng), pos(rng), pos(rng)};
        for (int k = 0; k < 3; ++k) {
            for (int a = 0; a < 3; ++a)
                m.positions.push_back(c[a] + side(rng));
            m.corners.push_back(3 * i + static_cast<std::uint32_t>(k));
        }
    }
    return m;
}

// The triangles share three vertices, so their boxes are identical and no split can separate them.
// A ray hits all of them at one distance, so only the distance of a hit is meaningful, not which
// copy was found.
Plain_mesh make_duplicates(std::uint32_t count)
{
    Plain_mesh m;
    m.positions = {-0.5f, -0.4f, 0.1f, 0.6f, -0.3f, 0.2f, 0.0f, 0.7f, -0.1f};
    for (std::uint32_t i = 0; i < count; ++i)
        m.corners.insert(m.corners.end(), {0u, 1u, 2u});
    return m;
}

Plain_mesh make_nested(std::uint32_t count)
{
    Plain_mesh m;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The 0.01 keeps the first triangle from shrinking to a point. For count = 4 the radii are
        // 0.01, 0.26, 0.51 and 0.76; every triangle contains the origin, so all boxes overlap
        // there.
        const float r = 0.01f + static_cast<float>(i) / static_cast<float>(count);
        const float p[9] = {-r, -r, 0.0f, r, -r, 0.0f, 0.0f, r, 0.0f};
        m.positions.insert(m.positions.end(), p, p + 9);
        m.corners.insert(m.corners.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    return m;
}

std::unique_ptr<SCENE::Object_tri> to_object(const Plain_mesh& mesh)
{
    std::unique_ptr<SCENE::Object_tri> object(new SCENE::Object_tri);
    // Vertices go in by ascending index, so the corner list can be copied unchanged; an incomplete
    // vertex at the end is dropped.
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3)
        object->add_vector(SCENE::make_vector3(mesh.positions[i], mesh.positions[i + 1],
                                               mesh.positions[i + 2]));
    object->edit_corners() = mesh.corners;
    return object;
}

// The mesh needs at least one position, or the bounds stay inverted and no origin is finite.
std::vector<RDIFF::Ray> random_rays(const Plain_mesh& mesh, std::uint32_t count, std::uint32_t seed)
{
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], mesh.positions[i]);
        hi[i % 3] = std::max(hi[i % 3], mesh.positions[i]);
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> dir(0.0f, 1.0f);
    std::vector<RDIFF::Ray> rays(count);
    for (RDIFF::Ray& ray : rays) {
        for (std::size_t a = 0; a < 3; ++a) {
            // An axis from -1 to 1 gets a pad of 0.6, so origins span -1.6 to 1.6 and can lie
            // inside or outside the mesh. The constant 0.1 gives a flat mesh's box some thickness.
            const float pad = 0.25f * (hi[a] - lo[a]) + 0.1f;
            ray.origin[a] = lo[a] - pad + unit(rng) * (hi[a] - lo[a] + 2 * pad);
            // Three independent normal values favour no direction, whereas uniform ones would
            // crowd towards the corners of a cube.
            ray.direction[a] = dir(rng);
        }
    }
    return rays;
}

struct Embree_mesh::Impl {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
};

Embree_mesh::Embree_mesh(const Plain_mesh& mesh) : m_impl(new Impl)
{
    m_impl->device = rtcNewDevice("threads=1");
    // The destructor does not run after a throw from here, but m_impl still frees the Impl, and
    // nothing else is held yet.
    if (!m_impl->device)
        throw std::runtime_error("Embree device did not start");
    m_impl->scene = rtcNewScene(m_impl->device);
    RTCGeometry geometry = rtcNewGeometry(m_impl->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const std::size_t vertex_count = mesh.positions.size() / 3;
    // One float of padding: Embree reads vertices with 16-byte loads.
    float* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertex_count + 1));
    std::memcpy(vertices, mesh.positions.data(), mesh.positions.size() * sizeof(float));
    unsigned* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
        mesh.triangle_count()));
    std::memcpy(indices, mesh.corners.data(), mesh.corners.size() * sizeof(unsigned));
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(m_impl->scene, geometry);
    // The scene holds its own reference since the attach, so this gives up only the local one.
    rtcReleaseGeometry(geometry);
    rtcSetSceneBuildQuality(m_impl->scene, RTC_BUILD_QUALITY_MEDIUM);
    rtcCommitScene(m_impl->scene);
}

Embree_mesh::~Embree_mesh()
{
    if (m_impl->scene)
        rtcReleaseScene(m_impl->scene);
    if (m_impl->device)
        rtcReleaseDevice(m_impl->device);
}

Embree_hit Embree_mesh::intersect(const RDIFF::Ray& ray, float t_min, float t_max) const
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray.org_x = ray.origin.x;
    rh.ray.org_y = ray.origin.y;
    rh.ray.org_z = ray.origin.z;
    rh.ray.dir_x = ray.direction.x;
    rh.ray.dir_y = ray.direction.y;
    rh.ray.dir_z = ray.direction.z;
    rh.ray.tnear = t_min;
    rh.ray.tfar = t_max;
    rh.ray.time = 0.0f;
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    // Embree leaves this value in place on a miss, which is how the test after the call tells a
    // miss from a hit.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(m_impl->scene, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return Embree_hit{false, 0.0, 0};
    // On a hit Embree has overwritten tfar with the hit distance. The scene has a single geometry,
    // so primID alone names the triangle.
    return Embree_hit{true, rh.ray.tfar, rh.hit.primID};
}

// Solves for the hit with the Möller-Trumbore scheme. The distance may be negative, for a plane
// behind the origin, and on false neither output is written.
bool barycentric_in_double(const Plain_mesh& mesh, std::uint32_t triangle, const RDIFF::Ray& ray,
                           double* smallest_weight, double* t)
{
    double v[3][3];
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            v[k][a] = mesh.positions[3 * mesh.corners[3 * triangle + k] + a];
    const double e1[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
    const double e2[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                         d[0] * e2[1] - d[1] * e2[0]};
    const double det = p[0] * e1[0] + p[1] * e1[1] + p[2] * e1[2];
    // Also zero for a triangle without area. The comparison is exact, so a nearly parallel ray
    // still gets an answer.
    if (det == 0.0)
        return false;
    const double tv[3] = {ray.origin.x - v[0][0], ray.origin.y - v[0][1], ray.origin.z - v[0][2]};
    // u weighs the second vertex and w the third; the first gets the rest. For corners (0,0,0),
    // (1,0,0), (0,1,0) and a ray from (0.25,0.25,1) along (0,0,-1), det is 1, u and w are 0.25, t
    // is 1 and the smallest weight is 0.25.
    const double u = (tv[0] * p[0] + tv[1] * p[1] + tv[2] * p[2]) / det;
    const double q[3] = {tv[1] * e1[2] - tv[2] * e1[1], tv[2] * e1[0] - tv[0] * e1[2],
                         tv[0] * e1[1] - tv[1] * e1[0]};
    const double w = (q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / det;
    *t = (q[0] * e2[0] + q[1] * e2[1] + q[2] * e2[2]) / det;
    *smallest_weight = std::min({u, w, 1.0 - u - w});
    return true;
}

} // namespace testing
} // namespace RTREG
} // namespace QV
