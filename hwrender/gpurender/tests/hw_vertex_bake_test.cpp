// The per-vertex baking: its jobs' stream forms, and the lighting cache read at each vertex
// along its normal and against it.
#include "hwrender/gpurender/hw_vertex_bake.h"
#include "hwrender/gpurender/hw_render_data.h"

#include "base/serial/serial.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/irradcache/ic_particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace QV {
namespace HWLIB {
namespace {

template <class T>
std::vector<SERIAL::u8> bytes_of(const T& object)
{
    SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::vector<SERIAL::u8>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

template <class T>
void reads_back(const T& job)
{
    const std::vector<SERIAL::u8> bytes = bytes_of(job);
    SERIAL::Buffer_deserializer in(nullptr);
    T back;
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size()));
    EXPECT_EQ(back.m_object.m_assembly, job.m_object.m_assembly);
    EXPECT_EQ(back.m_object.m_index, job.m_object.m_index);
    EXPECT_EQ(back.m_region, job.m_region);
    EXPECT_EQ(back.m_scene_data, job.m_scene_data);
    EXPECT_EQ(back.get_isshared(), job.get_isshared());
    EXPECT_EQ(bytes_of(back), bytes);
}

TEST(Hw_vertex_bake, the_jobs_read_back_what_they_wrote_and_keep_their_class_ids)
{
    Aov_job occlusion(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 7), 3, DB::Tag(41));
    occlusion.set_isshared(true);
    reads_back(occlusion);
    reads_back(Finalgather_value_generator_job(TRAVERSE::Leaf_id(2, 0), 0xFFFFFFFEu, DB::Tag(9)));
    EXPECT_EQ(occlusion.get_class_id(), 0x2A414F56u); // "*AOV"
    EXPECT_EQ(Finalgather_value_generator_job().get_class_id(), 0x2A414F57u); // "*AOW"
}

// A cache of points on the plane z = 0, all facing +z, every one holding `value` in each of
// its `dimension` channels.
void fill_plane(ICMAP::IC_map_element* map, unsigned dimension, float value)
{
    for (int i = -4; i <= 4; ++i)
        for (int j = -4; j <= 4; ++j) {
            ICMAP::IC_particle p;
            p.position = ICMAP::Vector3f(0.25f * float(i), 0.25f * float(j), 0.0f);
            p.normal = ICMAP::pack_normal(ICMAP::Vector3f(0, 0, 1));
            p.radius = 0.5f;
            p.normal_radius = 0.5f;
            map->get_particles().push_back(p);
            for (unsigned k = 0; k < dimension; ++k)
                map->get_values().push_back(value + 0.1f * float(k));
        }
    map->set_value_dimension(dimension);
    map->init();
}

TEST(Hw_vertex_bake, each_vertex_reads_the_cache_along_its_normal_and_against_it)
{
    ICMAP::IC_map_element map;
    fill_plane(&map, 3, 0.5f);
    // Two vertices on the plane: one facing the cache's points, one facing away from them; a
    // third with no normal.
    Baked_vertices vertices;
    vertices.positions = {0.1f, 0.1f, 0.0f, -0.3f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f};
    vertices.normals = {0, 0, 1, 0, 0, -1, 0, 0, 0};
    std::vector<float> front(9, -1.0f), back(9, -1.0f);
    std::vector<bool> stored(3, false);
    bake_with_map(map, 3, vertices, [&](std::size_t j, const float* f, const float* b) {
        ASSERT_LT(j, 3u);
        stored[j] = true;
        for (int k = 0; k < 3; ++k) {
            front[3 * j + std::size_t(k)] = f[k];
            back[3 * j + std::size_t(k)] = b[k];
        }
    });
    EXPECT_EQ(stored, std::vector<bool>(3, true));
    for (int k = 0; k < 3; ++k) {
        const float want = 0.5f + 0.1f * float(k);
        // Facing the points the front reads them and the back nothing; turned over, the other
        // way round.
        EXPECT_NEAR(front[std::size_t(k)], want, 1e-5f) << k;
        EXPECT_EQ(back[std::size_t(k)], 0.0f) << k;
        EXPECT_EQ(front[3 + std::size_t(k)], 0.0f) << k;
        EXPECT_NEAR(back[3 + std::size_t(k)], want, 1e-5f) << k;
        EXPECT_TRUE(std::isfinite(front[6 + std::size_t(k)]) && std::isfinite(back[6 + std::size_t(k)]));
    }
}

} // namespace
} // namespace HWLIB
} // namespace QV

namespace QV {
namespace HWLIB {
namespace {

TEST(Hw_vertex_bake, the_jobs_of_regions_that_are_gone_are_dropped_and_the_others_kept)
{
    Aov_tags tags;
    const TRAVERSE::Leaf_id a(TRAVERSE::Leaf_id::TOP_LEVEL, 0), b(TRAVERSE::Leaf_id::TOP_LEVEL, 1);
    tags.set(Region_id(a, 0), DB::Tag(10));
    tags.set(Region_id(a, 1), DB::Tag(11));
    tags.set(Region_id(b, 0), DB::Tag(12));
    // Object a lost its second region.
    const std::set<Region_id> live = {Region_id(a, 0), Region_id(b, 0), Region_id(b, 1)};
    EXPECT_EQ(tags.keep_only(live), 1u);
    EXPECT_EQ(tags.get(Region_id(a, 0)), DB::Tag(10));
    EXPECT_EQ(tags.get(Region_id(a, 1)), DB::Tag());
    EXPECT_EQ(tags.get(Region_id(b, 0)), DB::Tag(12));
    std::set<DB::Tag> references;
    tags.get_references(&references);
    EXPECT_EQ(references, (std::set<DB::Tag>{DB::Tag(10), DB::Tag(12)}));
    EXPECT_EQ(tags.keep_only(std::set<Region_id>()), 2u);
    EXPECT_TRUE(tags.empty());
}

} // namespace
} // namespace HWLIB
} // namespace QV
