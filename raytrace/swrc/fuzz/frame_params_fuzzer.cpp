// Frame parameters from untrusted bytes, as a peer's frame job carries them. A sound input
// reads to a frame with a filter object whose radius stays within its size.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_frame_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::SWRC::Frame_params params;
    if (QV::SWRC::FUZZ::read_and_rewrite(data, size, &params)) {
        if (!params.get_filter() || params.m_filter_radius < 0 || params.m_min_samples < 0 ||
            params.m_max_samples < params.m_min_samples)
            std::abort();
        (void)params.get_filter()->filter(0.5f);
    }
    return 0;
}
