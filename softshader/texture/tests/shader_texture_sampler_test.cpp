#include "softshader/texture/cached_texture_host.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/dbimage.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

const unsigned W = 16, H = 8;

// The texels, row by row from the first row, four channels each, from a fixed seed.
std::vector<float> texels()
{
    std::mt19937 random(20261229u);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> out(W * H * 4);
    for (float& v : out)
        v = value(random);
    return out;
}

DB::Tag store_image(DB::TESTING::Map_transaction& transaction, const std::vector<float>& pixels)
{
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, W, H, 1, 0, 64, 64, false);
    const IMAGE::Miplevel* level = body->get_miplevel(0);
    for (unsigned y = 0; y < level->get_resolution_y(); ++y)
        for (unsigned x = 0; x < level->get_resolution_x(); ++x) {
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(),
                            &pixels[(y * W + x) * 4]);
            tile->set_loaded(true);
        }
    body->set_miplevels_in_file(1);
    return transaction.store(image);
}

// The same texels as a float file that OpenImageIO's texture system reads.
std::string write_reference(const std::vector<float>& pixels)
{
    char pattern[] = "/tmp/vesk-texture-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0)
        close(fd);
    std::remove(pattern);
    std::string path = std::string(pattern) + ".exr";
    auto out = OIIO::ImageOutput::create(path);
    if (!out)
        return "";
    OIIO::ImageSpec image_layout(static_cast<int>(W), static_cast<int>(H), 4, OIIO::TypeDesc::FLOAT);
    if (!out->open(path, image_layout) || !out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()))
        return "";
    out->close();
    return path;
}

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
        if (x < 0.5f || x > W - 0.5f || y < 0.5f || y > H - 0.5f)
            continue;
        if (std::fabs(x - std::round(x)) < 1e-3f || std::fabs(y - std::round(y)) < 1e-3f)
            continue;
        Color ours = bilinear->lookup(float2(s, t));
        Color theirs = reference.lookup(path, s, t, false);
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(ours.data()[c], theirs.data()[c], 1e-5) << "bilinear at " << s << ", " << t;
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

TEST(Shader_texture_sampler, result_types_take_their_channels)
{
    std::vector<float> pixels = texels();
    DB::TESTING::Map_transaction transaction;
    DB::Tag tag = store_image(transaction, pixels);
    Cached_texture_host host(&transaction);
    // The centre of texel (3, 0): every filter gives that texel.
    const float u = 3.5f / W;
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
    auto* none = create_texture_sampler<float4, float2>(&host, DB::Tag(), float2(1, 1), Texture_filter::BOX);
    for (int i = 0; i < 3; ++i) {
        float4 v = none->lookup(float2(std::numeric_limits<float>::quiet_NaN(), 0.5f));
        EXPECT_EQ(v.x, 1.0f);
        EXPECT_EQ(v.w, 1.0f);
    }
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "tried to access invalid texture! (\"phong\")"), 1)
        << log.all_text();
    auto* good = create_texture_sampler<float4, float2>(&host, tag, float2(1, 1), Texture_filter::BOX);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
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
    good->add_ref();
    good->release();
    EXPECT_EQ(good->lookup(float2(3.5f / W, 0.5f / H)).w, pixels[3 * 4 + 3]);
    good->release();
}

} // namespace
} // namespace SWSHADER
} // namespace QV
