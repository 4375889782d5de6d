// The slab tests against Embree's intersection of the same box as twelve triangles. Embree's
// task pool is not built for ThreadSanitizer, so this comparison is a program of its own,
// outside the threaded test runs.
#include "scene/render/rdiff.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace QV::RDIFF;

Ray_info info_of(const Ray& r)
{
    Ray_info info;
    info.set(r);
    return info;
}

// The box as Embree sees it: twelve triangles.
class Embree_box {
public:
    explicit Embree_box(const Bbox3f& b)
    {
        device = rtcNewDevice(nullptr);
        scene = rtcNewScene(device);
        RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        float* v = static_cast<float*>(rtcSetNewGeometryBuffer(
            mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 8));
        for (int i = 0; i < 8; ++i) {
            v[3 * i + 0] = (i & 1) ? b.max.x : b.min.x;
            v[3 * i + 1] = (i & 2) ? b.max.y : b.min.y;
            v[3 * i + 2] = (i & 4) ? b.max.z : b.min.z;
        }
        static const unsigned faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        unsigned* index = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 12));
        for (int f = 0; f < 6; ++f) {
            const unsigned* q = faces[f];
            const unsigned tri[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
            for (int k = 0; k < 6; ++k)
                index[6 * f + k] = tri[k];
        }
        rtcCommitGeometry(mesh);
        rtcAttachGeometry(scene, mesh);
        rtcReleaseGeometry(mesh);
        rtcCommitScene(scene);
    }
    ~Embree_box()
    {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    // The nearest distance in [0, inf), or a negative value for a miss.
    float intersect(const Ray& r) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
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
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &hit);
        return hit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1.0f : hit.ray.tfar;
    }

private:
    RTCDevice device;
    RTCScene scene;
};

// Whether the point lies within eps of two faces of the box at once: an edge, where the two
// tests may round to different sides.
bool near_an_edge(const Bbox3f& b, const Vector3f& p, float eps)
{
    int on = 0;
    for (std::size_t a = 0; a < 3; ++a)
        if (std::fabs(p[a] - b.min[a]) < eps || std::fabs(p[a] - b.max[a]) < eps)
            ++on;
    return on >= 2;
}

TEST(Rdiff, box_tests_agree_with_embree_on_random_rays)
{
    const Bbox3f box(Vector3f(-0.75f, -1.25f, 0.5f), Vector3f(1.5f, 0.25f, 2.0f));
    const Embree_box embree(box);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> position(-4.0f, 4.0f);
    std::normal_distribution<float> direction(0.0f, 1.0f);
    unsigned hits = 0, misses = 0, inside = 0;
    for (int i = 0; i < 1000000; ++i) {
        Ray r;
        for (std::size_t a = 0; a < 3; ++a) {
            r.origin[a] = position(rng);
            r.direction[a] = direction(rng);
        }
        // One ray in eight starts inside the box.
        if (i % 8 == 0)
            for (std::size_t a = 0; a < 3; ++a)
                r.origin[a] = box.min[a] + (box.max[a] - box.min[a]) * (0.5f + position(rng) / 9.0f);
        const Ray_info info = info_of(r);
        const float reference = embree.intersect(r);
        const bool plain = intersects(r, box, info);
        double t_near = 0.0, t_far = std::numeric_limits<double>::infinity();
        const bool bounded = intersects(r, box, &t_near, &t_far, info);
        ASSERT_EQ(plain, bounded) << "ray " << i;
        // From outside the entry is the hit; from inside the exit.
        const double t = t_near > 0.0 ? t_near : t_far;
        const bool embree_hit = reference >= 0.0f;
        if (plain != embree_hit || (plain && std::fabs(t - reference) > 1e-5 * std::max(1.0, t))) {
            const float at = embree_hit ? reference : float(t);
            const Vector3f p(r.origin.x + at * r.direction.x, r.origin.y + at * r.direction.y,
                             r.origin.z + at * r.direction.z);
            ASSERT_TRUE(near_an_edge(box, p, 1e-4f))
                << "ray " << i << ": slab " << plain << " t " << t << ", Embree " << reference;
            continue;
        }
        if (plain) {
            ++hits;
            if (box.contains(r.origin))
                ++inside;
        } else {
            ++misses;
        }
    }
    EXPECT_GT(hits, 100000u);
    EXPECT_GT(misses, 100000u);
    EXPECT_GT(inside, 100000u);
}

} // namespace
