// The index-of-refraction stack of a shading path: one entry per surface crossing, bottom
// first. Media are told apart by their IOR value alone (exact float equality, so a NaN never
// matches), entering and leaving by the parity of the crossings of one value.
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_IOR_H
#define RAYTRACE_SWRCLIB_SWRCLIB_IOR_H

#include "base/serial/serial.h"

#include <cstddef>
#include <string>
#include <vector>

namespace QV {
namespace SWRCLIB {

struct Ior {
    float ior = 1.0f;
    // Not a medium boundary: a surface the ray reflected off.
    bool ignored = false;

    Ior() = default;
    Ior(float value, bool is_ignored) : ior(value), ignored(is_ignored) {}

    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
};

class Ior_stack {
public:
    struct Ior_stack_element : Ior {
        // This crossing enters its medium.
        bool odd_parity = true;
        // The most recent counted crossing of its value.
        bool topmost = true;

        void serialize(SERIAL::Serializer* serializer) const;
        void deserialize(SERIAL::Deserializer* deserializer);
    };

    // The bytes one stored entry takes.
    static const std::size_t STORED_ELEMENT_SIZE = 7;

    void push(const Ior& value);
    // The media on both sides of the top entry. An empty stack reads as vacuum on both sides.
    void get_current_iors(float& incident, float& refracted, int& inside) const;
    // Removes the top entry, handing its topmost flag back to the previous crossing of its
    // value. Nothing happens on an empty stack.
    void pop();
    // Marks the top entry ignored (or counted again); entries of the start position stay.
    void ignore(bool flag);
    void mark() { m_mark = m_elements.size(); }
    // Pops back to the marked size.
    void reset();

    std::size_t size() const { return m_elements.size(); }
    bool empty() const { return m_elements.empty(); }
    const std::vector<Ior_stack_element>& get_elements() const { return m_elements; }
    std::size_t get_initial_size() const { return m_initial_size; }
    void set_initial_size(std::size_t size) { m_initial_size = size; }
    std::size_t get_mark() const { return m_mark; }
    void clear();

    void serialize(SERIAL::Serializer* serializer) const;
    // A count beyond the input fails the reader and leaves the stack empty.
    void deserialize(SERIAL::Deserializer* deserializer);

    // The lines the debug dump writes to the log.
    std::string dump_text() const;
    void dbg_dump_stack() const;

private:
    std::size_t m_initial_size = 0;
    std::vector<Ior_stack_element> m_elements;
    std::size_t m_mark = 0;
};

} // namespace SWRCLIB
} // namespace QV

#endif
