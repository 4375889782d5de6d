// One mesh in two GL buffer objects: a vertex buffer of up to ten attribute streams,
// interleaved or one after the other, and an index buffer of 16- or 32-bit indices. The
// builder lays the streams out for a requested attribute set, sizes them and fills the
// mapped buffers; drawing points the fixed-function arrays and three generic attributes at
// the streams.
#ifndef OPENGL_OGL_VBO_H
#define OPENGL_OGL_VBO_H

#include "hwrender/hwlib/hw_mesh.h"
#include "opengl/ext/ogl_ext.h"

#include <cstdint>

namespace QV {
namespace OPENGL {

class Ogl_rc;

// Attribute bits: normals 0, UV derivatives 1, texture sets 0 to 3 bits 2 to 5, occlusion 6,
// the two final-gather sets 7 and 8. Positions are always there.
enum Vbo_attribute {
    VBO_NORMALS = 1u << 0, VBO_DERIVATIVES = 1u << 1, VBO_TEX0 = 1u << 2, VBO_TEX1 = 1u << 3,
    VBO_TEX2 = 1u << 4, VBO_TEX3 = 1u << 5, VBO_OCCLUSION = 1u << 6, VBO_FG2 = 1u << 7,
    VBO_FG1 = 1u << 8
};

struct Vertex_streams {
    std::uint32_t v[10];
    Vertex_streams() { reset(); }
    void reset()
    {
        for (std::uint32_t& x : v)
            x = 0;
    }
};

class Vertex_buffer_object {
public:
    explicit Vertex_buffer_object(Ogl_rc* rc);
    ~Vertex_buffer_object();
    Vertex_buffer_object(const Vertex_buffer_object&) = delete;
    Vertex_buffer_object& operator=(const Vertex_buffer_object&) = delete;

    void reset();
    std::uint64_t vertex_buffer_size() const { return std::uint64_t(m_vertex_size) * m_vertex_count; }
    std::uint64_t index_buffer_size() const
    {
        return std::uint64_t(m_index_count) * (m_16bit_indices ? 2 : 4);
    }
    bool bind();
    bool allocate(GLenum usage);
    void unbind();
    void deallocate();
    void setup_GL_pointers();
    void disable_GL_client_states();
    bool has_attributes(unsigned attributes) const;
    const Ogl_extensions* get_ogl_ext() const;

    std::uint32_t get_vertex_count() const { return m_vertex_count; }
    std::uint32_t get_index_count() const { return m_index_count; }
    bool uses_16bit_indices() const { return m_16bit_indices; }
    GLenum index_type() const { return m_16bit_indices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT; }
    std::uint32_t get_vertex_size() const { return m_vertex_size; }
    const Vertex_streams& sizes() const { return m_sizes; }
    const Vertex_streams& vertex_offsets() const { return m_vertex_offsets; }
    const Vertex_streams& buffer_offsets() const { return m_buffer_offsets; }
    GLuint get_vertex_buffer() const { return m_vertex_buffer; }
    GLuint get_index_buffer() const { return m_index_buffer; }

private:
    friend class Vbo_builder;

    Ogl_rc* m_rc;
    GLuint m_vertex_buffer = 0;
    GLuint m_index_buffer = 0;
    GLenum m_usage = 0;
    unsigned m_attributes = 0;
    Vertex_streams m_sizes;
    Vertex_streams m_vertex_offsets;
    Vertex_streams m_buffer_offsets;
    std::uint32_t m_vertex_size = 0;
    std::uint32_t m_vertex_count = 0;
    std::uint32_t m_index_count = 0;
    bool m_16bit_indices = false;
    bool m_interleaved = false;
};

class Vbo_builder {
public:
    explicit Vbo_builder(Ogl_rc* rc) : m_rc(rc) {}
    void enable_stream_interleaving(bool on) { m_interleaving = on; }
    void enable_16bit_indices(bool on) { m_16bit_allowed = on; }
    void configure_extensions();
    bool derivatives_allowed() const { return m_derivatives; }

    std::uint64_t calculate_vertex_memory(const HWLIB::Prim_arrays& arrays, unsigned attributes) const;
    std::uint64_t calculate_index_memory(std::uint32_t vertex_count, std::uint32_t index_count) const;
    void configure_streams(Vertex_buffer_object& vbo, const HWLIB::Prim_arrays& arrays,
                           unsigned attributes) const;
    void fill_vertex_buffer(const Vertex_buffer_object& vbo, const HWLIB::Prim_arrays& arrays,
                            unsigned char* destination) const;
    // Indices at or above the vertex count are written as the last vertex, after error 73:
    // a draw must not read outside the vertex buffer.
    void fill_index_buffer(const Vertex_buffer_object& vbo, const std::uint32_t* indices,
                           unsigned char* destination) const;
    bool map_and_fill_buffers(Vertex_buffer_object& vbo, const HWLIB::Prim_arrays& arrays) const;
    const Ogl_extensions* get_ogl_ext() const;

private:
    Ogl_rc* m_rc;
    bool m_derivatives = false;
    bool m_interleaving = false;
    bool m_16bit_allowed = true;
};

} // namespace OPENGL
} // namespace QV

#endif
