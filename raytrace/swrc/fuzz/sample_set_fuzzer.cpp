// A progressive step's sample set from untrusted bytes. Whatever arrives, reading stays inside
// the input and inflates only what its counts promise; a set that fits an image lands inside.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_progressive_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::SWRC;
    Progressive_sample_set set;
    if (!FUZZ::read_and_rewrite(data, size, &set))
        return 0;
    if (set.fits(64, 64) && !set.m_subsampling) {
        for (size_t t = 0; t < set.m_samples.size(); ++t)
            for (const Progressive_sample& s : set.m_samples[t])
                if (set.m_origins[t].first + s.x >= 64 || set.m_origins[t].second + s.y >= 64)
                    std::abort();
    }
    return 0;
}
