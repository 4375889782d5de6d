// Cache map files, final-gather or serialised: the input is written to a file of its own and
// read as a map, which is then looked up at a few of its points.
#include "raytrace/irradcache/fuzz/ic_fuzz_check.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    static SERIAL::Deserialization_manager* manager = [] {
        SERIAL::Deserialization_manager* m = SERIAL::Deserialization_manager::create();
        ICMAP::register_classes(m);
        return m;
    }();
    static const std::string path = "/tmp/ic_map_fuzz_" + std::to_string(::getpid()) + ".icm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::unique_ptr<ICMAP::IC_map_element> e(ICMAP::IC_map_element::read(path.c_str(), manager));
    if (e) {
        if (e->get_particles().size() * 22 > size)
            ic_fuzz::fail("more points than the file holds records");
        ic_fuzz::check_map(*e);
    }
    return 0;
}
