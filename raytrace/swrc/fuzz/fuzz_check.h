// What every stored-form target of this folder checks: an input read whole writes back to a
// form that reads again to the same bytes.
#pragma once

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace QV {
namespace SWRC {
namespace FUZZ {

template <typename T>
std::vector<uint8_t> bytes_of(const T& object)
{
    SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

// Reads the input; when it is sound, the written form must read back and write the same.
// Returns the object read, or null.
template <typename T>
bool read_and_rewrite(const uint8_t* data, size_t size, T* object)
{
    static const bool quiet = [] {
        LOG::TESTING::start_quiet_logger();
        return true;
    }();
    (void)quiet;
    SERIAL::Buffer_deserializer in(nullptr);
    if (!in.deserialize(object, data, size))
        return false;
    const std::vector<uint8_t> first = bytes_of(*object);
    T again;
    if (!in.deserialize(&again, first.data(), first.size()))
        std::abort();
    if (bytes_of(again) != first)
        std::abort();
    return true;
}

} // namespace FUZZ
} // namespace SWRC
} // namespace QV
