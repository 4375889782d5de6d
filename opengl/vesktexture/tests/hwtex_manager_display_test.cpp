// The editor's OpenGL textures on the test display: images uploaded and read back against an
// independent decoder, DXT payloads, odd RGB rows, the per-target limits, the sampling state,
// and the procedural sample textures.
#include "opengl/vesktexture/hwtex_manager_ogl.h"

#include "base/log/testing/log_capture.h"
#include "base/system/module.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "image/dds/dds_image.h"
#include "image/module/access_image.h"
#include "image/module/image_module.h"
#include "opengl/samp/samp_halton.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"
#include "opengl/softsamp/raster_context_factory.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace QV {
namespace VESKTEXTURE {
namespace {

// Fills n bytes that are the same on each run for a given seed. The i / 13 term adds an extra step
// after every 13 bytes, so neighbouring rows do not repeat one another and a shifted row shows up
// in a comparison. With seed 5, byte 13 is 91 + 155 + 1 = 247, and byte 14 is 98 + 155 + 1 = 254,
// which wraps to 3. Values stay below 251.
std::vector<unsigned char> pattern(std::size_t n, int seed)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 7 + std::size_t(seed) * 31 + i / 13) % 251);
    return v;
}

// Reads level 0 of one texture image as tight rows. For a plain target, face is the target itself.
// bytes must cover the whole level in the given format and type, since GL writes into the buffer
// without knowing its length. On return the target has no texture bound, so a test that looks at
// the binding must do so before calling this.
std::vector<unsigned char> read_back(GLenum target, GLuint name, GLenum face, GLenum format, GLenum type,
                                     std::size_t bytes)
{
    std::vector<unsigned char> out(bytes, 0);
    glBindTexture(target, name);
    GLint saved = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &saved);
    // With the default of 4, GL would pad each packed row to a multiple of four bytes. An RGB row
    // of 301 texels is 903 bytes and would take 904, which would skew the result and write past
    // the end of a buffer sized for tight rows.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(face, 0, format, type, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, saved);
    glBindTexture(target, 0);
    return out;
}

// Reads one integer sampling parameter of a texture. It has to bind the texture to ask, and it
// leaves the target unbound afterwards instead of restoring the earlier binding.
GLint parameter(GLenum target, GLuint name, GLenum which)
{
    GLint v = 0;
    glBindTexture(target, name);
    glGetTexParameteriv(target, which, &v);
    glBindTexture(target, 0);
    return v;
}

// Gives each test its own GL context, as googletest builds a new fixture object per test.
// Extension tables and textures used by a test belong to this context, and objects declared in the
// test body are destroyed before it.
class Editor_texture_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so no test issues GL calls
        // without a working context.
        ASSERT_TRUE(gl.ready()) << gl.problem();
        // The driver's default row alignment, which the uploads must not rely on.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    OPENGL::TESTING::Ogl_test_context gl;
};

// Builds an RGB image with one level from tight rows, three bytes a texel, with row y of the input
// becoming row y of the image. bytes must hold w * h * 3 values.
std::unique_ptr<IMAGE::Mipmap> rgb_image(unsigned w, unsigned h, const std::vector<unsigned char>& bytes)
{
    std::unique_ptr<IMAGE::Mipmap> m(new IMAGE::Mipmap(ATTR::TYPE_RGB, false));
    m->create_level(ATTR::TYPE_RGB, w, h, 1, 0, 0, 0, false);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            std::memcpy(m->get_pixel_3d(x, y, 0, 0, nullptr), &bytes[(std::size_t(y) * w + x) * 3], 3);
    return m;
}

TEST_F(Editor_texture_test, a_png_reads_back_as_the_reference_decodes_it)
{
    // 301 RGB texels make 903 bytes, which is no multiple of 4. Any step that assumes padded rows
    // moves each following row one byte further, so the comparison below would fail from the
    // second row on.
    const unsigned W = 301, H = 200;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/vktx_png_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string file = std::string(dir) + "/odd.png";
    {
        // The inner scope ends the writer's life before the file is opened again, once by the
        // reference decoder and once by the image module.
        const auto pixels = pattern(std::size_t(W) * H * 3, 5);
        auto out = OIIO::ImageOutput::create(file);
        ASSERT_TRUE(out);
        OIIO::ImageSpec layout(int(W), int(H), 3, OIIO::TypeDesc::UINT8);
        ASSERT_TRUE(out->open(file, layout));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
        out->close();
    }
    std::vector<unsigned char> decoded(std::size_t(W) * H * 3);
    {
        auto in = OIIO::ImageInput::open(file);
        ASSERT_TRUE(in);
        // Subimage 0, mip level 0 and channels 0 up to but not including 3, converted to bytes:
        // the layout that the texture is read back in.
        ASSERT_TRUE(in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, decoded.data()));
        in->close();
    }

    SYSTEM::Access_module<IMAGE::Image_module> images;
    IMAGE::Mipmap* loaded = nullptr;
    ASSERT_TRUE(images->setup_from_file(file, &loaded, false, nullptr));
    ASSERT_NE(nullptr, loaded);
    // The module forgets the mipmap; the caller owns it.
    std::unique_ptr<IMAGE::Mipmap> owned(loaded);
    // Texture creation needs the pixels in memory, so the tiles are brought in first. The type is
    // checked afterwards because the comparison assumes three bytes a texel.
    IMAGE::Access_image(loaded, nullptr).load_all_tiles();
    ASSERT_EQ(ATTR::TYPE_RGB, loaded->get_type_code());

    Hwtex_manager_ogl cache(gl.ext());
    Hw_texture* texture = cache.create_texture_buffer();
    ASSERT_NE(nullptr, texture);
    ASSERT_TRUE(texture->create(*loaded, Vector3(), false));
    // The module lets go of the mipmap before the owner deletes it, so it never holds a pointer to
    // a deleted object. Both happen before the readback, which therefore shows what GL stores and
    // not what the image still holds.
    images->remove_mipmap(loaded);
    owned.reset();
    Hwtex_param param;
    texture->get_param(&param);
    EXPECT_EQ(W, param.width);
    EXPECT_EQ(H, param.height);
    EXPECT_EQ(HWTEX_2D, param.type);
    EXPECT_EQ(std::uint64_t(W) * H * 3, param.size);
    EXPECT_EQ(HWLIB::PIXFMT_R8G8B8, texture->get_format());
    // SetUp left this at 4, while tight rows of 903 bytes cannot be uploaded with that setting.
    // The value read here shows that a temporary change was undone.
    GLint unpack = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    EXPECT_EQ(4, unpack) << "the upload leaves the row alignment as it found it";

    const auto back = read_back(GL_TEXTURE_2D, texture->get_api_texture(), GL_TEXTURE_2D, GL_RGB,
                                GL_UNSIGNED_BYTE, decoded.size());
    // The image model counts rows from the bottom, as GL does; the decoder from the top.
    for (unsigned y = 0; y < H; ++y) {
        // Texture row 0 is compared with decoded row 199, and texture row 199 with decoded row 0.
        const unsigned source = H - 1 - y;
        ASSERT_EQ(0, std::memcmp(&back[std::size_t(y) * W * 3], &decoded[std::size_t(source) * W * 3], W * 3))
            << "row " << y;
    }
    std::remove(file.c_str());
    rmdir(dir);
}

// Uploads small images whose tight rows are 3, 6, 9, 15, 21 and 903 bytes long, none a multiple of
// 4. Three rows are enough for a padding error to show, because the first row would be right in
// any case and the later ones would start at the wrong byte.
TEST_F(Editor_texture_test, odd_rgb_rows_are_not_skewed)
{
    const unsigned widths[] = {1, 2, 3, 5, 7, 301};
    for (unsigned w : widths) {
        const unsigned h = 3;
        const auto bytes = pattern(std::size_t(w) * h * 3, int(w));
        auto image = rgb_image(w, h, bytes);
        Hw_texture_ogl texture(gl.ext());
        ASSERT_TRUE(texture.create(*image, Vector3(), false)) << w;
        // No row is flipped here: the bytes went into the image in its own row order, which is
        // also the order GL returns.
        const auto back = read_back(GL_TEXTURE_2D, texture.get_api_texture(), GL_TEXTURE_2D, GL_RGB,
                                    GL_UNSIGNED_BYTE, bytes.size());
        EXPECT_EQ(bytes, back) << "width " << w;
    }
}

// Gives the texture compressed blocks made of arbitrary bytes and asks the driver for its
// compressed data again. The blocks need not mean a sensible picture, because nothing decodes
// them; equality shows that they were passed on without being unpacked and packed anew.
TEST_F(Editor_texture_test, dxt_payloads_reach_the_driver_unchanged)
{
    ASSERT_TRUE(gl.ext()->is_supported("GL_ARB_texture_compression"));
    const struct {
        DDS::Dds_compress_fmt format;
        unsigned components;
        ATTR::Type_code type;
        unsigned block;
    } cases[] = {{DDS::DDS_DXT1, 3, ATTR::TYPE_RGB, 8}, {DDS::DDS_DXT5, 4, ATTR::TYPE_RGBA, 16}};
    for (const auto& c : cases) {
        // 8 x 8 texels: four blocks; then a 4 x 4 level of one block.
        const auto top = pattern(4 * c.block, 3), next = pattern(c.block, 4);
        // The base level is passed to the constructor and the smaller level appended after it, so
        // the order of the calls sets the level numbers that are read back below.
        DDS::Texture_dds face(8, 8, 1, top.size(), top.data());
        face.add_mipmap(DDS::Surface_dds(4, 4, 1, next.size(), next.data()));
        DDS::Image_dds image;
        image.create_texture_flat(c.components, c.type, face, c.format);
        Hw_texture_ogl texture(gl.ext());
        ASSERT_TRUE(texture.create(image, Vector3(), false)) << c.format;
        Hwtex_param param;
        texture.get_param(&param);
        // The reported size adds up the levels: four blocks and one block. That is 5 * 8 = 40
        // bytes for DXT1 and 5 * 16 = 80 for DXT5.
        EXPECT_EQ(std::uint64_t(5 * c.block), param.size);
        glBindTexture(GL_TEXTURE_2D, texture.get_api_texture());
        std::vector<unsigned char> back(top.size(), 0), back1(next.size(), 0);
        gl.ext()->glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
        gl.ext()->glGetCompressedTexImage(GL_TEXTURE_2D, 1, back1.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(top, back) << c.format;
        EXPECT_EQ(next, back1) << c.format;
    }
}

// Uses one texture object for three images that must be refused: a volume that is too wide, a cube
// with a short face and a flat image with too few bytes. After each refusal the texture name must
// be 0, so a failed creation cannot pass for a usable texture and the object can be given the next
// image.
TEST_F(Editor_texture_test, each_target_has_its_own_limit_and_a_refusal_leaves_nothing)
{
    GLint max3d = 0, max2d = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3d);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max2d);
    // This makes max3d + 1 fit the 2-D limit. If the two limits were equal, a refusal would not
    // tell which of them had been consulted.
    ASSERT_LT(max3d, max2d) << "the test needs a 3-D limit below the 2-D one";
    Hwtex_manager_ogl cache(gl.ext());
    LOG::TESTING::Log_capture log;

    // A volume above the 3-D limit but below the 2-D one.
    const unsigned w = unsigned(max3d) + 1;
    const auto bytes = pattern(std::size_t(w) * 2 * 2 * 4, 1);
    DDS::Image_dds volume;
    volume.create_texture_3d(4, ATTR::TYPE_RGBA, DDS::Texture_dds(w, 2, 2, bytes.size(), bytes.data()), DDS::DDS_NONE);
    Hw_texture* t = cache.create_texture_buffer();
    EXPECT_FALSE(t->create(volume, Vector3(), false));
    EXPECT_EQ(0u, t->get_api_texture());
    Hwtex_param param;
    t->get_param(&param);
    EXPECT_EQ(0u, param.size);
    EXPECT_TRUE(log.contains("Can't resize 3D texture")) << log.all_text();

    // A cube whose fourth face lacks its pixels fails as a whole.
    const auto face = pattern(4 * 4 * 4, 2);
    // A 4 x 4 RGBA face needs 64 bytes; short_face declares the same dimensions but offers 8. The
    // three faces ahead of it are complete, so the cube's failure cannot come from the first face.
    const DDS::Texture_dds good(4, 4, 1, face.size(), face.data()), short_face(4, 4, 1, 8, face.data());
    DDS::Image_dds cube;
    cube.create_texture_cubemap(4, ATTR::TYPE_RGBA, good, good, good, short_face, good, good, DDS::DDS_NONE);
    EXPECT_FALSE(t->create(cube, Vector3(), false));
    EXPECT_EQ(0u, t->get_api_texture());
    EXPECT_TRUE(log.contains("An error occured while uploading a cubemap.")) << log.all_text();

    // A flat surface whose stated size exceeds its pixels is never handed to the driver.
    DDS::Image_dds lying;
    // 64 x 64 RGBA texels need 16384 bytes and the surface carries 16. A driver given this pointer
    // would read far past the end, so the refusal has to come from comparing sizes beforehand.
    lying.create_texture_flat(4, ATTR::TYPE_RGBA, DDS::Texture_dds(64, 64, 1, 16, face.data()), DDS::DDS_NONE);
    EXPECT_FALSE(t->create(lying, Vector3(), false));
    EXPECT_EQ(0u, t->get_api_texture());
    // GL keeps errors until they are asked for, so this one check covers the three attempts above:
    // none of them reached the driver with a call that it rejected.
    EXPECT_TRUE(gl.drain_errors().empty());
}

// Creates an image one texel wider than the 2-D limit. Its bytes all have the value 90, so
// whatever filter the scaling uses, a correct result is 90 throughout, and bytes picked up from
// outside the image would be likely to stand out.
TEST_F(Editor_texture_test, images_too_wide_are_scaled_to_the_limit)
{
    GLint max2d = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max2d);
    const unsigned w = unsigned(max2d) + 1, h = 2;
    auto image = rgb_image(w, h, std::vector<unsigned char>(std::size_t(w) * h * 3, 90));
    DDS::Image_dds dds;
    dds.create_texture_flat(3, ATTR::TYPE_RGB, DDS::Texture_dds(w, h, 1, std::size_t(w) * h * 3,
                                                               std::vector<unsigned char>(std::size_t(w) * h * 3, 90).data()),
                            DDS::DDS_NONE);
    LOG::TESTING::Log_capture log;
    Hw_texture_ogl texture(gl.ext());
    ASSERT_TRUE(texture.create(dds, Vector3(), false));
    Hwtex_param param;
    texture.get_param(&param);
    EXPECT_EQ(unsigned(max2d), param.width);
    EXPECT_TRUE(log.contains("Need to scale texture image")) << log.all_text();
    // The buffer has the width of the limit but the original height of 2: a side within the limit
    // is expected to stay as it is.
    const auto back = read_back(GL_TEXTURE_2D, texture.get_api_texture(), GL_TEXTURE_2D, GL_RGB, GL_UNSIGNED_BYTE,
                                std::size_t(max2d) * h * 3);
    EXPECT_EQ(std::vector<unsigned char>(back.size(), 90), back);
}

// Runs image creation with an extension table that lacks support for arbitrary sizes, and checks
// the chosen size, the log line and the scaled texels. The table is changed in place, and the name
// is put back at the end.
TEST_F(Editor_texture_test, drivers_without_npot_get_the_nearest_powers_of_two)
{
    // The same driver, told that it lacks textures of other sizes.
    OPENGL::Ogl_extensions& no_npot = *gl.rc()->edit_ogl_ext();
    // erase returns how many names it removed. The 1 proves that the driver offered the extension,
    // so the scaling seen below comes from its removal.
    ASSERT_EQ(1u, no_npot.gl_extension_names.erase("GL_ARB_texture_non_power_of_two"));
    const struct {
        unsigned w, h, out_w, out_h;
    } cases[] = {{300, 200, 256, 256}, {96, 96, 64, 64}, {1, 3, 1, 2}, {3, 5, 2, 4}, {2, 7, 2, 8}};
    for (const auto& c : cases) {
        const auto bytes = pattern(std::size_t(c.w) * c.h * 3, 9);
        DDS::Image_dds dds;
        dds.create_texture_flat(3, ATTR::TYPE_RGB, DDS::Texture_dds(c.w, c.h, 1, bytes.size(), bytes.data()),
                                DDS::DDS_NONE);
        LOG::TESTING::Log_capture log;
        Hw_texture_ogl t(&no_npot);
        ASSERT_TRUE(t.create(dds, Vector3(), false)) << c.w << "x" << c.h;
        Hwtex_param param;
        t.get_param(&param);
        EXPECT_EQ(c.out_w, param.width) << c.w << "x" << c.h;
        EXPECT_EQ(c.out_h, param.height) << c.w << "x" << c.h;
        const std::string line = "(" + std::to_string(c.w) + "," + std::to_string(c.h) + ") -> (" +
                                 std::to_string(c.out_w) + "," + std::to_string(c.out_h) + ")";
        EXPECT_TRUE(log.contains(line)) << log.all_text();
        // Rows of one value each stay rows of one value through the scaling; rows read or
        // written with padding would shift values across them.
        std::vector<unsigned char> rows(std::size_t(c.w) * c.h * 3);
        // The integer division yields the row number, so rows get 20, 60, 100, 140, 180, 220 and
        // then 260, which the cast wraps to 4. Neighbouring rows differ even after wrapping, and
        // the three channels of a texel are equal.
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<unsigned char>(40 * (i / (std::size_t(c.w) * 3)) + 20);
        DDS::Image_dds striped;
        striped.create_texture_flat(3, ATTR::TYPE_RGB, DDS::Texture_dds(c.w, c.h, 1, rows.size(), rows.data()),
                                    DDS::DDS_NONE);
        // The object already holds a texture from the first image; creating again has to replace
        // it, and the readback below takes the name from the object anew.
        ASSERT_TRUE(t.create(striped, Vector3(), false));
        const auto back = read_back(GL_TEXTURE_2D, t.get_api_texture(), GL_TEXTURE_2D, GL_RGB, GL_UNSIGNED_BYTE,
                                    std::size_t(c.out_w) * c.out_h * 3);
        // Vertical scaling may blend rows, so their values are not predicted. It blends each
        // column alike, though, so every byte of an output row must equal that row's first byte.
        // Output rows of 3 and 6 bytes occur here, which would also expose padding on the scaled
        // side.
        for (unsigned y = 0; y < c.out_h; ++y)
            for (unsigned x = 0; x < c.out_w * 3; ++x)
                ASSERT_EQ(back[std::size_t(y) * c.out_w * 3], back[std::size_t(y) * c.out_w * 3 + x])
                    << c.w << "x" << c.h << " row " << y;
    }
    // Float images keep their sizes.
    std::vector<float> v(std::size_t(5) * 3 * 4, 0.5f);
    DDS::Image_dds fl;
    // Four floats a texel: 5 * 3 * 4 values of 4 bytes, 240 bytes in all. Neither side is a power
    // of two, so an unchanged width shows that the rounding was skipped.
    fl.create_texture_flat(4, ATTR::TYPE_COLOR,
                           DDS::Texture_dds(5, 3, 1, v.size() * 4, reinterpret_cast<unsigned char*>(v.data())),
                           DDS::DDS_NONE);
    Hw_texture_ogl f(&no_npot);
    ASSERT_TRUE(f.create(fl, Vector3(), false));
    Hwtex_param param;
    f.get_param(&param);
    EXPECT_EQ(5u, param.width);
    no_npot.gl_extension_names.insert("GL_ARB_texture_non_power_of_two");
}

// Checks the wrapping and filtering that creation derives from the image and its repeat, then the
// second texture name of a one-row image and the state after destroy.
TEST_F(Editor_texture_test, sampling_state_by_kind_and_repeat)
{
    auto float_image = [](unsigned w, unsigned h) {
        std::vector<float> v(std::size_t(w) * h * 4, 0.5f);
        DDS::Image_dds d;
        d.create_texture_flat(4, ATTR::TYPE_COLOR,
                              DDS::Texture_dds(w, h, 1, v.size() * 4, reinterpret_cast<unsigned char*>(v.data())),
                              DDS::DDS_NONE);
        return d;
    };
    const struct {
        unsigned w, h;
        Vector3 repeat;
        GLint wrap_s, wrap_t, min_filter;
    } cases[] = {
        {19, 73, Vector3(1, 1, 1), GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST},
        {73, 19, Vector3(1, 0, 1), GL_CLAMP_TO_EDGE, GL_REPEAT, GL_LINEAR},
        {20, 72, Vector3(2, std::nanf(""), 1), GL_REPEAT, GL_REPEAT, GL_LINEAR},
    };
    for (const auto& c : cases) {
        Hw_texture_ogl t(gl.ext());
        ASSERT_TRUE(t.create(float_image(c.w, c.h), c.repeat, false));
        EXPECT_EQ(c.wrap_s, parameter(GL_TEXTURE_2D, t.get_api_texture(), GL_TEXTURE_WRAP_S)) << c.w;
        EXPECT_EQ(c.wrap_t, parameter(GL_TEXTURE_2D, t.get_api_texture(), GL_TEXTURE_WRAP_T)) << c.w;
        EXPECT_EQ(c.min_filter, parameter(GL_TEXTURE_2D, t.get_api_texture(), GL_TEXTURE_MIN_FILTER)) << c.w;
    }
    // A one-row image is a 1-D texture with a 2-D twin.
    auto row = rgb_image(8, 1, pattern(24, 1));
    Hw_texture_ogl line(gl.ext());
    ASSERT_TRUE(line.create(*row, Vector3(), false));
    Hwtex_param param;
    line.get_param(&param);
    EXPECT_EQ(HWTEX_1D, param.type);
    // The object keeps two names for such an image. Asking without a type returns the 1-D texture,
    // and asking for HWTEX_2D returns the twin, which must hold the same 24 bytes.
    EXPECT_NE(0u, line.get_api_texture(HWTEX_2D));
    EXPECT_EQ(pattern(24, 1), read_back(GL_TEXTURE_2D, line.get_api_texture(HWTEX_2D), GL_TEXTURE_2D, GL_RGB,
                                        GL_UNSIGNED_BYTE, 24));
    // After destroy the description falls back to that of an empty object, with type HWTEX_2D,
    // although the texture just released was 1-D. Code that reads the type afterwards does not see
    // the old target.
    line.destroy();
    line.get_param(&param);
    EXPECT_EQ(0u, param.width);
    EXPECT_EQ(HWTEX_2D, param.type);
    EXPECT_EQ(0u, param.format);
}

// Requests default textures while another texture is bound. Making one needs a binding of its own,
// so the manager has to save and restore the caller's, or the caller's next GL call would hit the
// wrong texture.
TEST_F(Editor_texture_test, default_textures_hold_their_pattern_and_keep_the_binding)
{
    Hwtex_manager_ogl cache(gl.ext());
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    Hw_texture* checker = cache.get_default_texture(HWTEX_2D, Hwtex_manager::PATTERN_CHECKER);
    ASSERT_NE(nullptr, checker);
    // This has to precede read_back, which leaves the target unbound and would hide a lost
    // binding.
    EXPECT_EQ(other, Hwtex_manager_ogl::retrieve_texture_binding(GL_TEXTURE_2D));
    glBindTexture(GL_TEXTURE_2D, 0);
    const auto back = read_back(GL_TEXTURE_2D, checker->get_api_texture(), GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, 8 * 8 * 4);
    // Alpha values of the first row, in squares two texels wide. The loop picks byte 3 of each
    // RGBA texel: for x = 2 that is byte 11, expected to be 0.
    const unsigned char row[] = {255, 255, 0, 0, 255, 255, 0, 0};
    for (unsigned x = 0; x < 8; ++x)
        EXPECT_EQ(row[x], back[4 * x + 3]) << x;
    // A repeated request must return the same object, so default textures are made once per type
    // and pattern.
    EXPECT_EQ(checker, cache.get_default_texture(HWTEX_2D, Hwtex_manager::PATTERN_CHECKER));
    for (Hwtex_type type : {HWTEX_1D, HWTEX_RECT, HWTEX_3D, HWTEX_CUBE}) {
        Hw_texture* white = cache.get_default_texture(type, Hwtex_manager::PATTERN_WHITE);
        ASSERT_NE(nullptr, white) << type;
        Hwtex_param param;
        white->get_param(&param);
        EXPECT_EQ(type, param.type);
    }
    EXPECT_EQ(0u, Hwtex_manager_ogl::retrieve_texture_binding(GL_TEXTURE_2D_ARRAY_EXT));
    glDeleteTextures(1, &other);
}

// Compares the texels of a sample volume with values computed directly from the Halton mapper and
// sampler. The texture is 8 x 5 texels with 4 layers and two floats a texel, so a pixel finds its
// sample values by its position and the layer.
TEST_F(Editor_texture_test, qmc_sample_textures)
{
    Hwtex_manager_ogl cache(gl.ext());
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_3D, other);
    const int D = 4, W = 8, H = 5;
    Hw_texture* qmc = cache.get_qmc_texture(D, 2, W, H);
    ASSERT_NE(nullptr, qmc);
    EXPECT_EQ(other, Hwtex_manager_ogl::retrieve_texture_binding(GL_TEXTURE_3D));
    // The cache is keyed by the full set of dimensions: the same four numbers return the same
    // texture, and one more row of height gives another. The first stays valid after the second is
    // made, and is read below.
    EXPECT_EQ(qmc, cache.get_qmc_texture(D, 2, W, H));
    EXPECT_NE(qmc, cache.get_qmc_texture(D, 2, W, H + 1));
    EXPECT_EQ(HWLIB::PIXFMT_L32A32F, qmc->get_format());
    EXPECT_EQ(GL_NEAREST, parameter(GL_TEXTURE_3D, qmc->get_api_texture(), GL_TEXTURE_MIN_FILTER));
    const auto bytes = read_back(GL_TEXTURE_3D, qmc->get_api_texture(), GL_TEXTURE_3D, GL_LUMINANCE_ALPHA, GL_FLOAT,
                                 std::size_t(D) * W * H * 2 * 4);
    const float* v = reinterpret_cast<const float*>(bytes.data());
    const SAMP::Halton_mapper mapper{unsigned(W), unsigned(H)};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The mapper turns a pixel and its sample number, here 0, into an index of the sample
            // sequence. Dimensions 2 and 3 at that index are what the texel stores.
            const std::uint32_t index = mapper.context_get(unsigned(x), unsigned(y), 0, nullptr, nullptr).index;
            // A layer holds 8 * 5 = 40 texels, or 80 floats. Pixel (3, 1) is texel 11, so its pair
            // starts at float 22 in layer 0, at 102 in layer 1 and at 182 in layer 2.
            const float* layer0 = &v[(std::size_t(y) * W + x) * 2];
            const float* layer1 = &v[((std::size_t(W) * H) + std::size_t(y) * W + x) * 2];
            EXPECT_FLOAT_EQ(float(SAMP::default_sampler()->sample(2, index)), layer0[0]);
            EXPECT_FLOAT_EQ(float(SAMP::default_sampler()->sample(3, index)), layer0[1]);
            EXPECT_EQ(layer0[0], layer1[0]);
            EXPECT_EQ(layer0[1], layer1[1]);
            // Layer 2 is instance 1 of 4 rotated by the pixel's dimension 2.
            const float* layer2 = &v[((2 * std::size_t(W) * H) + std::size_t(y) * W + x) * 2];
            // The instance's offset is 1 / 4, and fmod brings the sum back below 1: a sample of
            // 0.9 becomes 1.15 and then 0.15. Without the wrap, such values would leave the unit
            // range.
            EXPECT_FLOAT_EQ(float(std::fmod(0.25 + SAMP::default_sampler()->sample(2, index), 1.0)), layer2[0]);
        }
    // The upper bound is strict, and narrowing a double just below 1 to a float can round it to
    // exactly 1. Hence the look at each stored value instead of trusting the range of the double
    // arithmetic.
    for (std::size_t i = 0; i < std::size_t(D) * W * H * 2; ++i) {
        ASSERT_GE(v[i], 0.0f);
        ASSERT_LT(v[i], 1.0f);
    }
    glDeleteTextures(1, &other);
}

// Checks the layer count of jitter volumes, their caching and the bytes of one texel. An RGBA
// texel packs two sample positions, x and y of each, so a volume needs about half as many layers
// as there are samples.
TEST_F(Editor_texture_test, jitter_matrices)
{
    Hwtex_manager_ogl cache(gl.ext());
    const struct {
        int a, b, layers;
    } cases[] = {{8, 8, 32}, {3, 3, 4}};
    for (const auto& c : cases) {
        Hw_texture* j = cache.get_jitter_matrix(4, c.a, c.b);
        ASSERT_NE(nullptr, j);
        EXPECT_EQ(j, cache.get_jitter_matrix(4, c.a, c.b));
        Hwtex_param param;
        j->get_param(&param);
        EXPECT_EQ(unsigned(c.layers), param.depth);
        EXPECT_EQ(HWTEX_3D, param.type);
    }
    Hw_texture* j = cache.get_jitter_matrix(4, 3, 3);
    const auto bytes = read_back(GL_TEXTURE_3D, j->get_api_texture(), GL_TEXTURE_3D, GL_RGBA, GL_UNSIGNED_BYTE, 4 * 4 * 4 * 4);
    const auto factory = SAMP::Raster_context_factory::create();
    double ax, ay, bx, by;
    // The first texel holds samples 1 and 2 of pixel (0, 0): sample 1 in red and green, sample 2
    // in blue and alpha.
    factory->context_get(0, 0, 1, &ax, &ay);
    factory->context_get(0, 0, 2, &bx, &by);
    // Positions are shifted by half a pixel and wrapped into a byte. A position of 0.25 gives 0.75
    // * 256 = 192; one of 0.75 gives 1.25 * 256 = 320, and the mask leaves 64. Clamping instead of
    // masking would pile the upper half up at 255.
    EXPECT_EQ(int((ax + 0.5) * 256) & 255, bytes[0]);
    EXPECT_EQ(int((ay + 0.5) * 256) & 255, bytes[1]);
    EXPECT_EQ(int((bx + 0.5) * 256) & 255, bytes[2]);
    EXPECT_EQ(int((by + 0.5) * 256) & 255, bytes[3]);
    // One sample in all makes 1 / 2 = 0 layers, so there is no volume to build, and callers have
    // to expect a null pointer.
    EXPECT_EQ(nullptr, cache.get_jitter_matrix(4, 1, 1));
}

// Makes an image element in memory with the given value in all four channels of each texel, so
// that a readback can be compared with a constant.
DBIMAGE::Image* rgba_element(unsigned w, unsigned h, unsigned char value)
{
    auto* element = new DBIMAGE::Image(ATTR::TYPE_RGBA);
    IMAGE::Mipmap* m = element->get_img();
    m->create_level(ATTR::TYPE_RGBA, w, h, 1, 0, 0, 0, false);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            std::memset(m->get_pixel_3d(x, y, 0, 0, nullptr), value, 4);
    // Made in memory: its one tile holds its pixels, there is no file to read them from.
    m->find_or_make_tile(0, 0, 0, 0, true)->set_loaded();
    return element;
}

// Follows scene textures through the cache: requests that yield nothing, a first upload, a
// repeated request in the same frame, an edited image and finally eviction. The steps build on
// each other, since the counts of textures, pins and bytes carry over from one to the next.
TEST_F(Editor_texture_test, scene_textures_are_cached_by_image_version_and_pinned_per_frame)
{
    DB::TESTING::Map_transaction transaction;
    const DB::Tag image = transaction.store(rgba_element(4, 4, 77));
    auto* element = new TEXTURE::Texture;
    // The texture refers to its image by tag and not by pointer. That is why storing another image
    // under the same tag later changes what this texture shows without touching the texture
    // element.
    element->set_image(image);
    // A repeat of 1 in the first direction and 2 in the second leads to the clamped S and
    // repeating T checked below, so the element's repeat must reach the GL texture.
    element->set_repeat(SCENE::Vector3(1, 2, 1));
    const DB::Tag texture = transaction.store(element);
    const DB::Tag no_image = transaction.store(new TEXTURE::Texture);

    Hwtex_manager_ogl cache(gl.ext());
    // Nothing there, no image, or no texture element: nothing is cached.
    EXPECT_EQ(nullptr, cache.get_hwtexture_from_texture(DB::Tag(), &transaction));
    EXPECT_EQ(nullptr, cache.get_hwtexture_from_texture(no_image, &transaction));
    // The tag is valid but names the image itself, and the lookup accepts texture elements.
    EXPECT_EQ(nullptr, cache.get_hwtexture_from_texture(image, &transaction));
    // An image whose tiles cannot be read is no texture either.
    auto* unreadable = new DBIMAGE::Image(ATTR::TYPE_RGBA);
    // Unlike rgba_element, this never marks its tile as loaded, so the cache has to try to read it
    // and finds no pixels.
    unreadable->get_img()->create_level(ATTR::TYPE_RGBA, 4, 4, 1, 0, 0, 0, false);
    unreadable->get_img()->set_writable(true);
    auto* on_unreadable = new TEXTURE::Texture;
    on_unreadable->set_image(transaction.store(unreadable));
    EXPECT_EQ(nullptr, cache.get_hwtexture_from_texture(transaction.store(on_unreadable), &transaction));
    // Counted after all the failures, so that a failed attempt which left an entry behind would be
    // noticed.
    EXPECT_EQ(0u, cache.get_num_tex_allocated());

    Hw_texture* t = cache.get_hwtexture_from_texture(texture, &transaction);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1u, cache.get_num_tex_allocated());
    // 4 x 4 texels of 4 bytes.
    EXPECT_EQ(64u, cache.get_memory_used());
    EXPECT_EQ(GL_REPEAT, parameter(GL_TEXTURE_2D, t->get_api_texture(), GL_TEXTURE_WRAP_T));
    EXPECT_EQ(GL_CLAMP_TO_EDGE, parameter(GL_TEXTURE_2D, t->get_api_texture(), GL_TEXTURE_WRAP_S));
    const auto back = read_back(GL_TEXTURE_2D, t->get_api_texture(), GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, 64);
    EXPECT_EQ(std::vector<unsigned char>(64, 77), back);
    // The same frame gets the same texture with a second pin.
    EXPECT_EQ(t, cache.get_hwtexture_from_texture(texture, &transaction));
    EXPECT_EQ(2u, cache.get_num_pins());

    // An edited image is a new version and a new entry; the old one stays until evicted.
    transaction.store(image, rgba_element(8, 8, 10));
    Hw_texture* edited = cache.get_hwtexture_from_texture(texture, &transaction);
    ASSERT_NE(nullptr, edited);
    EXPECT_NE(t, edited);
    EXPECT_EQ(2u, cache.get_num_tex_allocated());
    // 4 * 4 * 4 bytes of the old version and 8 * 8 * 4 of the new.
    EXPECT_EQ(64u + 256u, cache.get_memory_used());

    // At the frame's end a limit of 0 evicts everything unpinned.
    cache.set_memory_limit(0);
    cache.unpin_textures(Hwtex_manager::UNPIN_FRAME);
    EXPECT_EQ(2u, cache.get_num_tex_allocated()) << "pinned during the frame";
    cache.unpin_textures(Hwtex_manager::UNPIN_FRAME);
    EXPECT_EQ(0u, cache.get_num_tex_allocated());
    EXPECT_EQ(0u, cache.get_memory_used());
}

// Returns the internal format that GL reports for level 0. The driver may choose another than the
// one asked for, so this is the way to see what was really stored.
GLint stored_format(GLuint name)
{
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    return format;
}

// The texture drawn over an off-screen square of `side` pixels, its texels replacing the
// colour; smaller than the texture, the draw samples its mipmaps.
std::vector<unsigned char> sampled(const OPENGL::TESTING::Ogl_test_context& gl, GLuint name, int side)
{
    const auto target = gl.bind_rgba_target(side, side, "sampled");
    if (!target)
        return {};
    // With identity matrices the corners at -1 and 1 are the edges of the viewport, so the quad
    // covers the target. The pushes are matched by pops below, and the matrix mode ends at
    // GL_MODELVIEW.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without blending, the texture's alpha lands in the target as it is, so a difference in alpha
    // between two textures is visible in the result.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    // For textures without alpha, GL_REPLACE takes alpha from the current colour, and does so
    // alike for RGB and luminance storage. The two can therefore be compared on all four channels.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    return gl.read_rgba(0, 0, side, side);
}

// Draws the same image from two textures, one allowed to use luminance storage and one not, and
// expects equal pixels. Sampling luminance returns the value in red, green and blue, so a grey
// image loses nothing, while a single coloured texel must rule the storage out.
TEST_F(Editor_texture_test, a_texture_only_sampled_keeps_grey_images_as_luminance_and_samples_them_alike)
{
    struct Case {
        const char* what;
        unsigned components;
        ATTR::Type_code type;
        bool coloured_texel;   // one texel's green one step off its red and blue
        GLint kept_as;         // 0: the driver's own format, as without the permission
    };
    const Case cases[] = {
        {"grey with alpha", 4, ATTR::TYPE_RGBA, false, GL_LUMINANCE8_ALPHA8},
        {"grey", 3, ATTR::TYPE_RGB, false, GL_LUMINANCE8},
        {"one coloured texel", 4, ATTR::TYPE_RGBA, true, 0},
    };
    const unsigned side = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two values a texel: the even ones become the grey, the odd ones the alpha where the
        // image has it.
        const auto values = pattern(std::size_t(side) * side * 2, 3);
        std::vector<unsigned char> texels(std::size_t(side) * side * c.components);
        for (std::size_t i = 0; i < std::size_t(side) * side; ++i) {
            unsigned char* texel = &texels[i * c.components];
            texel[0] = texel[1] = texel[2] = values[2 * i];
            if (c.components == 4)
                texel[3] = values[2 * i + 1];
        }
        if (c.coloured_texel)
            texels[5 * c.components + 1] = static_cast<unsigned char>(texels[5 * c.components] ^ 1);
        DDS::Image_dds image;
        image.create_texture_flat(c.components, c.type, DDS::Texture_dds(side, side, 1, texels.size(), texels.data()),
                                  DDS::DDS_NONE);
        Hw_texture_ogl own(gl.ext());
        Hw_texture_ogl allowed(gl.ext());
        // The permission has to be given before create, which chooses the storage.
        allowed.allow_luminance_storage();
        ASSERT_TRUE(own.create(image, Vector3(), false));
        ASSERT_TRUE(allowed.create(image, Vector3(), false));
        EXPECT_EQ(c.kept_as ? c.kept_as : stored_format(own.get_api_texture()),
                  stored_format(allowed.get_api_texture()));
        // Makes sure that the texture without the permission is not luminance by itself; otherwise
        // the drawings below would compare two textures of the same storage.
        EXPECT_NE(GLint(GL_LUMINANCE8), stored_format(own.get_api_texture()));
        EXPECT_NE(GLint(GL_LUMINANCE8_ALPHA8), stored_format(own.get_api_texture()));
        // At 16 pixels each pixel meets one texel of the base level. At 5 the texture shrinks by
        // 3.2 in each direction, which falls between mipmap levels 1 and 2, so the smaller levels
        // are compared too.
        for (int drawn : {int(side), 5}) {
            const auto expected = sampled(gl, own.get_api_texture(), drawn);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(expected, sampled(gl, allowed.get_api_texture(), drawn)) << drawn << " pixels";
        }
        // What the texture reports of itself is the image's, whatever the driver keeps.
        Hwtex_param a, b;
        own.get_param(&a);
        allowed.get_param(&b);
        EXPECT_EQ(a.format, b.format);
        EXPECT_EQ(a.size, b.size);
        EXPECT_TRUE(gl.drain_errors().empty());
    }
}

// Every level of a 2-D texture as RGBA bytes, from the base to 1 x 1.
std::vector<std::vector<unsigned char>> levels_of(GLuint name, unsigned width, unsigned height)
{
    std::vector<std::vector<unsigned char>> levels;
    glBindTexture(GL_TEXTURE_2D, name);
    GLint saved = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &saved);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Each side halves, rounding down, and stops at 1 while the other goes on. A base of 8 x 32
    // gives 4 x 16, 2 x 8, 1 x 4, 1 x 2 and 1 x 1, six levels in all; 24 x 16 ends with 3 x 2 and
    // 1 x 1.
    for (GLint level = 0;; ++level) {
        levels.emplace_back(std::size_t(width) * height * 4, 0);
        // Luminance read as RGBA puts its value in red and zero in green and blue. That does no
        // harm to a comparison of two textures with the same storage.
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
        if (width == 1 && height == 1)
            break;
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, saved);
    glBindTexture(GL_TEXTURE_2D, 0);
    return levels;
}

// Checks who makes the mipmaps and that the result matches the driver's. A reference texture gets
// the same texels with driver generation switched on, and both are compared level by level.
TEST_F(Editor_texture_test, mipmaps_of_8_bit_images_are_the_drivers_own_without_the_driver_making_them)
{
    struct Case {
        const char* what;
        unsigned components, width, height;
        bool grey, luminance;
        bool made_here;   // else the driver makes them
    };
    // The cases mark the bounds: sides that are powers of two, and at most 2048 * 512 = 1048576
    // texels. The width of 24 breaks the first and 2048 x 1024 the second, and both are left to
    // the driver. The wide and tall sizes reach levels where one side is already 1.
    const Case cases[] = {
        {"RGBA", 4, 64, 16, false, false, true},
        {"RGB, higher than wide", 3, 8, 32, false, false, true},
        {"grey with alpha kept as luminance", 4, 32, 32, true, true, true},
        {"grey kept as luminance", 3, 16, 2, true, true, true},
        {"a width of no power of two", 4, 24, 16, false, false, false},
        {"more texels than are made here", 3, 2048, 1024, false, false, false},
        {"as many as are made here", 3, 2048, 512, false, false, true},
    };
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> texels = pattern(std::size_t(c.width) * c.height * c.components, 5);
        if (c.grey)
            for (std::size_t i = 0; i < texels.size(); i += c.components)
                texels[i + 1] = texels[i + 2] = texels[i];
        DDS::Image_dds image;
        image.create_texture_flat(c.components, c.components == 4 ? ATTR::TYPE_RGBA : ATTR::TYPE_RGB,
                                  DDS::Texture_dds(c.width, c.height, 1, texels.size(), texels.data()),
                                  DDS::DDS_NONE);
        Hw_texture_ogl texture(gl.ext());
        if (c.luminance)
            texture.allow_luminance_storage();
        ASSERT_TRUE(texture.create(image, Vector3(), false));
        const GLuint name = texture.get_api_texture();
        // A value of 0 shows that the driver was not asked to generate levels. The minification
        // filter is the same either way, so it needs a complete set of levels whoever makes them.
        EXPECT_EQ(c.made_here ? 0 : 1, parameter(GL_TEXTURE_2D, name, GL_GENERATE_MIPMAP));
        EXPECT_EQ(GLint(GL_LINEAR_MIPMAP_LINEAR), parameter(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER));
        Hwtex_param param;
        texture.get_param(&param);
        // The levels below the base are not counted: 64 x 16 RGBA reports 4096 bytes.
        EXPECT_EQ(texels.size(), param.size) << "the image's own bytes";

        // The driver's own levels of the same texels in the same storage.
        const GLint storage = stored_format(name);
        GLuint reference = 0;
        glGenTextures(1, &reference);
        glBindTexture(GL_TEXTURE_2D, reference);
        // This must be set before the upload, because specifying the base level is what triggers
        // the generation.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, storage, GLsizei(c.width), GLsizei(c.height), 0,
                     c.components == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        const auto ours = levels_of(name, c.width, c.height);
        const auto drivers = levels_of(reference, c.width, c.height);
        glDeleteTextures(1, &reference);
        // Other drivers may round their own generation otherwise; the levels made here are the
        // software rasteriser's.
        if (renderer.find("llvmpipe") != std::string::npos) {
            // For the cases left to the driver this compares the driver with itself, so the real
            // check is on the levels made here.
            for (std::size_t level = 0; level < ours.size(); ++level)
                EXPECT_EQ(drivers[level], ours[level]) << "level " << level;
        }
        EXPECT_TRUE(gl.drain_errors().empty());
    }
}

} // namespace
} // namespace VESKTEXTURE
} // namespace QV
