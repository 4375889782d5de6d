/*
 * Turns a mesh's vertex arrays into a byte layout, uploads them into a pair of GL buffers and
 * points GL at the result. The builder's configure_streams writes the layout into the buffer
 * object, and every later step reads it from there. The order is configure_streams, bind,
 * allocate, map_and_fill_buffers, then setup_GL_pointers before a draw and
 * disable_GL_client_states after it. Allocation, mapping and pointer setup act on whatever buffers
 * are bound, so bind must come before them. A stream size of 0 marks a stream as absent
 * throughout.
 */
#include "opengl/ogl_vbo.h"

#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_rc.h"

#include <cstring>

namespace QV {
namespace OPENGL {

namespace {

// Streams in order: bit that requests each (positions always), bytes per vertex.
const unsigned stream_bit[10] = {0, VBO_NORMALS, VBO_TEX0, VBO_TEX1, VBO_TEX2, VBO_TEX3,
                                 VBO_DERIVATIVES, VBO_OCCLUSION, VBO_FG2, VBO_FG1};

// Maps a stream number to its source array, in the order of stream_bit. Null means the mesh lacks
// that stream, and the builder then leaves it out even if it was requested.
const float* stream_source(const HWLIB::Prim_arrays& a, int s)
{
    switch (s) {
    case 0: return a.positions;
    case 1: return a.normals;
    case 2: case 3: case 4: case 5: return a.texcoords[s - 2];
    case 6: return a.derivatives;
    case 7: return a.occlusion;
    case 8: return a.final_gather_2;
    case 9: return a.final_gather_1;
    default: return nullptr;
    }
}

// Bytes per vertex of a stream, all in 4-byte floats: a texture set with 2 dimensions takes 8. A
// set with 0 dimensions gives 0 and so counts as absent.
std::uint32_t stream_size(const HWLIB::Prim_arrays& a, int s)
{
    switch (s) {
    case 0: case 1: case 8: case 9: return 12;
    case 2: case 3: case 4: case 5: return 4 * a.texcoord_dims[s - 2];
    // Two vectors of 3 floats share this stream; setup_GL_pointers splits them at byte 12.
    case 6: return 24;
    case 7: return 8;
    default: return 0;
    }
}

// While a buffer is bound to GL_ARRAY_BUFFER, GL reads the pointer argument of the array calls as
// a byte offset into it, hence the cast.
const void* offset(std::uint32_t bytes) { return reinterpret_cast<const void*>(std::uintptr_t(bytes)); }

} // namespace

Vertex_buffer_object::Vertex_buffer_object(Ogl_rc* rc) : m_rc(rc) {}

// Deletes no GL buffers, only reports them; deallocate must have run before.
Vertex_buffer_object::~Vertex_buffer_object()
{
    if (m_vertex_buffer || m_index_buffer)
        OGL_WARNING(REND, 17, "Vertex_buffer_object %p leaks internal buffers.", static_cast<void*>(this));
}

const Ogl_extensions* Vertex_buffer_object::get_ogl_ext() const { return m_rc->get_ogl_ext(); }

// Clears the layout only. The GL buffer names, the usage and the requested attributes stay, so a
// configured object can be laid out again in the same buffers.
void Vertex_buffer_object::reset()
{
    m_sizes.reset();
    m_vertex_offsets.reset();
    m_buffer_offsets.reset();
    m_vertex_size = m_vertex_count = m_index_count = 0;
    m_16bit_indices = m_interleaved = false;
}

// Creates the buffer names on first use and reuses them later. Both buffers stay bound for the
// calls that follow; false means GL gave no name for one of them.
bool Vertex_buffer_object::bind()
{
    const Ogl_extensions* ext = get_ogl_ext();
    if (!m_vertex_buffer)
        ext->glGenBuffers(1, &m_vertex_buffer);
    ext->glBindBuffer(GL_ARRAY_BUFFER, m_vertex_buffer);
    if (!m_index_buffer)
        ext->glGenBuffers(1, &m_index_buffer);
    ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_index_buffer);
    return m_vertex_buffer && m_index_buffer;
}

// Needs a configured layout, which gives the sizes, and both buffers bound. The storage is
// uninitialised until the builder fills it.
bool Vertex_buffer_object::allocate(GLenum usage)
{
    const Ogl_extensions* ext = get_ogl_ext();
    // Errors left by earlier calls are drained first, so the check at the end reports just these
    // two allocations.
    while (glGetError() != GL_NO_ERROR) {
    }
    m_usage = usage;
    ext->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertex_buffer_size()), nullptr, usage);
    ext->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index_buffer_size()), nullptr, usage);
    return glGetError() == GL_NO_ERROR;
}

void Vertex_buffer_object::unbind()
{
    const Ogl_extensions* ext = get_ogl_ext();
    // Streamed data lives only until unbind: a size of 0 releases the storage, and the next draw
    // needs allocate and a new fill. This must precede binding 0, since glBufferData acts on the
    // bound buffer.
    if (m_usage == GL_STREAM_DRAW) {
        ext->glBufferData(GL_ARRAY_BUFFER, 0, nullptr, m_usage);
        ext->glBufferData(GL_ELEMENT_ARRAY_BUFFER, 0, nullptr, m_usage);
    }
    ext->glBindBuffer(GL_ARRAY_BUFFER, 0);
    ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Vertex_buffer_object::deallocate()
{
    if (m_vertex_buffer)
        get_ogl_ext()->glDeleteBuffers(1, &m_vertex_buffer);
    if (m_index_buffer)
        get_ogl_ext()->glDeleteBuffers(1, &m_index_buffer);
    // Zeroed names make a second call harmless, keep the destructor silent and let bind create new
    // buffers.
    m_vertex_buffer = m_index_buffer = 0;
    m_usage = 0;
}

bool Vertex_buffer_object::has_attributes(unsigned attributes) const
{
    // Starts at 1 because positions are always present. A requested stream that the builder
    // skipped has size 0 and makes the answer false.
    for (int s = 1; s < 10; ++s)
        if ((attributes & stream_bit[s]) && m_sizes.v[s] == 0)
            return false;
    return true;
}

void Vertex_buffer_object::setup_GL_pointers()
{
    const Ogl_extensions* ext = get_ogl_ext();
    // A stride of 0 tells GL the elements are tightly packed, which holds for each stream stored
    // on its own.
    const GLsizei stride = m_interleaved ? GLsizei(m_vertex_size) : 0;
    const std::uint32_t* off = m_buffer_offsets.v;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, offset(off[0]));
    if (m_sizes.v[1]) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, offset(off[1]));
    }
    // Texture set 0 uses the client unit already active, expected to be unit 0; the sets below
    // select their units explicitly.
    if (m_sizes.v[2]) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // Bytes divided by 4 give the component count: 8 bytes are 2 coordinates.
        glTexCoordPointer(GLint(m_sizes.v[2] / 4), GL_FLOAT, stride, offset(off[2]));
    }
    bool other_units = false;
    for (int s = 3; s <= 5; ++s)
        if (m_sizes.v[s]) {
            ext->glClientActiveTexture(GLenum(GL_TEXTURE1 + (s - 3)));
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(GLint(m_sizes.v[s] / 4), GL_FLOAT, stride, offset(off[s]));
            other_units = true;
        }
    if (m_sizes.v[6]) {
        // Even when not interleaved this stream needs a real stride: each unit reads 12 of every
        // 24 bytes, and a stride of 0 would step by 12 into the other vector.
        const GLsizei stride6 = m_interleaved ? GLsizei(m_vertex_size) : 24;
        ext->glClientActiveTexture(GL_TEXTURE4);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, stride6, offset(off[6]));
        ext->glClientActiveTexture(GL_TEXTURE5);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, stride6, offset(off[6] + 12));
        other_units = true;
    }
    // The active client unit is shared GL state, so it returns to unit 0 for code that sets
    // texture arrays without selecting a unit.
    if (other_units)
        ext->glClientActiveTexture(GL_TEXTURE0);
    const struct {
        int stream;
        GLuint attribute;
        GLint components;
    } generic[] = {{7, 1, 2}, {8, 6, 3}, {9, 7, 3}};
    for (const auto& g : generic)
        if (m_sizes.v[g.stream]) {
            ext->glEnableVertexAttribArray(g.attribute);
            ext->glVertexAttribPointer(g.attribute, g.components, GL_FLOAT, GL_TRUE, stride,
                                       offset(off[g.stream]));
        }
}

// Mirrors setup_GL_pointers by testing the same stream sizes, so the layout must not be reset or
// reconfigured between the two calls, or arrays would stay enabled.
void Vertex_buffer_object::disable_GL_client_states()
{
    const Ogl_extensions* ext = get_ogl_ext();
    glDisableClientState(GL_VERTEX_ARRAY);
    if (m_sizes.v[2])
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (m_sizes.v[1])
        glDisableClientState(GL_NORMAL_ARRAY);
    bool other_units = false;
    for (int s = 3; s <= 5; ++s)
        if (m_sizes.v[s]) {
            ext->glClientActiveTexture(GLenum(GL_TEXTURE1 + (s - 3)));
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            other_units = true;
        }
    if (m_sizes.v[6]) {
        for (GLenum unit : {GLenum(GL_TEXTURE4), GLenum(GL_TEXTURE5)}) {
            ext->glClientActiveTexture(unit);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        other_units = true;
    }
    if (other_units)
        ext->glClientActiveTexture(GL_TEXTURE0);
    if (m_sizes.v[7])
        ext->glDisableVertexAttribArray(1);
    if (m_sizes.v[8])
        ext->glDisableVertexAttribArray(6);
    if (m_sizes.v[9])
        ext->glDisableVertexAttribArray(7);
}

const Ogl_extensions* Vbo_builder::get_ogl_ext() const { return m_rc->get_ogl_ext(); }

// Derivatives need at least 16 vertex attributes. Until this has run they are off, and stream 6 is
// left out of sizes and layouts.
void Vbo_builder::configure_extensions()
{
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    m_derivatives = attributes > 15;
}

// Skips streams by the same tests as configure_streams, so the result equals the later
// vertex_buffer_size and can be used for budgeting before any object exists.
std::uint64_t Vbo_builder::calculate_vertex_memory(const HWLIB::Prim_arrays& arrays,
                                                   unsigned attributes) const
{
    std::uint64_t per_vertex = 12;
    for (int s = 1; s < 10; ++s) {
        if (!(attributes & stream_bit[s]) || !stream_source(arrays, s))
            continue;
        if (s == 6 && !m_derivatives)
            continue;
        per_vertex += stream_size(arrays, s);
    }
    return per_vertex * arrays.vertex_count;
}

std::uint64_t Vbo_builder::calculate_index_memory(std::uint32_t vertex_count,
                                                  std::uint32_t index_count) const
{
    // The limit must agree with configure_streams: 65535 vertices still take 2 bytes per index,
    // 65536 take 4.
    return std::uint64_t(index_count) * (m_16bit_allowed && vertex_count < 65536 ? 2 : 4);
}

// Packs the present streams in order. Positions, normals and a 2-D texture set 0 get sizes 12, 12
// and 8, vertex offsets 0, 12 and 24, and a vertex size of 32.
void Vbo_builder::configure_streams(Vertex_buffer_object& vbo, const HWLIB::Prim_arrays& arrays,
                                    unsigned attributes) const
{
    vbo.reset();
    std::uint32_t sum = 12;
    vbo.m_sizes.v[0] = 12;
    vbo.m_vertex_offsets.v[0] = 0;
    for (int s = 1; s < 10; ++s) {
        if (!(attributes & stream_bit[s]) || !stream_source(arrays, s))
            continue;
        if (s == 6 && !m_derivatives)
            continue;
        vbo.m_sizes.v[s] = stream_size(arrays, s);
        vbo.m_vertex_offsets.v[s] = sum;
        sum += vbo.m_sizes.v[s];
    }
    // Interleaved streams start at their offset within the first vertex. Otherwise each starts
    // after the whole of the preceding ones: with 100 vertices, offsets 0, 12 and 24 become 0,
    // 1200 and 2400.
    for (int s = 0; s < 10; ++s)
        vbo.m_buffer_offsets.v[s] =
            m_interleaving ? vbo.m_vertex_offsets.v[s] : vbo.m_vertex_offsets.v[s] * arrays.vertex_count;
    vbo.m_vertex_size = sum;
    vbo.m_vertex_count = arrays.vertex_count;
    vbo.m_index_count = arrays.index_count;
    vbo.m_16bit_indices = arrays.vertex_count <= 65535 && m_16bit_allowed;
    vbo.m_interleaved = m_interleaving;
    vbo.m_attributes = attributes;
}

// The destination must hold vertex_buffer_size bytes, and the arrays must match those given to
// configure_streams, as counts and sizes come from the layout.
void Vbo_builder::fill_vertex_buffer(const Vertex_buffer_object& vbo, const HWLIB::Prim_arrays& arrays,
                                     unsigned char* destination) const
{
    for (int s = 0; s < 10; ++s) {
        const std::uint32_t size = vbo.m_sizes.v[s];
        const float* source = stream_source(arrays, s);
        if (!size || !source || (s > 0 && !(vbo.m_attributes & stream_bit[s])))
            continue;
        const unsigned char* from = reinterpret_cast<const unsigned char*>(source);
        if (vbo.m_interleaved) {
            // Scatters one element per vertex: with 32-byte vertices and normals at offset 12, the
            // normal of vertex 2 lands at byte 76.
            for (std::uint32_t v = 0; v < vbo.m_vertex_count; ++v)
                std::memcpy(destination + vbo.m_vertex_offsets.v[s] + std::size_t(v) * vbo.m_vertex_size,
                            from + std::size_t(v) * size, size);
        } else {
            std::memcpy(destination + vbo.m_buffer_offsets.v[s], from, std::size_t(vbo.m_vertex_count) * size);
        }
    }
}

void Vbo_builder::fill_index_buffer(const Vertex_buffer_object& vbo, const std::uint32_t* indices,
                                    unsigned char* destination) const
{
    if (!indices || !destination)
        return;
    const std::uint32_t count = vbo.m_vertex_count;
    // With 4 vertices a bad index 9 becomes 3; with no vertices every index becomes 0.
    const std::uint32_t last = count ? count - 1 : 0;
    if (vbo.m_16bit_indices) {
        std::uint16_t* out = reinterpret_cast<std::uint16_t*>(destination);
        for (std::uint32_t i = 0; i < vbo.m_index_count; ++i) {
            std::uint32_t index = indices[i];
            // The test runs on the 32-bit value, before narrowing: 65536 cut to 16 bits would be 0
            // and pass unnoticed.
            if (index >= count) {
                OGL_ERROR(REND, 73, "Invalid index in VBO %d [%d]", int(index), int(count));
                index = last;
            }
            out[i] = std::uint16_t(index);
        }
    } else {
        std::uint32_t* out = reinterpret_cast<std::uint32_t*>(destination);
        for (std::uint32_t i = 0; i < vbo.m_index_count; ++i) {
            std::uint32_t index = indices[i];
            if (index >= count) {
                OGL_ERROR(REND, 73, "Invalid index in VBO %d [%d]", int(index), int(count));
                index = last;
            }
            out[i] = index;
        }
    }
}

// Needs both buffers bound and allocated. False means a mapping failed or an unmap reported lost
// contents, so the buffers must not be drawn from.
bool Vbo_builder::map_and_fill_buffers(Vertex_buffer_object& vbo, const HWLIB::Prim_arrays& arrays) const
{
    const Ogl_extensions* ext = get_ogl_ext();
    void* indices = ext->glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY);
    if (!indices)
        return false;
    fill_index_buffer(vbo, arrays.indices, static_cast<unsigned char*>(indices));
    if (!ext->glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER))
        return false;
    void* vertices = ext->glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
    if (!vertices)
        return false;
    fill_vertex_buffer(vbo, arrays, static_cast<unsigned char*>(vertices));
    return ext->glUnmapBuffer(GL_ARRAY_BUFFER) != GL_FALSE;
}

} // namespace OPENGL
} // namespace QV
