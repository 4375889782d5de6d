// Meshes as the GPU renderer hands them to a graphics API: primitive arrays, the key of a
// cached mesh and its meta data.
#ifndef HWRENDER_HWLIB_HW_MESH_H
#define HWRENDER_HWLIB_HW_MESH_H

#include "base/attr/attribute.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <tuple>

namespace QV {
namespace HWLIB {

// One mesh; absent arrays are null. Arrays are not owned.
struct Prim_arrays {
    std::uint32_t index_count = 0;
    const std::uint32_t* indices = nullptr;
    std::uint32_t vertex_count = 0;
    const float* positions = nullptr;     // 3 per vertex
    const float* normals = nullptr;       // 3 per vertex
    const float* texcoords[4] = {nullptr, nullptr, nullptr, nullptr};
    std::uint32_t texcoord_dims[4] = {0, 0, 0, 0};
    const float* derivatives = nullptr;   // 6 per vertex
    const float* occlusion = nullptr;     // 2 per vertex
    const float* final_gather_2 = nullptr; // 3 per vertex
    const float* final_gather_1 = nullptr; // 3 per vertex
};

// A stored element version (tag, transaction, version) and three further values, ordered
// lexicographically with the transaction compared as a wrapping serial number. Scene meshes
// key by the triangle object's version, the leaf id (a: sub-assembly, b: leaf) and c: the
// region index.
struct Vbo_cache_key {
    std::uint32_t tag = 0;
    std::uint32_t transaction = 0;
    std::uint32_t version = 0;
    std::uint32_t a = 0, b = 0, c = 0;

    bool operator<(const Vbo_cache_key& o) const
    {
        if (tag != o.tag)
            return tag < o.tag;
        if (transaction != o.transaction)
            return std::int32_t(o.transaction - transaction) > 0;
        return std::tie(version, a, b, c) < std::tie(o.version, o.a, o.b, o.c);
    }
};

// Reference-counted base with an atomic count.
class Ref_counted {
public:
    virtual ~Ref_counted() = default;
    void retain() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    void release() const
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int count() const { return m_count.load(); }

private:
    mutable std::atomic<int> m_count{0};
};

// An intrusive reference to a Ref_counted object.
template <class T> class Intrusive_ptr {
public:
    Intrusive_ptr() = default;
    Intrusive_ptr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->retain();
    }
    Intrusive_ptr(const Intrusive_ptr& o) : Intrusive_ptr(o.m_p) {}
    template <class U> Intrusive_ptr(const Intrusive_ptr<U>& o) : Intrusive_ptr(o.get()) {}
    Intrusive_ptr& operator=(Intrusive_ptr o)
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~Intrusive_ptr()
    {
        if (m_p)
            m_p->release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

class I_mesh_meta_data : public Ref_counted {};

// How to draw a cached mesh again without its scene object: its index count, its one material
// or per-triangle materials, the vertex attributes its buffers hold, its primitive type and
// its cache key.
class Mesh_meta_data : public I_mesh_meta_data {
public:
    static const std::uint32_t PER_FACE = 0xFFFFFFFFu;

    Mesh_meta_data() { m_cache_key.a = m_cache_key.b = m_cache_key.c = 0xFFFFFFFFu; }

    std::uint32_t get_num_indices() const { return m_index_count; }
    void set_num_indices(std::uint32_t count) { m_index_count = count; }
    std::uint32_t get_material_index() const { return m_material_index; }
    const ATTR::Rle_uint_array* get_material_index_array() const { return m_material_index_array.get(); }
    // One material for the whole mesh; or, with PER_FACE, the per-triangle array (copied),
    // material 0 when there is none. A held array stays but is ignored while an index is set.
    void set_material(std::uint32_t index, const ATTR::Rle_uint_array* array = nullptr)
    {
        if (index != PER_FACE) {
            m_material_index = index;
        } else if (array) {
            m_material_index = PER_FACE;
            if (array != m_material_index_array.get())
                m_material_index_array.reset(new ATTR::Rle_uint_array(*array));
        } else {
            m_material_index = 0;
        }
    }
    const std::bitset<9>& get_vertex_attributes() const { return m_vertex_attributes; }
    void set_vertex_attributes(const std::bitset<9>& attributes) { m_vertex_attributes = attributes; }
    const Vbo_cache_key& get_cache_key() const { return m_cache_key; }
    void set_cache_key(const Vbo_cache_key& key) { m_cache_key = key; }
    int get_prim_type() const { return m_prim_type; }
    void set_prim_type(int type) { m_prim_type = type; }

private:
    Vbo_cache_key m_cache_key;
    std::uint32_t m_index_count = 0;
    std::uint32_t m_material_index = PER_FACE;
    std::unique_ptr<ATTR::Rle_uint_array> m_material_index_array;
    std::bitset<9> m_vertex_attributes;
    int m_prim_type = 0;
};

class Render_mesh_info : public Ref_counted {
public:
    Intrusive_ptr<I_mesh_meta_data> meta_data;
    // The indices the cached mesh holds, so that no run is drawn past them.
    std::uint32_t index_count = 0;
};

} // namespace HWLIB
} // namespace QV

#endif
