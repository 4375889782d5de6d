// Texture lookups per second through a texture access (nearest, bilinear, trilinear) against
// the same reads as a plain loop over the picture's texels held in one array.
#include "../ratio_reporter.h"

#include "db/core/testing/map_transaction.h"
#include "scene/element/access_texture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace QV;
using namespace QV::SCENE;

namespace {

// Compares lookups through a texture access with reads of the same picture from a flat array. The
// fixture fills both from the same values on first use, before any timed loop starts. Both sides
// then walk the same coordinates, 4096 lookups an iteration, and sum the red channel so that the
// reads cannot be optimised away. main pairs each filter with the plain loop that stands for its
// least work.
const unsigned int SIDE = 512;
const int LOOKUPS = 4096;

struct Fixture {
    DB::TESTING::Map_transaction transaction;
    DB::Tag tag;
    std::vector<Color> plain; // level 0, row by row

    Fixture()
    {
        auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
        DBIMAGE::Image_impl* body = image->get_img();
        body->create_level(ATTR::TYPE_COLOR, SIDE, SIDE, 1, 0, 64, 64, false);
        plain.resize(SIDE * SIDE);
        for (unsigned int y = 0; y < SIDE; ++y)
            for (unsigned int x = 0; x < SIDE; ++x) {
                auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
                const float rgba[4] = {float(x) / SIDE, float(y) / SIDE, 0.5f, 1.0f};
                // Pixels are addressed within their tile, so the tile's origin comes off first: in
                // a tile starting at column 64, picture column 70 is pixel 6.
                tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), rgba);
                tile->set_loaded(true);
                plain[y * SIDE + x] = Color(rgba[0], rgba[1], rgba[2], rgba[3]);
            }
        body->set_mipmapping(true);
        body->set_miplevels_in_file(1);
        auto* texture = new TEXTURE::Texture;
        // The image is stored first because the texture refers to it by the tag that store
        // returns.
        texture->set_image(transaction.store(image));
        texture->prepare_store(nullptr, DB::Tag());
        tag = transaction.store(texture);
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

// Coordinates along a slanted line through the picture, as a scan line of a render reads.
float coordinate(int i, float scale)
{
    // The wrap keeps the result below 1 however long the line: i = 4095 at scale 0.0007 gives
    // 2.8795, which becomes 0.8795.
    return std::fmod(0.013f + i * scale, 1.0f);
}

void texture_lookup(benchmark::State& state, Texfilter filter, float width)
{
    // Made once outside the loop, so only the lookups are timed, not the setting up of the access.
    Access_texture access(fixture().tag, &fixture().transaction);
    for (auto _ : state) {
        Color c, sum(0, 0, 0, 0);
        for (int i = 0; i < LOOKUPS; ++i) {
            if (filter == TEXFILTER_TRILINEAR) {
                // Steps in texture coordinates, where 1 is the whole picture: a width of 6 gives 6
                // / 512, six texels. log2 of 6 is about 2.58, between two mip levels, so the
                // filter has to blend both. The other filters ignore width.
                const Vector2 d(width / SIDE, 0.0f), e(0.0f, width / SIDE);
                access.lookup_2d_deriv(c, filter, coordinate(i, 0.0007f), coordinate(i, 0.0011f), d,
                                       e, Vector2(1, 1));
            } else {
                access.lookup_2d(c, filter, coordinate(i, 0.0007f), coordinate(i, 0.0011f),
                                 Vector2(1, 1));
            }
            sum.r += c.r;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LOOKUPS);
}

Color texel(const std::vector<Color>& plain, int x, int y)
{
    // Wraps in both directions, as the blend asks for neighbours beyond the edge: 512 becomes 0,
    // and -1 leaves remainder -1, then 511. The casts keep the arithmetic signed.
    x = ((x % int(SIDE)) + int(SIDE)) % int(SIDE);
    y = ((y % int(SIDE)) + int(SIDE)) % int(SIDE);
    return plain[size_t(y) * SIDE + size_t(x)];
}

// The same reads straight from an array: one texel, or four blended.
void plain_loop(benchmark::State& state, bool blended)
{
    const std::vector<Color>& plain = fixture().plain;
    for (auto _ : state) {
        Color sum(0, 0, 0, 0);
        for (int i = 0; i < LOOKUPS; ++i) {
            const float x = coordinate(i, 0.0007f) * SIDE, y = coordinate(i, 0.0011f) * SIDE;
            if (!blended) {
                sum.r += texel(plain, int(x), int(y)).r;
                continue;
            }
            // Texel centres lie at half positions, hence the shift: x = 10.2 gives 9.7, so texel 9
            // weighs 0.3 and texel 10 weighs 0.7. Below x = 0.5 the shifted value is negative, and
            // floor gives -1 where a plain cast would give 0.
            const float xs = x - 0.5f, ys = y - 0.5f;
            const int x0 = int(std::floor(xs)), y0 = int(std::floor(ys));
            const float fx = xs - x0, fy = ys - y0;
            const float top = texel(plain, x0, y0).r * (1 - fx) + texel(plain, x0 + 1, y0).r * fx;
            const float bottom =
                texel(plain, x0, y0 + 1).r * (1 - fx) + texel(plain, x0 + 1, y0 + 1).r * fx;
            sum.r += top * (1 - fy) + bottom * fy;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LOOKUPS);
}

void nearest(benchmark::State& state) { texture_lookup(state, TEXFILTER_NEAREST, 1); }
void bilinear(benchmark::State& state) { texture_lookup(state, TEXFILTER_BILINEAR, 1); }
void trilinear(benchmark::State& state) { texture_lookup(state, TEXFILTER_TRILINEAR, 6); }
void plain_nearest(benchmark::State& state) { plain_loop(state, false); }
void plain_bilinear(benchmark::State& state) { plain_loop(state, true); }

BENCHMARK(nearest);
BENCHMARK(bilinear);
BENCHMARK(trilinear);
BENCHMARK(plain_nearest);
BENCHMARK(plain_bilinear);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Trilinear reads two levels, so it is set against two plain bilinear reads' worth.
    vesk_bench::Ratio_reporter reporter({{"nearest", "plain_nearest"},
                                         {"bilinear", "plain_bilinear"},
                                         {"trilinear", "plain_bilinear"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
