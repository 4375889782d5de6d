// A peer's tile result from untrusted bytes. The first bytes choose the tile the owner
// expects (pass kind, box, colour outputs, other outputs); the rest is the result. A result
// that reads holds exactly what that tile needs, and nothing is read past the input.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_tile_passes.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV;
    using namespace QV::SWRC;
    static const bool quiet = [] {
        LOG::TESTING::start_quiet_logger();
        return true;
    }();
    (void)quiet;
    if (size < 6)
        return 0;
    Tile_result_shape shape;
    shape.filtered = data[0] & 1;
    shape.flagged = !shape.filtered && (data[0] & 2);
    const int32_t x = data[1] % 40, y = data[2] % 40, w = data[3] % 24, h = data[4] % 24;
    shape.colors = data[5] % 4;
    const Pixel_box tile = make_box(x, y, x + w, y + h);
    shape.tile_pixels = std::uint64_t(w) * std::uint64_t(h);
    shape.fragment_box = make_box(x - 2, y - 2, x + w + 3, y + h + 3);
    shape.sent_pixels = shape.flagged ? shape.tile_pixels / 2 : shape.tile_pixels;
    for (unsigned k = 0; k < unsigned(data[0] >> 4) % 3; ++k)
        shape.other_sizes.push_back(k == 0 ? 4u : 12u);
    (void)tile;
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(data + 6, size - 6);
    Tile_result result;
    std::string why;
    if (!read_tile_result(&in, shape, &result, &why)) {
        if (why.empty())
            std::abort();
        return 0;
    }
    if (shape.filtered) {
        const std::uint64_t n = result.buffer.pixel_count();
        if (result.buffer.weights.size() != n || result.buffer.colors.size() != n * shape.colors)
            std::abort();
        for (float wgt : result.buffer.weights)
            if (!(wgt >= 0.0f))
                std::abort();
    } else if (result.colors.size() != shape.sent_pixels * shape.colors) {
        std::abort();
    }
    if (result.rest.size() != shape.other_sizes.size() && !(shape.flagged && shape.other_sizes.empty()))
        std::abort();
    for (size_t i = 0; i < result.rest.size(); ++i)
        if (result.rest[i].size() != (shape.flagged ? shape.sent_pixels : shape.tile_pixels) * shape.other_sizes[i])
            std::abort();
    return 0;
}
