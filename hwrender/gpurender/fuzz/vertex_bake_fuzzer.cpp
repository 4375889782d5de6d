// The baked per-vertex occlusion and final-gather elements as another host or a swap file
// sends them; the first byte chooses the element. No value comes from nothing, both sides of
// the final-gather element keep one length, and what reads back whole writes the same bytes.
#include "hwrender/gpurender/hw_vertex_bake.h"

#include "base/serial/serial.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <class T>
std::vector<uint8_t> bytes_of(const T& element)
{
    QV::SERIAL::Buffer_serializer out;
    element.serialize(&out);
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

template <class T, class Count>
void check(const uint8_t* data, size_t size, Count count)
{
    QV::SERIAL::Buffer_deserializer in(nullptr);
    T read;
    const bool whole = in.deserialize(&read, data, size);
    if (count(read) * 4 > size)
        __builtin_trap();
    if (!whole)
        return;
    const std::vector<uint8_t> out = bytes_of(read);
    QV::SERIAL::Buffer_deserializer again(nullptr);
    T back;
    if (!again.deserialize(&back, out.data(), out.size()) || bytes_of(back) != out)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        check<QV::HWLIB::Aov_element>(data + 1, size - 1,
                                      [](const QV::HWLIB::Aov_element& e) { return e.occlusion_values().size(); });
    } else {
        check<QV::HWLIB::Finalgather_vertex_attribute_element>(
            data + 1, size - 1, [](const QV::HWLIB::Finalgather_vertex_attribute_element& e) {
                if (e.finalgather_values(true).size() != e.finalgather_values(false).size())
                    __builtin_trap();
                return 2 * e.finalgather_values(true).size();
            });
    }
    return 0;
}
