// Run-length encoded array: run i holds values[i] and ends[i] counts the elements of runs 0
// to i, so the array's size is the last end.
#pragma once

#include "base/cont/array.h"

#include <cstdint>

namespace QV {
namespace CONT {

template <typename V = uint32_t, typename Value_array = Array<V>,
          typename End_array = Array<uint64_t>>
class Rle_array {
public:
    typedef typename std::remove_reference<decltype(std::declval<End_array&>()[0])>::type End;

    void push_back(const V& value, uint64_t n)
    {
        if (n == 0)
            return;
        const uint64_t runs = m_values.size();
        if (runs == 0) {
            m_values.append(value);
            m_ends.append(static_cast<End>(n));
        } else if (m_values[runs - 1] == value) {
            m_ends[runs - 1] = static_cast<End>(m_ends[runs - 1] + n);
        } else {
            m_ends.append(static_cast<End>(m_ends[runs - 1] + n));
            m_values.append(value);
        }
    }

    // The value of the first run whose end exceeds index; an index at or beyond the size
    // gives the last run's value. The array must not be empty.
    const V& operator[](uint64_t index) const
    {
        const int32_t runs = static_cast<int32_t>(m_values.size());
        int32_t lower = 0;
        int32_t upper = runs - 1;
        while (lower <= upper) {
            const int32_t probe = (lower + upper) / 2;
            const uint64_t end = m_ends[probe];
            if (end == index) {
                // The index past the last run belongs to no next run.
                if (probe + 1 >= runs)
                    return m_values[runs - 1];
                return m_values[probe + 1];
            }
            if (index < end)
                upper = probe - 1;
            else
                lower = probe + 1;
        }
        if (lower >= runs)
            return m_values[runs - 1];
        return m_values[lower];
    }

    uint64_t size() const { return m_ends.size() ? static_cast<uint64_t>(m_ends[m_ends.size() - 1]) : 0; }
    uint64_t get_run_count() const { return m_values.size(); }
    const Value_array& get_values() const { return m_values; }
    const End_array& get_ends() const { return m_ends; }
    bool empty() const { return m_values.size() == 0; }
    void clear()
    {
        m_values.clear();
        m_ends.clear();
    }

private:
    Value_array m_values;
    End_array m_ends;
};

} // namespace CONT
} // namespace QV
