// Reads a triangle/quad tessellation job from untrusted bytes, as it arrives from another
// host: the read ends with a job or a refusal (a face count past the bytes makes no room),
// and a job that was read writes back to bytes that read to the same bytes again.
#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/triqreg/triqreg_tess_job.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using QV::TRIQREG::Triquad_tess_job;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        QV::LOG::TESTING::start_quiet_logger(QV::LOG::TESTING::Quiet::FATAL_ONLY);
        return true;
    }();
    (void)quiet;
    std::unique_ptr<Triquad_tess_job> job(new Triquad_tess_job);
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    if (!reader.deserialize(job.get(), data, size))
        return 0;
    if (job->get_faces().size() * 4 > size)
        abort();
    QV::SERIAL::Buffer_serializer writer;
    job->serialize(&writer);
    std::unique_ptr<Triquad_tess_job> again(new Triquad_tess_job);
    QV::SERIAL::Buffer_deserializer second(nullptr);
    if (!second.deserialize(again.get(), writer.get_buffer(), writer.get_buffer_size()))
        abort();
    QV::SERIAL::Buffer_serializer rewriter;
    again->serialize(&rewriter);
    if (rewriter.get_buffer_size() != writer.get_buffer_size() ||
        memcmp(rewriter.get_buffer(), writer.get_buffer(), writer.get_buffer_size()) != 0)
        abort();
    std::unique_ptr<QV::SCHED::Job> copy(job->copy());
    if (copy->get_class_id() != Triquad_tess_job::CLASS_ID ||
        static_cast<Triquad_tess_job*>(copy.get())->get_faces().size() != job->get_faces().size())
        abort();
    return 0;
}
