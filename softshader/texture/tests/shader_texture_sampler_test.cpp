/*
 * Checks what texture samplers return for small pictures that the tests build in memory from fixed
 * seeds. A picture is stored in a transaction, a Cached_texture_host is set over that transaction,
 * and create_texture_sampler ties the host, the picture's tag and a filter together for the
 * lookups. Results are held against three kinds of reference: a table of exact bit patterns,
 * OpenImageIO reading the same texels from a temporary file, and the source texels themselves.
 * Samplers are counted by add_ref and release, and each one is released while its host and
 * transaction still exist.
 */
#include "softshader/texture/cached_texture_host.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/dbimage.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <unistd.h>
#include <vector>

namespace QV {
namespace SWSHADER {
namespace {

using LOG::TESTING::Log_capture;
typedef qv::math::Vector<float, 2> float2;
typedef qv::math::Vector<float, 3> float3;
typedef qv::math::Vector<float, 4> float4;
typedef qv::math::Vector<double, 4> double4;
typedef qv::math::Color Color;

// Both sizes are powers of two, so a texel centre such as 3.5 / 16 = 0.21875 is exact in float and
// tests can compare with EXPECT_EQ. They are also smaller than the 64 by 64 tile used below, so
// the whole picture lies in one tile.
const unsigned W = 16, H = 8;

// The texels, row by row from the first row, four channels each, from a fixed seed.
std::vector<float> texels()
{
    // The seed makes each call return the same 512 floats, so a test can keep its own copy and
    // still know what any texel holds.
    std::mt19937 random(20261229u);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> out(W * H * 4);
    for (float& v : out)
        v = value(random);
    return out;
}

// The floats are stored unrounded as TYPE_COLOR, which lets tests compare a looked-up texel with
// its source for equality. The returned tag is how samplers find the picture, and it is good only
// with this transaction.
DB::Tag store_image(DB::TESTING::Map_transaction& transaction, const std::vector<float>& pixels)
{
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, W, H, 1, 0, 64, 64, false);
    const IMAGE::Miplevel* level = body->get_miplevel(0);
    // The loops run to the level's own size while the source index uses W, so level 0 has to be
    // exactly W by H. Texel (3, 2), for example, starts at float (2 * 16 + 3) * 4 = 140.
    for (unsigned y = 0; y < level->get_resolution_y(); ++y)
        for (unsigned x = 0; x < level->get_resolution_x(); ++x) {
            // create_tile is asked once per texel, not once per tile, so this relies on getting
            // the same tile back for texels that share one. A fresh tile each time would lose the
            // pixels set before.
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            // set_pixel counts from the tile's corner, hence the subtraction. The casts come first
            // because x and y are unsigned and the origin has to be subtracted in signed
            // arithmetic.
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(),
                            &pixels[(y * W + x) * 4]);
            // The pixels come from memory and there is no file behind this level, so the tile is
            // marked as already loaded.
            tile->set_loaded(true);
        }
    body->set_miplevels_in_file(1);
    return transaction.store(image);
}

// The same texels as a float file that OpenImageIO's texture system reads.
std::string write_reference(const std::vector<float>& pixels)
{
    // mkstemp writes the unique name into this array, so it has to be a writable copy and not a
    // pointer to the literal.
    char pattern[] = "/tmp/vesk-texture-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0)
        close(fd);
    // Only the unique name is wanted. The empty file goes away because the picture is written
    // under the same name with .exr added, and OpenImageIO picks the format from that extension.
    std::remove(pattern);
    std::string path = std::string(pattern) + ".exr";
    auto out = OIIO::ImageOutput::create(path);
    if (!out)
        return "";
    OIIO::ImageSpec image_layout(static_cast<int>(W), static_cast<int>(H), 4, OIIO::TypeDesc::FLOAT);
    // A failed open or write gives an empty path, which the caller has to test before it looks
    // anything up.
    if (!out->open(path, image_layout) || !out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()))
        return "";
    out->close();
    return path;
}

// Gives the expected value for a point by asking OpenImageIO, with its options set to match the
// samplers under test: nearest or bilinear, top level only, periodic at the edges. The zero
// derivatives passed to the texture call ask for a plain point lookup.
struct Reference {
    // The shared system, kept for the process: destroying a texture system trips the
    // address sanitizer inside the library itself.
    OIIO::TextureSystem* system = OIIO::TextureSystem::create(true);
    Color lookup(const std::string& path, float s, float t, bool nearest)
    {
        OIIO::TextureOpt options;
        options.interpmode = nearest ? OIIO::TextureOpt::InterpClosest : OIIO::TextureOpt::InterpBilinear;
        options.mipmode = OIIO::TextureOpt::MipModeNoMIP;
        options.swrap = options.twrap = OIIO::TextureOpt::WrapPeriodic;
        float result[4] = {0, 0, 0, 0};
        system->texture(OIIO::ustring(path), options, s, t, 0, 0, 0, 0, 4, result);
        return Color(result[0], result[1], result[2], result[3]);
    }
};

// A 100 by 70 picture in 32 by 32 tiles, so the last column and row of tiles are partial, of
// 8-bit RGBA or float colour texels from a fixed seed.
DB::Tag store_tiled(DB::TESTING::Map_transaction& transaction, ATTR::Type_code type)
{
    // The tiles form a grid of 4 by 3. The last column is 100 - 96 = 4 texels wide and the last
    // row 70 - 64 = 6 texels high, so lookups near the far edges meet tiles that are only partly
    // filled.
    const unsigned w = 100, h = 70;
    // Both texel types start from the same seed and so get the same values, exact for float colour
    // and rounded to 8 bits for RGBA. The expected bits also rest on uniform_real_distribution,
    // whose algorithm the C++ standard leaves to the library.
    std::mt19937 random(20261231u);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    auto* image = new DBIMAGE::Image(type);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(type, w, h, 1, 0, 32, 32, false);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            // A braced list is evaluated from left to right, so the four draws land in channel
            // order. Changing this order or the order of the loops gives other texels and breaks
            // the table of expected bits.
            const float texel[4] = {value(random), value(random), value(random), value(random)};
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), texel);
            tile->set_loaded(true);
        }
    body->set_miplevels_in_file(1);
    return transaction.store(image);
}

// Copies the bytes because reading a float through an integer pointer breaks the aliasing rules.
// Compared as bits, 0 and -0 differ and two equal NaN patterns match, unlike with ==.
std::uint32_t bits_of(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Lookups inside tiles, across tile borders and partial tiles, and wrapping at the picture's
// edges, nearest and bilinear, give these very bits: how texels are fetched may change, what
// the filter makes of them may not.
TEST(Shader_texture_sampler, filtered_values_keep_their_bits)
{
    Log_capture log(0xFFF);
    DB::TESTING::Map_transaction transaction;
    // The third point shows why these values were worth listing: 0.3175 * 100 = 31.75 and 0.457 *
    // 70 = 31.99, so a bilinear lookup mixes columns 31 and 32 and rows 31 and 32, which lie in
    // four different tiles.
    const struct {
        float s, t;
    } points[] = {{0.5f, 0.5f},   {0.105f, 0.2f}, {0.3175f, 0.457f}, {0.32f, 0.4571f}, {0.6412f, 0.9f},
                  {0.995f, 0.5f}, {0.5f, 0.995f}, {0.999f, 0.999f},  {0.001f, 0.001f}, {0.96f, 0.93f},
                  {-0.25f, 1.3f}, {0.7f, 0.1f}};
    const ATTR::Type_code types[] = {ATTR::TYPE_COLOR, ATTR::TYPE_RGBA};
    const int filters[] = {Texture_filter::NONE, Texture_filter::BOX};
    std::vector<std::uint32_t> got;
    // The nesting fixes the layout of the results: type, then filter, then point, then channel. It
    // has to match the table, so a new point or filter means new rows in each block concerned.
    for (ATTR::Type_code type : types) {
        const DB::Tag tag = store_tiled(transaction, type);
        Cached_texture_host host(&transaction);
        for (int filter : filters) {
            auto* sampler = create_texture_sampler<Color, float2>(&host, tag, float2(1, 1), filter);
            sampler->add_ref();
            for (const auto& p : points) {
                const Color c = sampler->lookup(float2(p.s, p.t));
                for (float v : {c.r, c.g, c.b, c.a})
                    got.push_back(bits_of(v));
            }
            sampler->release();
        }
    }
    // Float colour, then 8-bit RGBA; nearest, then bilinear; four channels a point.
    static const std::uint32_t expected[] = {
        0x3D98ADEDu, 0x3F5E36C9u, 0x3F026A3Eu, 0x3E94CEA8u,
        0x3E5238CCu, 0x3F7F0BECu, 0x3F28B228u, 0x3F2DEA4Eu,
        0x3F67C117u, 0x3E640164u, 0x3D2DD913u, 0x3F78300Cu,
        0x3D5CACDFu, 0x3EE0A023u, 0x3F73EE12u, 0x3F32054Bu,
        0x3E8B82B3u, 0x3EA04BA0u, 0x3E868EEFu, 0x3EDC82E9u,
        0x3EF7A2C7u, 0x3F265036u, 0x3EC8657Au, 0x3F78F6E7u,
        0x3EF3769Bu, 0x3EB62A83u, 0x3F4E7AA3u, 0x3E83E2D3u,
        0x3DC9CB57u, 0x3DAE8A30u, 0x3D50B3A6u, 0x3F5ADF3Cu,
        0x3F7FE1BDu, 0x3F1444DAu, 0x3F59FE2Au, 0x3F783B40u,
        0x3F4CE5B8u, 0x3ECAAD21u, 0x3E4A28A8u, 0x3EF9E8AFu,
        0x3F15BC1Bu, 0x3F4AAE3Cu, 0x3E935D65u, 0x3EB0978Eu,
        0x3D8F9C63u, 0x3E9A1570u, 0x3EE91C16u, 0x3F5F09CCu,
        0x3EDFB846u, 0x3F0F8EE9u, 0x3EFDC9ECu, 0x3F171E9Eu,
        0x3EC8BE45u, 0x3F2AED3Eu, 0x3F20EF58u, 0x3F2CEE12u,
        0x3EFB5F89u, 0x3EBEC2C6u, 0x3F0E0D22u, 0x3F501017u,
        0x3ED4ACD4u, 0x3EBB6432u, 0x3F288FBAu, 0x3F460897u,
        0x3EFBD43Fu, 0x3E9A2883u, 0x3EDD3B48u, 0x3EC27510u,
        0x3E8BBD7Bu, 0x3EB7C161u, 0x3EE2870Eu, 0x3F2020F0u,
        0x3EDD00B0u, 0x3F05ACB1u, 0x3EFFF51Au, 0x3EBC3476u,
        0x3EE26116u, 0x3EA37C93u, 0x3EB9DAA0u, 0x3F43ED85u,
        0x3F7FE1BDu, 0x3F1444DAu, 0x3F59FE2Au, 0x3F783B40u,
        0x3F00B4B0u, 0x3EA258B8u, 0x3ED82BA3u, 0x3F1F51E3u,
        0x3F34FA04u, 0x3EE7C8BCu, 0x3E999C9Eu, 0x3F2DF4FDu,
        0x3ED69112u, 0x3F05D6B5u, 0x3F3E247Bu, 0x3EE1873Cu,
        0x3D989899u, 0x3F5DDDDFu, 0x3F018182u, 0x3E949495u,
        0x3E50D0D2u, 0x3F7EFF00u, 0x3F28A8A9u, 0x3F2DADAEu,
        0x3F66E6E8u, 0x3E60E0E2u, 0x3D20A0A1u, 0x3F77F7F9u,
        0x3D50D0D2u, 0x3EDEDEE0u, 0x3F72F2F4u, 0x3F31B1B2u,
        0x3E8A8A8Bu, 0x3E9E9E9Fu, 0x3E868687u, 0x3EDADADCu,
        0x3EF6F6F8u, 0x3F25A5A6u, 0x3EC6C6C8u, 0x3F77F7F9u,
        0x3EF2F2F4u, 0x3EB4B4B5u, 0x3F4DCDCFu, 0x3E828283u,
        0x3DC8C8CAu, 0x3DA8A8A9u, 0x3D40C0C2u, 0x3F5ADADCu,
        0x3F7EFF00u, 0x3F139394u, 0x3F59D9DBu, 0x3F77F7F9u,
        0x3F4CCCCEu, 0x3EC8C8CAu, 0x3E48C8CAu, 0x3EF8F8FAu,
        0x3F159596u, 0x3F49C9CBu, 0x3E929293u, 0x3EAEAEAFu,
        0x3D888889u, 0x3E989899u, 0x3EE8E8EAu, 0x3F5EDEE0u,
        0x3EDEDEE0u, 0x3F0F4F50u, 0x3EFC7C7Eu, 0x3F169698u,
        0x3EC7C7C8u, 0x3F2AAAACu, 0x3F20A0A1u, 0x3F2CACADu,
        0x3EFA5016u, 0x3EBD7C34u, 0x3F0D5126u, 0x3F4FA60Eu,
        0x3ED38573u, 0x3EBA1DB3u, 0x3F27E829u, 0x3F459D0Bu,
        0x3EFA7043u, 0x3E98E0A0u, 0x3EDCD2A0u, 0x3EC14B72u,
        0x3E8A8A8Bu, 0x3EB6B6B7u, 0x3EE0E0E2u, 0x3F1F9FA0u,
        0x3EDC0F4Cu, 0x3F050500u, 0x3EFE71BDu, 0x3EBAD475u,
        0x3EE1C42Eu, 0x3EA217DCu, 0x3EB891B3u, 0x3F43937Au,
        0x3F7EFF00u, 0x3F139394u, 0x3F59D9DBu, 0x3F77F7F9u,
        0x3F0066C6u, 0x3EA10757u, 0x3ED77106u, 0x3F1E9EA0u,
        0x3F34B4B6u, 0x3EE6E6E8u, 0x3E99191Au, 0x3F2D6D6Eu,
        0x3ED55556u, 0x3F054546u, 0x3F3DFDFFu, 0x3EE0E0E1u,
    };
    // Two types, two filters, 12 points and 4 channels make 192 values. Value 100 is in block 100
    // / 48 = 2, nearest on RGBA, at point (100 / 4) % 12 = 1 and channel 0.
    const std::size_t count = sizeof expected / sizeof expected[0];
    EXPECT_EQ(got.size(), count);
    // The loop stops at the shorter list, so a wrong count is reported above without reading past
    // either end. EXPECT lets it go on, so the run shows each mismatch and still reaches the
    // printout.
    for (std::size_t i = 0; i < got.size() && i < count; ++i)
        EXPECT_EQ(got[i], expected[i]) << "value " << i << " (point " << (i / 4) % 12 << ")";
    // What the table would be now, for a reader to compare.
    if (HasFailure()) {
        for (std::size_t i = 0; i < got.size(); ++i)
            std::printf("0x%08Xu,%s", unsigned(got[i]), i % 4 == 3 ? "\n" : " ");
    }
}

// Draws 2000 random points and compares the same texels through both libraries. About 1600 points
// remain after the two filters in the loop. The tolerance of 1e-5 leaves room for the libraries to
// round their blends differently.
TEST(Shader_texture_sampler, top_level_lookups_agree_with_openimageio)
{
    Log_capture log(0xFFF);
    std::vector<float> pixels = texels();
    DB::TESTING::Map_transaction transaction;
    DB::Tag tag = store_image(transaction, pixels);
    std::string path = write_reference(pixels);
    ASSERT_FALSE(path.empty());
    Reference reference;
    Cached_texture_host host(&transaction);
    auto* bilinear = create_texture_sampler<Color, float2>(&host, tag, float2(1, 1), Texture_filter::BOX);
    auto* nearest = create_texture_sampler<Color, float2>(&host, tag, float2(1, 1), Texture_filter::NONE);
    bilinear->add_ref();
    nearest->add_ref();
    std::mt19937 random(7u);
    std::uniform_real_distribution<float> coordinate(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        // Within the texel centres, where no wrap mode plays a part, and off the texel borders,
        // where a nearest lookup has one answer.
        float s = coordinate(random), t = coordinate(random);
        float x = s * W, y = t * H;
        // At s = 0.3, x is 4.8 and a bilinear lookup mixes columns 4 and 5. At s = 0.02, x is
        // 0.32, left of the first centre, where the neighbour would depend on the wrap mode, so
        // the point is skipped.
        if (x < 0.5f || x > W - 0.5f || y < 0.5f || y > H - 0.5f)
            continue;
        if (std::fabs(x - std::round(x)) < 1e-3f || std::fabs(y - std::round(y)) < 1e-3f)
            continue;
        Color ours = bilinear->lookup(float2(s, t));
        Color theirs = reference.lookup(path, s, t, false);
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(ours.data()[c], theirs.data()[c], 1e-5) << "bilinear at " << s << ", " << t;
        // The derivatives are passed on purpose: a nearest lookup has to ignore them and still
        // give the single texel that the reference picks.
        ours = nearest->lookup(float2(s, t), float2(0.01f, 0), float2(0, 0.01f));
        theirs = reference.lookup(path, s, t, true);
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(ours.data()[c], theirs.data()[c], 1e-5) << "nearest at " << s << ", " << t;
    }
    bilinear->release();
    nearest->release();
    std::remove(path.c_str());
    EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), 0) << log.all_text();
}

// Runs one texture through samplers of several result types. A float takes red, a float3 the first
// three channels, and a double4 the four channels widened from float, which is why exact
// comparison with the source holds.
TEST(Shader_texture_sampler, result_types_take_their_channels)
{
    std::vector<float> pixels = texels();
    DB::TESTING::Map_transaction transaction;
    DB::Tag tag = store_image(transaction, pixels);
    Cached_texture_host host(&transaction);
    // The centre of texel (3, 0): every filter gives that texel.
    const float u = 3.5f / W;
    // Texel (3, 0) starts at float 12. Its centre is exact in float, so a bilinear lookup there
    // has no share of the neighbours and texel[3] can be compared with EXPECT_EQ.
    const float* texel = &pixels[3 * 4];
    auto* f = create_texture_sampler<float, float>(&host, tag, 1.0f, Texture_filter::BOX);
    auto* c = create_texture_sampler<Color, float2>(&host, tag, float2(1, 1), Texture_filter::BOX);
    auto* d4 = create_texture_sampler<double4, float2>(&host, tag, float2(1, 1), Texture_filter::BOX);
    auto* f3 = create_texture_sampler<float3, float2>(&host, tag, float2(1, 1), Texture_filter::BOX);
    // A 1D sampler reads the image at v = 0.
    for (float at : {u, 0.1f, 0.77f})
        EXPECT_EQ(f->lookup(at), c->lookup(float2(at, 0.0f)).r) << at;
    Color colour = c->lookup(float2(u, 0.5f / H));
    EXPECT_EQ(colour.a, texel[3]);
    double4 wide = d4->lookup(float2(u, 0.5f / H));
    EXPECT_EQ(wide.w, double(texel[3]));
    EXPECT_EQ(wide.x, double(colour.r));
    float3 three = f3->lookup(float2(u, 0.5f / H));
    EXPECT_EQ(three.z, texel[2]);
    // Filter ids 1 to 5 and ids out of range read alike; NONE and DATA ignore derivatives.
    for (int filter : {1, 2, 3, 4, 5, 8, -1, 1000}) {
        auto* other = create_texture_sampler<Color, float2>(&host, tag, float2(1, 1), filter);
        // The point falls at x = 5.92 and y = 4.88, between centres, so bilinear mixes columns 5
        // and 6 and rows 4 and 5. A filter id that fell back to nearest would give another red
        // value.
        Color a = other->lookup(float2(0.37f, 0.61f));
        Color b = c->lookup(float2(0.37f, 0.61f));
        EXPECT_EQ(a.r, b.r) << filter;
        other->release();
    }
    for (int filter : {int(Texture_filter::NONE), int(Texture_filter::DATA)}) {
        auto* other = create_texture_sampler<Color, float2>(&host, tag, float2(3, 3), filter);
        Color a = other->lookup(float2(0.37f, 0.61f));
        Color b = other->lookup(float2(0.37f, 0.61f), float2(0.5f, 0.1f), float2(0.2f, 0.4f));
        EXPECT_EQ(a.r, b.r) << filter;
        EXPECT_EQ(a.g, b.g) << filter;
        other->release();
    }
    f->release();
    c->release();
    d4->release();
    f3->release();
}

TEST(Shader_texture_sampler, missing_textures_and_bad_coordinates_warn_once)
{
    Log_capture log(0xFFF);
    std::vector<float> pixels = texels();
    DB::TESTING::Map_transaction transaction;
    DB::Tag tag = store_image(transaction, pixels);
    Cached_texture_host host(&transaction);
    host.set_current_shader_name("phong");
    // The empty tag still gives a sampler that can be called and must be released. Its lookups
    // return 1 even for a NaN coordinate, where a good texture returns 0, so the missing texture
    // decides the result first.
    auto* none = create_texture_sampler<float4, float2>(&host, DB::Tag(), float2(1, 1), Texture_filter::BOX);
    for (int i = 0; i < 3; ++i) {
        float4 v = none->lookup(float2(std::numeric_limits<float>::quiet_NaN(), 0.5f));
        EXPECT_EQ(v.x, 1.0f);
        EXPECT_EQ(v.w, 1.0f);
    }
    // Three lookups, one warning, and the text carries the shader name that was set on the host.
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "tried to access invalid texture! (\"phong\")"), 1)
        << log.all_text();
    auto* good = create_texture_sampler<float4, float2>(&host, tag, float2(1, 1), Texture_filter::BOX);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // NaN and both infinities give 0 in the channels checked. Three bad lookups in a row are what
    // makes the count of one below meaningful.
    for (float b : bad) {
        float4 v = good->lookup(float2(0.5f, b));
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.w, 0.0f);
    }
    // A NaN in the derivatives or the blur is no coordinate fault.
    float4 v = good->lookup(float2(0.5f, 0.5f), float2(bad[0], 0), float2(0, 0));
    (void)v;
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "invalid texture coordinate for lookup (NaN or inf)!"), 1)
        << log.all_text();
    none->release();
    // Two holders: the second release frees it.
    good->add_ref();
    // With two references taken, the first release must leave the sampler usable. The lookup
    // between the releases proves it by reading the alpha of texel (3, 0), pixels[15].
    good->add_ref();
    good->release();
    EXPECT_EQ(good->lookup(float2(3.5f / W, 0.5f / H)).w, pixels[3 * 4 + 3]);
    good->release();
}

} // namespace
} // namespace SWSHADER
} // namespace QV
