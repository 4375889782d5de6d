/*
 * Checks how a hardware format number becomes a GL format, internal format, type, pixel size and
 * type code, with no GL context involved. A table fixes the plain mapping, built with null
 * extensions and no caller type. The later tests then vary one input at a time: first the caller's
 * type, which may change the client side but not the storage, then the extensions, which can make
 * a format undefined or replace its storage. Equality and numbers outside the table are covered at
 * the end.
 */
#include "opengl/ogl_pixmap_format.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

namespace QV {
namespace OPENGL {
namespace {

// One expected mapping. The format and type describe the pixels in client memory, while the
// internal format describes what GL stores, so the two can differ in size.
struct Row {
    int hw;
    GLenum format, internal_format, type;
    // Size of a pixel in client memory, not in storage: format 3 is stored as 16-bit floats but
    // handed over as GL_FLOAT, so it takes 4 bytes.
    unsigned bytes;
    // TYPE_ILLEGAL stands for layouts that get no type code by default, as the two-channel integer
    // formats 13, 16 and 17.
    unsigned type_code;
};

// Every format without a caller type and without extensions: the mapping itself.
const Row rows[] = {
    {1, GL_ALPHA, GL_ALPHA8, GL_UNSIGNED_BYTE, 1, ATTR::TYPE_INT8},
    {2, GL_ALPHA, GL_ALPHA16, GL_UNSIGNED_SHORT, 2, ATTR::TYPE_INT16},
    {3, GL_ALPHA, GL_ALPHA16F_ARB, GL_FLOAT, 4, ATTR::TYPE_SCALAR},
    {4, GL_ALPHA, GL_ALPHA32F_ARB, GL_FLOAT, 4, ATTR::TYPE_SCALAR},
    {5, GL_LUMINANCE, GL_LUMINANCE8, GL_UNSIGNED_BYTE, 1, ATTR::TYPE_INT8},
    {6, GL_LUMINANCE, GL_LUMINANCE16, GL_UNSIGNED_SHORT, 2, ATTR::TYPE_INT16},
    {7, GL_LUMINANCE, GL_LUMINANCE16F_ARB, GL_FLOAT, 4, ATTR::TYPE_SCALAR},
    {8, GL_LUMINANCE, GL_LUMINANCE32F_ARB, GL_FLOAT, 4, ATTR::TYPE_SCALAR},
    {9, GL_RED, GL_R8, GL_UNSIGNED_BYTE, 1, ATTR::TYPE_INT8},
    {10, GL_RED, GL_R16, GL_UNSIGNED_SHORT, 2, ATTR::TYPE_INT16},
    {11, GL_RED, GL_R16F, GL_FLOAT, 4, ATTR::TYPE_SCALAR},
    {12, GL_RED, GL_R32F, GL_FLOAT, 4, ATTR::TYPE_SCALAR},
    {13, GL_LUMINANCE_ALPHA, GL_LUMINANCE16_ALPHA16, GL_UNSIGNED_SHORT, 4, ATTR::TYPE_ILLEGAL},
    {14, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA16F_ARB, GL_FLOAT, 8, ATTR::TYPE_VECTOR2},
    {15, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA32F_ARB, GL_FLOAT, 8, ATTR::TYPE_VECTOR2},
    {16, GL_RG, GL_RG8, GL_UNSIGNED_BYTE, 2, ATTR::TYPE_ILLEGAL},
    {17, GL_RG, GL_RG16, GL_UNSIGNED_SHORT, 4, ATTR::TYPE_ILLEGAL},
    {18, GL_RG, GL_RG16F, GL_FLOAT, 8, ATTR::TYPE_VECTOR2},
    {19, GL_RG, GL_RG32F, GL_FLOAT, 8, ATTR::TYPE_VECTOR2},
    {20, GL_RGB, GL_RGB8, GL_UNSIGNED_BYTE, 3, ATTR::TYPE_RGB},
    {21, GL_BGR, GL_RGB8, GL_UNSIGNED_BYTE, 3, ATTR::TYPE_RGB},
    {22, GL_RGB, GL_RGB16, GL_UNSIGNED_SHORT, 6, ATTR::TYPE_RGB_16},
    {23, GL_RGB, GL_RGB16F, GL_FLOAT, 12, ATTR::TYPE_RGB_FP},
    {24, GL_RGB, GL_RGB32F, GL_FLOAT, 12, ATTR::TYPE_RGB_FP},
    {25, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, 4, ATTR::TYPE_RGBA},
    {26, GL_ABGR_EXT, GL_RGBA8, GL_UNSIGNED_BYTE, 4, ATTR::TYPE_RGBA},
    {27, GL_BGRA, GL_RGBA8, GL_UNSIGNED_BYTE, 4, ATTR::TYPE_RGBA},
    {28, GL_RGBA, GL_RGBA16, GL_UNSIGNED_SHORT, 8, ATTR::TYPE_RGBA_16},
    {29, GL_RGBA, GL_RGBA16F, GL_FLOAT, 16, ATTR::TYPE_COLOR},
    {30, GL_RGBA, GL_RGBA32F, GL_FLOAT, 16, ATTR::TYPE_COLOR},
    {31, GL_RGBA_INTEGER, GL_RGBA32UI, GL_UNSIGNED_INT, 16, ATTR::TYPE_VECTOR4I},
    {32, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT, 2, ATTR::TYPE_INT16},
    {33, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT, 4, ATTR::TYPE_INT32},
    {34, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32, GL_UNSIGNED_INT, 4, ATTR::TYPE_INT32},
    {35, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32F, GL_FLOAT, 4, ATTR::TYPE_SCALAR},
    {36, GL_STENCIL_INDEX, GL_STENCIL_INDEX1, GL_UNSIGNED_BYTE, 1, ATTR::TYPE_INT8},
    {37, GL_STENCIL_INDEX, GL_STENCIL_INDEX4, GL_UNSIGNED_BYTE, 1, ATTR::TYPE_INT8},
    {38, GL_STENCIL_INDEX, GL_STENCIL_INDEX8, GL_UNSIGNED_BYTE, 1, ATTR::TYPE_INT8},
    {39, GL_STENCIL_INDEX, GL_STENCIL_INDEX16, GL_UNSIGNED_SHORT, 2, ATTR::TYPE_INT16},
    {40, GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 4, ATTR::TYPE_INT32},
    {41, GL_DEPTH_STENCIL, GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, ATTR::TYPE_INT64},
    {42, GL_RGB, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE, 3, ATTR::TYPE_RGB},
    {43, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE, 4, ATTR::TYPE_RGBA},
    {44, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_UNSIGNED_BYTE, 4, ATTR::TYPE_RGBA},
    {45, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_BYTE, 4, ATTR::TYPE_RGBA},
};

TEST(Ogl_pixmap_format, table_of_every_format)
{
    for (const Row& r : rows) {
        // Null extensions skip the support check, and TYPE_ILLEGAL means that the caller names no
        // type, so each row shows the defaults.
        const Ogl_pixmap_format f(r.hw, nullptr, ATTR::TYPE_ILLEGAL);
        EXPECT_EQ(unsigned(r.hw), f.hw_format);
        EXPECT_EQ(r.format, f.gl_format) << r.hw;
        EXPECT_EQ(r.internal_format, f.gl_internal_format) << r.hw;
        EXPECT_EQ(r.type, f.gl_type) << r.hw;
        EXPECT_EQ(r.bytes, f.bytes_per_pixel) << r.hw;
        EXPECT_EQ(r.type_code, f.type_code) << r.hw;
        EXPECT_FALSE(f.is_undefined()) << r.hw;
    }
}

// The internal format stays that of the table while the pixel size follows the caller's type.
// Format 25 keeps GL_RGBA8 but takes TYPE_COLOR as four floats, 16 bytes instead of 4; format 5
// goes from 1 byte to 4 as a float.
TEST(Ogl_pixmap_format, caller_types_change_the_client_side_only)
{
    struct Case {
        int hw;
        ATTR::Type_code type;
        GLenum internal_format, gl_type;
        unsigned bytes;
    } cases[] = {
        {25, ATTR::TYPE_COLOR, GL_RGBA8, GL_FLOAT, 16},
        {13, ATTR::TYPE_RGBA_16, GL_LUMINANCE16_ALPHA16, GL_UNSIGNED_SHORT, 8},
        {40, ATTR::TYPE_INT8, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 1},
        {31, ATTR::TYPE_VECTOR4I, GL_RGBA32UI, GL_UNSIGNED_INT, 16},
        {5, ATTR::TYPE_SCALAR, GL_LUMINANCE8, GL_FLOAT, 4},
    };
    for (const Case& c : cases) {
        const Ogl_pixmap_format f(c.hw, nullptr, c.type);
        EXPECT_EQ(c.internal_format, f.gl_internal_format) << c.hw;
        EXPECT_EQ(c.gl_type, f.gl_type) << c.hw;
        EXPECT_EQ(c.bytes, f.bytes_per_pixel) << c.hw;
        // The caller's type is reported back as given, also for format 13, which has no type code
        // of its own.
        EXPECT_EQ(unsigned(c.type), f.type_code) << c.hw;
    }
}

TEST(Ogl_pixmap_format, extensions_decide_support_and_alpha_storage)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // A default object reports no extensions, which is not the same as a null pointer: the loop
    // below finds the same formats undefined with the one and usable with the other.
    Ogl_extensions none;
    for (int hw : {9, 17, 35}) {
        EXPECT_TRUE(Ogl_pixmap_format(hw, &none, ATTR::TYPE_ILLEGAL).is_undefined()) << hw;
        EXPECT_FALSE(Ogl_pixmap_format(hw, nullptr, ATTR::TYPE_ILLEGAL).is_undefined()) << hw;
    }
    EXPECT_TRUE(log.has("No hardware support for R8 found, please use another format."));
    EXPECT_TRUE(log.has("No hardware support for R16G16 found, please use another format."));
    EXPECT_TRUE(log.has("No hardware support for D32F found, please use another format."));

    // Without the extensions a 16-bit float alpha format is not refused but stored as GL_RGBA16F.
    // The client side stays a single float alpha of 4 bytes, so callers upload the same data
    // either way.
    const Ogl_pixmap_format substituted(3, &none, ATTR::TYPE_ILLEGAL);
    EXPECT_EQ(GLenum(GL_ALPHA), substituted.gl_format);
    EXPECT_EQ(GLenum(GL_RGBA16F), substituted.gl_internal_format);
    EXPECT_EQ(4u, substituted.bytes_per_pixel);
    Ogl_extensions full;
    // With these three flags set, format 3 keeps its own alpha storage.
    full.has_GL_EXT_gpu_shader4 = full.has_GL_EXT_texture_integer = full.has_GL_EXT_texture_array = true;
    EXPECT_EQ(GLenum(GL_ALPHA16F_ARB), Ogl_pixmap_format(3, &full, ATTR::TYPE_ILLEGAL).gl_internal_format);

    EXPECT_TRUE(Ogl_pixmap_format().is_undefined());
    EXPECT_TRUE(Ogl_pixmap_format(0, &none, ATTR::TYPE_ILLEGAL).is_undefined());
    EXPECT_TRUE(Ogl_pixmap_format() == Ogl_pixmap_format(0, nullptr, ATTR::TYPE_ILLEGAL));
    log.clear();
    // The table ends at 45, so 46 is the first unknown number. It gives an undefined format and a
    // message.
    EXPECT_TRUE(Ogl_pixmap_format(46, nullptr, ATTR::TYPE_ILLEGAL).is_undefined());
    EXPECT_TRUE(log.has("Unknown image format. Please add it to Ogl_pixmap_format::Ogl_pixmap_format"));
    // Two values that differ only in the hardware format are equal.
    Ogl_pixmap_format a(25, nullptr, ATTR::TYPE_ILLEGAL), b = a;
    b.hw_format = 43;
    EXPECT_TRUE(a == b);
    b.bytes_per_pixel = 3;
    EXPECT_FALSE(a == b);
    // This check answers true for 0 and 99 as well, so it does not show that a number is a known
    // format; the constructor finds that out.
    EXPECT_TRUE(Ogl_pixmap_format::is_format_supported(&none, 0));
    EXPECT_TRUE(Ogl_pixmap_format::is_format_supported(&none, 99));
}

} // namespace
} // namespace OPENGL
} // namespace QV
