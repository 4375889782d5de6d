// A holder of one reference to a type object (or another counted interface object).
#pragma once

#include "compiler/vsdk/itype.h"

#include <cstddef>

namespace QV {
namespace SYNTAX_TREE {

// Takes over the reference it is given and releases it when it goes; a copy takes one of
// its own.
template <class T = VSDK::IType>
class RefPointer {
public:
    explicit RefPointer(T* object = nullptr) : m_object(object) {}
    // Takes a reference of its own on `object`, whose holder keeps the one it has.
    static RefPointer share(T* object)
    {
        if (object)
            object->reference();
        return RefPointer(object);
    }
    RefPointer(const RefPointer& other) : m_object(other.m_object)
    {
        if (m_object)
            m_object->reference();
    }
    RefPointer(RefPointer&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    RefPointer& operator=(RefPointer other) noexcept
    {
        T* held = m_object;
        m_object = other.m_object;
        other.m_object = held;
        return *this;
    }
    ~RefPointer()
    {
        if (m_object)
            m_object->release();
    }

    // Hands the reference to the caller.
    T* release_reference()
    {
        T* held = m_object;
        m_object = nullptr;
        return held;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_object != nullptr; }

private:
    T* m_object;
};

} // namespace SYNTAX_TREE
} // namespace QV
