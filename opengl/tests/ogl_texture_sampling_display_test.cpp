// Textures that take their sampling from scene texture elements, mipmaps too large for the
// driver (the smaller level is built first), and the texture manager's jitter matrices and
// quasi-Monte-Carlo textures, all read back from the driver.
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "image/core/mipmap.h"
#include "image/dds/dds_image.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"
#include "opengl/samp/samp_halton.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/element/texture.h"
#include "opengl/softsamp/raster_context_factory.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace QV {
namespace OPENGL {
namespace {

using LOG::TESTING::Log_capture;

// Checks how textures are sampled and how the manager's sampling textures are filled. Scene
// texture elements are stored in a database transaction, applied to a texture, and compared with
// the driver's own parameters. A mipmap wider than the driver's limit must come out as its halved
// level, and jitter and quasi-Monte-Carlo volumes are compared with values recomputed from the
// samplers. The manager keeps what it builds, so repeated requests must return the same object,
// and requests it cannot satisfy are checked through the log.
class Sampling_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ready()) << gl.problem(); }
    TESTING::Ogl_test_context gl;
};

// It binds and then unbinds the target, so a binding the caller had there is gone afterwards.
GLint texture_int(GLenum target, GLuint handle, GLenum pname)
{
    // None of the parameters queried here has the value -1, so a query that fails cannot pass for
    // a real answer.
    GLint value = -1;
    glBindTexture(target, handle);
    glGetTexParameteriv(target, pname, &value);
    glBindTexture(target, 0);
    return value;
}

TEST_F(Sampling_test, texture_elements_give_scaling_wrapping_and_bias)
{
    const unsigned char texels[4 * 4 * 4] = {};
    DDS::Image_dds image;
    image.create_texture_flat(4, ATTR::TYPE_RGBA, DDS::Texture_dds(4, 4, 1, sizeof texels, texels),
                              DDS::DDS_NONE);
    const GLint clamp = GL_CLAMP_TO_EDGE, repeat = GL_REPEAT, mirror = GL_MIRRORED_REPEAT;
    // Going by the rows, 0x20, 0x40 and 0x80 turn on repeat for S, T and R, 0x100 mirrors S, and
    // 0x200 and 0x400 mirror the other two axes. So 0x120 is repeat plus mirror on S, and mirror
    // wins.
    const struct {
        uint32_t flags;
        SCENE::Vector3 repeat;
        float blur;
        float scaling[3];
        GLint wrap[3];
        // The bias follows the base-2 logarithm of the blur: 0.5 gives -1 and 4 gives 2. Between
        // powers of two it is an approximation: a blur of 3 expects about 1.58665, while the exact
        // logarithm is about 1.58496. With the tolerance of 1e-5 below, switching to an exact
        // logarithm would fail that row.
        float bias;
    } cases[] = {
        // The element's defaults: repeat everywhere, no bias.
        {0xe0, SCENE::Vector3(), 1.0f, {1, 1, 1}, {repeat, repeat, repeat}, 0.0f},
        // Mirroring wins over repeat; axes without flags keep their mode.
        {0x120, SCENE::Vector3(), 0.5f, {1, 1, 1}, {mirror, clamp, clamp}, -1.0f},
        {0x6c0, SCENE::Vector3(), 4.0f, {1, 1, 1}, {clamp, mirror, mirror}, 2.0f},
        // The repeat vector scales (storing sets flag 0x08 for any vector but (1, 1, 1)),
        // but never when it is zero.
        {0x48, SCENE::Vector3(2, 3, 4), 1.0f, {2, 3, 4}, {clamp, repeat, clamp}, 0.0f},
        {0x08, SCENE::Vector3(), 3.0f, {1, 1, 1}, {clamp, clamp, clamp}, 1.5f + 0.346607f * 0.25f},
    };
    DB::TESTING::Map_transaction transaction;
    for (const auto& c : cases) {
        // The trace prints the flags in decimal, so a failure in the 0xe0 row is labelled 224.
        SCOPED_TRACE(c.flags);
        auto* element = new TEXTURE::Texture;
        element->set_flags(c.flags);
        element->set_repeat(c.repeat);
        element->set_blur(c.blur);
        const DB::Tag tag = transaction.store(element);
        DB::Access<TEXTURE::Texture> access(tag, &transaction);
        // A new texture per case matters because axes without flags keep their mode; a reused one
        // would carry wrap modes over from the previous row.
        Ogl_texture t(gl.rc());
        ASSERT_TRUE(t.create(image, HWLIB::TEX_2D));
        EXPECT_TRUE(t.set_properties_from(access));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.scaling[i], t.get_scaling()[i]) << i;
        EXPECT_EQ(c.wrap[0], texture_int(GL_TEXTURE_2D, t.get_handle(), GL_TEXTURE_WRAP_S));
        EXPECT_EQ(c.wrap[1], texture_int(GL_TEXTURE_2D, t.get_handle(), GL_TEXTURE_WRAP_T));
        EXPECT_EQ(c.wrap[2], texture_int(GL_TEXTURE_2D, t.get_handle(), GL_TEXTURE_WRAP_R));
        GLfloat bias = -100;
        glBindTexture(GL_TEXTURE_2D, t.get_handle());
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, &bias);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_NEAR(c.bias, bias, 1e-5);
    }
    EXPECT_TRUE(gl.drain_errors().empty());
    // Blurs of zero or below give finite biases for the driver to clamp.
    EXPECT_TRUE(std::isfinite(Ogl_texture::lod_bias_from_blur(0.0f)));
    // A negative blur has no real logarithm, and at zero the logarithm is minus infinity, so
    // neither may reach a plain log2.
    EXPECT_TRUE(std::isfinite(Ogl_texture::lod_bias_from_blur(-2.0f)));
}

TEST_F(Sampling_test, a_mipmap_too_large_for_the_driver_gets_its_smaller_level_built)
{
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    ASSERT_GT(max, 0);
    // At this bound the source is 32768 x 4 RGBA texels, 512 KiB.
    ASSERT_LE(max, 16384) << "the image below would be too large for a quick test";
    const unsigned w = unsigned(max) * 2, h = 4;
    IMAGE::Mipmap mipmap(ATTR::TYPE_RGBA, false);
    ASSERT_TRUE(mipmap.create_level(ATTR::TYPE_RGBA, w, h, 1, 0, 0, 0, false));
    // Every 2 x 2 block is one colour, so the halved level is known exactly.
    const auto colour = [](unsigned x, unsigned y, unsigned c) {
        // For example, x = 1, y = 1, c = 1 gives 13 + 101 + 57 = 171. Neighbouring blocks differ,
        // so an offset of one texel in the halved level would be seen.
        return static_cast<unsigned char>((x * 13 + y * 101 + c * 57) % 256);
    };
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char* p = mipmap.get_pixel_3d(x, y, 0, 0, nullptr);
            ASSERT_NE(nullptr, p);
            for (unsigned c = 0; c < 4; ++c)
                p[c] = colour(x / 2, y / 2, c);
        }
    // Filled in memory, as an image reader leaves its tiles.
    for (unsigned x = 0; x < w; x += 64) {
        // Tiles are visited in steps of 64 columns, and one row of them is enough for a height of
        // 4. The colours are already written at this point, so create_tile must return the tile
        // that holds them and not a blank one.
        auto* tile = dynamic_cast<IMAGE::Image_tile*>(mipmap.create_tile(x, 0, 0, 0, false));
        ASSERT_NE(nullptr, tile);
        tile->set_loaded(true);
    }
    // With just level 0 present, the smaller level has to come from create itself. The level count
    // checked afterwards shows that it was added to the caller's mipmap.
    ASSERT_EQ(1u, mipmap.get_level_count());
    Log_capture log(0xFFF);
    Ogl_texture t(gl.rc());
    ASSERT_TRUE(t.create(mipmap, HWLIB::TEX_UNDEFINED));
    EXPECT_TRUE(log.contains("Using lower miplevel 1 for texture, since resolution is too large (" +
                             std::to_string(w) + "x4x1)."));
    EXPECT_TRUE(log.contains("Generating downscaled version of large texture ."));
    EXPECT_TRUE(log.contains("Texture downscaling done."));
    EXPECT_GE(mipmap.get_level_count(), 2u);
    // Halving takes 2 * max x 4 to max x 2, so the width just fits the limit.
    EXPECT_EQ(unsigned(max), t.get_width());
    EXPECT_EQ(2u, t.get_height());

    std::vector<unsigned char> back(size_t(max) * 2 * 4, 0);
    glBindTexture(GL_TEXTURE_2D, t.get_handle());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Here x and y are coordinates in the halved level, which is why colour takes them without the
    // division by two used when filling.
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < unsigned(max); ++x)
            for (unsigned c = 0; c < 4; ++c)
                ASSERT_EQ(colour(x, y, c), back[(size_t(y) * unsigned(max) + x) * 4 + c]) << x << "," << y;
}

// Format and type are parameters so that byte and float volumes share one reader; bytes must equal
// the full size of the volume in that layout.
std::vector<unsigned char> read_3d(GLuint handle, GLenum format, GLenum type, size_t bytes)
{
    std::vector<unsigned char> out(bytes, 0);
    glBindTexture(GL_TEXTURE_3D, handle);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, format, type, out.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return out;
}

TEST_F(Sampling_test, jitter_matrices_hold_two_raster_offsets_per_texel)
{
    Ogl_texture_manager* manager = gl.rc()->get_ogl_texture_manager();
    GLuint other = 0;
    glGenTextures(1, &other);
    // Binding an unrelated texture before the first request shows whether building the matrix
    // disturbs the caller's 3-D binding. A later request is served from the kept object and would
    // not exercise the upload.
    glBindTexture(GL_TEXTURE_3D, other);
    auto* jitter = static_cast<Ogl_texture*>(manager->get_jitter_matrix(32, 8, 8));
    ASSERT_NE(nullptr, jitter);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    EXPECT_EQ(GLint(other), bound);
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(jitter, manager->get_jitter_matrix(32, 8, 8));
    EXPECT_EQ(HWLIB::TEX_3D, jitter->get_type());
    EXPECT_EQ(32u, jitter->get_width());
    EXPECT_EQ(32u, jitter->get_depth());
    // Filtering would blend unrelated offsets into ones that belong to no sample, hence nearest;
    // repeat lets the matrix tile across a larger raster.
    EXPECT_EQ(GLint(GL_NEAREST), texture_int(GL_TEXTURE_3D, jitter->get_handle(), GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GLint(GL_NEAREST), texture_int(GL_TEXTURE_3D, jitter->get_handle(), GL_TEXTURE_MAG_FILTER));
    EXPECT_EQ(GLint(GL_REPEAT), texture_int(GL_TEXTURE_3D, jitter->get_handle(), GL_TEXTURE_WRAP_R));

    const auto texels = read_3d(jitter->get_handle(), GL_RGBA, GL_UNSIGNED_BYTE, 32 * 32 * 32 * 4);
    auto factory = SAMP::Raster_context_factory::create();
    // Offsets from the pixel centre map to a byte: -0.5 becomes 0, 0 becomes 128 and 0.25 becomes
    // 192.
    const auto to_byte = [](double offset) { return int(256.0 * (offset + 0.5)); };
    for (int x = 0; x < 32; x += 7)
        for (int y = 0; y < 32; y += 5) {
            std::set<int> offsets;
            for (int k = 0; k < 32; ++k) {
                double a, b, c, d;
                // Sample numbers start at 1, two per layer: layer 0 holds 1 and 2, layer 31 holds
                // 63 and 64.
                factory->context_get(x, y, unsigned(1 + 2 * k), &a, &b);
                factory->context_get(x, y, unsigned(2 + 2 * k), &c, &d);
                // x runs fastest, then y, then the layer: x = 7, y = 5, k = 1 is texel (32 + 5) *
                // 32 + 7 = 1191, at byte 4764.
                const unsigned char* t = &texels[size_t(((k * 32 + y) * 32 + x) * 4)];
                ASSERT_EQ(to_byte(a), t[0]) << x << "," << y << "," << k;
                ASSERT_EQ(to_byte(b), t[1]) << x << "," << y << "," << k;
                ASSERT_EQ(to_byte(c), t[2]) << x << "," << y << "," << k;
                ASSERT_EQ(to_byte(d), t[3]) << x << "," << y << "," << k;
                // Joining both bytes into one number makes the set compare whole positions, so two
                // samples may share one coordinate.
                offsets.insert(t[0] << 8 | t[1]);
                offsets.insert(t[2] << 8 | t[3]);
            }
            // The 64 samples of a pixel are 64 different places in it.
            EXPECT_EQ(64u, offsets.size());
        }

    // The depth is half the product of the last two arguments, as a texel holds two offsets: 8 * 8
    // / 2 = 32 before, 8 * 9 / 2 = 36 now. Different arguments must also give a separate object.
    auto* odd = static_cast<Ogl_texture*>(manager->get_jitter_matrix(32, 8, 9));
    ASSERT_NE(nullptr, odd);
    EXPECT_NE(jitter, odd);
    EXPECT_EQ(36u, odd->get_depth());
    glDeleteTextures(1, &other);
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Sampling_test, qmc_textures_hold_halton_dimensions_and_sub_samples)
{
    Ogl_texture_manager* manager = gl.rc()->get_ogl_texture_manager();
    const int n = 16, w = 8, h = 8;
    auto* qmc = static_cast<Ogl_texture*>(manager->get_qmc_texture(n, 2, w, h));
    ASSERT_NE(nullptr, qmc);
    EXPECT_EQ(qmc, manager->get_qmc_texture(n, 2, w, h));
    EXPECT_STREQ("L32A32F", qmc->get_hw_format().get_info().name);
    EXPECT_EQ(unsigned(n), qmc->get_depth());
    EXPECT_EQ(GLint(GL_NEAREST), texture_int(GL_TEXTURE_3D, qmc->get_handle(), GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GLint(GL_REPEAT), texture_int(GL_TEXTURE_3D, qmc->get_handle(), GL_TEXTURE_WRAP_S));
    // 16 layers of 8 x 8 texels with two floats each make 8192 bytes.
    const auto bytes = read_3d(qmc->get_handle(), GL_LUMINANCE_ALPHA, GL_FLOAT, size_t(n) * w * h * 2 * 4);
    const float* values = reinterpret_cast<const float*>(bytes.data());

    // Layer 0: dimensions 2 and 3 of the pixel's Halton point; layer k: sub-sample k - 1 of n,
    // whose dimension 0 is stratified and added (mod 1) to the point's dimension 2, and whose
    // dimension 1 is the base-2 value of k - 1 added to the point's dimension 3.
    SAMP::Halton_sampler halton;
    SAMP::Halton_mapper mapper{unsigned(w), unsigned(h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double rx, ry;
            // The mapper turns a pixel into the index of its first Halton point. The raster
            // position it reports must fall inside that pixel, otherwise the values below would
            // belong to another one.
            const std::uint32_t index = mapper.context_get(x, y, 0, &rx, &ry).index;
            ASSERT_EQ(x, int(rx));
            ASSERT_EQ(y, int(ry));
            const double d2 = halton.sample(2, index), d3 = halton.sample(3, index);
            for (int k = 0; k < n; ++k) {
                const float* v = &values[((size_t(k) * h + y) * w + x) * 2];
                double e0 = d2, e1 = d3;
                if (k > 0) {
                    // The sum wraps to stay below 1: for k = 5 the stratum is 4 / 16 = 0.25, and
                    // with d2 = 0.9 the result is 0.15.
                    e0 = std::fmod(double(k - 1) / n + d2, 1.0);
                    // For k = 4 the base-2 value of 3 is 0.75.
                    e1 = std::fmod(halton.sample(0, std::uint32_t(k - 1)) + d3, 1.0);
                }
                ASSERT_FLOAT_EQ(float(e0), v[0]) << x << "," << y << "," << k;
                ASSERT_FLOAT_EQ(float(e1), v[1]) << x << "," << y << "," << k;
            }
        }

    auto* rgb = static_cast<Ogl_texture*>(manager->get_qmc_texture(32, 3, 32, 32));
    ASSERT_NE(nullptr, rgb);
    EXPECT_STREQ("R32G32B32F", rgb->get_hw_format().get_info().name);
    EXPECT_EQ(32u * 32 * 32 * 12, rgb->get_size());
    const auto rgb_bytes = read_3d(rgb->get_handle(), GL_RGB, GL_FLOAT, 32 * 32 * 32 * 12);
    const float* rgb_values = reinterpret_cast<const float*>(rgb_bytes.data());
    for (size_t i = 0; i < 32 * 32 * 32 * 3; ++i) {
        ASSERT_GE(rgb_values[i], 0.0f) << i;
        // The upper bound is exclusive, so a double just below 1 that rounds up to 1.0f on its way
        // into the texture would fail here.
        ASSERT_LT(rgb_values[i], 1.0f) << i;
    }

    // A one-pixel raster still maps over 2 x 2 pixels.
    auto* tiny = static_cast<Ogl_texture*>(manager->get_qmc_texture(2, 1, 1, 1));
    ASSERT_NE(nullptr, tiny);
    EXPECT_EQ(1u, tiny->get_width());
    EXPECT_EQ(2u, tiny->get_depth());
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Sampling_test, sampling_textures_refuse_what_cannot_be_built)
{
    Ogl_texture_manager* manager = gl.rc()->get_ogl_texture_manager();
    {
        Log_capture log(0xFFF);
        // Five components per texel have no matching format. The manager still returns an object,
        // but an empty one, unlike the size errors below, which give null.
        auto* empty = static_cast<Ogl_texture*>(manager->get_qmc_texture(4, 5, 8, 8));
        ASSERT_NE(nullptr, empty);
        EXPECT_TRUE(log.contains("Unsupported texture buffer format"));
        EXPECT_EQ(0u, empty->get_size());
        // Kept like any other: the second request neither builds nor logs.
        log.clear();
        EXPECT_EQ(empty, manager->get_qmc_texture(4, 5, 8, 8));
        EXPECT_TRUE(log.empty());
    }
    const struct {
        int a, b, c, d;
    } bad[] = {{0, 8, 8, 0}, {-3, 8, 8, 0}, {32, 0, 8, 0}, {1 << 20, 8, 8, 0}, {32, -8, 8, 0},
               {32, 1 << 16, 1 << 16, 0}};
    // The last entry multiplies to 2^32, which is 0 in 32-bit arithmetic, so a size check done in
    // 32 bits would miss it.
    for (const auto& b : bad) {
        // A new capture per request means that each refusal has to log its own message.
        Log_capture log(0xFFF);
        EXPECT_EQ(nullptr, manager->get_jitter_matrix(b.a, b.b, b.c)) << b.a << "," << b.b << "," << b.c;
        EXPECT_TRUE(log.contains("Cannot build a jitter matrix of"));
    }
    const struct {
        int n, c, w, h;
    } bad_qmc[] = {{0, 2, 8, 8}, {8, 2, 0, 8}, {8, 2, 8, -1}, {1 << 20, 2, 8, 8}, {2048, 4, 2048, 2048}};
    // In the last entry no single number is extreme, but 2048 layers of 2048 x 2048 texels with
    // four floats each come to 128 GiB, so the total has to be checked as well as the separate
    // dimensions.
    for (const auto& b : bad_qmc) {
        Log_capture log(0xFFF);
        EXPECT_EQ(nullptr, manager->get_qmc_texture(b.n, b.c, b.w, b.h)) << b.n << "," << b.w << "," << b.h;
        EXPECT_TRUE(log.contains("Cannot build a QMC texture of"));
    }
}

} // namespace
} // namespace OPENGL
} // namespace QV
