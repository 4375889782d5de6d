// Feeds arbitrary bytes to the path-tracer library's readers. The first byte picks the reader:
// the light list or its job through the deserialisation manager, or a configuration value
// (text, int, float) read as a setting. Whatever the input, the readers stay inside it and a
// setting is either refused or within range.
#include "base/config/config.h"
#include "base/serial/serial.h"
#include "raytrace/ptlib/ptlib_light_list.h"
#include "raytrace/ptlib/ptlib_module.h"
#include "raytrace/ptlib/ptlib_settings.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QV;

namespace {

SERIAL::Deserialization_manager* manager()
{
    static SERIAL::Deserialization_manager_impl made;
    static bool registered = false;
    if (!registered) {
        PTLIB::Ptlib_module::register_classes(&made);
        registered = true;
    }
    return &made;
}

void read_wire(const std::vector<uint8_t>& bytes)
{
    SERIAL::Buffer_deserializer buffer(manager());
    std::unique_ptr<SERIAL::Serializable> object(buffer.deserialize(bytes.data(), bytes.size()));
    if (!object)
        return;
    if (auto* job = dynamic_cast<PTLIB::Light_list_job*>(object.get())) {
        DB::Tag tags[2];
        if (job->pre_exec(tags, 2) != 1 || tags[0] != job->get_scene())
            __builtin_trap();
    }
}

void read_setting(unsigned kind, const uint8_t* data, size_t size)
{
    QV::detail::any value;
    if (kind == 0) {
        value = std::string(reinterpret_cast<const char*>(data), size);
    } else if (kind == 1) {
        int i = 0;
        if (size)
            std::memcpy(&i, data, std::min(size, sizeof i));
        value = i;
    } else {
        float f = 0;
        if (size)
            std::memcpy(&f, data, std::min(size, sizeof f));
        value = f;
    }
    std::uint32_t out = 7;
    const bool taken = PTLIB::read_unsigned_value(value, &out);
    if (!taken && out != 7)
        __builtin_trap();
    (void)PTLIB::scattering_table(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned plan = data[0] % 4;
    // An exact copy, so that any read past the input is caught.
    std::vector<uint8_t> copy(data + 1, data + size);
    if (plan == 0)
        read_wire(copy);
    else
        read_setting(plan - 1, copy.data(), copy.size());
    return 0;
}
