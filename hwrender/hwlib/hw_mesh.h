// Meshes as the GPU renderer hands them to a graphics API: primitive arrays, the key of a
// cached mesh and its meta data.
#ifndef HWRENDER_HWLIB_HW_MESH_H
#define HWRENDER_HWLIB_HW_MESH_H

#include <atomic>
#include <cstdint>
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
// lexicographically with the transaction compared as a wrapping serial number.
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

class Render_mesh_info : public Ref_counted {
public:
    Intrusive_ptr<I_mesh_meta_data> meta_data;
    // The indices the cached mesh holds, so that no run is drawn past them.
    std::uint32_t index_count = 0;
};

} // namespace HWLIB
} // namespace QV

#endif
