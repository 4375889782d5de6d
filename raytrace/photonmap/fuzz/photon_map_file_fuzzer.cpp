// Photon-map files: the input is written to a file of its own and read as the global and as
// the caustic map. A read that fails must leave the photons as they were; one that succeeds
// gives finite positions, zero origins and no more photons than the file has records.
#include "raytrace/photonmap/photon_map_read.h"

#include "base/log/testing/log_capture.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    static const std::string path = "/tmp/photon_map_fuzz_" + std::to_string(::getpid()) + ".pmap";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (PHOTONMAP::ZR_Photon_map_type type : {PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, PHOTONMAP::ZR_PHOTON_MAP_CAUSTIC}) {
        std::vector<PHOTONMAP::Photon_particle> photons(1);
        photons[0].normal = 4242;
        if (!PHOTONMAP::read(path.c_str(), type, photons)) {
            if (photons.size() != 1 || photons[0].normal != 4242) {
                std::fprintf(stderr, "a failed read changed the photons\n");
                std::abort();
            }
            continue;
        }
        if (photons.size() * 20 > size) {
            std::fprintf(stderr, "more photons than records\n");
            std::abort();
        }
        for (const auto& p : photons)
            if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) ||
                !std::isfinite(p.position.z) || p.origin.x != 0.0f || p.origin.y != 0.0f ||
                p.origin.z != 0.0f) {
                std::fprintf(stderr, "a photon read badly\n");
                std::abort();
            }
    }
    return 0;
}
