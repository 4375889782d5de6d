// Reads a polygon triangulation job from untrusted bytes, as it arrives from another host: the
// read ends with a job or a refusal, and a job that was read writes back to bytes that read to
// the same bytes again.
#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/triangulate/triangulate.h"
#include "geometry/triangulate/triangulate_job.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

QV::SERIAL::Deserialization_manager* manager()
{
    static QV::SERIAL::Deserialization_manager* m = [] {
        QV::LOG::TESTING::start_quiet_logger(QV::LOG::TESTING::Quiet::FATAL_ONLY);
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        QV::TRIANGULATE::Triangulate_module::register_classes(made);
        return made;
    }();
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<QV::TRIANGULATE::Poly_triangulation_job> job(new QV::TRIANGULATE::Poly_triangulation_job);
    QV::SERIAL::Buffer_deserializer reader(manager());
    if (!reader.deserialize(job.get(), data, size))
        return 0;
    QV::SERIAL::Buffer_serializer writer;
    job->serialize(&writer);
    std::unique_ptr<QV::TRIANGULATE::Poly_triangulation_job> again(new QV::TRIANGULATE::Poly_triangulation_job);
    QV::SERIAL::Buffer_deserializer second(manager());
    if (!second.deserialize(again.get(), writer.get_buffer(), writer.get_buffer_size()))
        abort();
    QV::SERIAL::Buffer_serializer rewriter;
    again->serialize(&rewriter);
    if (rewriter.get_buffer_size() != writer.get_buffer_size() ||
        memcmp(rewriter.get_buffer(), writer.get_buffer(), writer.get_buffer_size()) != 0)
        abort();
    // The class id recreates the job through the manager as well.
    std::unique_ptr<QV::SCHED::Job> copy(job->copy());
    if (copy->get_class_id() != QV::TRIANGULATE::Poly_triangulation_job::CLASS_ID)
        abort();
    return 0;
}
