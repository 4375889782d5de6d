#include "raytrace/bsp/tri_vertex_cache.h"

#include "raytrace/bsp/bsp_log.h"

#include <cstdio>

namespace QV {
namespace BSP {

void fetch_triangle_vertices(Bsp_geometry& scene, std::uint64_t assembly, const Triangle_key& key,
                             bool world, Vector3f out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = Vector3f{0.0f, 0.0f, 0.0f};
    scene.get_triangle(assembly, key.object, key.region, key.triangle, out);
    if (!world)
        return;
    Matrix4d to_world = Matrix4d::identity();
    if (scene.get_object_to_world(assembly, key.object, &to_world))
        for (int i = 0; i < 3; ++i)
            out[i] = transform_point(to_world, out[i]);
}

namespace {

std::uint64_t round_up_to_power_of_two(unsigned long n)
{
    if (n == 0)
        return 0;
    std::uint64_t p = 1;
    while (p < n && p < (std::uint64_t(1) << 62))
        p <<= 1;
    return p;
}

bool matches(const Triangle_vertex_cache::Cache_slot& s, std::uint64_t assembly,
             const Triangle_key& key, std::uint64_t step, bool world)
{
    return s.assembly == std::uint32_t(assembly) && s.object == key.object &&
           s.region == key.region && s.triangle == key.triangle && s.step == step &&
           s.world == world;
}

} // namespace

Triangle_vertex_cache::Triangle_vertex_cache(unsigned long n)
    : m_line_count(round_up_to_power_of_two(n)), m_lines(m_line_count)
{
}

void Triangle_vertex_cache::reload_cache_line_slot(Bsp_geometry& scene, std::uint64_t assembly,
                                                   const Triangle_key& key, std::uint64_t step,
                                                   bool world, Cache_slot& slot)
{
    fetch_triangle_vertices(scene, assembly, key, world, slot.v);
    slot.assembly = std::uint32_t(assembly);
    slot.object = key.object;
    slot.region = key.region;
    slot.triangle = key.triangle;
    slot.step = step;
    slot.world = world;
}

void Triangle_vertex_cache::get(Bsp_geometry& scene, std::uint64_t assembly,
                                const Triangle_key& key, std::uint64_t key_index,
                                std::uint64_t step, bool world, Vector3f out[3])
{
    if (m_line_count == 0) {
        ++m_misses;
        fetch_triangle_vertices(scene, assembly, key, world, out);
        return;
    }
    // Each motion step modulo 8 has its own band of 16384 lines.
    const std::uint64_t index = (((step & 7) << 14) | (key_index & 0x3FFF)) & (m_line_count - 1);
    Cache_line& line = m_lines[index];
    const Cache_slot* found = nullptr;
    for (std::uint64_t s = 0; s < 2; ++s)
        if (matches(line.slot[s], assembly, key, step, world)) {
            ++m_hits;
            line.victim = 1 - s;
            found = &line.slot[s];
            break;
        }
    if (!found) {
        ++m_misses;
        Cache_slot& slot = line.slot[line.victim];
        reload_cache_line_slot(scene, assembly, key, step, world, slot);
        line.victim = 1 - line.victim;
        found = &slot;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = found->v[i];
}

std::uint64_t Triangle_vertex_cache::get_mem_size() const
{
    return m_line_count * sizeof(Cache_line) + sizeof(*this);
}

std::string Triangle_vertex_cache::format_statistics() const
{
    const std::uint64_t accesses = m_hits + m_misses;
    if (accesses == 0)
        return std::string();
    char text[160];
    std::snprintf(text, sizeof text, "triangle vertex cache : %.2f Mb, %lu accesses, %.1f%% hits",
                  double(get_mem_size()) / 1048576.0, (unsigned long)accesses,
                  double(m_hits) * 100.0 / double(accesses));
    return text;
}

void Triangle_vertex_cache::print_statistics() const
{
    const std::string line = format_statistics();
    if (!line.empty())
        bsp_log(Bsp_log_level::DEBUG, "%s", line.c_str());
}

} // namespace BSP
} // namespace QV
