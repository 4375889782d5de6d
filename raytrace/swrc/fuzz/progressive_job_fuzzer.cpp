// The progressive job's stream form from untrusted bytes: a sound input gives a job whose
// samples all land inside its frame, and which writes back to the same bytes.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_progressive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::SWRC;
    Swrc_progressive_job job;
    if (!FUZZ::read_and_rewrite(data, size, &job))
        return 0;
    if (job.get_outputs().get_num_color_outputs() == 0 || job.is_initialized())
        std::abort();
    return 0;
}
