#ifndef BASE_STLEXT_POINTERS_H
#define BASE_STLEXT_POINTERS_H

// Owning pointers and the small compile-time helpers that go with them.
//
// A heap object has one kind of owner: a Scoped_ptr, Shared_ptrs, or Intrusive_ptrs over an
// object that counts itself. Counts change with atomic read-modify-write operations, so copies
// of one object may be made and dropped on different threads at once; a single pointer variable
// is not protected and needs a lock of its own when several threads assign to it.

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/stlext/atomic_counter.h"

namespace QV {
namespace STLEXT {

// A class that derives from this cannot be copied or assigned.
class Non_copyable
{
public:
    Non_copyable(const Non_copyable&) = delete;
    Non_copyable& operator=(const Non_copyable&) = delete;

protected:
    constexpr Non_copyable() noexcept = default;
    ~Non_copyable() = default;
};

// Base of the abstract interfaces: gives each a virtual destructor and forbids copies.
class Abstract_interface : private Non_copyable
{
public:
    virtual ~Abstract_interface() {}

protected:
    constexpr Abstract_interface() noexcept = default;
};

// Destroys one object with plain delete; null is ignored.
template <class T>
struct Deleter
{
    void operator()(T* pointer) const
    {
        static_assert(sizeof(T) > 0, "cannot delete an incomplete type");
        delete pointer;
    }
};

// Destroys an array made with array new, elements from the last to the first; null is ignored.
template <class T>
struct Array_deleter
{
    void operator()(T* pointer) const
    {
        static_assert(sizeof(T) > 0, "cannot delete an incomplete type");
        delete[] pointer;
    }
};

namespace IMPL {

// The part of every shared control block that does not depend on the pointee: the held pointer
// and the count. Shared pointers to a base class share the block made for the derived class,
// so they reach it through this untyped base and read the held pointer without adjustment.
class Shared_object_root : private Abstract_interface
{
public:
    void* get_pointer() const noexcept { return m_pointer; }
    std::int32_t get_count() const noexcept { return m_count.load(std::memory_order_seq_cst); }
    void acquire() noexcept { m_count.fetch_add(1, std::memory_order_seq_cst); }
    // Drops one reference; the last one destroys the block, whose destructor runs the deleter.
    void release() noexcept
    {
        if (m_count.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }

protected:
    explicit Shared_object_root(void* pointer) noexcept : m_pointer(pointer), m_count(1) {}
    ~Shared_object_root() override {}

private:
    void* m_pointer;
    std::atomic<std::int32_t> m_count;
};

// The control block that a shared pointer to T points at.
template <class T>
class Shared_object_base : public Shared_object_root
{
public:
    T* get() const noexcept { return static_cast<T*>(get_pointer()); }

protected:
    explicit Shared_object_base(T* pointer) noexcept
        : Shared_object_root(const_cast<void*>(static_cast<const volatile void*>(pointer)))
    {
    }
};

// The concrete block: remembers the deleter that the held pointer was handed over with.
template <class T, class D>
class Shared_object : public Shared_object_base<T>
{
public:
    Shared_object(T* pointer, const D& deleter) : Shared_object_base<T>(pointer), m_deleter(deleter)
    {
    }
    ~Shared_object() override
    {
        if (T* pointer = this->get())
            m_deleter(pointer);
    }

private:
    D m_deleter;
};

// Makes the block for a newly owned pointer; none for null. If the allocation throws, the
// pointer is not freed.
template <class T, class D>
Shared_object_root* make_shared_block(T* pointer, const D& deleter)
{
    if (!pointer)
        return nullptr;
    return new Shared_object<T, D>(pointer, deleter);
}

// One counted reference to a block (or none). Copying takes another reference; the order of
// assignment is acquire the new block, install it, release the old one, so self-assignment is
// harmless.
class Shared_handle
{
public:
    Shared_handle() noexcept : m_block(nullptr) {}
    // Takes over the reference that `block` carries.
    explicit Shared_handle(Shared_object_root* block) noexcept : m_block(block) {}
    Shared_handle(const Shared_handle& other) noexcept : m_block(other.m_block)
    {
        if (m_block)
            m_block->acquire();
    }
    Shared_handle& operator=(const Shared_handle& other) noexcept
    {
        assign(other.m_block);
        return *this;
    }
    ~Shared_handle()
    {
        if (m_block)
            m_block->release();
    }

    // Shares `block`, adding a reference to it.
    void assign(Shared_object_root* block) noexcept
    {
        if (block)
            block->acquire();
        install(block);
    }
    // Holds `block`, taking over the reference it carries, and releases the old block.
    void install(Shared_object_root* block) noexcept
    {
        Shared_object_root* old = m_block;
        m_block = block;
        if (old)
            old->release();
    }
    Shared_object_root* get() const noexcept { return m_block; }
    // The object held, null when empty.
    void* get_pointer() const noexcept { return m_block ? m_block->get_pointer() : nullptr; }
    // The number of handles that share the block; 0 when empty.
    std::int32_t get_count() const noexcept { return m_block ? m_block->get_count() : 0; }
    void swap(Shared_handle& other) noexcept
    {
        Shared_object_root* mine = m_block;
        m_block = other.m_block;
        other.m_block = mine;
    }

private:
    Shared_object_root* m_block;
};

} // namespace IMPL

// A counted shared owner. The deleter is fixed when the first owner is made and is reached
// through the control block, so it is not part of the pointer's type.
template <class T>
class Shared_ptr
{
public:
    typedef T element_type;

    Shared_ptr() noexcept {}
    explicit Shared_ptr(T* pointer) : m_handle(IMPL::make_shared_block(pointer, Deleter<T>())) {}
    template <class D>
    Shared_ptr(T* pointer, D deleter) : m_handle(IMPL::make_shared_block(pointer, deleter))
    {
    }
    Shared_ptr(const Shared_ptr& other) noexcept = default;
    // Shares a pointer to a derived class. The derived object must start with its T part
    // (single inheritance): the held pointer is read as a T* unchanged.
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    Shared_ptr(const Shared_ptr<U>& other) noexcept : m_handle(other.m_handle)
    {
        check_same_address(other.get());
    }
    ~Shared_ptr() = default;

    Shared_ptr& operator=(const Shared_ptr& other) noexcept = default;
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    Shared_ptr& operator=(const Shared_ptr<U>& other) noexcept
    {
        check_same_address(other.get());
        m_handle.assign(other.m_handle.get());
        return *this;
    }

    // The new block is made and installed before the old one is released, so the old object
    // is destroyed after the new one is held.
    void reset() noexcept { m_handle.install(nullptr); }
    void reset(T* pointer) { m_handle.install(IMPL::make_shared_block(pointer, Deleter<T>())); }
    template <class D>
    void reset(T* pointer, D deleter)
    {
        m_handle.install(IMPL::make_shared_block(pointer, deleter));
    }

    T* get() const noexcept { return static_cast<T*>(m_handle.get_pointer()); }
    typename std::add_lvalue_reference<T>::type operator*() const noexcept { return *get(); }
    T* operator->() const noexcept { return get(); }
    bool is_valid() const noexcept { return m_handle.get_pointer() != nullptr; }
    // An empty pointer tests false.
    explicit operator bool() const noexcept { return is_valid(); }
    // The number of shared pointers that hold the object; 0 when empty.
    std::int32_t get_count() const noexcept { return m_handle.get_count(); }
    void swap(Shared_ptr& other) noexcept { m_handle.swap(other.m_handle); }

private:
    template <class U>
    friend class Shared_ptr;

    template <class U>
    static void check_same_address(U* pointer) noexcept
    {
        (void)pointer;
        assert(static_cast<const volatile void*>(static_cast<T*>(pointer))
               == static_cast<const volatile void*>(pointer));
    }

    IMPL::Shared_handle m_handle;
};

template <class T, class U>
bool operator==(const Shared_ptr<T>& a, const Shared_ptr<U>& b) noexcept
{
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const Shared_ptr<T>& a, const Shared_ptr<U>& b) noexcept
{
    return a.get() != b.get();
}

// A counted shared owner of an array made with array new.
template <class T>
class Shared_array
{
public:
    typedef T element_type;

    Shared_array() noexcept {}
    explicit Shared_array(T* pointer) : m_handle(IMPL::make_shared_block(pointer, Array_deleter<T>()))
    {
    }
    Shared_array(const Shared_array& other) noexcept = default;
    Shared_array& operator=(const Shared_array& other) noexcept = default;
    ~Shared_array() = default;

    void reset() noexcept { m_handle.install(nullptr); }
    void reset(T* pointer) { m_handle.install(IMPL::make_shared_block(pointer, Array_deleter<T>())); }

    T* get() const noexcept { return static_cast<T*>(m_handle.get_pointer()); }
    T& operator[](std::size_t index) const noexcept { return get()[index]; }
    bool is_valid() const noexcept { return m_handle.get_pointer() != nullptr; }
    // An empty pointer tests false.
    explicit operator bool() const noexcept { return is_valid(); }
    std::int32_t get_count() const noexcept { return m_handle.get_count(); }
    void swap(Shared_array& other) noexcept { m_handle.swap(other.m_handle); }

private:
    IMPL::Shared_handle m_handle;
};

namespace IMPL {

// What the two scoped owners share: one pointer, destroyed with D when replaced or at the end.
template <class T, class D>
class Scoped_owner : private Non_copyable
{
public:
    typedef T element_type;

    explicit Scoped_owner(T* pointer) noexcept : m_pointer(pointer) {}
    ~Scoped_owner()
    {
        if (m_pointer)
            D()(m_pointer);
    }

    // Stores the new pointer first, then destroys the old object.
    void reset(T* pointer = nullptr)
    {
        T* old = m_pointer;
        m_pointer = pointer;
        if (old)
            D()(old);
    }
    // Gives up ownership without destroying the object.
    T* release() noexcept
    {
        T* pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }

    T* get() const noexcept { return m_pointer; }
    bool is_valid() const noexcept { return m_pointer != nullptr; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }

protected:
    void swap_pointers(Scoped_owner& other) noexcept
    {
        T* mine = m_pointer;
        m_pointer = other.m_pointer;
        other.m_pointer = mine;
    }

    T* m_pointer;
};

} // namespace IMPL

// The sole owner of one object.
template <class T, class D = Deleter<T>>
class Scoped_ptr : public IMPL::Scoped_owner<T, D>
{
public:
    explicit Scoped_ptr(T* pointer = nullptr) noexcept : IMPL::Scoped_owner<T, D>(pointer) {}

    typename std::add_lvalue_reference<T>::type operator*() const noexcept
    {
        return *this->m_pointer;
    }
    T* operator->() const noexcept { return this->m_pointer; }
    void swap(Scoped_ptr& other) noexcept { this->swap_pointers(other); }
};

// The sole owner of an array made with array new.
template <class T, class D = Array_deleter<T>>
class Scoped_array : public IMPL::Scoped_owner<T, D>
{
public:
    explicit Scoped_array(T* pointer = nullptr) noexcept : IMPL::Scoped_owner<T, D>(pointer) {}

    T& operator[](std::size_t index) const noexcept { return this->m_pointer[index]; }
    void swap(Scoped_array& other) noexcept { this->swap_pointers(other); }
};

// Base of objects that carry their own count. The creator holds the first reference.
class Ref_counted : private Abstract_interface
{
public:
    Ref_counted() noexcept : m_count(1) {}
    ~Ref_counted() override {}

    void pin() const noexcept { m_count.fetch_add(1, std::memory_order_seq_cst); }
    // Drops one reference. The last one deletes the object and returns true; after that the
    // object is gone.
    bool unpin() const noexcept
    {
        if (m_count.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            delete this;
            return true;
        }
        return false;
    }
    std::uint32_t get_ref_count() const noexcept { return m_count.load(std::memory_order_seq_cst); }

private:
    mutable std::atomic<std::uint32_t> m_count;
};

// Holds one reference of an object that supplies pin() and unpin().
template <class T>
class Intrusive_ptr
{
public:
    typedef T element_type;

    Intrusive_ptr() noexcept : m_pointer(nullptr) {}
    // Takes over the reference that `pointer` already carries; does not pin.
    explicit Intrusive_ptr(T* pointer) noexcept : m_pointer(pointer) {}
    Intrusive_ptr(const Intrusive_ptr& other) noexcept : m_pointer(other.m_pointer)
    {
        if (m_pointer)
            m_pointer->pin();
    }
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    Intrusive_ptr(const Intrusive_ptr<U>& other) noexcept : m_pointer(other.get())
    {
        if (m_pointer)
            m_pointer->pin();
    }
    // Moves hand the reference on without a pin and an unpin, which for some objects are not
    // free of side effects.
    Intrusive_ptr(Intrusive_ptr&& other) noexcept : m_pointer(other.m_pointer)
    {
        other.m_pointer = nullptr;
    }
    ~Intrusive_ptr()
    {
        if (m_pointer)
            m_pointer->unpin();
    }
    Intrusive_ptr& operator=(Intrusive_ptr&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    Intrusive_ptr& operator=(const Intrusive_ptr& other) noexcept
    {
        assign(other.m_pointer);
        return *this;
    }
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    Intrusive_ptr& operator=(const Intrusive_ptr<U>& other) noexcept
    {
        assign(other.get());
        return *this;
    }

    // Takes over the reference that `pointer` carries and drops the old one.
    void reset(T* pointer = nullptr) noexcept
    {
        T* old = m_pointer;
        m_pointer = pointer;
        if (old)
            old->unpin();
    }

    // Hands the reference over to the caller, who unpins it; the pointer then holds nothing.
    T* release() noexcept
    {
        T* pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }

    T* get() const noexcept { return m_pointer; }
    T& operator*() const noexcept { return *m_pointer; }
    T* operator->() const noexcept { return m_pointer; }
    bool is_valid() const noexcept { return m_pointer != nullptr; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }
    void swap(Intrusive_ptr& other) noexcept
    {
        T* mine = m_pointer;
        m_pointer = other.m_pointer;
        other.m_pointer = mine;
    }

private:
    void assign(T* pointer) noexcept
    {
        if (pointer)
            pointer->pin();
        T* old = m_pointer;
        m_pointer = pointer;
        if (old)
            old->unpin();
    }

    T* m_pointer;
};

template <class T, class U>
bool operator==(const Intrusive_ptr<T>& a, const Intrusive_ptr<U>& b) noexcept
{
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const Intrusive_ptr<T>& a, const Intrusive_ptr<U>& b) noexcept
{
    return a.get() != b.get();
}

// Pins `pointer` (unless null) and holds that pin, for a span that must keep the object.
template <class T>
Intrusive_ptr<T> pinned(T* pointer) noexcept
{
    if (pointer)
        pointer->pin();
    return Intrusive_ptr<T>(pointer);
}

// Compiles only when a D* converts to a B*.
template <class D, class B>
struct Derived_from
{
    static void constraints(D* pointer)
    {
        static_assert(std::is_convertible<D*, B*>::value, "class does not derive from the base");
        B* base = pointer;
        (void)base;
    }
    Derived_from()
    {
        void (*check)(D*) = constraints;
        (void)check;
    }
};

// A constant as a type, for choosing an overload at compile time.
template <class T, T v>
struct Integral_constant
{
    typedef T value_type;
    typedef Integral_constant type;
    static constexpr T value = v;
    constexpr operator value_type() const noexcept { return value; }
};

// A value with a flag that says whether it is valid.
template <class T>
class Likely
{
public:
    Likely(const T& value, bool valid) : m_value(value), m_valid(valid) {}

    const T& get_value() const noexcept { return m_value; }
    bool is_valid() const noexcept { return m_valid; }

private:
    T m_value;
    bool m_valid;
};

// Exactly N elements in order and nothing else.
template <class T, std::size_t N>
struct Array
{
    static_assert(N > 0, "an Array holds at least one element");

    T m_elements[N];

    T& operator[](std::size_t index) noexcept { return m_elements[index]; }
    const T& operator[](std::size_t index) const noexcept { return m_elements[index]; }
    static constexpr std::size_t size() noexcept { return N; }
    T* begin() noexcept { return m_elements; }
    T* end() noexcept { return m_elements + N; }
    const T* begin() const noexcept { return m_elements; }
    const T* end() const noexcept { return m_elements + N; }
};

} // namespace STLEXT
} // namespace QV

#endif
