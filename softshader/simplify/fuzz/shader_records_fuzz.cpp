// A stored simplified-shader record: read, written again and read back, which must give the
// same record; a record that does not read leaves the default one untouched.
#include "softshader/simplify/simplify_shader.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    using QV::SSHAD::Simplify_shader;
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    reader.reset(data, size);
    Simplify_shader record;
    record.deserialize(&reader);
    if (!reader.is_valid()) {
        if (size >= Simplify_shader::STORED_SIZE || record != Simplify_shader())
            std::abort();
        return 0;
    }
    if (size < Simplify_shader::STORED_SIZE)
        std::abort();
    QV::SERIAL::Buffer_serializer writer;
    record.serialize(&writer);
    if (writer.get_buffer_size() != Simplify_shader::STORED_SIZE)
        std::abort();
    QV::SERIAL::Buffer_deserializer again(nullptr);
    again.reset(writer.get_buffer(), writer.get_buffer_size());
    Simplify_shader back;
    back.deserialize(&again);
    if (!again.is_valid() || again.can_read(1) || back != record)
        std::abort();
    (void)record.to_text(nullptr, QV::DB::Tag());
    return 0;
}
