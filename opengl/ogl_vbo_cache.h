// The vertex buffer objects of the GPU renderer's meshes, one per mesh key, with the mesh's
// meta data, under a byte limit. Each entry remembers the bytes it was granted, so freeing
// or replacing an entry gives them back.
#ifndef OPENGL_OGL_VBO_CACHE_H
#define OPENGL_OGL_VBO_CACHE_H

#include "hwrender/hwlib/hw_mesh.h"

#include <map>
#include <memory>
#include <string>

namespace QV {
namespace OPENGL {

class Ogl_rc;
class Vertex_buffer_object;

class Ogl_render_mesh_info : public HWLIB::Render_mesh_info {
public:
    ~Ogl_render_mesh_info() override;
    std::shared_ptr<Vertex_buffer_object> vbo;
    long long bytes = 0;
};

class Vbo_cache {
public:
    explicit Vbo_cache(Ogl_rc* rc);
    ~Vbo_cache();
    Vbo_cache(const Vbo_cache&) = delete;
    Vbo_cache& operator=(const Vbo_cache&) = delete;

    // Negative: unlimited.
    void set_memory_limit(long long bytes) { m_memory_limit = bytes; }
    long long get_memory_limit() const { return m_memory_limit; }
    long long get_memory_used() const { return m_memory_used; }

    HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> lookup_vbo(const HWLIB::Vbo_cache_key& key) const;
    // Null when the bytes would pass the limit (a present entry's own bytes count as free).
    HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> create_vbo(
        const HWLIB::Vbo_cache_key& key, long long bytes,
        const HWLIB::Intrusive_ptr<HWLIB::I_mesh_meta_data>& meta);
    void free_vbo(const HWLIB::Vbo_cache_key& key);
    void free_all();
    // Removes every entry without touching GL.
    void clear();
    size_t size() const { return m_entries.size(); }
    // The size histogram as dump_information writes it.
    std::string information() const;
    // Writes information() to "vbo_cache.log" in the current directory; silent on failure.
    void dump_information() const;

private:
    Ogl_rc* m_rc;
    std::map<HWLIB::Vbo_cache_key, HWLIB::Intrusive_ptr<Ogl_render_mesh_info>> m_entries;
    long long m_memory_limit;
    long long m_memory_used;
};

} // namespace OPENGL
} // namespace QV

#endif
