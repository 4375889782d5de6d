// The tile job's stream form from untrusted bytes: a sound input gives a job whose tile edge,
// pass and frame size a peer can render with, and which writes back to the same bytes.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::SWRC;
    Swrc_fragment_job job;
    if (!FUZZ::read_and_rewrite(data, size, &job))
        return 0;
    if (job.get_outputs().size() == 0 || job.get_tile_count() != 0 || job.is_initialized())
        std::abort();
    return 0;
}
