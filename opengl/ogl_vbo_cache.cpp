/*
 * Keeps one shared entry per mesh key and tracks the bytes granted to them against the limit.
 * create_vbo only reserves the bytes and attaches an empty buffer object; the caller lays it out
 * and fills it. GL buffers are deleted when an entry is replaced, by free_vbo and by free_all,
 * which therefore need a current context, while clear and the destructor make no GL calls.
 */
#include "opengl/ogl_vbo_cache.h"

#include "opengl/ogl_vbo.h"

#include <cstdio>
#include <sstream>

namespace QV {
namespace OPENGL {

// Drops this entry's share of the buffer object, without deleting its GL buffers.
Ogl_render_mesh_info::~Ogl_render_mesh_info() { vbo.reset(); }

Vbo_cache::Vbo_cache(Ogl_rc* rc) : m_rc(rc), m_memory_limit(-1), m_memory_used(0) {}

// Call free_all first if the GL buffers are still to be deleted.
Vbo_cache::~Vbo_cache() { clear(); }

// The result shares the cached entry, so a later create_vbo for the same key changes what its
// holder sees.
HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> Vbo_cache::lookup_vbo(const HWLIB::Vbo_cache_key& key) const
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info>();
    return HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info>(it->second.get());
}

HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> Vbo_cache::create_vbo(
    const HWLIB::Vbo_cache_key& key, long long bytes,
    const HWLIB::Intrusive_ptr<HWLIB::I_mesh_meta_data>& meta)
{
    auto it = m_entries.find(key);
    const long long returned = it != m_entries.end() ? it->second->bytes : 0;
    // With a limit of 100, 80 used and 30 held by this key, a request for 50 gives exactly 100 and
    // passes; 51 fails. On failure an existing entry stays as it was.
    if (m_memory_limit >= 0 && m_memory_used - returned + bytes > m_memory_limit)
        return HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info>();
    if (it == m_entries.end())
        it = m_entries.emplace(key, HWLIB::Intrusive_ptr<Ogl_render_mesh_info>(new Ogl_render_mesh_info())).first;
    Ogl_render_mesh_info& entry = *it->second;
    // A replaced buffer object gives its GL buffers back before it goes.
    if (entry.vbo)
        entry.vbo->deallocate();
    entry.vbo = std::make_shared<Vertex_buffer_object>(m_rc);
    entry.meta_data = meta;
    // Only the difference is booked, as the old bytes of a replaced entry are already in the
    // total.
    m_memory_used += bytes - returned;
    entry.bytes = bytes;
    return HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info>(it->second.get());
}

// Deletes the GL buffers even if others still hold the entry; an unknown key is ignored.
void Vbo_cache::free_vbo(const HWLIB::Vbo_cache_key& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (it->second->vbo)
        it->second->vbo->deallocate();
    m_memory_used -= it->second->bytes;
    m_entries.erase(it);
}

void Vbo_cache::free_all()
{
    for (auto& e : m_entries)
        if (e.second->vbo)
            e.second->vbo->deallocate();
    clear();
}

void Vbo_cache::clear()
{
    m_entries.clear();
    m_memory_used = 0;
}

std::string Vbo_cache::information() const
{
    const unsigned limits[5] = {100, 500, 1000, 2000, 5000};
    unsigned indices[6] = {}, vertices[6] = {};
    // Gives the first bin whose limit exceeds n, so each entry counts once: 99 goes to bin 0, 100
    // to bin 1, and 5000 or more to bin 5. An entry without a buffer object counts as size 0.
    auto bin = [&limits](unsigned n) {
        int b = 0;
        while (b < 5 && n >= limits[b])
            ++b;
        return b;
    };
    for (const auto& e : m_entries) {
        const Vertex_buffer_object* vbo = e.second->vbo.get();
        ++indices[bin(vbo ? vbo->get_index_count() : 0)];
        ++vertices[bin(vbo ? vbo->get_vertex_count() : 0)];
    }
    std::ostringstream text;
    text << "VBO Cache Information: \n";
    text << "  vbo objects: " << m_entries.size() << "\n";
    for (int pass = 0; pass < 2; ++pass) {
        const unsigned* bins = pass ? vertices : indices;
        const char* what = pass ? " vertices: " : " indices: ";
        for (int b = 0; b < 5; ++b)
            text << "  < " << limits[b] << what << bins[b] << "\n";
        text << "  >= 5000" << what << bins[5] << "\n";
    }
    return text.str();
}

void Vbo_cache::dump_information() const
{
    const std::string text = information();
    // Mode "w" replaces the previous dump.
    if (std::FILE* file = std::fopen("vbo_cache.log", "w")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

} // namespace OPENGL
} // namespace QV
