// The stream forms of the cache elements and the cache's jobs: the first byte picks '=FGM',
// '=FGP', '=FGS', '*FGN' or '*FGS', the rest is the stream. A map element that arrives is looked up at a few of its points.
#include "raytrace/irradcache/fuzz/ic_fuzz_check.h"
#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_sample_sort.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    if (size < 1)
        return 0;
    SERIAL::Buffer_deserializer in(nullptr);
    switch (data[0] % 5) {
    case 0: {
        ICMAP::IC_map_element e;
        in.deserialize(&e, data + 1, size - 1);
        ic_fuzz::check_map(e);
        break;
    }
    case 1: {
        ICMAP::IC_particles_element e;
        in.deserialize(&e, data + 1, size - 1);
        if (e.get_values().size() != e.get_particles().size() * e.value_dimension() ||
            e.get_data().size() != e.get_particles().size() * e.data_dimension())
            ic_fuzz::fail("a particles element's rows do not fit its points");
        break;
    }
    case 2: {
        ICMAP::IC_samples_element e;
        in.deserialize(&e, data + 1, size - 1);
        break;
    }
    case 4: {
        ICMAP::IC_samples_sort_job job;
        in.deserialize(&job, data + 1, size - 1);
        DB::Tag tags[1];
        if (job.pre_exec(tags, 1) != 0)
            ic_fuzz::fail("the sort job named inputs it does not have");
        break;
    }
    default: {
        ICMAP::IC_map_build_job job;
        in.deserialize(&job, data + 1, size - 1);
        DB::Tag tags[8];
        if (job.pre_exec(tags, 8) > 8)
            ic_fuzz::fail("the build job named more inputs than it was given room for");
        break;
    }
    }
    return 0;
}
