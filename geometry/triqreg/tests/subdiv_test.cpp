// Meshes that ask to be subdivided: one region whose job welds the mesh and refines it as a
// subdivision surface (a closed cube stays closed: every edge used twice, Embree rays from
// inside all hit), levels from the attribute, non-manifold meshes left as they are, and the
// job's stream form.
#include "geometry/triqreg/triqreg.h"
#include "geometry/triqreg/triqreg_subdiv_job.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "scene/element/scene_object_attr.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>

namespace QV {
namespace TRIQREG {
namespace {

SCENE::Vector3 v3(float x, float y, float z) { return SCENE::make_vector3(x, y, z); }

// The request is a single int32 attribute found by its name. It has to be attached before the mesh
// goes into a World, which stores it.
void ask_for_subdivision(SCENE::Object_tri* mesh, int32_t levels)
{
    ATTR::Attribute_ptr a(new ATTR::Attribute(ATTR::TYPE_INT32, "subdivide"));
    std::memcpy(a->set_values(0), &levels, sizeof levels);
    mesh->get_attributes().attach(a);
}

// A closed cube of 12 triangles, each side with vectors of its own (24 vectors), so that
// only welding makes it one surface.
SCENE::Object_tri* cube()
{
    auto* m = new SCENE::Object_tri;
    // Bits 0, 1 and 2 of a corner number choose x, y and z, a set bit giving 1 and a clear one -1:
    // corner 6 is (-1, 1, 1). Each side lists its corners counterclockwise seen from outside, so
    // two neighbouring sides run along their common edge in opposite directions, as the closed
    // surface test needs.
    const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : sides) {
        // The vectors already there are counted first, so that the two triangles below name this
        // side's own four vectors and share none with other sides.
        const uint32_t b = m->get_vector_count();
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t i = q[c];
            m->add_vector(v3(float(i & 1) * 2 - 1, float((i >> 1) & 1) * 2 - 1, float(i >> 2) * 2 - 1));
        }
        m->add_tri(SCENE::Tri{{b, b + 1, b + 2}});
        m->add_tri(SCENE::Tri{{b, b + 2, b + 3}});
    }
    m->bbox_recalculate(nullptr);
    return m;
}

// A scene with one leaf for the mesh. Unlike the fixture of the region tests it leaves budget and
// criterion alone, so what happens to the mesh follows from its attribute.
struct World {
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    DB::Tag mesh_tag;
    explicit World(SCENE::Object_tri* mesh)
    {
        mesh_tag = transaction.store(mesh, "subdivided mesh");
        scene.add_leaf(mesh_tag);
    }
    std::unique_ptr<GAP::Static_region_list> regions()
    {
        // Index 0 is the leaf added by the constructor. The scene is stored anew with each call.
        GAPLIB::Default_gap_context context(&transaction, scene.store(&transaction), 0);
        return std::unique_ptr<GAP::Static_region_list>(Triqreg_module::create_static_region_list(context));
    }
};

TEST(Subdivision, the_attribute_makes_one_region_at_its_clamped_level)
{
    struct Case {
        const char* name;
        uint32_t triangles;
        int32_t levels;
        bool subdivided;
        uint32_t estimate;
    };
    // The estimate is the number of triangles times four per level: 2 * 4 = 8 at level 1, and 2 *
    // 4^5 = 2048 for both 9 and -1, which end at level 5. Where nothing is subdivided the estimate
    // is the plain count and the region names the mesh without a job.
    const Case cases[] = {
        {"one triangle is not enough", 1, 1, false, 1},
        {"two triangles at level 1", 2, 1, true, 8},
        {"level 9 becomes 5", 2, 9, true, 2 * 1024},
        {"level -1 becomes 5", 2, -1, true, 2 * 1024},
        {"level 0 is no subdivision", 2, 0, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* mesh = new SCENE::Object_tri;
        for (int i = 0; i < 4; ++i)
            mesh->add_vector(v3(float(i & 1), float(i >> 1), 0));
        // Vectors 0 to 3 are the corners of a unit square. With one triangle vector 2 stays
        // unused; the second triangle shares the diagonal 0-3.
        mesh->add_tri(SCENE::Tri{{0, 1, 3}});
        if (c.triangles > 1)
            mesh->add_tri(SCENE::Tri{{0, 3, 2}});
        mesh->bbox_recalculate(nullptr);
        ask_for_subdivision(mesh, c.levels);
        World world(mesh);
        const auto list = world.regions();
        ASSERT_EQ(list->size(), 1u);
        const GAP::Static_region& region = (*list)[0];
        EXPECT_EQ(region.triangle_estimate, c.estimate);
        EXPECT_EQ(world.transaction.get_tag_is_job(region.tess_job_tag), c.subdivided);
        EXPECT_EQ(region.bbox.max[0], 1.0f);
    }
}

size_t rays_from_centre_that_hit(const SCENE::Object_tri& mesh, unsigned rays)
{
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    // Robust traversal keeps rays from slipping through between triangles that share an edge, so a
    // miss speaks for a hole in the mesh.
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t n = mesh.get_vector_count();
    // Room for one vertex more than the mesh has, since Embree may read 16 bytes at a vertex of
    // 12. No index names the extra one.
    float* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, n + 1));
    std::memcpy(vertices, mesh.get_vectors().data(), 12 * n);
    unsigned* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, mesh.get_tri_count()));
    std::memcpy(indices, mesh.get_corners().data(), mesh.get_corners().size() * 4);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene holds its own reference since the attach, so this one can go.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    // A fixed seed makes the rays the same in every run. Three normally distributed components
    // spread directions evenly over the sphere; their length does not matter for whether a ray
    // hits.
    std::mt19937 random(3);
    std::normal_distribution<float> g;
    size_t hits = 0;
    for (unsigned k = 0; k < rays; ++k) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        // Zeroing sets the origin to the centre of the cube and tnear to 0.
        std::memset(&rh, 0, sizeof rh);
        rh.ray.dir_x = g(random);
        rh.ray.dir_y = g(random);
        rh.ray.dir_z = g(random);
        rh.ray.tfar = 1e30f;
        rh.ray.mask = 0xFFFFFFFFu;
        // Must be set after the zeroing: 0 is a valid geometry id, so a ray that missed would
        // otherwise count as a hit.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
    }
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return hits;
}

TEST(Subdivision, a_closed_cube_is_welded_and_refined_into_a_closed_surface)
{
    SCENE::Object_tri* mesh = cube();
    ask_for_subdivision(mesh, 2);
    World world(mesh);
    const auto list = world.regions();
    ASSERT_EQ(list->size(), 1u);
    // 12 triangles times 4^2 for level 2 make 192.
    EXPECT_EQ((*list)[0].triangle_estimate, 12u * 16);
    DB::Access<SCENE::Object_tri> result(DB::Typed_tag<SCENE::Object_tri>((*list)[0].tess_job_tag), &world.transaction);
    ASSERT_NE(result.get_ptr(), nullptr);
    EXPECT_GE(result->get_tri_count(), 12u * 16);
    // Closed and consistently oriented: every directed edge once, its reverse once.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    const auto& c = result->get_corners();
    for (size_t t = 0; t + 2 < c.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            ++edges[{c[t + k], c[t + (k + 1) % 3]}];
    // The edges are directed and named by vector index. Had the sides not been welded, the edges
    // along the cube's borders would have no reverse, as each side has vectors of its own.
    for (const auto& e : edges) {
        EXPECT_EQ(e.second, 1);
        EXPECT_EQ(edges.count({e.first.second, e.first.first}), 1u) << e.first.first << "-" << e.first.second;
    }
    // The limit surface lies inside the cube and around its centre.
    for (const SCENE::Vector3& p : result->get_vectors())
        EXPECT_LE(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), 1.0f + 1e-5f);
    // From inside a closed surface every ray has to hit, so a single miss means a hole.
    EXPECT_EQ(rays_from_centre_that_hit(*result.get_ptr(), 2000), 2000u);
}

TEST(Subdivision, a_non_manifold_mesh_is_left_as_it_is_with_a_warning)
{
    auto* mesh = new SCENE::Object_tri;
    mesh->add_vector(v3(0, 0, 0));
    mesh->add_vector(v3(1, 0, 0));
    mesh->add_vector(v3(0, 1, 0));
    mesh->add_vector(v3(0, -1, 0));
    mesh->add_vector(v3(0, 0, 1));
    // Three triangles on the edge 0-1.
    mesh->add_tri(SCENE::Tri{{0, 1, 2}});
    mesh->add_tri(SCENE::Tri{{1, 0, 3}});
    mesh->add_tri(SCENE::Tri{{0, 1, 4}});
    mesh->bbox_recalculate(nullptr);
    ask_for_subdivision(mesh, 1);
    World world(mesh);
    // Opened before the list is made and the job is run, so the warning is caught whichever of the
    // two gives it.
    LOG::TESTING::Log_capture log;
    const auto list = world.regions();
    ASSERT_EQ(list->size(), 1u);
    DB::Access<SCENE::Object_tri> result(DB::Typed_tag<SCENE::Object_tri>((*list)[0].tess_job_tag), &world.transaction);
    ASSERT_NE(result.get_ptr(), nullptr);
    EXPECT_TRUE(log.contains("Skipping subdivision of non-manifold base mesh of object \"subdivided mesh\"."))
        << log.all_text();
    // The same corners in the same order: the mesh is neither refined nor renumbered by a weld
    // that was given up halfway.
    EXPECT_EQ(result->get_corners(), (std::vector<uint32_t>{0, 1, 2, 1, 0, 3, 0, 1, 4}));
}

TEST(Subdivision, the_job_keeps_its_leaf_and_level_in_its_stream)
{
    World world(cube());
    GAPLIB::Default_gap_context context(&world.transaction, world.scene.store(&world.transaction), 0);
    Triquad_subdiv_tess_job job(context, 3);
    EXPECT_TRUE(job.get_isparent());
    EXPECT_FALSE(job.get_isshared());
    SERIAL::Buffer_serializer writer;
    job.serialize(&writer);
    Triquad_subdiv_tess_job back;
    SERIAL::Buffer_deserializer reader(nullptr);
    ASSERT_TRUE(reader.deserialize(&back, writer.get_buffer(), writer.get_buffer_size()));
    EXPECT_EQ(back.get_scene_tag().get_uint(), job.get_scene_tag().get_uint());
    EXPECT_TRUE(back.get_scene_tag().is_valid());
    EXPECT_EQ(back.get_leaf_index(), 0u);
    EXPECT_EQ(back.get_level(), 3u);
    // A level past what anyone writes is cut.
    std::vector<uint8_t> bytes(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
    // The level is the last thing in the stream. A 99 in its final byte makes it larger than the
    // limit, whichever byte order is used.
    bytes[bytes.size() - 1] = 99;
    ASSERT_TRUE(reader.deserialize(&back, bytes.data(), bytes.size()));
    EXPECT_EQ(back.get_level(), MAX_SUBDIVISION_LEVEL);
    // A closed transaction gives an empty mesh.
    world.transaction.abort();
    LOG::TESTING::Log_capture log;
    // The job is run directly and not through a tag, so its result belongs to the caller. On an
    // aborted transaction it still returns a mesh, without triangles, and not null.
    std::unique_ptr<DB::Element_base> empty(job.execute(&world.transaction));
    ASSERT_NE(dynamic_cast<SCENE::Object_tri*>(empty.get()), nullptr);
    EXPECT_EQ(static_cast<SCENE::Object_tri*>(empty.get())->get_tri_count(), 0u);
    EXPECT_TRUE(log.contains("Invalid transaction")) << log.all_text();
}

} // namespace
} // namespace TRIQREG
} // namespace QV
