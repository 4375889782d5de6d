// Reads arbitrary bytes as a measured-BSDF data file and looks the grid up with directions
// taken from the same bytes, unit or not, finite or not: every answer must be a colour of
// finite entries or no value.
#include "softshader/bsdf/stored/access_brdf.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

qv::math::Vector<float, 3> direction_from(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    float v[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i)
        if (at + 4 * i + 4 <= size)
            std::memcpy(&v[i], data + at + 4 * i, 4);
    return qv::math::Vector<float, 3>(v[0], v[1], v[2]);
}

void check(const QV::BRDF::Grid_color& c)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(c[i]))
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QV::BRDFDATA::Brdf_data_grid grid;
    grid.read_bytes(data, size);
    // The directions come from the last bytes, which the grid reader mostly ignores.
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t at = size > 24 * (k + 1) ? size - 24 * (k + 1) : 0;
        const auto in = direction_from(data, size, at), out = direction_from(data, size, at + 12);
        check(QV::BRDF::grid_specular(grid, in));
        check(QV::BRDF::grid_diffuse(grid, in, out));
    }
    return 0;
}
