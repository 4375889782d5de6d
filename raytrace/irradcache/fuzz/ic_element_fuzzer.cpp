// The stream forms of the cache elements: the first byte picks '=FGM', '=FGP' or '=FGS', the
// rest is the stream. A map element that arrives is looked up at a few of its points.
#include "raytrace/irradcache/fuzz/ic_fuzz_check.h"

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
    switch (data[0] % 3) {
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
    default: {
        ICMAP::IC_samples_element e;
        in.deserialize(&e, data + 1, size - 1);
        break;
    }
    }
    return 0;
}
