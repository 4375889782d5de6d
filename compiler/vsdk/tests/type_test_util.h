// Holding type references in tests, so that every test gives back what it took.
#pragma once

#include "compiler/vsdk/types.h"

namespace QV {
namespace VSDK {
namespace TEST {

// Owns one reference of a type object.
template <class T>
class Held {
public:
    explicit Held(T* type = nullptr) : m_type(type) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }

    void reset(T* type = nullptr)
    {
        if (m_type)
            m_type->release();
        m_type = type;
    }
    T* get() const { return m_type; }
    T* operator->() const { return m_type; }
    operator T*() const { return m_type; }

private:
    T* m_type;
};

template <class T>
int count_of(const T* type)
{
    return type->get_reference_count();
}

} // namespace TEST
} // namespace VSDK
} // namespace QV
