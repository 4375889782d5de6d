// The identity and base operations of every plug-in interface, and the one handle that holds a
// reference of an interface object: what a host and a plug-in built apart from the system
// agree on, with nothing of the system behind it.
#ifndef QV_INTERFACE_H
#define QV_INTERFACE_H

#include <cstdint>
#include <utility>

namespace qv {
namespace base {

// Identity of a plug-in interface.
struct Uuid {
    std::uint32_t m_id1;
    std::uint16_t m_id2;
    std::uint16_t m_id3;
    std::uint8_t m_id4, m_id5, m_id6, m_id7, m_id8, m_id9, m_id10, m_id11;
};

inline bool operator==(const Uuid& a, const Uuid& b)
{
    return a.m_id1 == b.m_id1 && a.m_id2 == b.m_id2 && a.m_id3 == b.m_id3 &&
           a.m_id4 == b.m_id4 && a.m_id5 == b.m_id5 && a.m_id6 == b.m_id6 &&
           a.m_id7 == b.m_id7 && a.m_id8 == b.m_id8 && a.m_id9 == b.m_id9 &&
           a.m_id10 == b.m_id10 && a.m_id11 == b.m_id11;
}
inline bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }

// The operations common to the plug-in interfaces. The all-zero id names this base.
class IInterface {
public:
    static Uuid IID() { return Uuid{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

    virtual std::uint32_t retain() const = 0;
    virtual std::uint32_t release() const = 0;
    virtual const IInterface* get_interface(const Uuid& interface_id) const = 0;
    virtual IInterface* get_interface(const Uuid& interface_id) = 0;

protected:
    ~IInterface() = default;
};

namespace detail {

// The programming interface's objects count with reference(), the plug-in interfaces with
// retain(); both drop with release().
template <class T>
auto add_reference(T* object, int) -> decltype(object->reference(), void())
{
    object->reference();
}
template <class T>
void add_reference(T* object, long)
{
    object->retain();
}

} // namespace detail

// Owns one reference on an interface object. Made from a raw pointer it adopts the reference
// the caller got; copies add one of their own; assignment releases what it held only after
// taking the new reference, so assigning a pointer to itself keeps the object alive.
template <class T>
class Interface_ptr {
public:
    Interface_ptr() = default;
    explicit Interface_ptr(T* object) : m_object(object) {}
    Interface_ptr(const Interface_ptr& other) : m_object(other.m_object)
    {
        if (m_object)
            detail::add_reference(m_object, 0);
    }
    Interface_ptr(Interface_ptr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    Interface_ptr& operator=(const Interface_ptr& other)
    {
        if (other.m_object)
            detail::add_reference(other.m_object, 0);
        reset(other.m_object);
        return *this;
    }
    Interface_ptr& operator=(Interface_ptr&& other) noexcept
    {
        if (this != &other)
            reset(other.detach());
        return *this;
    }
    ~Interface_ptr() { reset(); }

    // Adopts `object` (its reference passes here) and releases what was held.
    void reset(T* object = nullptr)
    {
        T* old = m_object;
        m_object = object;
        if (old)
            old->release();
    }
    // Gives the reference up to the caller.
    T* detach()
    {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }

    bool is_valid() const { return m_object != nullptr; }
    explicit operator bool() const { return is_valid(); }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }

private:
    T* m_object = nullptr;
};

} // namespace base
} // namespace qv

#endif
