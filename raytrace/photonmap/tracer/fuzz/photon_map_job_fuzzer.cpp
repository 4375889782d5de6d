// The stream form of the photon map job: whatever arrives, the job names a map type of 0 or
// 1, and one whose stream breaks off is left with no render data and no file.
#include "raytrace/photonmap/tracer/photon_map_job.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(data, size);
    PHOTONMAP::Photon_map_job job;
    in.read_body(&job);
    if (job.get_map_type() > PHOTONMAP::ZR_PHOTON_MAP_CAUSTIC ||
        (!in.is_valid() && (job.get_render_data().is_valid() || !job.get_file_name().empty()))) {
        std::fprintf(stderr, "photon map job fault: a broken stream left fields behind\n");
        std::abort();
    }
    return 0;
}
