// The stream forms of both photon elements: the first byte picks '=GIM' or '=GIP', the rest
// is the stream. Whatever arrives, the photons kept have finite positions and the map
// element's rebuilt hierarchy holds every one of them in exactly one leaf.
#include "raytrace/photonmap/photon_map_element.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "photon element fault: %s\n", what);
    std::abort();
}

void check_photons(const std::vector<QV::PHOTONMAP::Photon_particle>& photons)
{
    for (const auto& p : photons)
        if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.position.z))
            fail("a photon that is not finite was accepted");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    if (size < 1)
        return 0;
    SERIAL::Buffer_deserializer in(nullptr);
    if (data[0] & 1) {
        PHOTONMAP::Photon_particles_element element;
        in.deserialize(&element, data + 1, size - 1);
        check_photons(element.get_particles());
        return 0;
    }
    PHOTONMAP::Photon_map_element element;
    in.deserialize(&element, data + 1, size - 1);
    const auto& photons = element.get_particles();
    check_photons(photons);
    const auto& map = element.get_map();
    std::vector<int> seen(photons.size(), 0);
    for (std::uint32_t i = 0; i < map.bvh.node_count; ++i) {
        const auto& n = map.bvh.nodes[i];
        if (!n.is_leaf())
            continue;
        for (std::uint32_t j = 0; j < n.count; ++j) {
            const std::uint32_t p = map.particle(n.first_item + j);
            if (p >= photons.size())
                fail("a leaf names a photon past the list");
            ++seen[p];
        }
    }
    for (int s : seen)
        if (s != 1)
            fail("a photon is not in exactly one leaf");
    return 0;
}
