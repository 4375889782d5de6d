// A camera sampler as the software renderer's frame jobs carry it between hosts: any bytes
// either fail the reader or give a sampler that makes rays without faulting, and whose
// stream form reads back to the same rays.
#include "scene/render/render_math.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

bool same_bits(const QV::RDIFF::Ray_diff& a, const QV::RDIFF::Ray_diff& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    QV::SERIAL::Buffer_deserializer in(nullptr);
    in.reset(data, size);
    QV::RENDERMATH::Camera_sampler sampler;
    sampler.deserialize(&in);
    if (!in.is_valid())
        return 0;
    QV::SERIAL::Buffer_serializer out;
    sampler.serialize(&out);
    if (out.get_buffer_size() != 213)
        __builtin_trap();
    QV::SERIAL::Buffer_deserializer again(nullptr);
    again.reset(out.get_buffer(), out.get_buffer_size());
    QV::RENDERMATH::Camera_sampler back;
    back.deserialize(&again);
    if (!again.is_valid())
        __builtin_trap();
    for (float x : {0.0f, 0.5f, 1e3f, -7.25f})
        if (!same_bits(sampler.from_raster(x, 2 * x), back.from_raster(x, 2 * x)))
            __builtin_trap();
    return 0;
}
