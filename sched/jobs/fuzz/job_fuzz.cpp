// Jobs delegated by other hosts arrive as bytes: the base fields of a job are read here from
// arbitrary input, as a body and as a whole object recreated by class id.
#include "sched/jobs/job.h"

#include "db/core/element.h"

#include <cstddef>
#include <cstdint>

namespace {

class Probe_job : public QV::SCHED::Job_template<Probe_job, 0x2A50726Fu> { // "*Pro"
public:
    QV::DB::Element_base* execute(QV::DB::Transaction*) const override { return nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QV::SERIAL::Deserialization_manager* manager = [] {
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        made->register_class(Probe_job::CLASS_ID, &Probe_job::factory);
        return made;
    }();
    QV::SERIAL::Buffer_deserializer in(manager);
    Probe_job job;
    if (in.deserialize(&job, data, size)) {
        QV::SERIAL::Buffer_serializer out;
        job.serialize(&out);
        if (out.get_buffer_size() != 14)
            __builtin_trap();
    }
    delete in.deserialize(data, size);
    return 0;
}
