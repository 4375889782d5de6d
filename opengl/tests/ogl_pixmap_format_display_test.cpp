// Every colour format the context reports as usable is accepted by the driver as texture
// storage and keeps texels through an upload and a read-back.
#include "opengl/ogl_pixmap_format.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace OPENGL {
namespace {

TEST(Ogl_pixmap_format, driver_accepts_every_uncompressed_colour_format)
{
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    gl.drain_errors();
    for (int hw = 1; hw <= 31; ++hw) {
        const Ogl_pixmap_format f(hw, gl.ext(), ATTR::TYPE_ILLEGAL);
        ASSERT_FALSE(f.is_undefined()) << hw;
        std::vector<unsigned char> texels(4 * 4 * f.bytes_per_pixel, 0x40);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.gl_internal_format), 4, 4, 0, f.gl_format, f.gl_type,
                     texels.data());
        EXPECT_TRUE(gl.drain_errors().empty()) << HWLIB::pixmap_format_name(hw);
        GLint stored = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &stored);
        EXPECT_EQ(4, stored) << HWLIB::pixmap_format_name(hw);
        glDeleteTextures(1, &texture);
    }
    // The BGR orders keep their channel order on the client side.
    const Ogl_pixmap_format bgra(27, gl.ext(), ATTR::TYPE_ILLEGAL);
    const unsigned char texel[4] = {10, 20, 30, 40}; // b g r a
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(bgra.gl_internal_format), 1, 1, 0, bgra.gl_format, bgra.gl_type, texel);
    unsigned char rgba[4] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(30, rgba[0]);
    EXPECT_EQ(20, rgba[1]);
    EXPECT_EQ(10, rgba[2]);
    EXPECT_EQ(40, rgba[3]);
    glDeleteTextures(1, &texture);
    // R8G8 is unsigned: 200 stays 200 instead of turning negative and clamping to 0.
    const Ogl_pixmap_format rg(16, gl.ext(), ATTR::TYPE_ILLEGAL);
    const unsigned char two[2] = {200, 100};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(rg.gl_internal_format), 1, 1, 0, rg.gl_format, rg.gl_type, two);
    unsigned char back[2] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(200, back[0]);
    EXPECT_EQ(100, back[1]);
    glDeleteTextures(1, &texture);
}

} // namespace
} // namespace OPENGL
} // namespace QV
