// Textures from DDS images (flat with mip levels, cube maps, volumes, DXT blocks), from raw
// texels, and the default textures, read back from the driver.
#include "image/core/mipmap.h"
#include "image/dds/dds_image.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"
#include "opengl/testing/ogl_test_context.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace OPENGL {
namespace {

using LOG::TESTING::Log_capture;

// Builds textures from DDS images, mipmaps and raw texels, then reads them back through the driver
// and compares the result with what went in. A typical test makes its source bytes with pattern,
// hands them to Ogl_texture::create, checks the reported type and size, and fetches levels or cube
// faces through read_level. The fixture owns the GL context behind gl.rc(), so the context has to
// be ready before a texture is made. Further tests cover input that create must refuse, and the
// texture manager's default textures and texture buffers.
std::vector<unsigned char> pattern(unsigned w, unsigned h, unsigned d, unsigned bpp, int seed)
{
    std::vector<unsigned char> v(size_t(w) * h * d * bpp);
    // Since 251 is prime, the bytes repeat after 251 steps and not at a row or level boundary, so
    // shifted or swapped rows show up. The seed moves the start: seed 1 begins 31, 38, 45 and seed
    // 2 begins 62, 69, 76.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<unsigned char>((i * 7 + size_t(seed) * 31) % 251);
    return v;
}

// The bind target comes from the texture, while target names what to read, because a cube map is
// bound as a whole but queried by face. The caller must pass the exact byte size of the level:
// glGetTexImage is not told how large out is.
std::vector<unsigned char> read_level(const Ogl_texture& t, GLenum target, int level, GLenum format,
                                      size_t bytes)
{
    std::vector<unsigned char> out(bytes, 0);
    glBindTexture(t.get_target(), t.get_handle());
    // The default pack alignment of 4 pads rows, so three RGB texels would take 12 bytes instead
    // of 9 and the read could run past out.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, level, format, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(t.get_target(), 0);
    return out;
}

class Texture_test : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test touches GL without a working
    // context.
    void SetUp() override { ASSERT_TRUE(gl.ready()) << gl.problem(); }
    // As a fixture member it outlives the locals of a test body, so textures made from gl.rc() are
    // destroyed while the context still exists.
    TESTING::Ogl_test_context gl;
};

TEST_F(Texture_test, flat_images_with_their_mip_levels)
{
    // Different seeds make a level uploaded to the wrong slot fail the comparison. The chain stops
    // at 2 x 1.
    const auto l0 = pattern(8, 4, 1, 4, 1), l1 = pattern(4, 2, 1, 4, 2), l2 = pattern(2, 1, 1, 4, 3);
    DDS::Texture_dds texture(8, 4, 1, l0.size(), l0.data());
    texture.add_mipmap(DDS::Surface_dds(4, 2, 1, l1.size(), l1.data()));
    texture.add_mipmap(DDS::Surface_dds(2, 1, 1, l2.size(), l2.data()));
    DDS::Image_dds image;
    image.create_texture_flat(4, ATTR::TYPE_RGBA, texture, DDS::DDS_NONE);
    Log_capture log(0xFFF);
    Ogl_texture t(gl.rc());
    // TEX_UNDEFINED leaves the choice of type to create, which takes it from the shape of the
    // image: 2D here, and 1D, cube map or 3D in the tests below.
    ASSERT_TRUE(t.create(image, HWLIB::TEX_UNDEFINED));
    EXPECT_EQ(HWLIB::TEX_2D, t.get_type());
    EXPECT_EQ(GLenum(GL_TEXTURE_2D), t.get_target());
    EXPECT_EQ(8u, t.get_width());
    // The size covers the whole chain: 32 + 8 + 2 = 42 texels of 4 bytes, 168 bytes.
    EXPECT_EQ((8 * 4 + 4 * 2 + 2 * 1) * 4u, t.get_size());
    EXPECT_TRUE(log.contains("Uploading <unnamed> (8 x 4, R8G8B8A8, 2D)"));
    EXPECT_EQ(l0, read_level(t, GL_TEXTURE_2D, 0, GL_RGBA, l0.size()));
    EXPECT_EQ(l1, read_level(t, GL_TEXTURE_2D, 1, GL_RGBA, l1.size()));
    EXPECT_EQ(l2, read_level(t, GL_TEXTURE_2D, 2, GL_RGBA, l2.size()));
    // An image that brings its own mip levels must get a minifying filter that uses them.
    GLint min = 0;
    glBindTexture(GL_TEXTURE_2D, t.get_handle());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(GLint(GL_LINEAR_MIPMAP_LINEAR), min);
    EXPECT_TRUE(gl.drain_errors().empty());
    // After destroy the object is back to handle 0 and the placeholder name, as if nothing had
    // been created.
    t.destroy();
    EXPECT_EQ(0u, t.get_handle());
    EXPECT_EQ("<unnamed>", t.get_name());
}

TEST_F(Texture_test, one_row_images_become_1d_and_rgb_keeps_its_bytes)
{
    // A row of 256 RGB texels is 768 bytes; reading back as GL_RGB shows that no fourth channel
    // slipped in between them.
    const auto row = pattern(256, 1, 1, 3, 4);
    DDS::Image_dds image;
    image.create_texture_flat(3, ATTR::TYPE_RGB, DDS::Texture_dds(256, 1, 1, row.size(), row.data()),
                              DDS::DDS_NONE);
    Ogl_texture t(gl.rc());
    ASSERT_TRUE(t.create(image, HWLIB::TEX_UNDEFINED));
    EXPECT_EQ(HWLIB::TEX_1D, t.get_type());
    EXPECT_EQ(row, read_level(t, GL_TEXTURE_1D, 0, GL_RGB, row.size()));
}

TEST_F(Texture_test, cube_maps_and_volumes)
{
    std::vector<std::vector<unsigned char>> faces;
    std::vector<DDS::Texture_dds> textures;
    for (int f = 0; f < 6; ++f) {
        // Seeds 10 to 15 tell the faces apart. When faces grows, its inner vectors are moved and
        // keep their buffers, so the data pointers given to earlier textures stay valid.
        faces.push_back(pattern(4, 4, 1, 4, 10 + f));
        textures.emplace_back(4, 4, 1, faces.back().size(), faces.back().data());
    }
    DDS::Image_dds cube;
    cube.create_texture_cubemap(4, ATTR::TYPE_RGBA, textures[0], textures[1], textures[2], textures[3],
                                textures[4], textures[5], DDS::DDS_NONE);
    Ogl_texture c(gl.rc());
    ASSERT_TRUE(c.create(cube, HWLIB::TEX_UNDEFINED));
    EXPECT_EQ(HWLIB::TEX_CUBEMAP, c.get_type());
    // The six face targets are consecutive GL constants starting at positive X, so f follows the
    // order of the arguments to create_texture_cubemap. A face is 4 x 4 x 4 = 64 bytes.
    for (unsigned f = 0; f < 6; ++f)
        EXPECT_EQ(faces[f], read_level(c, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, 64)) << f;

    // A depth of 3 differs from the width and height and is not a power of two, so a swapped or
    // rounded depth would be noticed.
    const auto voxels = pattern(4, 4, 3, 4, 20);
    DDS::Image_dds volume;
    volume.create_texture_3d(4, ATTR::TYPE_RGBA, DDS::Texture_dds(4, 4, 3, voxels.size(), voxels.data()),
                             DDS::DDS_NONE);
    Ogl_texture v(gl.rc());
    ASSERT_TRUE(v.create(volume, HWLIB::TEX_UNDEFINED));
    EXPECT_EQ(HWLIB::TEX_3D, v.get_type());
    EXPECT_EQ(3u, v.get_depth());
    EXPECT_EQ(voxels, read_level(v, GL_TEXTURE_3D, 0, GL_RGBA, voxels.size()));
}

TEST_F(Texture_test, dxt_blocks_go_up_unchanged)
{
    // One DXT1 block: colour 0 white, colour 1 black, every texel index 0 (white).
    const unsigned char block[8] = {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};
    DDS::Image_dds image;
    image.create_texture_flat(4, ATTR::TYPE_RGBA, DDS::Texture_dds(4, 4, 1, 8, block), DDS::DDS_DXT1);
    Ogl_texture t(gl.rc());
    ASSERT_TRUE(t.create(image, HWLIB::TEX_UNDEFINED));
    // The size counts the compressed block: 8 bytes, where 16 plain RGBA texels would take 64.
    EXPECT_EQ(8u, t.get_size());
    // Asking for GL_RGBA makes the driver decompress the block, so the check also covers how it
    // decodes the colours, with alpha expected to be opaque.
    const auto rgba = read_level(t, GL_TEXTURE_2D, 0, GL_RGBA, 64);
    for (unsigned char c : rgba)
        EXPECT_EQ(255, c);
}

TEST_F(Texture_test, images_the_driver_cannot_take_are_refused)
{
    Log_capture log(0xFFF);
    GLint max3d = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3d);
    // A volume deeper than the 3-D limit (but within the 2-D one) cannot be scaled: refused
    // instead of uploading nothing and reporting success.
    const unsigned depth = unsigned(max3d) + 1;
    // With a 1 x 1 cross-section the volume exceeds the limit yet stays small: for a limit of 2048
    // it is 2049 texels, or 8196 bytes.
    const std::vector<unsigned char> voxels(size_t(1) * 1 * depth * 4, 7);
    DDS::Image_dds volume;
    volume.create_texture_3d(4, ATTR::TYPE_RGBA, DDS::Texture_dds(1, 1, depth, voxels.size(), voxels.data()),
                             DDS::DDS_NONE);
    Ogl_texture v(gl.rc());
    EXPECT_FALSE(v.create(volume, HWLIB::TEX_UNDEFINED));
    EXPECT_TRUE(log.has("Can't resize 3D texture, provide in required resolution"));
    EXPECT_EQ(0u, v.get_handle());

    // A surface with fewer bytes than its size needs is never read past its end.
    const std::vector<unsigned char> short_pixels(10, 1);
    DDS::Image_dds short_image;
    short_image.create_texture_flat(4, ATTR::TYPE_RGBA, DDS::Texture_dds(8, 8, 1, short_pixels.size(), short_pixels.data()),
                                    DDS::DDS_NONE);
    Ogl_texture s(gl.rc());
    EXPECT_FALSE(s.create(short_image, HWLIB::TEX_UNDEFINED));
    EXPECT_EQ(0u, s.get_handle());

    // A default-constructed image has no surface to upload. It is tried on s, whose previous
    // create failed, so a refusal must leave the object usable for another attempt.
    DDS::Image_dds invalid;
    EXPECT_FALSE(s.create(invalid, HWLIB::TEX_UNDEFINED));
}

TEST_F(Texture_test, oversized_images_are_scaled_down)
{
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    const unsigned w = unsigned(max) * 2;
    // One constant value survives any averaging filter, so the result can be checked without
    // knowing how the scaler weighs texels.
    const std::vector<unsigned char> pixels(size_t(w) * 2 * 4, 200);
    DDS::Image_dds image;
    image.create_texture_flat(4, ATTR::TYPE_RGBA, DDS::Texture_dds(w, 2, 1, pixels.size(), pixels.data()),
                              DDS::DDS_NONE);
    Log_capture log(0xFFF);
    Ogl_texture t(gl.rc());
    ASSERT_TRUE(t.create(image, HWLIB::TEX_UNDEFINED));
    EXPECT_EQ(unsigned(max), t.get_width());
    // Just the dimension over the limit shrinks: with a limit of 16384, (32768,2) becomes
    // (16384,2).
    EXPECT_TRUE(log.contains("Need to scale texture image, please use prescaled texture (" +
                             std::to_string(w) + ",2) -> (" + std::to_string(max) + ",2)"));
    const auto back = read_level(t, GL_TEXTURE_2D, 0, GL_RGBA, size_t(max) * 2 * 4);
    EXPECT_EQ(200, back[0]);
    EXPECT_EQ(200, back[back.size() - 1]);

    // The same oversized shape with one float per texel: scaling does not support this type, so
    // create must fail and not upload unscaled data.
    const std::vector<float> floats(size_t(w) * 2, 0.5f);
    DDS::Image_dds scalar;
    scalar.create_texture_flat(1, ATTR::TYPE_SCALAR,
                               DDS::Texture_dds(w, 2, 1, floats.size() * 4,
                                                reinterpret_cast<const unsigned char*>(floats.data())),
                               DDS::DDS_NONE);
    EXPECT_FALSE(t.create(scalar, HWLIB::TEX_UNDEFINED));
    EXPECT_TRUE(log.has("The image of type scalar cannot be resized"));
}

TEST_F(Texture_test, raw_texels_of_a_hardware_format)
{
    Log_capture log(0xFFF);
    const auto texels = pattern(4, 4, 1, 4, 30);
    Ogl_texture t(gl.rc());
    // This overload takes the GL target and the hardware format directly, without an image object
    // to derive them from.
    ASSERT_TRUE(t.create(texels.data(), GL_TEXTURE_2D, HWLIB::PIXFMT_R8G8B8A8, 4, 4, 1));
    EXPECT_EQ(64u, t.get_size());
    // Shading paths bind a texture by its type.
    EXPECT_EQ(HWLIB::TEX_2D, t.get_type());
    EXPECT_EQ(texels, read_level(t, GL_TEXTURE_2D, 0, GL_RGBA, 64));
    Ogl_texture cube(gl.rc());
    // The buffer holds the 64 bytes of a single face, so for a cube map create must upload the
    // same texels six times and not advance through the pointer.
    ASSERT_TRUE(cube.create(texels.data(), GL_TEXTURE_CUBE_MAP, HWLIB::PIXFMT_R8G8B8A8, 4, 4, 1));
    EXPECT_EQ(HWLIB::TEX_CUBEMAP, cube.get_type());
    for (unsigned f = 0; f < 6; ++f)
        EXPECT_EQ(texels, read_level(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, 64));
    EXPECT_FALSE(t.create(texels.data(), GL_TEXTURE_2D, 0, 4, 4, 1));
    EXPECT_TRUE(log.has("Unsupported texture buffer format  [0]."));
}

TEST_F(Texture_test, default_textures_by_type_and_pattern)
{
    HWLIB::Hw_texture_manager* manager = gl.rc()->get_texture_manager();
    // The first argument selects the texture type and the second the pattern. Type 0 and pattern 3
    // have no default texture, which shows as null and not as a fallback.
    EXPECT_EQ(nullptr, manager->get_default_texture(0, 0));
    EXPECT_EQ(nullptr, manager->get_default_texture(4, 3));
    auto* white = static_cast<Ogl_texture*>(manager->get_default_texture(4, 0));
    ASSERT_NE(nullptr, white);
    // A repeated request returns the same object, so callers share it.
    EXPECT_EQ(white, manager->get_default_texture(4, 0));
    // 256 bytes are an 8 x 8 RGBA level.
    for (unsigned char c : read_level(*white, GL_TEXTURE_2D, 0, GL_RGBA, 256))
        ASSERT_EQ(255, c);
    auto* black = static_cast<Ogl_texture*>(manager->get_default_texture(4, 2));
    for (unsigned char c : read_level(*black, GL_TEXTURE_2D, 0, GL_RGBA, 256))
        ASSERT_EQ(0, c);
    auto* checker = static_cast<Ogl_texture*>(manager->get_default_texture(6, 1));
    ASSERT_NE(nullptr, checker);
    const auto voxels = read_level(*checker, GL_TEXTURE_3D, 0, GL_RGBA, 8 * 8 * 8 * 4);
    for (unsigned z = 0; z < 8; ++z)
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 8; ++x) {
                // Cells are four texels wide on each axis: (0,0,0) sums to 0 and is white, (4,0,0)
                // sums to 1 and is black, (4,4,0) sums to 2 and is white again. The comparison
                // reads the red byte of each voxel.
                const unsigned char expected = (x / 4 + y / 4 + z / 4) % 2 == 0 ? 255 : 0;
                ASSERT_EQ(expected, voxels[((z * 8 + y) * 8 + x) * 4]) << x << y << z;
            }
    auto* cube = static_cast<Ogl_texture*>(manager->get_default_texture(7, 1));
    const auto face0 = read_level(*cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA, 256);
    const auto face2 = read_level(*cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2, 0, GL_RGBA, 256);
    // The +X and +Y faces start with opposite colours, so the checker alternates between these two
    // faces.
    EXPECT_EQ(255 - face0[0], face2[0]);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    EXPECT_EQ(0, bound);
}

TEST_F(Texture_test, texture_buffers_belong_to_the_manager)
{
    Ogl_texture_manager* manager = gl.rc()->get_ogl_texture_manager();
    // Counting from a starting value keeps the test independent of buffers the manager may already
    // hold.
    const size_t before = manager->texture_buffer_count();
    Ogl_texture* t = manager->create_ogl_texture_buffer();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(before + 1, manager->texture_buffer_count());
    manager->free_texture_buffer(t);
    // Freeing null must change nothing; if it released an entry, the count below would fall short.
    manager->free_texture_buffer(nullptr);
    EXPECT_EQ(before, manager->texture_buffer_count());
}

} // namespace
} // namespace OPENGL
} // namespace QV

namespace QV {
namespace OPENGL {
namespace {

TEST_F(Texture_test, mipmapped_images_go_up_through_a_dds_image)
{
    IMAGE::Mipmap mipmap(ATTR::TYPE_RGBA, false);
    // The level must exist before get_pixel_3d can hand out pointers into it; the texels are then
    // written in place.
    ASSERT_TRUE(mipmap.create_level(ATTR::TYPE_RGBA, 8, 4, 1, 0, 0, 0, false));
    std::vector<unsigned char> expected(8 * 4 * 4);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            unsigned char* p = mipmap.get_pixel_3d(x, y, 0, 0, nullptr);
            ASSERT_NE(nullptr, p);
            for (unsigned c = 0; c < 4; ++c) {
                // The largest value is 7 * 30 + 3 * 7 + 3 = 234, so nothing wraps in a byte.
                p[c] = static_cast<unsigned char>(x * 30 + y * 7 + c);
                expected[(y * 8 + x) * 4 + c] = p[c];
            }
        }
    Ogl_texture t(gl.rc());
    ASSERT_TRUE(t.create(mipmap, HWLIB::TEX_UNDEFINED));
    EXPECT_EQ(HWLIB::TEX_2D, t.get_type());
    EXPECT_EQ(expected, read_level(t, GL_TEXTURE_2D, 0, GL_RGBA, expected.size()));

    // Float colours stay floats.
    IMAGE::Mipmap colours(ATTR::TYPE_COLOR, false);
    ASSERT_TRUE(colours.create_level(ATTR::TYPE_COLOR, 2, 2, 1, 0, 0, 0, false));
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 2; ++x) {
            float* p = reinterpret_cast<float*>(colours.get_pixel_3d(x, y, 0, 0, nullptr));
            p[0] = 0.25f * float(x + 1);
            // 2.5 and -1 lie outside 0 to 1, so a normalised format would clamp them and the
            // readback would differ.
            p[1] = 2.5f;
            p[2] = -1.0f;
            p[3] = 1.0f;
        }
    Ogl_texture f(gl.rc());
    ASSERT_TRUE(f.create(colours, HWLIB::TEX_UNDEFINED));
    std::vector<float> back(16, 0.0f);
    // read_level asks for unsigned bytes and would lose these values, so this reads floats
    // directly.
    glBindTexture(GL_TEXTURE_2D, f.get_handle());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, back.data());
    // Element 4 is the red of texel (1, 0): 0.25 * 2 = 0.5.
    EXPECT_EQ(0.5f, back[4]);
    EXPECT_EQ(2.5f, back[5]);
    EXPECT_EQ(-1.0f, back[6]);

    // A mipmap without a level has nothing to upload, and create must say so even on an object
    // that already holds a texture.
    IMAGE::Mipmap empty(ATTR::TYPE_RGBA, false);
    EXPECT_FALSE(t.create(empty, HWLIB::TEX_UNDEFINED));
}

} // namespace
} // namespace OPENGL
} // namespace QV
