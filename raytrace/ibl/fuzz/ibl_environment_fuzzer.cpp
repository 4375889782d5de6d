// Environment pictures of any size and content (no numbers, infinities, negative light),
// with any desaturation and gamma, built into a whole IBL map: the map must come out whole,
// its partitions covering every particle once and its tables free of numbers below zero.
//
// Bytes: width, height, a flag byte (bit 0: cube map), desaturation and gamma as raw floats,
// then raw float texels, repeated as needed.
#include "raytrace/ibl/ibl_map_element.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/dbimage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "image-based lighting fault: %s\n", what);
    std::abort();
}

float float_at(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    std::uint8_t b[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 && size; ++k)
        b[k] = data[(at + std::size_t(k)) % size];
    float f;
    std::memcpy(&f, b, 4);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    if (size < 11)
        return 0;
    const bool cube = data[2] & 1;
    const unsigned w = 1 + data[0] % (cube ? 8 : 48);
    const unsigned h = cube ? w : 1 + data[1] % 24;
    const unsigned layers = cube ? 6 : 1;
    IBL::IBL_options options;
    options.desaturation = float_at(data, size, 3);
    options.gamma = float_at(data, size, 7);
    options.samples = 1 + data[1] % 300;
    const std::uint8_t* texels = data + 11;
    const std::size_t texel_bytes = size - 11;

    DB::TESTING::Map_transaction t;
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, w, h, layers, 0, 64, 64, false);
    std::size_t at = 0;
    for (unsigned k = 0; k < layers; ++k)
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, k, 0, false));
                float rgba[4];
                for (float& c : rgba) {
                    c = texel_bytes ? float_at(texels, texel_bytes, at) : 0.0f;
                    at += 4;
                }
                tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), rgba);
                tile->set_loaded(true);
            }
    body->set_miplevels_in_file(1);
    body->set_cubemap(cube);
    const DB::Tag tag = t.store(image);

    IBL::IBL_map_job job;
    job.set(tag, options);
    std::unique_ptr<IBL::IBL_map_element> e(job.build(&t));
    const std::uint64_t particles = std::uint64_t(w) * h * (cube ? 6 : 1);
    for (const auto& partition : e->get_ibl_partitions()) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> covered;
        for (const auto& r : partition)
            covered.push_back(e->get_index_ranges()[r.id.cluster]);
        std::sort(covered.begin(), covered.end());
        std::uint64_t next = 0;
        for (const auto& c : covered) {
            if (c.first != next)
                fail("a partition overlaps itself or leaves particles out");
            next = c.second;
        }
        if (next != particles)
            fail("a partition does not cover every particle");
    }
    std::vector<float> table;
    e->get_lambertian_table(table, options);
    for (float x : table)
        if (x < 0.0f)
            fail("negative irradiance");
    return 0;
}
