// Holds the one reference an interface call handed back, and drops it on every way out.
#ifndef PLUGINS_EXPORTER_INTERFACE_REF_H
#define PLUGINS_EXPORTER_INTERFACE_REF_H

#include "qv/vesk_compiler.h"

namespace QV {
namespace VESKEXPORT {

template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : m_object(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            reset(other.m_object);
            other.m_object = nullptr;
        }
        return *this;
    }
    ~Ref() { reset(); }

    void reset(T* object = nullptr)
    {
        if (m_object)
            m_object->release();
        m_object = object;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// The interface of the given id behind an object, with a reference of its own; null when the
// object is null or does not answer the id.
template <class T>
Ref<T> query(VSDK::Interface* object, int id)
{
    return Ref<T>(object ? static_cast<T*>(object->get_interface(id)) : nullptr);
}

} // namespace VESKEXPORT
} // namespace QV

#endif
