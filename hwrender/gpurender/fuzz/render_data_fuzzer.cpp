// The GPU render data as another host or a swap file sends it. What reads back without a fault
// must write bytes that read back to the same element, and no job tag comes from nothing.
#include "hwrender/gpurender/hw_render_data.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    QV::SERIAL::Buffer_deserializer in(nullptr);
    QV::HWLIB::Render_data_hwrc read;
    const bool whole = in.deserialize(&read, data, size);
    // Each job tag takes sixteen bytes of the stream.
    if ((read.m_ao_jobs.get_all().size() + read.m_fg_jobs.get_all().size()) * 16 > size)
        __builtin_trap();
    if (!whole)
        return 0;
    QV::SERIAL::Buffer_serializer out;
    read.serialize(&out);
    QV::SERIAL::Buffer_deserializer again(nullptr);
    QV::HWLIB::Render_data_hwrc back;
    if (!again.deserialize(&back, out.get_buffer(), out.get_buffer_size()))
        __builtin_trap();
    if (!(back.m_ao_jobs == read.m_ao_jobs) || !(back.m_fg_jobs == read.m_fg_jobs) ||
        !(back.m_topology == read.m_topology) || back.m_ibl_part_map != read.m_ibl_part_map)
        __builtin_trap();
    return 0;
}
