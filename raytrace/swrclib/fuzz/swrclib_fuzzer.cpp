// Reads the shading library's outside input from untrusted bytes: the first byte picks what.
// 0: an IOR stack as it travels with a render context's data; 1: an intersection context as
// part of a scene's render data; 2: option lines of the module's configuration. What reads is
// written back and must read to the same bytes; the settings taken must be usable.
#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "raytrace/swrclib/swrclib.h"
#include "raytrace/swrclib/swrclib_intersection_context.h"
#include "raytrace/swrclib/swrclib_ior.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace QV;

template <class T>
void round_trip(const std::uint8_t* data, std::size_t size)
{
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(data, size);
    T value;
    value.deserialize(&in);
    if (!in.is_valid())
        return;
    SERIAL::Buffer_serializer out;
    value.serialize(&out);
    const std::vector<std::uint8_t> first(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
    SERIAL::Buffer_deserializer again(nullptr);
    again.reset(first.data(), first.size());
    T copy;
    copy.deserialize(&again);
    if (!again.is_valid() || again.get_remaining() != 0)
        std::abort();
    SERIAL::Buffer_serializer out2;
    copy.serialize(&out2);
    if (out2.get_buffer_size() != first.size() ||
        std::memcmp(out2.get_buffer(), first.data(), first.size()) != 0)
        std::abort();
}

void use_stack(const std::uint8_t* data, std::size_t size)
{
    round_trip<SWRCLIB::Ior_stack>(data, size);
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(data, size);
    SWRCLIB::Ior_stack stack;
    stack.deserialize(&in);
    // Whatever was read, the operations of a shading path keep to the stack.
    float incident = 0, refracted = 0;
    int inside = 0;
    stack.get_current_iors(incident, refracted, inside);
    stack.mark();
    stack.push(SWRCLIB::Ior(1.5f, false));
    stack.ignore(true);
    stack.ignore(false);
    stack.reset();
    while (!stack.empty())
        stack.pop();
    stack.ignore(true);
    stack.pop();
}

void use_settings(const std::uint8_t* data, std::size_t size)
{
    CONFIG::Config_registry_impl registry;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find('\0') == std::string::npos) {
            CONFIG::Parsed_option option = CONFIG::parse(line.c_str());
            if (!option.key.empty())
                registry.overwrite_value(option.key, option.value) ||
                    registry.add_value(option.key, option.value);
        }
        start = end + 1;
    }
    SWRCLIB::Swrclib_settings settings;
    SWRCLIB::read_settings(registry, &settings);
    if (!std::isfinite(settings.min_safe_offset) || settings.min_safe_offset < 0.0f)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LOG::TESTING::start_quiet_logger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        use_stack(data + 1, size - 1);
        break;
    case 1:
        round_trip<SWRCLIB::Intersection_context>(data + 1, size - 1);
        break;
    default:
        use_settings(data + 1, size - 1);
        break;
    }
    return 0;
}
