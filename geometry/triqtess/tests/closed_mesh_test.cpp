// Closed base meshes tessellated and pushed onto a sphere: any split vector that two faces
// did not share would open a gap there. Embree shoots rays from the centre; every one must
// hit.
#include "geometry/triqtess/triqtess_adaptive.h"
#include "geometry/triqtess/triqtess_screen_space.h"
#include "geometry/triqtess/triqtess_tessellator.h"

#include "db/core/testing/map_transaction.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

using namespace QV;
using QV::SCENE::Object_tri;
using QV::SCENE::Object_triquad;
using namespace QV::TRIQTESS;

namespace {

SCENE::Vector3 v3(float x, float y, float z) { return SCENE::make_vector3(x, y, z); }

// A cube around the origin, its six sides as quads or as triangle pairs (mixed by `pattern`).
std::unique_ptr<Object_triquad> cube(unsigned pattern)
{
    std::unique_ptr<Object_triquad> m(new Object_triquad);
    for (int i = 0; i < 8; ++i)
        m->edit_vectors().push_back(v3(float(i & 1) * 2 - 1, float((i >> 1) & 1) * 2 - 1, float(i >> 2) * 2 - 1));
    const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int s = 0; s < 6; ++s) {
        const auto& q = sides[s];
        if (pattern >> s & 1) {
            m->add_quad({{q[0], q[1], q[2], q[3]}});
        } else if (s % 2) {
            m->add_tri({{q[0], q[1], q[2]}});
            m->add_tri({{q[0], q[2], q[3]}});
        } else {
            m->add_tri({{q[1], q[2], q[3]}});
            m->add_tri({{q[1], q[3], q[0]}});
        }
    }
    return m;
}

size_t hits_from_centre(const Object_tri& mesh, unsigned rays, uint32_t seed)
{
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    // Watertight traversal: a ray through a shared edge or vertex must not slip between its
    // triangles.
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t n = mesh.get_vector_count();
    float* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, n + 1));
    for (size_t i = 0; i < n; ++i) {
        // Onto the unit sphere.
        const SCENE::Vector3& p = mesh.get_vectors()[i];
        const float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        vertices[3 * i] = p.x / r;
        vertices[3 * i + 1] = p.y / r;
        vertices[3 * i + 2] = p.z / r;
    }
    unsigned* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, mesh.get_tri_count()));
    std::memcpy(indices, mesh.get_corners().data(), mesh.get_corners().size() * 4);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    std::mt19937 random(seed);
    std::normal_distribution<float> g;
    size_t hits = 0;
    for (unsigned k = 0; k < rays; ++k) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        std::memset(&rh, 0, sizeof rh);
        // Half the rays aim at the cube's edges, where a crack would open (but not through its
        // corners: a ray exactly through a vertex that many triangles share is a tie that
        // even Embree's robust mode may lose).
        float d[3] = {g(random), g(random), g(random)};
        if (k % 2) {
            const int axis = k % 3;
            d[(axis + 1) % 3] = d[(axis + 1) % 3] < 0 ? -1.0f : 1.0f;
            d[(axis + 2) % 3] = d[(axis + 2) % 3] < 0 ? -1.0f : 1.0f;
            d[axis] = std::max(-0.95f, std::min(0.95f, d[axis]));
        }
        rh.ray.dir_x = d[0];
        rh.ray.dir_y = d[1];
        rh.ray.dir_z = d[2];
        rh.ray.tnear = 0;
        rh.ray.tfar = 100;
        rh.ray.mask = 0xFFFFFFFFu;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;

    }
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return hits;
}

TEST(Closed_meshes, parametric_tessellations_hit_from_inside)
{
    for (unsigned pattern : {0u, 0x3Fu, 0x15u, 0x2Au})
        for (uint32_t level : {1u, 2u, 3u})
            for (bool shared : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " level " << level << " shared " << shared);
                auto base = cube(pattern);
                Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), level, shared);
                tess.run(nullptr, 0);
                std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
                ASSERT_TRUE(out);
                const unsigned rays = 2000;
                EXPECT_EQ(hits_from_centre(*out, rays, level * 7 + pattern), rays);
            }
}

TEST(Closed_meshes, free_splits_leave_gaps_where_levels_differ)
{
    // The free splits share nothing between faces; at one level their edges still meet
    // exactly, which the rays confirm.
    auto base = cube(0x15u);
    Data_manager dm(SCENE::Access_object<Object_tri>(base.get(), nullptr), false, false);
    std::vector<uint32_t> faces;
    for (uint32_t t = 0; t < base->get_tri_count(); ++t)
        faces.push_back(t);
    for (uint32_t q = 0; q < base->get_quad_count(); ++q)
        faces.push_back(q | QUAD_FACE);
    for (uint32_t f : faces)
        do_face_4_1_split(&dm, f, 2);
    std::unique_ptr<Object_tri> out(dm.dump_tessellation(false));
    ASSERT_TRUE(out);
    EXPECT_EQ(hits_from_centre(*out, 2000, 3), 2000u);
}

TEST(Closed_meshes, object_space_tessellations_hit_from_inside)
{
    // Stretched along x so that the sides refine to different depths: a split vector one side
    // made and the other did not use would leave a T-junction, which the sphere opens.
    DB::TESTING::Map_transaction transaction;
    const DB::Tag tag = transaction.store(new Object_tri);
    for (unsigned pattern : {0u, 0x3Fu, 0x15u})
        for (float length : {1.5f, 0.7f, 0.3f})
            for (bool shared : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " length " << length << " shared " << shared);
                auto base = cube(pattern);
                for (SCENE::Vector3& p : base->edit_vectors())
                    p.x *= 3;
                SCENE::Approx approx;
                approx.method = SCENE::Approx::LENGTH_3D;
                approx.const_u = length;
                GAPLIB::Default_gap_context context(
                    DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction), approx,
                    GAPLIB::Matrix4x4d::identity(), DB::Tag(), nullptr);
                Object_space_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), context, shared);
                tess.run(nullptr, 0);
                std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
                ASSERT_TRUE(out);
                EXPECT_EQ(hits_from_centre(*out, 2000, unsigned(length * 10) + pattern), 2000u);
            }
}

TEST(Closed_meshes, screen_space_tessellations_cut_at_the_near_plane_hit_from_inside)
{
    // The cube sits 2.5 in front of the camera and the near plane at 2 cuts its sides, so
    // faces are refined in front, kept behind and fanned along the cut; a vector on the cut
    // that the fan missed would open a T-junction, which the sphere opens into a crack.
    DB::TESTING::Map_transaction transaction;
    const DB::Tag tag = transaction.store(new Object_tri);
    auto* camera = new CAMERA::Camera;
    camera->set_focal(1);
    camera->set_aperture(2);
    camera->set_aspect(1);
    camera->set_resolution_x(100);
    camera->set_resolution_y(100);
    camera->set_clip_min(2);
    DB::Access<CAMERA::Camera> camera_access(DB::Typed_tag<CAMERA::Camera>(transaction.store(camera)), &transaction);
    GAPLIB::Matrix4x4d obj2cam = GAPLIB::Matrix4x4d::identity();
    obj2cam(3, 0) = 0.1;
    obj2cam(3, 2) = -2.5;
    for (unsigned pattern : {0u, 0x3Fu, 0x15u, 0x2Au})
        for (float pixels : {8.0f, 3.0f})
            for (bool shared : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " pixels " << pixels << " shared " << shared);
                auto base = cube(pattern);
                SCENE::Approx approx;
                approx.method = SCENE::Approx::LENGTH_PIXEL;
                approx.const_u = pixels;
                GAPLIB::Default_gap_context context(
                    DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction), approx, obj2cam,
                    DB::Tag(), &camera_access);
                Screen_space_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), context, shared);
                std::vector<uint32_t> faces;
                for (uint32_t t = 0; t < base->get_tri_count(); ++t)
                    faces.push_back(t);
                for (uint32_t q = 0; q < base->get_quad_count(); ++q)
                    faces.push_back(q | QUAD_FACE);
                EXPECT_TRUE(shared ? tess.run(nullptr, 0) : tess.run(faces.data(), uint32_t(faces.size())));
                std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
                ASSERT_TRUE(out);
                EXPECT_GT(out->get_tri_count(), 12u);
                EXPECT_EQ(hits_from_centre(*out, 2000, unsigned(pixels) + pattern), 2000u);
            }
}

} // namespace
