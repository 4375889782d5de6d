/*
 * Turns a hardware format number into GL's internal format, pixel format and data type through a
 * table indexed by that number. The constructor copies the row, lets the context refuse it or swap
 * alpha storage, lets the caller's type replace the row's, and last derives the byte size and a GL
 * type still open. The order matters, as each step reads what the earlier ones left. A number it
 * cannot use leaves the GL fields and the size at zero.
 */
#include "opengl/ogl_pixmap_format.h"

#include "opengl/ext/ogl_log.h"

namespace QV {
namespace OPENGL {

namespace {

// The position of a row is its hardware format number, so inserting or moving rows changes what
// existing numbers mean.
struct Row {
    GLenum format;
    GLenum internal_format;
    ATTR::Type_code type_code; // TYPE_ILLEGAL: type and size come from the row
    // A nonzero value takes precedence over the type derived from type_code. The packed
    // depth-stencil rows need this, because gl_type_of_component gives only plain component types:
    // format 40 holds TYPE_INT32 but needs GL_UNSIGNED_INT_24_8.
    GLenum row_type;
    // Size of one client pixel for rows without a type code: two GL_UNSIGNED_SHORT channels make
    // 4.
    unsigned row_bytes;
};

// The internal formats of the BGR-ordered rows are plain RGB(A) storage: GL refuses
// GL_BGR, GL_BGRA and GL_ABGR_EXT as internal formats, and the client order is carried by
// the pixel format alone. The two-channel integer rows are unsigned like every other one.
const Row rows[46] = {
    {0, 0, ATTR::TYPE_ILLEGAL, 0, 0},
    {GL_ALPHA, GL_ALPHA8, ATTR::TYPE_INT8, 0, 0},
    {GL_ALPHA, GL_ALPHA16, ATTR::TYPE_INT16, 0, 0},
    {GL_ALPHA, GL_ALPHA16F_ARB, ATTR::TYPE_SCALAR, 0, 0},
    {GL_ALPHA, GL_ALPHA32F_ARB, ATTR::TYPE_SCALAR, 0, 0},
    {GL_LUMINANCE, GL_LUMINANCE8, ATTR::TYPE_INT8, 0, 0},
    {GL_LUMINANCE, GL_LUMINANCE16, ATTR::TYPE_INT16, 0, 0},
    {GL_LUMINANCE, GL_LUMINANCE16F_ARB, ATTR::TYPE_SCALAR, 0, 0},
    {GL_LUMINANCE, GL_LUMINANCE32F_ARB, ATTR::TYPE_SCALAR, 0, 0},
    {GL_RED, GL_R8, ATTR::TYPE_INT8, 0, 0},
    {GL_RED, GL_R16, ATTR::TYPE_INT16, 0, 0},
    {GL_RED, GL_R16F, ATTR::TYPE_SCALAR, 0, 0},
    {GL_RED, GL_R32F, ATTR::TYPE_SCALAR, 0, 0},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE16_ALPHA16, ATTR::TYPE_ILLEGAL, GL_UNSIGNED_SHORT, 4},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA16F_ARB, ATTR::TYPE_VECTOR2, 0, 0},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA32F_ARB, ATTR::TYPE_VECTOR2, 0, 0},
    {GL_RG, GL_RG8, ATTR::TYPE_ILLEGAL, GL_UNSIGNED_BYTE, 2},
    {GL_RG, GL_RG16, ATTR::TYPE_ILLEGAL, GL_UNSIGNED_SHORT, 4},
    {GL_RG, GL_RG16F, ATTR::TYPE_VECTOR2, 0, 0},
    {GL_RG, GL_RG32F, ATTR::TYPE_VECTOR2, 0, 0},
    {GL_RGB, GL_RGB8, ATTR::TYPE_RGB, 0, 0},
    {GL_BGR, GL_RGB8, ATTR::TYPE_RGB, 0, 0},
    {GL_RGB, GL_RGB16, ATTR::TYPE_RGB_16, 0, 0},
    {GL_RGB, GL_RGB16F, ATTR::TYPE_RGB_FP, 0, 0},
    {GL_RGB, GL_RGB32F, ATTR::TYPE_RGB_FP, 0, 0},
    {GL_RGBA, GL_RGBA8, ATTR::TYPE_RGBA, 0, 0},
    {GL_ABGR_EXT, GL_RGBA8, ATTR::TYPE_RGBA, 0, 0},
    {GL_BGRA, GL_RGBA8, ATTR::TYPE_RGBA, 0, 0},
    {GL_RGBA, GL_RGBA16, ATTR::TYPE_RGBA_16, 0, 0},
    {GL_RGBA, GL_RGBA16F, ATTR::TYPE_COLOR, 0, 0},
    {GL_RGBA, GL_RGBA32F, ATTR::TYPE_COLOR, 0, 0},
    {GL_RGBA_INTEGER, GL_RGBA32UI, ATTR::TYPE_VECTOR4I, GL_UNSIGNED_INT, 0},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, ATTR::TYPE_INT16, 0, 0},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24, ATTR::TYPE_INT32, 0, 0},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32, ATTR::TYPE_INT32, 0, 0},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32F, ATTR::TYPE_SCALAR, 0, 0},
    {GL_STENCIL_INDEX, GL_STENCIL_INDEX1, ATTR::TYPE_INT8, 0, 0},
    {GL_STENCIL_INDEX, GL_STENCIL_INDEX4, ATTR::TYPE_INT8, 0, 0},
    {GL_STENCIL_INDEX, GL_STENCIL_INDEX8, ATTR::TYPE_INT8, 0, 0},
    {GL_STENCIL_INDEX, GL_STENCIL_INDEX16, ATTR::TYPE_INT16, 0, 0},
    {GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, ATTR::TYPE_INT32, GL_UNSIGNED_INT_24_8, 0},
    {GL_DEPTH_STENCIL, GL_DEPTH32F_STENCIL8, ATTR::TYPE_INT64, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 0},
    {GL_RGB, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, ATTR::TYPE_RGB, 0, 0},
    {GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, ATTR::TYPE_RGBA, 0, 0},
    {GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, ATTR::TYPE_RGBA, 0, 0},
    {GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, ATTR::TYPE_RGBA, 0, 0},
};

GLenum rgba_for_alpha(GLenum internal_format)
{
    switch (internal_format) {
    case GL_ALPHA8: return GL_RGBA8;
    case GL_ALPHA16: return GL_RGBA16;
    case GL_ALPHA16F_ARB: return GL_RGBA16F;
    case GL_ALPHA32F_ARB: return GL_RGBA32F;
    default: return internal_format;
    }
}

// Integer components map to the unsigned GL types; 0 means no match and leaves gl_type unset.
GLenum gl_type_of_component(ATTR::Type_code component)
{
    switch (component) {
    case ATTR::TYPE_INT8: return GL_UNSIGNED_BYTE;
    case ATTR::TYPE_INT16: return GL_UNSIGNED_SHORT;
    case ATTR::TYPE_INT32: return GL_UNSIGNED_INT;
    case ATTR::TYPE_SCALAR: return GL_FLOAT;
    case ATTR::TYPE_DSCALAR: return GL_DOUBLE;
    default: return 0;
    }
}

} // namespace

Ogl_pixmap_format::Ogl_pixmap_format(int hw, const Ogl_extensions* ext, ATTR::Type_code caller_type)
    : hw_format(unsigned(hw))
{
    // Format 0 ends here quietly as undefined, without the message an out-of-range number gets.
    if (hw == 0)
        return;
    if (hw < 0 || hw > 45) {
        OGL_DEBUG(REND, "Unknown image format. Please add it to Ogl_pixmap_format::Ogl_pixmap_format");
        return;
    }
    const Row& row = rows[hw];
    gl_format = row.format;
    gl_internal_format = row.internal_format;
    type_code = row.type_code;
    if (row.row_type)
        gl_type = row.row_type;
    if (row.row_bytes)
        bytes_per_pixel = row.row_bytes;
    if (ext) {
        if (!is_format_supported(ext, hw)) {
            OGL_DEBUG(REND, "No hardware support for %s found, please use another format.",
                      HWLIB::pixmap_format_name(hw));
            // type_code and hw_format keep their values, so two undefined formats can compare
            // unequal; is_undefined is the test to use.
            gl_format = gl_internal_format = gl_type = bytes_per_pixel = 0;
            return;
        }
        // One missing extension of the three is enough for the swap. Only the storage changes:
        // format 1 becomes GL_RGBA8 while gl_format stays GL_ALPHA, so the client still supplies
        // one alpha value per pixel.
        if ((!ext->has_GL_EXT_gpu_shader4 || !ext->has_GL_EXT_texture_integer ||
             !ext->has_GL_EXT_texture_array) &&
            gl_format == GL_ALPHA)
            gl_internal_format = rgba_for_alpha(gl_internal_format);
    }
    // Has to precede the size computation: format 25 with TYPE_COLOR keeps GL_RGBA8 storage but
    // takes its GL type and byte size from TYPE_COLOR.
    if (caller_type != ATTR::TYPE_ILLEGAL)
        type_code = caller_type;
    // Without a caller type, formats 13, 16 and 17 are still TYPE_ILLEGAL here and keep the size
    // given by their row.
    if (type_code != ATTR::TYPE_ILLEGAL && type_code < 54) {
        // One value is the component count times the component size; sizeof_one already
        // gives that product.
        bytes_per_pixel = unsigned(ATTR::Type::sizeof_one(ATTR::Type_code(type_code)));
    }
    if (gl_type == 0 && type_code < 54)
        gl_type = gl_type_of_component(ATTR::Type::component_type(ATTR::Type_code(type_code)));
}

bool Ogl_pixmap_format::operator==(const Ogl_pixmap_format& o) const
{
    return type_code == o.type_code && gl_internal_format == o.gl_internal_format &&
           gl_format == o.gl_format && gl_type == o.gl_type && bytes_per_pixel == o.bytes_per_pixel;
}

bool Ogl_pixmap_format::is_format_supported(const Ogl_extensions* ext, int hw)
{
    // Formats 9 to 12 and 16 to 19 are the GL_RED and GL_RG rows, 35 and 41 those with 32-bit
    // float depth. The numbers are table positions and must move with the rows.
    switch (hw) {
    case 9: case 10: case 11: case 12: case 16: case 17: case 18: case 19:
        return ext->has_GL_ARB_texture_rg;
    case 35: case 41:
        return ext->has_GL_ARB_depth_buffer_float;
    default:
        return true;
    }
}

} // namespace OPENGL
} // namespace QV
