// The stream form of the trace-context factory 'iccf', alone and inside a map job: whatever
// arrives, a factory names a map type of 1 to 5.
#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_map_job.h"
#include "raytrace/swrc/swrc_ic_context_factory.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The cast gives null for a missing factory or one of another class, and both pass; only an
// IC_context_factory has its map type checked.
void check(const QV::ICMAP::IC_context_factory* factory)
{
    const auto* f = dynamic_cast<const QV::SWRC::IC_context_factory*>(factory);
    if (f && (f->get_map_type() < 1 || f->get_map_type() > QV::ICMAP::MAP_KIND_LAST)) {
        std::fprintf(stderr, "trace-context factory fault: map type %u taken\n", unsigned(f->get_map_type()));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    // Built on the first call and kept for the life of the process. The classes are registered
    // before any input is read, so a map job's stream can name its factory by class.
    static SERIAL::Deserialization_manager* manager = [] {
        SERIAL::Deserialization_manager* m = SERIAL::Deserialization_manager::create();
        SWRC::register_factory_class(m);
        ICMAP::register_classes(m);
        ICMAP::register_job_classes(m);
        return m;
    }();
    if (size < 1)
        return 0;
    SERIAL::Buffer_deserializer in(manager);
    in.reset(data + 1, size - 1);
    // An even first byte reads a lone factory, an odd one a whole job. The outcome of read_body is
    // not consulted: the range must hold even after a stream that breaks off, such as a one-byte
    // input with an empty body.
    if (data[0] % 2 == 0) {
        SWRC::IC_context_factory factory;
        in.read_body(&factory);
        check(&factory);
    } else {
        ICMAP::IC_map_job job;
        in.read_body(&job);
        check(job.get_factory());
    }
    return 0;
}
