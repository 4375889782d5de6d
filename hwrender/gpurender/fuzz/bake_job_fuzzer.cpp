// The per-vertex baking jobs as another host sends them; the first byte chooses the job. What
// reads back whole writes the same bytes.
#include "hwrender/gpurender/hw_vertex_bake.h"

#include "base/serial/serial.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

template <class T>
std::vector<uint8_t> bytes_of(const T& job)
{
    QV::SERIAL::Buffer_serializer out;
    job.serialize(&out);
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

// Input that cannot be read is no failure. The comparison is with the job's own first writing and
// not with the input, which may hold other bytes for the same job.
template <class T>
void check(const uint8_t* data, size_t size)
{
    QV::SERIAL::Buffer_deserializer in(nullptr);
    T read;
    if (!in.deserialize(&read, data, size))
        return;
    const std::vector<uint8_t> out = bytes_of(read);
    QV::SERIAL::Buffer_deserializer again(nullptr);
    T back;
    if (!again.deserialize(&back, out.data(), out.size()) || bytes_of(back) != out)
        __builtin_trap();
    // A field left out of the writing would give equal bytes both times, so these are compared
    // directly.
    if (back.m_object.m_assembly != read.m_object.m_assembly || back.m_object.m_index != read.m_object.m_index ||
        back.m_region != read.m_region || back.m_scene_data != read.m_scene_data)
        __builtin_trap();
}

} // namespace

// The lowest bit of the first byte chooses: 0x01 reads an Aov_job, 0x02 the other job.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        check<QV::HWLIB::Aov_job>(data + 1, size - 1);
    else
        check<QV::HWLIB::Finalgather_value_generator_job>(data + 1, size - 1);
    return 0;
}
