/*
 * Keeps triangle vertices read from the scene in two caches above one fetch function, which reads
 * a motion step and on request carries it to world space. The first cache finds a triangle by its
 * full key in lines of two slots. The second carves one block into tagged lines, a line holding
 * the motion steps of one key index; line_for finds or fills the line, and both get and the swept
 * box read their records from it. Configuring the second cache empties its lines. Lookups change
 * lines and counters without a lock, so a cache belongs to one thread at a time.
 */
#include "raytrace/bsp/tri_vertex_cache.h"

#include "raytrace/bsp/bsp_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QV {
namespace BSP {

void fetch_triangle_vertices(Bsp_geometry& scene, std::uint64_t assembly, const Triangle_key& key,
                             bool world, Vector3f out[3], std::uint64_t step)
{
    for (int i = 0; i < 3; ++i)
        out[i] = Vector3f{0.0f, 0.0f, 0.0f};
    if (step == 0)
        scene.get_triangle(assembly, key.object, key.region, key.triangle, out);
    else
        scene.get_triangle_at_step(assembly, key.object, key.region, key.triangle, step, out);
    if (!world)
        return;
    Matrix4d to_world = Matrix4d::identity();
    // Only an object whose placement the scene reports is transformed; otherwise the vertices stay
    // as read, even though world space was asked for.
    if (scene.get_object_to_world(assembly, key.object, &to_world))
        for (int i = 0; i < 3; ++i)
            out[i] = transform_point(to_world, out[i]);
}

namespace {

// Doubles p until it reaches n: 5 gives 8, and 8 stays 8. A power of two lets get choose a line
// with a mask. Zero stays zero, meaning no lines, and the bound at 2^62 keeps the shift from
// running to zero and looping forever.
std::uint64_t round_up_to_power_of_two(unsigned long n)
{
    if (n == 0)
        return 0;
    std::uint64_t p = 1;
    while (p < n && p < (std::uint64_t(1) << 62))
        p <<= 1;
    return p;
}

// The assembly is cut to 32 bits just as reload_cache_line_slot cuts it when storing, so the two
// must change together. Step and space belong to the identity: one triangle at two steps takes two
// slots.
bool matches(const Triangle_vertex_cache::Cache_slot& s, std::uint64_t assembly,
             const Triangle_key& key, std::uint64_t step, bool world)
{
    return s.assembly == std::uint32_t(assembly) && s.object == key.object &&
           s.region == key.region && s.triangle == key.triangle && s.step == step &&
           s.world == world;
}

} // namespace

// The lines are sized from m_line_count, which works because the class declares the count before
// the vector.
Triangle_vertex_cache::Triangle_vertex_cache(unsigned long n)
    : m_line_count(round_up_to_power_of_two(n)), m_lines(m_line_count)
{
}

void Triangle_vertex_cache::reload_cache_line_slot(Bsp_geometry& scene, std::uint64_t assembly,
                                                   const Triangle_key& key, std::uint64_t step,
                                                   bool world, Cache_slot& slot)
{
    fetch_triangle_vertices(scene, assembly, key, world, slot.v, step);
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
        fetch_triangle_vertices(scene, assembly, key, world, out, step);
        return;
    }
    // Each motion step modulo 8 has its own band of 16384 lines.
    const std::uint64_t index = (((step & 7) << 14) | (key_index & 0x3FFF)) & (m_line_count - 1);
    Cache_line& line = m_lines[index];
    const Cache_slot* found = nullptr;
    for (std::uint64_t s = 0; s < 2; ++s)
        if (matches(line.slot[s], assembly, key, step, world)) {
            ++m_hits;
            // The slot just hit is the recent one, so the other is refilled next: least recently
            // used, with a single index.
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

namespace {

// Marks a line without records. Key indexes below 0x7FFFFFFF cannot produce it, neither plain nor
// with bit 31 set for object space.
const std::uint64_t EMPTY_TAG = 0xFFFFFFFFu;
const std::uint64_t RECORD_BYTES = 9 * sizeof(float);

// A line of one record is 8 + 36 = 44 bytes, so later lines may start off an 8-byte boundary;
// memcpy reads and writes the tag at such addresses.
void write_tag(unsigned char* line, std::uint64_t tag) { std::memcpy(line, &tag, sizeof tag); }

std::uint64_t read_tag(const unsigned char* line)
{
    std::uint64_t tag;
    std::memcpy(&tag, line, sizeof tag);
    return tag;
}

void read_record(const unsigned char* line, std::uint64_t r, Vector3f out[3])
{
    float f[9];
    std::memcpy(f, line + 8 + r * RECORD_BYTES, sizeof f);
    for (int i = 0; i < 3; ++i)
        out[i] = Vector3f{f[3 * i], f[3 * i + 1], f[3 * i + 2]};
}

void write_record(unsigned char* line, std::uint64_t r, const Vector3f v[3])
{
    float f[9];
    for (int i = 0; i < 3; ++i) {
        f[3 * i] = v[i].x;
        f[3 * i + 1] = v[i].y;
        f[3 * i + 2] = v[i].z;
    }
    std::memcpy(line + 8 + r * RECORD_BYTES, f, sizeof f);
}

} // namespace

Bsp_triangle_vertex_cache::Bsp_triangle_vertex_cache(unsigned long bytes)
    : Bsp_triangle_vertex_cache(bytes, 0)
{
}

Bsp_triangle_vertex_cache::Bsp_triangle_vertex_cache(unsigned long bytes1, unsigned long bytes2)
    : m_block(new unsigned char[std::max<std::uint64_t>(1, std::uint64_t(bytes1) + bytes2)])
{
    m_pool[0].first = m_block.get();
    m_pool[0].bytes = bytes1;
    m_pool[1].first = m_block.get() + bytes1;
    m_pool[1].bytes = bytes2;
}

// With 5 records a line takes 5 * 36 + 8 = 188 bytes, and a pool of 31457280 bytes holds 167325 of
// them; the remainder is unused. Just the tags are written, as records are not read before a tag
// matches.
void Bsp_triangle_vertex_cache::configure_pool(Pool& pool, unsigned long n)
{
    pool.records = std::max<std::uint64_t>(1, n);
    pool.line_size = RECORD_BYTES * pool.records + 8;
    pool.lines = pool.bytes / pool.line_size;
    for (std::uint64_t l = 0; l < pool.lines; ++l)
        write_tag(pool.first + l * pool.line_size, EMPTY_TAG);
    pool.configured = true;
}

void Bsp_triangle_vertex_cache::configure(unsigned long n) { configure_pool(m_pool[0], n); }

void Bsp_triangle_vertex_cache::configure(unsigned long n, unsigned long m)
{
    configure_pool(m_pool[0], n);
    configure_pool(m_pool[1], m);
}

// The tag holds key index and space but not the assembly, so between two configure calls a cache
// must serve one assembly and one numbering of keys. The returned line stays valid until another
// key mapping to it is asked for.
const unsigned char* Bsp_triangle_vertex_cache::line_for(Bsp_geometry& scene,
                                                         std::uint64_t assembly,
                                                         const Triangle_key& key,
                                                         std::uint64_t key_index, bool world)
{
    Pool& pool = m_pool[0];
    if (!pool.configured)
        configure_pool(pool, 1);
    if (pool.lines == 0)
        return nullptr;
    // Object-space lines carry bit 31, so one triangle may be held in both spaces.
    const std::uint64_t tag = world ? key_index : (key_index | 0x80000000u);
    // Most trees have fewer keys than lines: no division then.
    const std::uint64_t slot = key_index < pool.lines ? key_index : key_index % pool.lines;
    unsigned char* line = pool.first + slot * pool.line_size;
    if (read_tag(line) == tag) {
        ++pool.hits;
        return line;
    }
    ++pool.misses;
    for (std::uint64_t r = 0; r < pool.records; ++r) {
        Vector3f v[3];
        fetch_triangle_vertices(scene, assembly, key, world, v, r);
        write_record(line, r, v);
    }
    write_tag(line, tag);
    return line;
}

void Bsp_triangle_vertex_cache::get(Bsp_geometry& scene, std::uint64_t assembly,
                                    const Triangle_key& key, std::uint64_t key_index,
                                    std::uint64_t record, bool world, Vector3f out[3])
{
    const unsigned char* line = line_for(scene, assembly, key, key_index, world);
    if (!line || record >= m_pool[0].records) {
        fetch_triangle_vertices(scene, assembly, key, world, out, record);
        return;
    }
    read_record(line, record, out);
}

Bbox3f Bsp_triangle_vertex_cache::compute_triangle_bbox_v(Bsp_geometry& scene,
                                                          std::uint64_t assembly,
                                                          const Triangle_key& key,
                                                          std::uint64_t key_index,
                                                          std::uint64_t steps, float start,
                                                          float end, bool world)
{
    Bbox3f box = empty_box();
    auto add = [&box](const Vector3f& p) { box.insert(p); };
    const unsigned char* line = line_for(scene, assembly, key, key_index, world);
    // Records come from the line when there is one, else straight from the scene.
    auto record = [&](std::uint64_t r, Vector3f out[3]) {
        if (line && r < m_pool[0].records)
            read_record(line, r, out);
        else
            fetch_triangle_vertices(scene, assembly, key, world, out, r);
    };
    // line_for has configured the pool by now, so records is at least 1 and the subtraction cannot
    // wrap. One record per line leaves zero steps, a still triangle.
    if (line)
        steps = std::min<std::uint64_t>(steps, m_pool[0].records - 1);
    if (steps == 0) {
        Vector3f v[3];
        record(0, v);
        for (const Vector3f& p : v)
            add(p);
        return box;
    }
    // Past the shutter there is no motion data: clamp, and keep the interval ordered.
    start = std::min(1.0f, std::max(0.0f, start));
    end = std::min(1.0f, std::max(start, end));
    const float s = start * float(steps);
    const float e = end * float(steps);
    std::uint64_t i = std::uint64_t(s);
    if (i >= steps)
        i = steps - 1; // start at 1: the last segment's end
    // With 4 steps and the interval 0.3 to 0.6, s is 1.2 and e is 2.4: i is 1 with weight 0.2,
    // last becomes 3, and the end lies in segment 2 with weight 0.4. An end of 1 gives last 4
    // without the increment, and weight 1 in segment 3.
    std::uint64_t last = std::uint64_t(e);
    if (last < steps)
        ++last;
    if (last <= i)
        last = i + 1;
    const float ds = s - float(i);
    const float de = e - float(last - 1);
    auto lerp = [&](std::uint64_t a, float w) {
        Vector3f va[3], vb[3];
        record(a, va);
        record(a + 1, vb);
        for (int k = 0; k < 3; ++k)
            add(Vector3f{(1.0f - w) * va[k].x + w * vb[k].x, (1.0f - w) * va[k].y + w * vb[k].y,
                         (1.0f - w) * va[k].z + w * vb[k].z});
    };
    lerp(i, ds);
    lerp(last - 1, de);
    // Motion is linear between records, so a vertex reaches its extremes at the interval's ends or
    // at a record between them. In the example above that is record 2.
    for (std::uint64_t r = i + 1; r + 1 <= last; ++r) {
        Vector3f v[3];
        record(r, v);
        for (const Vector3f& p : v)
            add(p);
    }
    return box;
}

} // namespace BSP
} // namespace QV
