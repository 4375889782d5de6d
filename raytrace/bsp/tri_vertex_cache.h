// The vertices a ray tracing thread read last, so that unfolding the runs of folded trees
// does not go back to the tessellation for every triangle: two slots per line, the line
// chosen by the triangle's key index and motion step, the older slot refilled on a miss.
#ifndef RAYTRACE_BSP_TRI_VERTEX_CACHE_H
#define RAYTRACE_BSP_TRI_VERTEX_CACHE_H

#include "raytrace/bsp/tri_keys.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace BSP {

class Triangle_vertex_cache {
public:
    struct Cache_slot {
        std::uint32_t assembly = 0xFFFFFFFFu;
        std::uint32_t object = 0xFFFFFFFFu;
        std::uint32_t region = 0xFFFFFFFFu;
        std::uint32_t triangle = 0xFFFFFFFFu;
        std::uint64_t step = ~0ull;
        bool world = false;
        Vector3f v[3] = {};
    };
    struct Cache_line {
        Cache_slot slot[2];
        std::uint64_t victim = 0;
    };

    // The line count is n rounded up to a power of two; 0 gives a cache that holds nothing.
    explicit Triangle_vertex_cache(unsigned long n);

    // The triangle's vertices at one motion step, from the cache or fetched into it.
    void get(Bsp_geometry& scene, std::uint64_t assembly, const Triangle_key& key,
             std::uint64_t key_index, std::uint64_t step, bool world, Vector3f out[3]);
    // Fetches into the slot, then gives it the key.
    void reload_cache_line_slot(Bsp_geometry& scene, std::uint64_t assembly,
                                const Triangle_key& key, std::uint64_t step, bool world,
                                Cache_slot& slot);

    std::uint64_t get_line_count() const { return m_line_count; }
    std::uint64_t get_mem_size() const;
    std::uint64_t get_num_hits() const { return m_hits; }
    std::uint64_t get_num_misses() const { return m_misses; }
    void reset_statistics() { m_hits = m_misses = 0; }
    // Empty when nothing was asked.
    std::string format_statistics() const;
    void print_statistics() const;

private:
    std::uint64_t m_line_count = 0;
    std::vector<Cache_line> m_lines;
    std::uint64_t m_hits = 0;
    std::uint64_t m_misses = 0;
};

// The builder's cache: one line per key index holding the triangle at every motion step, as
// the build asks for many records of one triangle in a row. One block carved into equal
// lines; the second pool is prepared but not looked up.
class Bsp_triangle_vertex_cache {
public:
    explicit Bsp_triangle_vertex_cache(unsigned long bytes);
    Bsp_triangle_vertex_cache(unsigned long bytes1, unsigned long bytes2);
    Bsp_triangle_vertex_cache(const Bsp_triangle_vertex_cache&) = delete;
    Bsp_triangle_vertex_cache& operator=(const Bsp_triangle_vertex_cache&) = delete;

    // n records per line in the first pool (at least 1); empties every line. A pool too
    // small for one line gets none, and the cache then reads through to the scene.
    void configure(unsigned long n);
    void configure(unsigned long n, unsigned long m);
    void set_time_interval(float start, float end)
    {
        m_time[0] = start;
        m_time[1] = end;
    }

    // Record r (a motion step) of the triangle at key_index, in world space or not.
    void get(Bsp_geometry& scene, std::uint64_t assembly, const Triangle_key& key,
             std::uint64_t key_index, std::uint64_t record, bool world, Vector3f out[3]);
    // The box the triangle sweeps over [start, end] of normalised time, its motion being
    // steps linear segments; times are clamped to [0, 1] and steps to the records a line has.
    Bbox3f compute_triangle_bbox_v(Bsp_geometry& scene, std::uint64_t assembly,
                                   const Triangle_key& key, std::uint64_t key_index,
                                   std::uint64_t steps, float start, float end, bool world);

    std::uint64_t get_records_per_line() const { return m_pool[0].records; }
    std::uint64_t get_line_count() const { return m_pool[0].lines; }
    std::uint64_t get_num_hits() const { return m_pool[0].hits; }
    std::uint64_t get_num_misses() const { return m_pool[0].misses; }

private:
    struct Pool {
        bool configured = false;
        std::uint64_t records = 0;
        std::uint64_t lines = 0;
        unsigned char* first = nullptr;
        std::uint64_t bytes = 0;
        std::uint64_t line_size = 0;
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
    };
    void configure_pool(Pool& pool, unsigned long n);
    // The line of the key index with its records filled; null without lines.
    const unsigned char* line_for(Bsp_geometry& scene, std::uint64_t assembly,
                                  const Triangle_key& key, std::uint64_t key_index, bool world);

    std::unique_ptr<unsigned char[]> m_block;
    Pool m_pool[2];
    float m_time[2] = {0.0f, 1.0f};
};

// The vertices of one triangle as unfolding reads them: object space, or carried to world
// space through the object's placement when it has one. No such triangle gives zeros.
void fetch_triangle_vertices(Bsp_geometry& scene, std::uint64_t assembly, const Triangle_key& key,
                             bool world, Vector3f out[3], std::uint64_t step = 0);

} // namespace BSP
} // namespace QV

#endif
