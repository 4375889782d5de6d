// Render scene data as another host or a swap file sends it. What reads back without a fault
// must write bytes that read back to the same entries, and no entry comes from nothing.
#include "scene/render/data/render_scene_data.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    QV::SERIAL::Buffer_deserializer in(nullptr);
    QV::RENDER::Render_scene_data read;
    const bool whole = in.deserialize(&read, data, size);
    // Each entry takes at least twelve bytes: a length and a tag.
    if (read.get_all_data().size() * 12 > size)
        __builtin_trap();
    if (!whole)
        return 0;
    QV::SERIAL::Buffer_serializer out;
    read.serialize(&out);
    QV::SERIAL::Buffer_deserializer again(nullptr);
    QV::RENDER::Render_scene_data back;
    if (!again.deserialize(&back, out.get_buffer(), out.get_buffer_size()))
        __builtin_trap();
    if (back.get_scene() != read.get_scene() || back.get_all_data() != read.get_all_data())
        __builtin_trap();
    return 0;
}
