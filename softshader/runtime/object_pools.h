// The pools of a shading context: a released object waits on its pool's free list and is
// handed out again by the next request of its kind, so per-call objects cost no allocation
// once a context has warmed up; objects are deleted only with their pool. A context is used by
// one thread at a time, so counts are plain integers and nothing locks.
//
//   Context context;                                   // per rendering thread
//   Pooled_ray_data* data = context.alloc_pooled_ray_data();
//   data->add_ref(); data->set("depth", Type_code::INT, 4, &depth); ... data->release();
#ifndef SOFTSHADER_RUNTIME_OBJECT_POOLS_H
#define SOFTSHADER_RUNTIME_OBJECT_POOLS_H

#include "base/cont/block_memory_pool.h"
#include "base/stlext/pointers.h"

#include <qv/korvid_runtime.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace QV {
namespace SHADER {

// Named, typed values a tracing shader attaches to a ray for the shaders the ray hits.
class Ray_data {
public:
    // Stores a copy of `size` bytes of `value` under `name`, replacing an earlier value.
    virtual void set(const char* name, Type_code::Id type, unsigned int size, void* value) = 0;
    virtual void add_ref() = 0;
    virtual void release() = 0;

protected:
    ~Ray_data() {}
};

// The pool of one interface T. Its objects derive from Pooled, which counts the holders and
// goes back onto the free list at the last release.
template <typename T>
class Pool : private STLEXT::Non_copyable {
public:
    class Pooled : public T, private STLEXT::Non_copyable {
    public:
        void add_ref() override { ++m_count; }
        void release() override
        {
            if (--m_count == 0 && m_pool)
                m_pool->m_free.push_back(this);
        }
        virtual ~Pooled() {}
        int get_count() const { return m_count; }

    private:
        friend class Pool;
        Pool* m_pool = nullptr;
        std::int32_t m_count = 0;
    };

    Pool() = default;
    // Deletes what waits on the free list; every object must have been released by then.
    virtual ~Pool()
    {
        while (!m_free.empty()) {
            Pooled* object = m_free.back();
            m_free.pop_back();
            destroy(object);
        }
    }
    // A new, unpooled object of the kind, with count 0.
    virtual Pooled* create() = 0;
    virtual void destroy(Pooled* object) { delete object; }

    // The object released last, or a new one; nothing in a reused object is reset.
    Pooled* allocate()
    {
        if (m_free.empty()) {
            Pooled* made = create();
            if (made)
                made->m_pool = this;
            return made;
        }
        Pooled* reused = m_free.back();
        m_free.pop_back();
        return reused;
    }
    std::size_t free_count() const { return m_free.size(); }

private:
    std::deque<Pooled*> m_free;
};

class Context;

// A ray-data record: a dictionary from names to copies of values, whose storage comes from the
// block memory pool of its context.
class Pooled_ray_data : public Pool<Ray_data>::Pooled {
public:
    // What get answers.
    enum Lookup { NO_VALUE = 0, COPIED = 1, MISMATCH = 2 };

    explicit Pooled_ray_data(Context* context) : m_context(context) {}
    ~Pooled_ray_data() override { purge(); }

    void set(const char* name, Type_code::Id type, unsigned int size, void* value) override;
    // Copies the value of `name` into `value` when its size and type are those given.
    int get(const char* name, Type_code::Id type, unsigned int size, void* value) const;
    // Removes every entry and gives its block back.
    void purge();
    std::size_t size() const { return m_entries.size(); }

private:
    struct Element {
        std::uint64_t size = 0;
        int type = -1;
        void* data = nullptr;
    };
    std::map<std::string, Element> m_entries;
    Context* m_context;
};

// The per-thread home of the pooled objects of shading and of its small memory blocks. The
// block pool is declared first, so it outlives every pool whose objects hold its blocks.
class Context : private STLEXT::Non_copyable {
public:
    Context()
        : m_states(this, &Context::create_shader_state), m_ray_data(this, &Context::create_shader_ray_data)
    {
    }
    virtual ~Context() {}

    // A new, unpooled shading state of this context; a context that shades nothing has none.
    virtual Pool<State>::Pooled* create_shader_state() { return nullptr; }
    // A new, unpooled ray-data record of this context.
    virtual Pooled_ray_data* create_shader_ray_data() { return new Pooled_ray_data(this); }

    Pool<State>::Pooled* alloc_pooled_state() { return m_states.allocate(); }
    Pooled_ray_data* alloc_pooled_ray_data() { return static_cast<Pooled_ray_data*>(m_ray_data.allocate()); }

    CONT::Block_memory_pool& get_block_pool() { return m_blocks; }
    std::size_t free_ray_data_count() const { return m_ray_data.free_count(); }
    std::size_t free_state_count() const { return m_states.free_count(); }

private:
    // The pool of one kind, which asks its context for a new object when its list is empty.
    template <typename T, typename Made>
    class Context_pool : public Pool<T> {
    public:
        typedef Made* (Context::*Creation)();
        Context_pool(Context* owner, Creation creation) : m_owner(owner), m_creation(creation) {}
        typename Pool<T>::Pooled* create() override { return (m_owner->*m_creation)(); }

    private:
        Context* m_owner;
        Creation m_creation;
    };
    typedef Context_pool<State, Pool<State>::Pooled> State_pool;
    typedef Context_pool<Ray_data, Pooled_ray_data> Ray_data_pool;

    CONT::Block_memory_pool m_blocks;
    // Destroyed in the reverse order: ray data first, which gives its blocks back, states last.
    State_pool m_states;
    Ray_data_pool m_ray_data;
};

} // namespace SHADER
} // namespace QV

#endif
