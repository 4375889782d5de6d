/*
 * Measures elapsed time with stopwatches and keeps the renderer's counters, which can be reset,
 * merged and printed. Each begin and end pair adds its interval to a running total in seconds.
 * Merging and reporting use only those totals, never the start of an interval still open. The log
 * output is the text report passed on unchanged.
 */
#include "hwrender/hwlib/hw_rc.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <chrono>
#include <locale>
#include <sstream>

namespace QV {
namespace HWRC {

namespace {

// The clock is monotonic with an arbitrary origin, so only differences between two readings mean
// anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void Hw_stopwatch::begin()
{
    start = now();
}

// Adds to the total and leaves the start in place, so a second end without a new begin would count
// the first interval again.
void Hw_stopwatch::end()
{
    total += now() - start;
}

// Clears everything except the start times, so a reset may fall between begin and end. A watch
// begun at 10 s, reset at 12 s and ended at 15 s then totals 5 s, including the part before the
// reset.
void Hw_stats::reset_all()
{
    const Hw_stopwatch* watches[] = {&render_time, &draw_time, &shader_time, &tessellation_time,
                                     &framebuffer_time, &copy_to_texture_time, &query_wait_time};
    // The starts must be copied out before the assignment below overwrites them.
    double starts[7];
    for (int i = 0; i < 7; ++i)
        starts[i] = watches[i]->start;
    *this = Hw_stats();
    // Must list the watches in the same order as the first array, since the starts are matched by
    // index.
    Hw_stopwatch* again[] = {&render_time, &draw_time, &shader_time, &tessellation_time,
                             &framebuffer_time, &copy_to_texture_time, &query_wait_time};
    for (int i = 0; i < 7; ++i)
        again[i]->start = starts[i];
}

// Only the totals of the watches are added, so an interval running in this object is not
// disturbed. The sum is written out field by field; a new counter has to be added here to be
// merged.
void Hw_stats::add(const Hw_stats& o)
{
    objects += o.objects;
    regions += o.regions;
    triangles += o.triangles;
    shader_calls += o.shader_calls;
    vertices += o.vertices;
    large_index_arrays += o.large_index_arrays;
    small_index_arrays += o.small_index_arrays;
    vertex_bytes += o.vertex_bytes;
    index_bytes += o.index_bytes;
    vbo_cache_objects += o.vbo_cache_objects;
    vbo_cache_memory += o.vbo_cache_memory;
    texture_memory += o.texture_memory;
    textures += o.textures;
    texture_buffer_memory += o.texture_buffer_memory;
    texture_buffers += o.texture_buffers;
    render_time.total += o.render_time.total;
    draw_time.total += o.draw_time.total;
    shader_time.total += o.shader_time.total;
    tessellation_time.total += o.tessellation_time.total;
    framebuffer_time.total += o.framebuffer_time.total;
    copy_to_texture_time.total += o.copy_to_texture_time.total;
    occlusion_queries += o.occlusion_queries;
    shadow_box_queries += o.shadow_box_queries;
    shadow_volumes_drawn += o.shadow_volumes_drawn;
    occluded_nodes += o.occluded_nodes;
    frustum_culled_nodes += o.frustum_culled_nodes;
    query_wait_time.total += o.query_wait_time.total;
}

std::string Hw_stats::report(const char* header) const
{
    std::ostringstream out;
    // The classic locale keeps digit grouping and decimal commas out of the numbers, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    if (header)
        out << header << "\n";
    // Times are printed with the stream's default precision of six significant digits. The
    // occlusion, shadow and culling counts and the query wait time are merged by add but not
    // printed here.
    out << "Number of objects: " << objects << "\n"
        << "Number of regions: " << regions << "\n"
        << "Number of triangles: " << triangles << "\n"
        << "Number of shader calls: " << shader_calls << "\n"
        << "Number of large index arrays: " << large_index_arrays << "\n"
        << "Number of small index arrays: " << small_index_arrays << "\n"
        << "Number of vertices: " << vertices << "\n"
        << "Number of vertex bytes: " << vertex_bytes << "\n"
        << "Number of index bytes: " << index_bytes << "\n"
        << "Number of VBO cache objects: " << vbo_cache_objects << "\n"
        << "Memory of VBO cache: " << vbo_cache_memory << "\n"
        << "Memory of textures: " << texture_memory << "\n"
        << "Number of textures: " << textures << "\n"
        << "Memory of texture buffers: " << texture_buffer_memory << "\n"
        << "Number of texture buffers: " << texture_buffers << "\n"
        << "Render time: " << render_time.total << "\n"
        << "- Draw time: " << draw_time.total << "\n"
        << "- Shader time: " << shader_time.total << "\n"
        << "- Tesselation time: " << tessellation_time.total << "\n"
        << "- Copy to texture time: " << copy_to_texture_time.total << "\n"
        << "Frame buffer time: " << framebuffer_time.total << "\n";
    return out.str();
}

void Hw_stats::dump(const char* header) const
{
    // The report is built only when there is a logger. It goes through "%s" so that a percent sign
    // in the header is not taken as a format directive.
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_HWRC, LOG::ILogger::GPU, "%s", report(header).c_str());
}

} // namespace HWRC
} // namespace QV
