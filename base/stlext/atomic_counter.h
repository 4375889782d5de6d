#ifndef BASE_STLEXT_ATOMIC_COUNTER_H
#define BASE_STLEXT_ATOMIC_COUNTER_H

#include <atomic>
#include <cstdint>

namespace QV {
namespace STLEXT {

// An unsigned 32-bit counter changed only by locked read-modify-write instructions with full
// barriers. Every change returns the value the counter had before it, so that callers can tell
// which of several concurrent changes reached a given value (for instance the last release).
class Atomic_counter
{
public:
    constexpr explicit Atomic_counter(std::uint32_t value = 0) noexcept : m_value(value) {}
    Atomic_counter(const Atomic_counter&) = delete;
    Atomic_counter& operator=(const Atomic_counter&) = delete;

    // Adds one; returns the value before.
    std::uint32_t increment() noexcept { return m_value.fetch_add(1, std::memory_order_seq_cst); }
    // Subtracts one; returns the value before.
    std::uint32_t decrement() noexcept { return m_value.fetch_sub(1, std::memory_order_seq_cst); }
    // Adds `delta`; returns the value before.
    std::uint32_t add(std::uint32_t delta) noexcept
    {
        return m_value.fetch_add(delta, std::memory_order_seq_cst);
    }
    // Subtracts `delta`; returns the value before.
    std::uint32_t subtract(std::uint32_t delta) noexcept
    {
        return m_value.fetch_sub(delta, std::memory_order_seq_cst);
    }
    // Postfix forms of increment() and decrement(): they return the value before the change.
    std::uint32_t operator++(int) noexcept { return increment(); }
    std::uint32_t operator--(int) noexcept { return decrement(); }

    std::uint32_t get() const noexcept { return m_value.load(std::memory_order_seq_cst); }
    void set(std::uint32_t value) noexcept { m_value.store(value, std::memory_order_seq_cst); }

private:
    std::atomic<std::uint32_t> m_value;
};

} // namespace STLEXT
} // namespace QV

#endif
