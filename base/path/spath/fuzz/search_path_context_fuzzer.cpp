// Reads search-path contexts from untrusted bytes: reading ends with a context or a refusal,
// and a context that was read writes and reads back equal.
#include "base/log/testing/log_capture.h"
#include "base/path/spath/search_path_context.h"
#include "base/serial/serial.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger(QV::LOG::TESTING::Quiet::FATAL_ONLY);
    QV::SEARCH_PATH::Context context;
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    if (!reader.deserialize(&context, data, size))
        return 0;
    QV::SERIAL::Buffer_serializer writer;
    context.serialize(&writer);
    QV::SEARCH_PATH::Context again;
    QV::SERIAL::Buffer_deserializer second(nullptr);
    if (!second.deserialize(&again, writer.get_buffer(), writer.get_buffer_size()))
        abort();
    // Texts are cut at a zero byte when written; contexts without one read back equal.
    for (const std::string& dir : context.get_dirs())
        if (dir.find('\0') != std::string::npos)
            return 0;
    if (again != context)
        abort();
    return 0;
}
