// A 32-bit counter whose order survives wrapping: transaction and visibility ids.
//
// X precedes Y when the two differ and Y - X, read as a signed 32-bit number, is positive, so
// 0xFFFFFFFE precedes 1. The order is only meaningful for values less than 2^31 apart; callers
// keep their live ids within that window. Carried on the wire as its 32-bit value.
#ifndef BASE_MATH_COUNTER_WRAP_COUNTER_H
#define BASE_MATH_COUNTER_WRAP_COUNTER_H

#include <cstdint>

namespace QV {
namespace MATH {

class Wrap_counter {
public:
    constexpr Wrap_counter() : m_value(0) {}
    constexpr explicit Wrap_counter(std::uint32_t value) : m_value(value) {}

    constexpr std::uint32_t get_uint() const { return m_value; }

    // Signed distance from other to this.
    constexpr std::int32_t distance_from(Wrap_counter other) const
    {
        return static_cast<std::int32_t>(m_value - other.m_value);
    }

    constexpr bool operator==(Wrap_counter o) const { return m_value == o.m_value; }
    constexpr bool operator!=(Wrap_counter o) const { return m_value != o.m_value; }
    constexpr bool operator<(Wrap_counter o) const { return o.distance_from(*this) > 0; }
    constexpr bool operator>(Wrap_counter o) const { return o < *this; }
    constexpr bool operator<=(Wrap_counter o) const { return !(o < *this); }
    constexpr bool operator>=(Wrap_counter o) const { return !(*this < o); }

    constexpr Wrap_counter operator+(std::uint32_t n) const { return Wrap_counter(m_value + n); }
    constexpr Wrap_counter operator-(std::uint32_t n) const { return Wrap_counter(m_value - n); }
    Wrap_counter& operator++()
    {
        ++m_value;
        return *this;
    }

private:
    std::uint32_t m_value;
};

} // namespace MATH
} // namespace QV

#endif
