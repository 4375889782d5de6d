// Reference counting shared by the programming-interface objects.
#pragma once

#include "compiler/vsdk/itype.h"

#include <atomic>
#include <cstdint>

namespace QV {
namespace VSDK {

// Implements the reference operations of interface I. A new object holds one reference, which
// belongs to whoever asked for the object; the last release destroys it.
template <class I>
class Interface_impl : public I {
public:
    int reference() override { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    void release() override
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    Interface* get_interface_target() override { return this; }

    // The number of references currently held; for diagnostics only, since another thread
    // may change it at any moment.
    std::int32_t get_reference_count() const { return m_count.load(std::memory_order_acquire); }

protected:
    Interface_impl() : m_count(1) {}
    Interface_impl(const Interface_impl&) = delete;
    Interface_impl& operator=(const Interface_impl&) = delete;
    ~Interface_impl() override {}

private:
    std::atomic<std::int32_t> m_count;
};

} // namespace VSDK
} // namespace QV
