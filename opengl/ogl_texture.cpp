/*
 * Turns DDS images, mipmap pyramids and raw texel arrays into GL textures and records the format,
 * size and byte count they were given. The mipmap overload of create converts one level into a DDS
 * image and hands it to the DDS overload, which checks the format, shrinks oversized images, sets
 * the sampling state and lets upload pick the routine for the target. The raw overload goes
 * straight to GL and leaves the filters to its caller. The DDS and raw overloads drop the old
 * texture before anything else, and upload relies on handle, target and format being set already.
 * A GL context must be current throughout, also in the destructor.
 */
#include "opengl/ogl_texture.h"

#include "image/core/mipmap.h"
#include "image/core/pixel.h"
#include "image/dds/dds_image.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_rc.h"
#include "scene/element/access_texture.h"
#include "scene/element/texture.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace QV {
namespace OPENGL {

namespace {

// A failed glGetIntegerv leaves its output untouched, so a name the context does not know yields
// the fallback.
GLint get_int(GLenum name, GLint fallback)
{
    GLint value = fallback;
    glGetIntegerv(name, &value);
    return value;
}

// Bytes an uncompressed surface needs; 64-bit so that no header size can wrap it.
std::uint64_t texel_bytes(const DDS::Surface_dds& s, unsigned bytes_per_texel)
{
    // The product starts in 64 bits because the cast is on the first factor. Zero height or depth
    // counts as one, so a 16 x 0 x 0 surface of 4-byte texels needs 64 bytes.
    return std::uint64_t(s.get_width()) * std::max(1u, s.get_height()) *
           std::max(1u, s.get_depth()) * bytes_per_texel;
}

} // namespace

// The context object is kept as a plain pointer and used for every extension call, so it must
// outlive the texture.
Ogl_texture::Ogl_texture(Ogl_rc* rc) : m_rc(rc) { reset_parameters(); }

Ogl_texture::~Ogl_texture() { destroy(); }

void Ogl_texture::reset_parameters()
{
    m_name = "<unnamed>";
    m_handle = 0;
    m_target = GL_TEXTURE_2D;
    m_format = Ogl_pixmap_format();
    m_type = HWLIB::TEX_UNDEFINED;
    m_width = m_height = m_depth = m_size = 0;
    m_scaling[0] = m_scaling[1] = m_scaling[2] = 1.0f;
}

void Ogl_texture::destroy()
{
    // Handle 0 means that no GL object is owned, which makes repeated calls harmless.
    if (!m_handle)
        return;
    glDeleteTextures(1, &m_handle);
    // The reset clears the handle, so the name is not deleted twice, and also discards the name,
    // type and size. A caller that wants to report the old name must do so first.
    reset_parameters();
}

void Ogl_texture::bind() { glBindTexture(m_target, m_handle); }
void Ogl_texture::unbind() { glBindTexture(m_target, 0); }
void Ogl_texture::enable()
{
    // The binding comes along with the fixed-function enable; disable() only switches the target
    // off and leaves the texture bound.
    bind();
    glEnable(m_target);
}
void Ogl_texture::disable() { glDisable(m_target); }

const Ogl_extensions* Ogl_texture::get_ogl_ext() const { return m_rc->get_ogl_ext(); }

void Ogl_texture::set_parameter(GLenum pname, float value)
{
    // The handle is passed explicitly, so the texture need not be bound, but it must exist: handle
    // 0 would address the default texture of the target.
    get_ogl_ext()->glTextureParameterfEXT(m_handle, m_target, pname, value);
}
void Ogl_texture::set_parameter(GLenum pname, const float* values)
{
    get_ogl_ext()->glTextureParameterfvEXT(m_handle, m_target, pname, values);
}
// GL enumerants are passed here with an int cast. GLenum is unsigned, and without the cast the
// call would be ambiguous between the int and the float overload.
void Ogl_texture::set_parameter(GLenum pname, int value)
{
    get_ogl_ext()->glTextureParameteriEXT(m_handle, m_target, pname, value);
}
void Ogl_texture::set_parameter(GLenum pname, const int* values)
{
    get_ogl_ext()->glTextureParameterivEXT(m_handle, m_target, pname, values);
}

// The result 0 stands for a type without a target; it is no valid argument for glBindTexture, so
// callers have to test for it.
GLenum Ogl_texture::texture_type_to_ogl_texture_target(int type)
{
    switch (type) {
    case HWLIB::TEX_1D: return GL_TEXTURE_1D;
    case HWLIB::TEX_1DARRAY: return GL_TEXTURE_1D_ARRAY_EXT;
    case HWLIB::TEX_2DRECT: return GL_TEXTURE_RECTANGLE_ARB;
    case HWLIB::TEX_2D: return GL_TEXTURE_2D;
    case HWLIB::TEX_2DARRAY: return GL_TEXTURE_2D_ARRAY_EXT;
    case HWLIB::TEX_3D: return GL_TEXTURE_3D;
    case HWLIB::TEX_CUBEMAP: return GL_TEXTURE_CUBE_MAP;
    default: return 0;
    }
}

HWLIB::Hw_texture_type Ogl_texture::ogl_texture_target_to_texture_type(GLenum target)
{
    // Inverts the mapping above by trying the type codes 1 to 7, so a type given a code outside
    // that range would not be found here.
    for (int t = 1; t <= 7; ++t)
        if (texture_type_to_ogl_texture_target(t) == target)
            return HWLIB::Hw_texture_type(t);
    return HWLIB::TEX_UNDEFINED;
}

bool Ogl_texture::needs_resize(const DDS::Image_dds& image, unsigned dims[3]) const
{
    // Compressed blocks cannot be rescaled here, so such an image is left to the driver as it is.
    // dims is not written on this path and may be read only after a true result.
    if (image.get_format() != DDS::DDS_NONE || image.get_num_textures() == 0)
        return false;
    const DDS::Texture_dds& t = image.get_texture(0);
    // Volumes and cube maps have limits of their own; the 2-D limit would pass a volume
    // the driver then refuses.
    GLenum limit_name = GL_MAX_TEXTURE_SIZE;
    if (image.get_kind() == DDS::KIND_VOLUME)
        limit_name = GL_MAX_3D_TEXTURE_SIZE;
    else if (image.get_kind() == DDS::KIND_CUBEMAP)
        limit_name = GL_MAX_CUBE_MAP_TEXTURE_SIZE;
    // The lower bound of 1 keeps a driver answer of zero or less from turning into a zero or huge
    // unsigned limit.
    const unsigned limit = unsigned(std::max(1, get_int(limit_name, 16)));
    // Each axis is clamped on its own, so proportions can change: with a limit of 4096 an 8192 x
    // 2048 image becomes 4096 x 2048.
    dims[0] = std::min(t.get_width(), limit);
    dims[1] = std::min(t.get_height(), limit);
    dims[2] = std::min(t.get_depth(), limit);
    return dims[0] != t.get_width() || dims[1] != t.get_height() || dims[2] != t.get_depth();
}

bool Ogl_texture::create(const DDS::Image_dds& source, HWLIB::Hw_texture_type type)
{
    // The previous texture goes first, so it is lost even when the new image is then rejected.
    destroy();
    if (!source.is_valid() || source.get_num_textures() == 0)
        return false;
    const HWLIB::Hw_pixmap_format_enum hw = HWLIB::find_hardware_format(
        source.get_type(), HWLIB::Hw_pixmap_format::COLOR, int(source.get_format()));
    // The format is settled before a GL name is generated, so an unusable pixel type returns with
    // nothing to release.
    const Ogl_pixmap_format format(hw, get_ogl_ext(), ATTR::TYPE_ILLEGAL);
    if (format.is_undefined())
        return false;

    const DDS::Image_dds* image = &source;
    DDS::Image_dds scaled;
    unsigned dims[3];
    if (needs_resize(source, dims)) {
        const DDS::Texture_dds& first = source.get_texture(0);
        OGL_WARNING(REND, 3, "Need to scale texture image, please use prescaled texture (%d,%d) -> (%d,%d)  %s",
                    int(first.get_width()), int(first.get_height()), int(dims[0]), int(dims[1]),
                    source.get_filename().c_str());
        // The scaling below knows just 3 and 4 bytes per texel, the layouts of these two types;
        // other types would be read with a wrong stride.
        if (source.get_type() != ATTR::TYPE_RGB && source.get_type() != ATTR::TYPE_RGBA) {
            OGL_WARNING(REND, 4, "The image of type %s cannot be resized",
                        ATTR::Type::component_name(source.get_type()));
            return false;
        }
        if (source.get_kind() == DDS::KIND_VOLUME) {
            OGL_ERROR(REND, 4, "Can't resize 3D texture, provide in required resolution");
            return false;
        }
        // bpp must agree with the source type, since it sizes both the source check and the target
        // buffer.
        const unsigned bpp = source.get_type() == ATTR::TYPE_RGB ? 3 : 4;
        std::vector<DDS::Texture_dds> faces;
        // Only level 0 of each texture is scaled. Mip levels of the source are not carried over,
        // as they would no longer match the new size.
        for (unsigned i = 0; i < source.get_num_textures(); ++i) {
            const DDS::Texture_dds& t = source.get_texture(i);
            // gluScaleImage gets a bare pointer and cannot check the length, so a surface with too
            // few bytes is refused here. All faces must also match the first in size, because dims
            // was computed from that one.
            if (t.get_size() < texel_bytes(t, bpp) || t.get_width() != first.get_width() ||
                t.get_height() != first.get_height()) {
                OGL_ERROR(REND, 5, "An error occured while resizing the image.");
                return false;
            }
            std::vector<unsigned char> buffer(size_t(dims[0]) * dims[1] * bpp);
            // gluScaleImage reads and writes with the current pixel store modes. With the default
            // alignment of 4, an RGB row of 5 texels would take 16 bytes instead of the 15
            // allotted in the buffer.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            if (gluScaleImage(format.gl_format, GLint(t.get_width()), GLint(t.get_height()),
                              format.gl_type, t.get_pixels(), GLint(dims[0]), GLint(dims[1]),
                              format.gl_type, buffer.data()) != 0) {
                OGL_ERROR(REND, 5, "An error occured while resizing the image.");
                return false;
            }
            faces.emplace_back(dims[0], dims[1], 1, buffer.size(), buffer.data());
        }
        // A cube map stays one only with exactly six faces; otherwise the first face becomes a
        // flat image, which the face count check further down rejects if a cube map was asked for.
        if (source.get_kind() == DDS::KIND_CUBEMAP && faces.size() == 6)
            scaled.create_texture_cubemap(source.get_components(), source.get_type(), faces[0],
                                          faces[1], faces[2], faces[3], faces[4], faces[5],
                                          DDS::DDS_NONE);
        else
            scaled.create_texture_flat(source.get_components(), source.get_type(), faces[0],
                                       DDS::DDS_NONE);
        // scaled lives in the function's outer scope so that this pointer stays valid through the
        // upload.
        image = &scaled;
    }

    const DDS::Texture_dds& first = image->get_texture(0);
    // An explicit type from the caller wins. Otherwise the image kind decides, and a flat image of
    // height 1 becomes a 1-D texture: 256 x 1 gives TEX_1D, 256 x 2 gives TEX_2D.
    if (type == HWLIB::TEX_UNDEFINED) {
        switch (image->get_kind()) {
        case DDS::KIND_VOLUME: type = HWLIB::TEX_3D; break;
        case DDS::KIND_CUBEMAP: type = HWLIB::TEX_CUBEMAP; break;
        case DDS::KIND_FLAT: type = first.get_height() == 1 ? HWLIB::TEX_1D : HWLIB::TEX_2D; break;
        default: return false;
        }
    }
    // The cube upload reads faces 0 to 5 without checking the count, so a shorter image has to
    // stop here.
    if (type == HWLIB::TEX_CUBEMAP && image->get_num_textures() < 6)
        return false;
    m_type = type;
    m_target = texture_type_to_ogl_texture_target(type);
    glGenTextures(1, &m_handle);
    if (!image->get_filename().empty())
        m_name = image->get_filename();
    // glGenTextures only reserves a name; the first bind gives the object its target.
    bind();
    // upload takes the internal format, the transfer format and the texel size from m_format, so
    // this must be set before it runs.
    m_format = format;
    m_width = first.get_width();
    m_height = first.get_height();
    m_depth = std::max(1u, first.get_depth());
    echo_upload_info();

    set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    set_parameter(GL_TEXTURE_WRAP_R, int(GL_CLAMP_TO_EDGE));
    // GL_GENERATE_MIPMAP acts when the base level is written, which is why these parameters are
    // set before upload. Setting them afterwards would leave the lower levels unmade.
    if (m_target != GL_TEXTURE_CUBE_MAP) {
        set_parameter(GL_TEXTURE_MIN_FILTER,
                      int(first.get_num_mipmaps() ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR));
        set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_LINEAR));
        set_parameter(GL_GENERATE_MIPMAP, 1);
    } else if (ATTR::Type::component_type(image->get_type()) == ATTR::TYPE_SCALAR &&
               image->get_components() == 1) {
        // Nearest filtering makes a lookup in a one-component scalar cube map return a stored
        // value instead of a blend of neighbours, and it reads no mip levels, so none are
        // generated.
        set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
        set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
        set_parameter(GL_GENERATE_MIPMAP, 0);
    } else {
        set_parameter(GL_GENERATE_MIPMAP, 1);
        set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_LINEAR_MIPMAP_LINEAR));
        set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_LINEAR));
    }
    // Below 1 the driver refuses the value and leaves an error pending.
    set_parameter(GL_TEXTURE_MAX_ANISOTROPY_EXT,
                  int(std::max(1, get_int(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 0))));

    // The result is kept until after unbind, so that success and failure both leave the target
    // with no texture bound.
    const bool uploaded = upload(*image);
    unbind();
    if (!uploaded) {
        // The message has to precede destroy, which resets m_name.
        OGL_ERROR(REND, 9, "Texture image %s holds fewer bytes than its size needs.",
                  m_name.c_str());
        destroy();
        return false;
    }
    return true;
}

bool Ogl_texture::upload(const DDS::Image_dds& image)
{
    // The upload routines add to m_size level by level and face by face, so it has to start from
    // zero.
    m_size = 0;
    // Rows are packed without padding. The default alignment of 4 would make GL skip bytes after
    // rows whose length is not a multiple of four.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    switch (m_target) {
    case GL_TEXTURE_1D: return upload_texture_1d(image);
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE_ARB: return upload_texture_2d(image, 0);
    case GL_TEXTURE_3D: return upload_texture_3d(image);
    case GL_TEXTURE_CUBE_MAP: return upload_texture_cubemap(image);
    default: return true;
    }
}

namespace {

// The surfaces of one texture in level order: level 0 is the texture itself.
std::vector<const DDS::Surface_dds*> levels_of(const DDS::Texture_dds& t, bool level0_only)
{
    // The list holds pointers into the texture, which must stay alive and unchanged while it is
    // used. The index in the list is the GL level, so mipmap 0 lands at level 1.
    std::vector<const DDS::Surface_dds*> levels{&t};
    if (!level0_only)
        for (unsigned i = 0; i < t.get_num_mipmaps(); ++i)
            levels.push_back(&t.get_mipmap(i));
    return levels;
}

} // namespace

bool Ogl_texture::upload_texture_2d(const DDS::Image_dds& image, unsigned face)
{
    const Ogl_extensions* ext = get_ogl_ext();
    const DDS::Texture_dds& t = image.get_texture(face);
    // The six face targets have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so face 3
    // means -Y. For other targets the face only selects the texture to read.
    const GLenum target = m_target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : m_target;
    const bool compressed = image.get_format() != DDS::DDS_NONE;
    // Rectangle textures have no mip levels in GL, so only level 0 is sent for an uncompressed
    // one.
    const auto levels = levels_of(t, !compressed && m_target == GL_TEXTURE_RECTANGLE_ARB);
    for (size_t level = 0; level < levels.size(); ++level) {
        const DDS::Surface_dds& s = *levels[level];
        if (compressed) {
            // The byte count of the surface is handed to GL along with the data, as compressed
            // sizes follow from blocks and not from the bytes of a texel.
            ext->glCompressedTextureImage2DEXT(m_handle, target, GLint(level), m_format.gl_internal_format,
                                               GLsizei(s.get_width()), GLsizei(s.get_height()), 0,
                                               GLsizei(s.get_size()), s.get_pixels());
            m_size += unsigned(s.get_size());
        } else {
            // GL derives the bytes it reads from the dimensions alone, so a short surface would be
            // read past its end. A 64 x 64 level of 4-byte texels needs 16384 bytes. Levels sent
            // before a failure are discarded when create destroys the texture.
            const std::uint64_t need = texel_bytes(s, m_format.bytes_per_pixel);
            if (s.get_size() < need)
                return false;
            ext->glTextureImage2DEXT(m_handle, target, GLint(level), GLint(m_format.gl_internal_format),
                                     GLsizei(s.get_width()), GLsizei(s.get_height()), 0,
                                     m_format.gl_format, m_format.gl_type, s.get_pixels());
            // Counts the bytes GL takes, not the surface's own size, which may be larger.
            m_size += unsigned(need);
        }
    }
    return true;
}

bool Ogl_texture::upload_texture_1d(const DDS::Image_dds& image)
{
    const Ogl_extensions* ext = get_ogl_ext();
    const bool compressed = image.get_format() != DDS::DDS_NONE;
    const auto levels = levels_of(image.get_texture(0), false);
    for (size_t level = 0; level < levels.size(); ++level) {
        const DDS::Surface_dds& s = *levels[level];
        if (compressed) {
            ext->glCompressedTextureImage1DEXT(m_handle, GL_TEXTURE_1D, GLint(level),
                                               m_format.gl_internal_format, GLsizei(s.get_width()),
                                               0, GLsizei(s.get_size()), s.get_pixels());
            m_size += unsigned(s.get_size());
        } else {
            // Only the width counts here; a height above 1 is ignored and just the first row is
            // read.
            const std::uint64_t need = std::uint64_t(s.get_width()) * m_format.bytes_per_pixel;
            if (s.get_size() < need)
                return false;
            ext->glTextureImage1DEXT(m_handle, GL_TEXTURE_1D, GLint(level),
                                     GLint(m_format.gl_internal_format), GLsizei(s.get_width()), 0,
                                     m_format.gl_format, m_format.gl_type, s.get_pixels());
            m_size += unsigned(need);
        }
    }
    return true;
}

bool Ogl_texture::upload_texture_3d(const DDS::Image_dds& image)
{
    const Ogl_extensions* ext = get_ogl_ext();
    const bool compressed = image.get_format() != DDS::DDS_NONE;
    const auto levels = levels_of(image.get_texture(0), false);
    for (size_t level = 0; level < levels.size(); ++level) {
        const DDS::Surface_dds& s = *levels[level];
        if (compressed) {
            ext->glCompressedTextureImage3DEXT(m_handle, GL_TEXTURE_3D, GLint(level),
                                               m_format.gl_internal_format, GLsizei(s.get_width()),
                                               GLsizei(s.get_height()), GLsizei(std::max(1u, s.get_depth())),
                                               0, GLsizei(s.get_size()), s.get_pixels());
            m_size += unsigned(s.get_size());
        } else {
            // The whole volume of the level is checked at once, with a depth of 0 counted as 1
            // exactly as in the upload call below.
            const std::uint64_t need = texel_bytes(s, m_format.bytes_per_pixel);
            if (s.get_size() < need)
                return false;
            ext->glTextureImage3DEXT(m_handle, GL_TEXTURE_3D, GLint(level),
                                     GLint(m_format.gl_internal_format), GLsizei(s.get_width()),
                                     GLsizei(s.get_height()), GLsizei(std::max(1u, s.get_depth())), 0,
                                     m_format.gl_format, m_format.gl_type, s.get_pixels());
            m_size += unsigned(need);
        }
    }
    return true;
}

bool Ogl_texture::upload_texture_cubemap(const DDS::Image_dds& image)
{
    // The first short face ends the loop with false. Each face brings its own mip levels, and all
    // of them add to the same m_size.
    for (unsigned face = 0; face < 6; ++face)
        if (!upload_texture_2d(image, face))
            return false;
    return true;
}

bool Ogl_texture::create_hw_texture(const IMAGE::Mipmap& mipmap, DDS::Image_dds* image)
{
    const unsigned max = unsigned(std::max(1, get_int(GL_MAX_TEXTURE_SIZE, 16)));
    const IMAGE::Miplevel* level0 = mipmap.get_miplevel(0);
    const unsigned w0 = level0 ? level0->get_resolution_x() : 0;
    const unsigned h0 = level0 ? level0->get_resolution_y() : 0;
    const unsigned d0 = level0 ? level0->get_layers() : 0;
    const unsigned largest = std::max(w0, std::max(h0, d0));
    unsigned i = 0;
    // Halves the largest extent until it fits: 10000 with a limit of 4096 goes to 5000 and then
    // 2500, so i is 2. The bound of 32 keeps the shift within the width of the type.
    while (i < 32 && (largest >> i) > max)
        ++i;
    const char* file = mipmap.get_filename() ? mipmap.get_filename() : "";
    if (i > 0) {
        OGL_WARNING(REND, 6, "Using lower miplevel %d for texture, since resolution is too large "
                             "(%dx%dx%d). Consider to use a prescaled texture for '%s'.",
                    int(i), int(w0), int(h0), int(d0), file);
        if (mipmap.get_level_count() < i + 1) {
            OGL_INFO(REND, "Generating downscaled version of large texture %s.", file);
            {
                // The lock belongs to this inner block alone, so it is released before the pixels
                // are read.
                THREAD::Lock::Block block(&mipmap.get_pyramid_lock());
                // Levels 0 to i.
                SCENE::Pyramid(mipmap, nullptr).create(int(i));
            }
            OGL_INFO(REND, "Texture downscaling done.");
        }
    }
    // Six layers alone do not make a cube map: they must be square and the mipmap must be flagged
    // as one. Otherwise the layers are treated as a volume.
    const bool cube = d0 == 6 && w0 == h0 && mipmap.get_cubemap();
    // The index is checked against the level table before the lookup, since i can run up to 32.
    const IMAGE::Miplevel* level = i < IMAGE::MAX_MIPLEVELS ? mipmap.get_miplevel(i) : nullptr;
    if (!level)
        return false;
    // The extents come from the level itself and not from shifting level 0, so the buffer matches
    // what get_pixel_3d is asked for.
    const unsigned wi = level->get_resolution_x(), hi = level->get_resolution_y(), di = level->get_layers();
    const ATTR::Type_code source_type = mipmap.get_type_code();
    const HWLIB::Hw_pixmap_format_enum hw =
        HWLIB::find_hardware_format(source_type, HWLIB::Hw_pixmap_format::COLOR, 0);
    const Ogl_pixmap_format format(hw, get_ogl_ext(), ATTR::TYPE_ILLEGAL);
    if (format.is_undefined() || wi == 0 || hi == 0 || di == 0)
        return false;
    // Being a size_t, this factor makes the buffer size below 64-bit arithmetic on 64-bit
    // platforms: 16384 x 16384 texels of 16 bytes are 2^32 and would wrap a 32-bit product to
    // zero.
    const size_t texel = format.bytes_per_pixel;
    std::vector<unsigned char> buffer(texel * wi * hi * di, 0);
    // The hardware format may store another pixel type than the mipmap, so texels are converted
    // one by one and the image is labelled with this type, not with the source type.
    const ATTR::Type_code target_type = ATTR::Type_code(format.type_code);
    // Layers vary slowest and x fastest, without padding. With wi 8, hi 4 and 4-byte texels, the
    // texel x 1, y 2, z 0 has index 17 and starts at byte 68.
    for (unsigned z = 0; z < di; ++z)
        for (unsigned y = 0; y < hi; ++y)
            for (unsigned x = 0; x < wi; ++x) {
                // A texel whose tile cannot be made stays zero.
                if (const unsigned char* source = mipmap.get_pixel_3d(x, y, z, i, nullptr))
                    IMAGE::convert(source_type, target_type, source,
                                   &buffer[((size_t(z) * hi + y) * wi + x) * texel]);
            }
    const unsigned components = ATTR::Type::component_count(target_type);
    if (cube) {
        // Since layers are stored one after another, face f is simply the slice starting at f *
        // face.
        const size_t face = texel * wi * hi;
        std::vector<DDS::Texture_dds> faces;
        for (unsigned f = 0; f < 6; ++f)
            faces.emplace_back(wi, hi, 1, face, &buffer[f * face]);
        image->create_texture_cubemap(components, target_type, faces[0], faces[1], faces[2], faces[3],
                                      faces[4], faces[5], DDS::DDS_NONE);
    } else if (di <= 1) {
        image->create_texture_flat(components, target_type, DDS::Texture_dds(wi, hi, 1, buffer.size(), buffer.data()),
                                   DDS::DDS_NONE);
    } else {
        image->create_texture_3d(components, target_type, DDS::Texture_dds(wi, hi, di, buffer.size(), buffer.data()),
                                 DDS::DDS_NONE);
    }
    return true;
}

bool Ogl_texture::create(const IMAGE::Mipmap& mipmap, HWLIB::Hw_texture_type type)
{
    DDS::Image_dds image;
    // The conversion runs before the existing texture is touched, so a failure here leaves that
    // texture as it was.
    if (!create_hw_texture(mipmap, &image))
        return false;
    const bool made = create(image, type);
    // The name is set last, because create resets it at its start and the converted image is given
    // no file name.
    if (made && mipmap.get_filename())
        m_name = mipmap.get_filename();
    return made;
}

// data carries no length, so the caller must supply tightly packed rows for the full size. For a
// cube map, all six faces are filled from the same width x height texels. No filter is set: GL's
// default minification for 2-D, 3-D and cube textures reads mip levels, so a caller that fills
// only level 0 must choose a filter without them.
bool Ogl_texture::create(const void* data, GLenum target, int hw_format, unsigned width,
                         unsigned height, unsigned depth)
{
    destroy();
    m_target = target;
    // Shading paths bind a texture by its type: a buffer made for a target has that type.
    switch (target) {
    case GL_TEXTURE_1D: m_type = HWLIB::TEX_1D; break;
    case GL_TEXTURE_2D: m_type = HWLIB::TEX_2D; break;
    case GL_TEXTURE_RECTANGLE_ARB: m_type = HWLIB::TEX_2DRECT; break;
    case GL_TEXTURE_CUBE_MAP: m_type = HWLIB::TEX_CUBEMAP; break;
    case GL_TEXTURE_3D: m_type = HWLIB::TEX_3D; break;
    default: m_type = HWLIB::TEX_UNDEFINED; break;
    }
    // The name is generated before the format is checked, so after an unsupported format the
    // object still owns a handle, which destroy() releases later.
    glGenTextures(1, &m_handle);
    const Ogl_pixmap_format format(hw_format, get_ogl_ext(), ATTR::TYPE_ILLEGAL);
    if (format.is_undefined()) {
        OGL_ERROR(REND, 8, "Unsupported texture buffer format %s [%d].",
                  HWLIB::pixmap_format_name(hw_format), hw_format);
        return false;
    }
    const Ogl_extensions* ext = get_ogl_ext();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    switch (target) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE_ARB:
        ext->glTextureImage2DEXT(m_handle, target, 0, GLint(format.gl_internal_format), GLsizei(width),
                                 GLsizei(height), 0, format.gl_format, format.gl_type, data);
        break;
    case GL_TEXTURE_CUBE_MAP:
        for (unsigned face = 0; face < 6; ++face)
            ext->glTextureImage2DEXT(m_handle, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0,
                                     GLint(format.gl_internal_format), GLsizei(width),
                                     GLsizei(height), 0, format.gl_format, format.gl_type, data);
        break;
    case GL_TEXTURE_3D:
        ext->glTextureImage3DEXT(m_handle, target, 0, GLint(format.gl_internal_format), GLsizei(width),
                                 GLsizei(height), GLsizei(depth), 0, format.gl_format,
                                 format.gl_type, data);
        break;
    default:
        break;
    }
    // The extents and the format are recorded only on success; after a rejected format they keep
    // their reset values.
    m_size = width * format.bytes_per_pixel * height * depth;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_format = format;
    return true;
}

// Reads the bits of the float as an integer: divided by 2^23 they give exponent plus mantissa
// fraction, which is already the logarithm at powers of two. The term in f corrects the values
// between them. For blur 3, t is 1.5 and f is 0.5, giving about 1.5867 against a true 1.5850; blur
// 1 gives 0. The value must be positive, since a sign bit would be taken for part of the exponent.
float Ogl_texture::lod_bias_from_blur(float blur)
{
    std::uint32_t bits = 0;
    static_assert(sizeof bits == sizeof blur, "float is 32 bits");
    // Copying the bytes is the defined way to view a float as an integer; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&bits, &blur, sizeof bits);
    const double t = double(bits) * (1.0 / 8388608.0) - 127.0;
    const double f = t - std::floor(t);
    return float(t + 0.346607 * (f - f * f));
}

bool Ogl_texture::set_properties_from(const DB::Access<TEXTURE::Texture, true>& texture)
{
    const uint32_t flags = texture->get_flags();
    // Restores the neutral scaling first, so values from an earlier call do not survive when the
    // flag is missing or the repeat vector is zero.
    m_scaling[0] = m_scaling[1] = m_scaling[2] = 1.0f;
    if (flags & TEXTURE::REPEAT) {
        const SCENE::Vector3& repeat = texture->get_repeat();
        const float length = std::sqrt(repeat.x * repeat.x + repeat.y * repeat.y + repeat.z * repeat.z);
        // A zero vector would collapse the texture coordinates to one point, so it counts as no
        // repeat.
        if (length != 0.0f) {
            m_scaling[0] = repeat.x;
            m_scaling[1] = repeat.y;
            m_scaling[2] = repeat.z;
        }
    }
    // Mirroring is tested before plain repetition and wins when both flags are set. An axis with
    // neither keeps its earlier mode, which is clamp to edge after a DDS create.
    static const struct {
        GLenum pname;
        uint32_t mirror;
        uint32_t repeat;
    } wraps[3] = {{GL_TEXTURE_WRAP_S, TEXTURE::ALT_X, TEXTURE::TORUS_X},
                  {GL_TEXTURE_WRAP_T, TEXTURE::ALT_Y, TEXTURE::TORUS_Y},
                  {GL_TEXTURE_WRAP_R, TEXTURE::ALT_Z, TEXTURE::TORUS_Z}};
    for (const auto& wrap : wraps) {
        if (flags & wrap.mirror)
            set_parameter(wrap.pname, int(GL_MIRRORED_REPEAT));
        else if (flags & wrap.repeat)
            set_parameter(wrap.pname, int(GL_REPEAT));
    }
    set_parameter(GL_TEXTURE_LOD_BIAS, lod_bias_from_blur(texture->get_blur()));
    return true;
}

} // namespace OPENGL
} // namespace QV
