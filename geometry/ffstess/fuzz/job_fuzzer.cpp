// Reads the tessellation job '*FTe' from untrusted bytes, as it comes back from a swap file:
// reading ends with a job or a refusal, and a job that was read writes back to bytes that
// read to the same job again.
#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/ffstess/ffstess_job.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

QV::SERIAL::Deserialization_manager* manager()
{
    static QV::SERIAL::Deserialization_manager* m = [] {
        QV::LOG::TESTING::start_quiet_logger(QV::LOG::TESTING::Quiet::FATAL_ONLY);
        return QV::SERIAL::Deserialization_manager::create();
    }();
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::FFSTESS::Ffs_tessellation_job job;
    QV::SERIAL::Buffer_deserializer reader(manager());
    if (!reader.deserialize(&job, data, size))
        return 0;
    QV::SERIAL::Buffer_serializer writer;
    job.serialize(&writer);
    QV::FFSTESS::Ffs_tessellation_job again;
    QV::SERIAL::Buffer_deserializer second(manager());
    if (!second.deserialize(&again, writer.get_buffer(), writer.get_buffer_size()))
        abort();
    QV::SERIAL::Buffer_serializer rewriter;
    again.serialize(&rewriter);
    if (rewriter.get_buffer_size() != writer.get_buffer_size() ||
        std::memcmp(rewriter.get_buffer(), writer.get_buffer(), writer.get_buffer_size()) != 0)
        abort();
    return 0;
}
