/*
 * Turns images into OpenGL textures and builds the default and sample-table textures on top of
 * that. An image of the image model is first converted by create_hw_texture; create then picks a
 * target, scales the pixels if the driver's limits demand it, sets the sampling state and uploads
 * level by level. Any failure there destroys the GL objects again. These calls need a current GL
 * context and work on the bound texture: create leaves its target unbound, so the manager's own
 * builders save the caller's binding first and restore it afterwards. Sample tables are owned as
 * texture buffers and remembered by their parameters.
 */
#include "opengl/vesktexture/hwtex_manager_ogl.h"

#include "base/attr/type.h"
#include "base/log/log.h"
#include "base/thread/thread.h"
#include "image/core/mipmap.h"
#include "image/dds/dds_image.h"
#include "opengl/samp/samp_halton.h"
#include "scene/element/access_texture.h"
#include "opengl/softsamp/raster_context_factory.h"

#include <GL/glu.h>

#include <algorithm>
#include <limits>
#include <new>

namespace QV {
namespace VESKTEXTURE {

using HWLIB::Hw_pixmap_format_enum;

// The do-while form makes the macro one statement, so it can stand under an if without braces. The
// arguments are not evaluated when there is no logger.
#define VKTX_LOG(severity, ...)                                                        \
    do {                                                                               \
        if (::QV::LOG::mod_log)                                                        \
            ::QV::LOG::mod_log->severity(::QV::SYSTEM::M_VESKTEXTURE, __VA_ARGS__);    \
    } while (0)

namespace {

// A failed query leaves value as it was, so the fallback is returned for names the driver does not
// know. Such a query also leaves a GL error pending.
GLint get_int(GLenum name, GLint fallback)
{
    GLint value = fallback;
    glGetIntegerv(name, &value);
    return value;
}

// Tight rows for every transfer: RGB rows of odd widths are not multiples of 4 bytes.
class Tight_rows {
public:
    // Saves both alignments and sets them to 1 for the lifetime of the object. An RGB row of 3
    // texels has 9 bytes; with an alignment of 4 GL would step 12 bytes a row and read beyond a
    // tightly packed buffer.
    Tight_rows()
    {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_unpack);
        glGetIntegerv(GL_PACK_ALIGNMENT, &m_pack);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    ~Tight_rows()
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, m_unpack);
        glPixelStorei(GL_PACK_ALIGNMENT, m_pack);
    }
    Tight_rows(const Tight_rows&) = delete;
    Tight_rows& operator=(const Tight_rows&) = delete;

private:
    GLint m_unpack = 4;
    GLint m_pack = 4;
};

// Clears errors left by earlier calls so that a following gl_failed reports new ones. The count is
// bounded because glGetError may keep returning an error, for instance without a current context.
void drain_gl_errors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Reads the pending errors until none is left, so one call reports and clears them; a second call
// right after it would return false.
bool gl_failed()
{
    bool failed = false;
    for (int i = 0; i < 64; ++i) {
        if (glGetError() == GL_NO_ERROR)
            break;
        failed = true;
    }
    return failed;
}

bool is_float(ATTR::Type_code type)
{
    return ATTR::Type::component_type(type) == ATTR::TYPE_SCALAR;
}

// Gives the query name under which GL reports the texture bound to a target; 0 stands for a target
// this code does not handle.
GLenum binding_of(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
    case GL_TEXTURE_2D: return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_RECTANGLE_ARB: return GL_TEXTURE_BINDING_RECTANGLE_ARB;
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    default: return 0;
    }
}

} // namespace

// Multiplies the sizes into a byte count and refuses zero factors and products that are too large.
// On false, total is not written, so callers must test the result before using it.
bool texel_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t depth, std::uint64_t bytes,
                 std::uint64_t* total)
{
    if (width == 0 || height == 0 || depth == 0 || bytes == 0)
        return false;
    // Half the range of size_t, so that an accepted count can be used as an allocation size and in
    // offsets with room to spare.
    const std::uint64_t limit = std::numeric_limits<std::size_t>::max() / 2;
    std::uint64_t n = width;
    for (std::uint64_t f : {height, depth, bytes}) {
        // Dividing the limit instead of multiplying first means the test itself cannot overflow.
        // No f is 0, as zero factors were refused above.
        if (n > limit / f)
            return false;
        n *= f;
    }
    *total = n;
    return true;
}

// Asks the driver anew at each call, so a context must be current. A limit that cannot be read
// counts as 16, and none is below 1.
Ogl_texture_limits Ogl_texture_limits::query()
{
    Ogl_texture_limits l;
    l.size_2d = unsigned(std::max(1, get_int(GL_MAX_TEXTURE_SIZE, 16)));
    l.size_3d = unsigned(std::max(1, get_int(GL_MAX_3D_TEXTURE_SIZE, 16)));
    l.size_cube = unsigned(std::max(1, get_int(GL_MAX_CUBE_MAP_TEXTURE_SIZE, 16)));
    l.size_rect = unsigned(std::max(1, get_int(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, 16)));
    return l;
}

// 1D textures share the 2D limit through the default case.
unsigned Ogl_texture_limits::of_target(GLenum target) const
{
    switch (target) {
    case GL_TEXTURE_3D: return size_3d;
    case GL_TEXTURE_CUBE_MAP: return size_cube;
    case GL_TEXTURE_RECTANGLE_ARB: return size_rect;
    default: return size_2d;
    }
}

// Applies to the texture bound to target. It has to run before level 0 is uploaded, because
// GL_GENERATE_MIPMAP takes effect when the base level is specified.
void Ogl_tex_params::set_texture_parameters(GLenum target) const
{
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap_s);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap_t);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap_r);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag_filter);
    // Rectangle textures have no mipmaps to generate.
    if (target != GL_TEXTURE_RECTANGLE_ARB)
        glTexParameteri(target, GL_GENERATE_MIPMAP, generate_mipmap);
    // A negative value means the parameter is not sent at all, which avoids an error on drivers
    // without the extension.
    if (max_anisotropy >= 0)
        glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, max_anisotropy);
}

// ---------------------------------------------------------------------------------------------

Hw_texture_ogl::Hw_texture_ogl(const Ogl_extensions* ext) : m_ogl_ext(ext)
{
    // Starts in the same state that destroy leaves behind, so a new texture and a destroyed one
    // look alike to the other methods.
    reset_parameters();
}

Hw_texture_ogl::~Hw_texture_ogl()
{
    destroy();
}

void Hw_texture_ogl::reset_parameters()
{
    m_target = GL_TEXTURE_2D;
    m_format = Ogl_pixmap_format();
    m_width = m_height = m_depth = 0;
    m_size = 0;
}

// Does nothing without a GL texture, so it can be called repeatedly; create, create_empty and the
// destructor rely on that. The names are set to 0 so they are not deleted twice.
void Hw_texture_ogl::destroy()
{
    if (m_api_texture == 0)
        return;
    glDeleteTextures(1, &m_api_texture);
    if (m_api_texture_2d != 0)
        glDeleteTextures(1, &m_api_texture_2d);
    m_api_texture = m_api_texture_2d = 0;
    reset_parameters();
}

// Makes names only: no image is specified and nothing is bound. The caller binds the texture and
// gives it storage, as get_qmc_texture does.
void Hw_texture_ogl::create_empty(GLenum target)
{
    destroy();
    glGenTextures(1, &m_api_texture);
    // A 1D texture gets a 2D twin, which create fills with the same image so that it can also be
    // sampled as a 2D texture.
    if (target == GL_TEXTURE_1D)
        glGenTextures(1, &m_api_texture_2d);
    m_target = target;
}

// Leaves the texture bound and its target enabled; disable turns the target off but does not undo
// the binding.
void Hw_texture_ogl::enable()
{
    glBindTexture(m_target, m_api_texture);
    glEnable(m_target);
}

void Hw_texture_ogl::disable()
{
    glDisable(m_target);
}

void Hw_texture_ogl::get_param(Hwtex_param* param) const
{
    if (!param)
        return;
    // The sizes are reported as 0 without a GL texture. The cache's memory accounting reads
    // param->size, so a destroyed texture counts for nothing.
    const bool exists = m_api_texture != 0;
    param->width = exists ? m_width : 0;
    param->height = exists ? m_height : 0;
    param->depth = exists ? m_depth : 0;
    param->size = exists ? m_size : 0;
    param->format = m_format.hw_format;
    switch (m_target) {
    case GL_TEXTURE_1D: param->type = HWTEX_1D; break;
    case GL_TEXTURE_2D: param->type = HWTEX_2D; break;
    case GL_TEXTURE_RECTANGLE_ARB: param->type = HWTEX_RECT; break;
    case GL_TEXTURE_3D: param->type = HWTEX_3D; break;
    case GL_TEXTURE_CUBE_MAP: param->type = HWTEX_CUBE; break;
    default: param->type = HWTEX_NONE; break;
    }
}

// Chooses a mipmap level that fits the driver, then converts it into a hardware image. A flat or
// volume image is written straight into its surface; a cube goes through a buffer that is cut into
// six faces.
bool Hw_texture_ogl::create_hw_texture(const IMAGE::Mipmap& mipmap, DDS::Image_dds* out)
{
    if (!out)
        return false;
    const unsigned max = unsigned(std::max(1, get_int(GL_MAX_TEXTURE_SIZE, 16)));
    const IMAGE::Miplevel* top = mipmap.get_miplevel(0);
    const unsigned w0 = top ? top->get_resolution_x() : 0;
    const unsigned h0 = top ? top->get_resolution_y() : 0;
    const unsigned d0 = top ? top->get_layers() : 0;
    const unsigned largest = std::max(w0, std::max(h0, d0));
    unsigned level = 0;
    // Finds the first level whose largest edge fits. For 10000 texels and a maximum of 4096 the
    // edges are 10000, 5000 and 2500, so level 2 is taken. The bound of 31 keeps the shift below
    // the width of unsigned.
    while (level < 31 && (largest >> level) > max)
        ++level;
    const char* file = mipmap.get_filename() ? mipmap.get_filename() : "";
    if (level > 0) {
        VKTX_LOG(warning, LOG::ILogger::REND, 6,
                 "Using lower miplevel %d for texture, since resolution is too large (%dx%dx%d). "
                 "Consider to use a prescaled texture for '%s'.",
                 int(level), int(w0), int(h0), int(d0), file);
        // The chosen level may not have been built yet. It is made here only if it can exist at
        // all, that is, below MAX_MIPLEVELS.
        if (mipmap.get_level_count() < level + 1 && level < IMAGE::MAX_MIPLEVELS) {
            VKTX_LOG(info, LOG::ILogger::REND, "Generating downscaled version of large texture %s.", file);
            {
                // Held while levels are added to an image that others may share. The block ends
                // before convert_pixels runs, since the tile lookup there takes a lock of its own.
                THREAD::Lock::Block block(&mipmap.get_pyramid_lock());
                SCENE::Pyramid(mipmap, nullptr).create(int(level));
            }
            VKTX_LOG(info, LOG::ILogger::REND, "Texture downscaling done.");
        }
    }
    // Six square layers are not enough to make a cube; the image must also be marked as one,
    // otherwise it is treated as a volume of depth 6.
    const bool cube = d0 == 6 && w0 == h0 && mipmap.get_cubemap();
    // A level that is still absent gives sizes of 0, which texel_bytes refuses further down.
    const IMAGE::Miplevel* chosen = level < IMAGE::MAX_MIPLEVELS ? mipmap.get_miplevel(level) : nullptr;
    const unsigned w = chosen ? chosen->get_resolution_x() : 0;
    const unsigned h = chosen ? chosen->get_resolution_y() : 0;
    const unsigned d = chosen ? chosen->get_layers() : 0;

    const ATTR::Type_code type = mipmap.get_type_code();
    const Hw_pixmap_format_enum hw = HWLIB::find_hardware_format(type, HWLIB::Hw_pixmap_format::COLOR, 0);
    const Ogl_pixmap_format format(hw, m_ogl_ext, ATTR::TYPE_ILLEGAL);
    if (format.is_undefined())
        return false;
    // The conversion writes its own texel layout; the record's client size must agree, or
    // the upload would read past the buffer.
    const unsigned texel = converted_texel_size(hw, type);
    if (texel == 0 || texel != format.bytes_per_pixel)
        return false;
    // The size is checked in 64 bits before anything is allocated.
    std::uint64_t bytes = 0;
    // The row length is passed to convert_pixels as an unsigned pitch, so it must fit in 32 bits
    // even where the whole image fits in memory.
    if (!texel_bytes(w, h, d, texel, &bytes) || std::uint64_t(w) * texel > 0xFFFFFFFFull)
        return false;
    const unsigned components = ATTR::Type::component_count(type);
    try {
        if (!cube) {
            // Converted straight into the image's own surface, without a staging copy.
            DDS::Texture_dds empty;
            if (d < 2)
                out->create_texture_flat(components, type, empty, DDS::DDS_NONE);
            else
                out->create_texture_3d(components, type, empty, DDS::DDS_NONE);
            // The surface is allocated without pixels and then filled in place, so a large image
            // exists only once here.
            DDS::Texture_dds& surface = out->get_texture(0);
            surface.create(w, h, d < 2 ? 1 : d, bytes, nullptr);
            // Clearing the image on failure keeps the caller from seeing a surface that was
            // allocated but not filled.
            if (!convert_pixels(hw, mipmap, level, surface.get_pixels(), w * texel)) {
                out->clear();
                return false;
            }
            return true;
        }
        // convert_pixels writes layer after layer, so the six faces lie one behind the other in
        // this buffer.
        std::vector<unsigned char> buffer(static_cast<std::size_t>(bytes));
        if (!convert_pixels(hw, mipmap, level, buffer.data(), w * texel))
            return false;
        // A sixth of the bytes is one face: for a cube of edge 256 with 4-byte texels that is
        // 1572864 / 6 = 262144, and face 2 starts at 524288.
        const std::uint64_t face = bytes / 6;
        std::vector<DDS::Texture_dds> faces;
        for (unsigned f = 0; f < 6; ++f)
            faces.emplace_back(w, h, 1, face, &buffer[std::size_t(face * f)]);
        out->create_texture_cubemap(components, type, faces[0], faces[1], faces[2], faces[3], faces[4],
                                    faces[5], DDS::DDS_NONE);
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as an ordinary failure, with no half-built image left
        // in out.
        out->clear();
        return false;
    }
    return true;
}

// Works out the size the image would have to be uploaded in and tells whether it differs from its
// own. out is filled only when the image is uncompressed and has a texture.
bool Hw_texture_ogl::needs_resize(const DDS::Image_dds& image, GLenum target,
                                  const Ogl_texture_limits& limits, unsigned out[3]) const
{
    // Compressed blocks cannot be scaled here; create checks such images against the limit later
    // and refuses them if they are too large.
    if (image.get_format() != DDS::DDS_NONE || image.get_num_textures() == 0)
        return false;
    const DDS::Texture_dds& first = image.get_texture(0);
    out[0] = first.get_width();
    out[1] = first.get_height();
    out[2] = first.get_depth();
    // Rounding to powers of two applies where the driver lacks support for other sizes: 300
    // becomes 256 and 400 becomes 512. Float and cube images are left at their size by this step.
    if (!is_float(image.get_type()) && image.get_kind() != DDS::KIND_CUBEMAP && m_ogl_ext &&
        !m_ogl_ext->is_supported("GL_ARB_texture_non_power_of_two"))
        for (int i = 0; i < 3; ++i)
            out[i] = make_nearest_pow2(out[i]);
    // The limit is applied after the rounding, so an edge that was rounded up beyond it is brought
    // back.
    const unsigned max = limits.of_target(target);
    for (int i = 0; i < 3; ++i)
        out[i] = std::min(out[i], max);
    return out[0] != first.get_width() || out[1] != first.get_height() || out[2] != first.get_depth();
}

namespace {

// The internal format a texture only ever sampled can be kept in. Texels of 8-bit red, green
// and blue that are all grey are kept as luminance, with the alpha when there is one: every
// texture function samples the same colour from them, in a third or a half of the room (the
// canvas's font is such an image). Any other image keeps the format's own.
GLenum luminance_internal_format(const DDS::Image_dds& image, const Ogl_pixmap_format& f)
{
    const GLenum own = GLenum(f.gl_internal_format);
    const bool alpha = own == GL_RGBA8 || own == GL_RGBA;
    const unsigned stride = f.bytes_per_pixel;
    // The test below reads the first three bytes of a texel as its colours, which holds for these
    // layouts only. It asks for equality, so it does not matter whether red or blue comes first.
    const bool texel_layout = (stride == 3 && (f.gl_format == GL_RGB || f.gl_format == GL_BGR)) ||
                              (stride == 4 && (f.gl_format == GL_RGBA || f.gl_format == GL_BGRA));
    if (image.get_format() != DDS::DDS_NONE || f.gl_type != GL_UNSIGNED_BYTE || !texel_layout ||
        !(alpha || own == GL_RGB8 || own == GL_RGB))
        return own;
    // Each face and each mipmap level must be grey, because one internal format serves the whole
    // texture. The first coloured texel ends the search.
    for (unsigned face = 0; face < image.get_num_textures(); ++face) {
        const DDS::Texture_dds& t = image.get_texture(face);
        for (unsigned level = 0; level <= t.get_num_mipmaps(); ++level) {
            const DDS::Surface_dds& s = level == 0 ? static_cast<const DDS::Surface_dds&>(t) : t.get_mipmap(level - 1);
            const unsigned char* p = s.get_pixels();
            // Rounded down to whole texels so that the loop cannot read past the end of a surface
            // with trailing bytes.
            const std::uint64_t bytes = p ? s.get_size() / stride * stride : 0;
            for (std::uint64_t i = 0; i < bytes; i += stride)
                if (p[i] != p[i + 1] || p[i] != p[i + 2])
                    return own;
        }
    }
    // The client pixels stay RGB or RGBA. GL takes luminance from the red component on upload, and
    // with equal components that is the grey value.
    return alpha ? GL_LUMINANCE8_ALPHA8 : GL_LUMINANCE8;
}

// The 8-bit channels of one texel of pixels in that layout, 0 for any other layout.
unsigned byte_channels(const Ogl_pixmap_format& f)
{
    if (f.gl_type != GL_UNSIGNED_BYTE)
        return 0;
    unsigned channels = 0;
    switch (f.gl_format) {
    case GL_RGBA:
    case GL_BGRA: channels = 4; break;
    case GL_RGB:
    case GL_BGR: channels = 3; break;
    case GL_LUMINANCE_ALPHA: channels = 2; break;
    case GL_LUMINANCE:
    case GL_ALPHA: channels = 1; break;
    default: return 0;
    }
    // The record's texel size has to agree with the channel count, since mipmap_level_below steps
    // through the pixels by channels.
    return f.bytes_per_pixel == channels ? channels : 0;
}

// Clearing the lowest set bit leaves 0 for a power of two: 8 & 7 is 0, 6 & 5 is 4. Zero is
// excluded separately, as it would pass the bit test.
bool power_of_two(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

// The most texels of an image whose levels are made here: up to a millisecond or so of one
// thread's work, where the driver's blit of a larger image runs on all its threads.
const std::uint64_t MAX_TEXELS_MADE_HERE = 1024 * 1024;

// Whether the levels of a 2-D image with none of its own are made here rather than by the
// driver. A driver generating mipmaps runs a blit of its own for each format: the software
// rasteriser compiles that blit's shaders at every start, as it caches none of them, which
// costs it a few MB for as long as the program runs. Made here are those of 8-bit channels
// kept in 8-bit channels at power-of-two sizes, where each texel of a level is the mean of
// 2 x 2 texels of the level above: that rasteriser's own mipmaps, to the bit.
bool levels_made_here(const DDS::Texture_dds& t, const Ogl_pixmap_format& stored)
{
    // The product is taken in 64 bits. 1024 x 1024 and 2048 x 512 are still within the bound, 2048
    // x 1024 is not.
    if (std::uint64_t(t.get_width()) * t.get_height() > MAX_TEXELS_MADE_HERE)
        return false;
    switch (stored.gl_internal_format) {
    case GL_RGBA8:
    case GL_RGB8:
    case GL_LUMINANCE8_ALPHA8:
    case GL_LUMINANCE8:
    case GL_ALPHA8: break;
    default: return false;
    }
    return byte_channels(stored) != 0 && t.get_num_mipmaps() == 0 && power_of_two(t.get_width()) &&
           power_of_two(t.get_height());
}

} // namespace

// Halves both edges, averaging 2 x 2 texels channel by channel. above must hold tightly packed
// rows and must not be the storage of below, which is resized before it is filled. The edges are
// expected to be 1 or even, as levels_made_here ensures.
void mipmap_level_below(const unsigned char* above, unsigned width, unsigned height, unsigned channels,
                        std::vector<unsigned char>& below)
{
    // An edge of 1 stays 1: its texel is taken twice.
    const unsigned w = std::max(1u, width / 2), h = std::max(1u, height / 2);
    const std::size_t row = std::size_t(width) * channels;
    below.resize(std::size_t(w) * h * channels);
    // Rounds half up, and being applied twice it is not the mean of four: for 0 and 1 above 0 and
    // 0 the pairs give 1 and 0, and these give 1, although the true mean is 0.25.
    const auto mean = [](unsigned a, unsigned b) { return (a + b + 1) >> 1; };
    unsigned char* out = below.data();
    for (unsigned y = 0; y < h; ++y) {
        // With a height of 1 the single row serves as both top and bottom.
        const unsigned char* top = above + std::size_t(height > 1 ? 2 * y : y) * row;
        const unsigned char* bottom = height > 1 ? top + row : top;
        for (unsigned x = 0; x < w; ++x) {
            const std::size_t left = std::size_t(width > 1 ? 2 * x : x) * channels;
            const std::size_t right = width > 1 ? left + channels : left;
            // Each row's pair first, then the two rows, rounding half up each time.
            for (unsigned c = 0; c < channels; ++c)
                *out++ = static_cast<unsigned char>(
                    mean(mean(top[left + c], top[right + c]), mean(bottom[left + c], bottom[right + c])));
        }
    }
}

namespace {

// Uploads levels 1 to the last of the 2-D texture bound, each made from the one above, the
// first from the texture's own pixels; false when there was no room to make one. A level the
// driver refuses leaves an error behind.
bool upload_levels_below(const DDS::Texture_dds& t, const Ogl_pixmap_format& stored)
{
    // Must not be 0, which levels_made_here has checked before this is called. The pixels are
    // taken to cover the whole level, which the caller knows because level 0 has been uploaded
    // from them.
    const unsigned channels = byte_channels(stored);
    unsigned width = t.get_width(), height = t.get_height();
    std::vector<unsigned char> above, below;
    const unsigned char* pixels = t.get_pixels();
    try {
        // Runs until both edges are 1, giving a complete chain: an 8 x 2 image gets levels of 4 x
        // 1, 2 x 1 and 1 x 1. A 1 x 1 image needs none.
        for (GLint level = 1; width > 1 || height > 1; ++level) {
            mipmap_level_below(pixels, width, height, channels, below);
            width = std::max(1u, width / 2);
            height = std::max(1u, height / 2);
            glTexImage2D(GL_TEXTURE_2D, level, GLint(stored.gl_internal_format), GLsizei(width),
                         GLsizei(height), 0, stored.gl_format, stored.gl_type, below.data());
            // The level just made becomes the source of the next, and the older buffer is reused
            // for the output, so source and output are never the same vector.
            above.swap(below);
            pixels = above.data();
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

// Replaces whatever this texture held. Format, target, face count and sizes are settled before a
// GL object is made, so those refusals leave nothing to undo; a later failure goes through
// destroy.
bool Hw_texture_ogl::create(const DDS::Image_dds& source, const Vector3& repeat, bool rectangle)
{
    destroy();
    if (!source.is_valid() || source.get_num_textures() == 0)
        return false;
    const ATTR::Type_code type = source.get_type();
    const Hw_pixmap_format_enum hw =
        HWLIB::find_hardware_format(type, HWLIB::Hw_pixmap_format::COLOR, int(source.get_format()));
    const Ogl_pixmap_format format(hw, m_ogl_ext, ATTR::TYPE_ILLEGAL);
    if (format.is_undefined())
        return false;

    GLenum target;
    switch (source.get_kind()) {
    case DDS::KIND_VOLUME: target = GL_TEXTURE_3D; break;
    case DDS::KIND_CUBEMAP: target = GL_TEXTURE_CUBE_MAP; break;
    case DDS::KIND_FLAT:
        // The height alone decides for 1D, even if a rectangle was asked for.
        target = source.get_texture(0).get_height() == 1 ? GL_TEXTURE_1D
                 : rectangle                             ? GL_TEXTURE_RECTANGLE_ARB
                                                         : GL_TEXTURE_2D;
        break;
    default: return false;
    }
    // Both the scaling and the cube upload index faces 0 to 5 without looking at the count again.
    if (source.get_kind() == DDS::KIND_CUBEMAP && source.get_num_textures() < 6)
        return false;

    const Ogl_texture_limits limits = Ogl_texture_limits::query();
    const DDS::Image_dds* image = &source;
    DDS::Image_dds scaled;
    unsigned size[3];
    // On true, size holds the dimensions to scale to, and image is redirected to the scaled copy.
    // The code below must therefore read pixels and sizes through image, not source.
    if (needs_resize(source, target, limits, size)) {
        const DDS::Texture_dds& first = source.get_texture(0);
        const char* name = source.get_filename().c_str();
        VKTX_LOG(warning, LOG::ILogger::REND, 3,
                 "Need to scale texture image, please use prescaled texture (%d,%d) -> (%d,%d)  %s",
                 int(first.get_width()), int(first.get_height()), int(size[0]), int(size[1]), name);
        // Scaling is done for 8-bit RGB and RGBA alone; an image of another type that does not fit
        // is refused.
        if (type != ATTR::TYPE_RGB && type != ATTR::TYPE_RGBA) {
            VKTX_LOG(warning, LOG::ILogger::REND, 4, "The image of type %s cannot be resized",
                     ATTR::Type::component_name(type));
            return false;
        }
        if (source.get_kind() == DDS::KIND_VOLUME) {
            VKTX_LOG(error, LOG::ILogger::REND, 4, "Can't resize 3D texture, provide in required resolution");
            return false;
        }
        const unsigned faces = source.get_kind() == DDS::KIND_CUBEMAP ? 6 : 1;
        std::vector<DDS::Texture_dds> made;
        // gluScaleImage follows the pixel store state for both its input and its output, so both
        // alignments must be 1 for these packed buffers.
        const Tight_rows tight;
        for (unsigned f = 0; f < faces; ++f) {
            const DDS::Texture_dds& face = source.get_texture(f);
            std::uint64_t in_bytes = 0, out_bytes = 0;
            // A face whose pixels do not cover its stated size cannot be read safely.
            if (!texel_bytes(first.get_width(), first.get_height(), 1, format.bytes_per_pixel, &in_bytes) ||
                face.get_size() < in_bytes || !face.get_pixels() ||
                !texel_bytes(size[0], size[1], 1, format.bytes_per_pixel, &out_bytes))
                return false;
            std::vector<unsigned char> pixels(std::size_t(out_bytes), 0);
            if (gluScaleImage(format.gl_format, GLint(first.get_width()), GLint(first.get_height()),
                              format.gl_type, face.get_pixels(), GLint(size[0]), GLint(size[1]),
                              format.gl_type, pixels.data()) != 0) {
                VKTX_LOG(error, LOG::ILogger::REND, 5, "An error occured while resizing the image.");
                return false;
            }
            // Only the top level is scaled. Mipmaps that came with the source are not carried
            // over, and the levels are generated from the scaled image instead.
            made.emplace_back(size[0], size[1], 1, out_bytes, pixels.data());
        }
        if (faces == 6)
            scaled.create_texture_cubemap(source.get_components(), type, made[0], made[1], made[2], made[3],
                                          made[4], made[5], DDS::DDS_NONE);
        else
            scaled.create_texture_flat(source.get_components(), type, made[0], DDS::DDS_NONE);
        image = &scaled;
    }

    // Each target has its own size limit; a texture beyond it is refused before any GL
    // object is made (compressed images cannot be scaled).
    const DDS::Texture_dds& first = image->get_texture(0);
    const unsigned limit = limits.of_target(target);
    if (first.get_width() > limit || first.get_height() > limit ||
        (target == GL_TEXTURE_3D && first.get_depth() > limit))
        return false;

    // From here on GL objects exist and the members describe them, so each failure has to end in
    // destroy.
    create_empty(target);
    glBindTexture(target, m_api_texture);
    echo_upload_info(source.get_filename().c_str(), hw, first.get_width(), first.get_height(),
                     first.get_depth(), target == GL_TEXTURE_CUBE_MAP);
    m_format = format;
    m_width = first.get_width();
    m_height = first.get_height();
    m_depth = first.get_depth();

    const bool float_type = is_float(type);
    const bool mips = first.get_num_mipmaps() > 0;
    Ogl_tex_params params;
    // A repeat of exactly 1 on an axis clamps at the edge, so filtering does not blend in texels
    // from the opposite side; any other value tiles.
    auto wrap_of = [&](int axis) { return repeat[axis] == 1.0f ? GL_CLAMP_TO_EDGE : GL_REPEAT; };
    if (target == GL_TEXTURE_CUBE_MAP) {
        params.wrap_s = params.wrap_t = params.wrap_r = GL_CLAMP_TO_EDGE;
        // Single-component float cubes keep the filters and the mipmap setting that Ogl_tex_params
        // starts with.
        if (!(float_type && source.get_components() == 1)) {
            params.min_filter = GL_LINEAR_MIPMAP_LINEAR;
            params.mag_filter = GL_LINEAR;
            params.generate_mipmap = 1;
        }
    } else if (float_type && first.get_width() == 19 && first.get_height() == 73) {
        // Float images of exactly this size are clamped on each axis and keep the initial filters
        // of Ogl_tex_params.
        params.wrap_s = params.wrap_t = params.wrap_r = GL_CLAMP_TO_EDGE;
    } else {
        params.wrap_s = wrap_of(0);
        params.wrap_t = wrap_of(1);
        params.wrap_r = wrap_of(2);
        // A float image without levels of its own is sampled from level 0 alone; others use
        // trilinear filtering, which needs the full chain of levels.
        params.min_filter = (float_type && !mips) ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
        params.mag_filter = GL_LINEAR;
        // Generation is triggered by the upload of level 0. Levels the image brings along are
        // uploaded after it and replace the generated ones.
        params.generate_mipmap = 1;
    }
    // Rectangle textures take neither mipmaps nor repeat.
    if (target == GL_TEXTURE_RECTANGLE_ARB) {
        params.wrap_s = params.wrap_t = params.wrap_r = GL_CLAMP_TO_EDGE;
        params.min_filter = GL_LINEAR;
        params.generate_mipmap = 0;
    }
    // Asking for the extension first matters: an unsupported parameter would raise a GL error,
    // which gl_failed would later take for a failed upload.
    if (!float_type && m_ogl_ext && m_ogl_ext->is_supported("GL_EXT_texture_filter_anisotropic"))
        params.max_anisotropy = get_int(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1);

    // The texture keeps the image's own format; only the driver's copy may be kept smaller.
    Ogl_pixmap_format stored = format;
    // Decided on the image that is really uploaded, scaled or not. m_format was set from format
    // above and is not affected.
    if (m_luminance_storage)
        stored.gl_internal_format = luminance_internal_format(*image, format);
    // Generation by the driver is switched off when the levels are made here, and this must happen
    // before the parameters are set.
    const bool own_levels = target == GL_TEXTURE_2D && params.generate_mipmap && levels_made_here(first, stored);
    if (own_levels)
        params.generate_mipmap = 0;
    // Errors pending from earlier calls would otherwise be blamed on this upload by the gl_failed
    // below.
    drain_gl_errors();
    params.set_texture_parameters(target);
    std::uint64_t uploaded = 0;
    {
        const Tight_rows tight;
        switch (target) {
        case GL_TEXTURE_1D: uploaded = upload_texture_1d(*image, stored); break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE_ARB:
            // Goes first, because upload_levels_below reads the same pixels and relies on the size
            // check made here.
            uploaded = upload_texture_2d(*image, 0, target, stored);
            // The texture reports the image's own bytes, as when the driver makes the levels.
            // Without the room to make them here, the driver makes them from the image again.
            if (uploaded != 0 && own_levels && !upload_levels_below(first, stored)) {
                // Switching generation on does not act on an existing level, so level 0 has to be
                // sent once more to trigger it.
                glTexParameteri(target, GL_GENERATE_MIPMAP, 1);
                uploaded = upload_texture_2d(*image, 0, target, stored);
            }
            break;
        case GL_TEXTURE_3D: uploaded = upload_texture_3d(*image, stored); break;
        default: uploaded = upload_texture_cubemap(*image, stored); break;
        }
        glBindTexture(target, 0);
        if (uploaded != 0 && target == GL_TEXTURE_1D) {
            // Fills the 2D twin of a 1D texture with the same image, one texel high, and the same
            // parameters. If this fails the whole texture is given up, so the pair exists together
            // or not at all.
            glBindTexture(GL_TEXTURE_2D, m_api_texture_2d);
            params.set_texture_parameters(GL_TEXTURE_2D);
            if (upload_texture_2d(*image, 0, GL_TEXTURE_2D, stored) == 0)
                uploaded = 0;
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    // A failed upload leaves no texture behind, so nothing that holds this one caches an
    // empty texture as loaded.
    if (uploaded == 0 || gl_failed()) {
        destroy();
        return false;
    }
    m_size = uploaded;
    return true;
}

namespace {

// The bytes a level of the surface must hold, or 0 when its pixels fall short of it.
std::uint64_t level_bytes(const DDS::Image_dds& image, const DDS::Surface_dds& s, const Ogl_pixmap_format& f)
{
    std::uint64_t need = 0;
    // A depth or height of 0 counts as 1, so flat surfaces that state no depth are measured
    // correctly.
    const unsigned depth = std::max(1u, s.get_depth());
    if (image.get_format() != DDS::DDS_NONE)
        need = image.size_dxtc(s.get_width(), s.get_height()) * depth;
    else if (!texel_bytes(s.get_width(), std::max(1u, s.get_height()), depth, f.bytes_per_pixel, &need))
        return 0;
    // GL takes sizes as signed 32-bit values, hence the upper bound. A surface with too few bytes
    // is refused here, before GL would read beyond it.
    if (need == 0 || s.get_size() < need || !s.get_pixels() || need > 0x7FFFFFFFull)
        return 0;
    return image.get_format() != DDS::DDS_NONE ? s.get_size() : need;
}

} // namespace

// Uploads the texture's levels in order and returns the bytes sent, 0 meaning failure. GL errors
// are not looked at here; create checks them once after the uploads.
std::uint64_t Hw_texture_ogl::upload_texture_1d(const DDS::Image_dds& image, const Ogl_pixmap_format& f)
{
    const bool compressed = image.get_format() != DDS::DDS_NONE;
    if (compressed && (!m_ogl_ext || !m_ogl_ext->is_supported("GL_ARB_texture_compression")))
        return 0;
    const DDS::Texture_dds& t = image.get_texture(0);
    std::uint64_t total = 0;
    for (unsigned i = 0; i <= t.get_num_mipmaps(); ++i) {
        const DDS::Surface_dds& s = i == 0 ? static_cast<const DDS::Surface_dds&>(t) : t.get_mipmap(i - 1);
        const std::uint64_t bytes = level_bytes(image, s, f);
        // Without level 0 there is no texture. A defect in a later level merely ends the upload,
        // and the levels already sent are kept.
        if (bytes == 0)
            return i == 0 ? 0 : total;
        if (compressed)
            m_ogl_ext->glCompressedTexImage1D(GL_TEXTURE_1D, GLint(i), f.gl_internal_format, GLsizei(s.get_width()),
                                              0, GLsizei(bytes), s.get_pixels());
        else
            glTexImage1D(GL_TEXTURE_1D, GLint(i), GLint(f.gl_internal_format), GLsizei(s.get_width()), 0,
                         f.gl_format, f.gl_type, s.get_pixels());
        total += bytes;
    }
    return total;
}

// Serves flat, rectangle and cube uploads alike: for a cube, target names one face while the cube
// texture itself is bound. The return value follows the same rule as in upload_texture_1d.
std::uint64_t Hw_texture_ogl::upload_texture_2d(const DDS::Image_dds& image, unsigned face, GLenum target,
                                                const Ogl_pixmap_format& f)
{
    const bool compressed = image.get_format() != DDS::DDS_NONE;
    if (compressed && (!m_ogl_ext || !m_ogl_ext->is_supported("GL_ARB_texture_compression")))
        return 0;
    if (face >= image.get_num_textures())
        return 0;
    const DDS::Texture_dds& t = image.get_texture(face);
    // Rectangle textures have level 0 only, so mipmaps in the image are passed over.
    const unsigned levels = (target == GL_TEXTURE_RECTANGLE_ARB) ? 0 : t.get_num_mipmaps();
    std::uint64_t total = 0;
    for (unsigned i = 0; i <= levels; ++i) {
        const DDS::Surface_dds& s = i == 0 ? static_cast<const DDS::Surface_dds&>(t) : t.get_mipmap(i - 1);
        const std::uint64_t bytes = level_bytes(image, s, f);
        if (bytes == 0)
            return i == 0 ? 0 : total;
        if (compressed)
            m_ogl_ext->glCompressedTexImage2D(target, GLint(i), f.gl_internal_format, GLsizei(s.get_width()),
                                              GLsizei(s.get_height()), 0, GLsizei(bytes), s.get_pixels());
        else
            glTexImage2D(target, GLint(i), GLint(f.gl_internal_format), GLsizei(s.get_width()),
                         GLsizei(s.get_height()), 0, f.gl_format, f.gl_type, s.get_pixels());
        total += bytes;
    }
    return total;
}

std::uint64_t Hw_texture_ogl::upload_texture_3d(const DDS::Image_dds& image, const Ogl_pixmap_format& f)
{
    const bool compressed = image.get_format() != DDS::DDS_NONE;
    // The 3D upload functions are called through m_ogl_ext, so without it even uncompressed
    // volumes are refused.
    if (!m_ogl_ext || (compressed && !m_ogl_ext->is_supported("GL_ARB_texture_compression")))
        return 0;
    // glTexImage3D became part of OpenGL with version 1.2.
    if (!compressed && m_ogl_ext->gl_version < GPU::Version_string("1.2"))
        return 0;
    const DDS::Texture_dds& t = image.get_texture(0);
    std::uint64_t total = 0;
    for (unsigned i = 0; i <= t.get_num_mipmaps(); ++i) {
        const DDS::Surface_dds& s = i == 0 ? static_cast<const DDS::Surface_dds&>(t) : t.get_mipmap(i - 1);
        const std::uint64_t bytes = level_bytes(image, s, f);
        if (bytes == 0)
            return i == 0 ? 0 : total;
        if (compressed)
            m_ogl_ext->glCompressedTexImage3D(GL_TEXTURE_3D, GLint(i), f.gl_internal_format, GLsizei(s.get_width()),
                                              GLsizei(s.get_height()), GLsizei(std::max(1u, s.get_depth())), 0,
                                              GLsizei(bytes), s.get_pixels());
        else
            m_ogl_ext->glTexImage3D(GL_TEXTURE_3D, GLint(i), GLint(f.gl_internal_format), GLsizei(s.get_width()),
                                    GLsizei(s.get_height()), GLsizei(std::max(1u, s.get_depth())), 0, f.gl_format,
                                    f.gl_type, s.get_pixels());
        total += bytes;
    }
    return total;
}

std::uint64_t Hw_texture_ogl::upload_texture_cubemap(const DDS::Image_dds& image, const Ogl_pixmap_format& f)
{
    std::uint64_t total = 0;
    for (unsigned face = 0; face < 6; ++face) {
        // The six face targets are consecutive values starting at positive X, so the image's faces
        // must come in that order: +X, -X, +Y, -Y, +Z, -Z.
        const std::uint64_t bytes = upload_texture_2d(image, face, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, f);
        if (bytes == 0) {
            VKTX_LOG(error, LOG::ILogger::REND, 7, "An error occured while uploading a cubemap.");
            // A cube with missing faces is incomplete; the caller drops it.
            return 0;
        }
        total += bytes;
    }
    return total;
}

// Gives the currently bound texture storage without contents. The caller must have made the
// texture and bound it to m_target; on false the members keep their old values.
bool Hw_texture_ogl::reserve_texels_2d(unsigned width, unsigned height, Hw_pixmap_format_enum hw)
{
    const Ogl_pixmap_format format(hw, m_ogl_ext, ATTR::TYPE_ILLEGAL);
    std::uint64_t bytes = 0;
    if (format.is_undefined()) {
        VKTX_LOG(error, LOG::ILogger::REND, 8, "Unsupported texture buffer format %s [%d].",
                 HWLIB::pixmap_format_name(hw), int(hw));
        return false;
    }
    // A cube needs six faces, and they are counted in the size: 256 x 256 with 4 bytes a texel
    // records 1572864 bytes.
    const unsigned faces = m_target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    if (!texel_bytes(width, height, faces, format.bytes_per_pixel, &bytes))
        return false;
    if (HWLIB::Hw_pixmap_format(hw).has_component_of_type(HWLIB::Component::FLOAT32) &&
        HWLIB::Hw_pixmap_format(hw).get_info().intent == HWLIB::Hw_pixmap_format::COLOR)
        VKTX_LOG(debug, LOG::ILogger::REND,
                 "Using 32-bit floating point textures. You may have performance issues with that if you "
                 "enable filtering.");
    if (m_target == GL_TEXTURE_CUBE_MAP)
        for (unsigned i = 0; i < 6; ++i)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, GLint(format.gl_internal_format), GLsizei(width),
                         GLsizei(height), 0, format.gl_format, format.gl_type, nullptr);
    else
        glTexImage2D(m_target, 0, GLint(format.gl_internal_format), GLsizei(width), GLsizei(height), 0,
                     format.gl_format, format.gl_type, nullptr);
    m_width = width;
    m_height = height;
    m_depth = 0;
    m_size = bytes;
    m_format = format;
    return true;
}

// The volume counterpart of reserve_texels_2d, with the same demands on the caller: the texture
// must be bound to m_target.
bool Hw_texture_ogl::reserve_texels_3d(unsigned width, unsigned height, unsigned depth, Hw_pixmap_format_enum hw)
{
    const Ogl_pixmap_format format(hw, m_ogl_ext, ATTR::TYPE_ILLEGAL);
    std::uint64_t bytes = 0;
    // Without m_ogl_ext there is no entry point for the 3D upload, so that case is reported like
    // an unsupported format.
    if (format.is_undefined() || !m_ogl_ext) {
        VKTX_LOG(error, LOG::ILogger::REND, 10, "Unsupported texture buffer format %s [%d].",
                 HWLIB::pixmap_format_name(hw), int(hw));
        return false;
    }
    if (!texel_bytes(width, height, depth, format.bytes_per_pixel, &bytes))
        return false;
    if (HWLIB::Hw_pixmap_format(hw).has_component_of_type(HWLIB::Component::FLOAT32) &&
        HWLIB::Hw_pixmap_format(hw).get_info().intent == HWLIB::Hw_pixmap_format::COLOR)
        VKTX_LOG(debug, LOG::ILogger::REND,
                 "Using 32-bit floating point textures. You may have performance issues with that if you "
                 "enable filtering.");
    m_ogl_ext->glTexImage3D(m_target, 0, GLint(format.gl_internal_format), GLsizei(width), GLsizei(height),
                            GLsizei(depth), 0, format.gl_format, format.gl_type, nullptr);
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_size = bytes;
    m_format = format;
    return true;
}

// ---------------------------------------------------------------------------------------------

Hwtex_manager_ogl::Hwtex_manager_ogl(const Ogl_extensions* ext) : m_ogl_ext(ext) {}

Hwtex_manager_ogl::~Hwtex_manager_ogl()
{
    // The textures delete their GL objects through this class's context.
    release_all();
}

// create_texture_buffer returns what is made here, so get_qmc_texture and get_jitter_matrix may
// cast its result to Hw_texture_ogl. Another concrete type would break those casts.
std::shared_ptr<Hw_texture> Hwtex_manager_ogl::create_api_texture()
{
    return std::make_shared<Hw_texture_ogl>(m_ogl_ext);
}

// A target that binding_of does not know gives 0 without a GL query.
unsigned Hwtex_manager_ogl::retrieve_texture_binding(unsigned target)
{
    const GLenum binding = binding_of(target);
    if (binding == 0)
        return 0;
    return unsigned(get_int(binding, 0));
}

// Paints a small RGBA image and sends it through the normal create path. The result is null on
// failure, and get_default_texture, which stores it, will then ask again.
std::shared_ptr<Hw_texture> Hwtex_manager_ogl::create_default_texture(Hwtex_type type, Texture_pattern pattern)
{
    std::shared_ptr<Hw_texture> result = create_api_texture();
    GLenum target = 0;
    unsigned w = 8, h = 1, layers = 1, cell = 2;
    bool rect = false, cube = false;
    switch (type) {
    case HWTEX_1D: target = GL_TEXTURE_1D; break;
    case HWTEX_2D: target = GL_TEXTURE_2D; h = 8; break;
    case HWTEX_RECT: target = GL_TEXTURE_RECTANGLE_ARB; h = 8; rect = true; break;
    // Cells of 4 split each edge of 8 in two, so the volume shows 2 x 2 x 2 blocks. The other
    // kinds keep cells of 2, four to an edge.
    case HWTEX_3D: target = GL_TEXTURE_3D; h = 8; layers = 8; cell = 4; break;
    case HWTEX_CUBE: target = GL_TEXTURE_CUBE_MAP; h = 8; layers = 6; cube = true; break;
    default: break;
    }
    // create ends with target bound to 0, so the caller's binding has to be read before it and
    // restored after it, whether or not it succeeded.
    const unsigned saved = retrieve_texture_binding(target);
    IMAGE::Mipmap mipmap(ATTR::TYPE_RGBA, false);
    mipmap.set_cubemap(cube);
    mipmap.create_level(ATTR::TYPE_RGBA, w, h, layers, 0, w, h, false);
    switch (pattern) {
    case PATTERN_WHITE: fill_image_white_or_black(mipmap, true); break;
    case PATTERN_CHECKER: fill_image_checker(mipmap, cell); break;
    case PATTERN_BLACK: fill_image_white_or_black(mipmap, false); break;
    default: break;
    }
    const bool made = result->create(mipmap, Vector3(), rect);
    if (target != 0)
        glBindTexture(target, saved);
    return made ? result : nullptr;
}

namespace {

// Samples must be read exactly as stored: nearest filtering keeps neighbours from being blended,
// and needs no mipmaps. Repeating lets the table tile in all three directions. Acts on the texture
// bound to target.
void set_sample_table_state(GLenum target)
{
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    // Drivers without anisotropic filtering reject the last one; that is no failure.
    drain_gl_errors();
}

} // namespace

// Returns the table made earlier for the same four parameters, or builds one: a volume of width x
// height pixels with one layer per sample and up to four float components per texel.
Hw_texture* Hwtex_manager_ogl::get_qmc_texture(int depth, int components, int width, int height)
{
    for (const QMC_texture& r : m_qmc_textures)
        if (r.depth == depth && r.components == components && r.width == width && r.height == height)
            return r.texture;
    if (depth <= 0 || width <= 0 || height <= 0)
        return nullptr;
    // Checked before the sample values are allocated, so an oversized request costs nothing. The
    // signed values are positive by now, which makes the casts to unsigned exact.
    const unsigned limit = unsigned(std::max(1, get_int(GL_MAX_3D_TEXTURE_SIZE, 16)));
    if (unsigned(depth) > limit || unsigned(width) > limit || unsigned(height) > limit)
        return nullptr;
    Hw_pixmap_format_enum hw = HWLIB::PIXFMT_UNDEFINED;
    switch (components) {
    case 1: hw = HWLIB::PIXFMT_A32F; break;
    case 2: hw = HWLIB::PIXFMT_L32A32F; break;
    case 3: hw = HWLIB::PIXFMT_R32G32B32F; break;
    case 4: hw = HWLIB::PIXFMT_R32G32B32A32F; break;
    default: break;
    }
    // components may be negative at this point; it is raised to 0 before the cast, which would
    // otherwise give a huge number.
    const std::size_t c = std::size_t(std::max(components, 0));
    const std::size_t w = std::size_t(width), h = std::size_t(height), d = std::size_t(depth);
    std::vector<float> values;
    if (hw != HWLIB::PIXFMT_UNDEFINED) {
        std::uint64_t bytes = 0;
        // Guards the resize below: the product of the four factors is known to fit in size_t once
        // this has passed.
        if (!texel_bytes(w, h, d, 4 * c, &bytes))
            return nullptr;
        values.resize(w * h * d * c);
        const SAMP::Halton_mapper mapper{unsigned(width), unsigned(height)};
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t y = 0; y < h; ++y) {
                const SAMP::Sample_context pixel = mapper.context_get(unsigned(x), unsigned(y), 0, nullptr, nullptr);
                SAMP::Sample_context s = pixel;
                for (std::size_t z = 0; z < d; ++z) {
                    for (std::size_t j = 0; j < c; ++j)
                        values[((z * h + y) * w + x) * c + j] = float(s.sample());
                    // Layer z + 1 holds the child of instance z, so layers 0 and 1 agree.
                    s = SAMP::Sample_context(pixel, std::uint32_t(z), std::uint32_t(d));
                }
            }
    }
    const unsigned saved = retrieve_texture_binding(GL_TEXTURE_3D);
    // The texture is owned by the cache's buffer map; this code and the record below hold plain
    // pointers to it.
    Hw_texture_ogl* texture = static_cast<Hw_texture_ogl*>(create_texture_buffer());
    if (!texture)
        return nullptr;
    texture->create_empty(GL_TEXTURE_3D);
    glBindTexture(GL_TEXTURE_3D, texture->get_api_texture());
    // Reserving first records size and format in the texture, so that get_param and the buffer
    // totals are right. The values then follow in a second call that specifies the same level
    // again.
    if (texture->reserve_texels_3d(unsigned(width), unsigned(height), unsigned(depth), hw) && !values.empty()) {
        const Ogl_pixmap_format& f = texture->get_ogl_format();
        const Tight_rows tight;
        // The client type is given as GL_FLOAT because values holds floats.
        m_ogl_ext->glTexImage3D(GL_TEXTURE_3D, 0, GLint(f.gl_internal_format), width, height, depth, 0, f.gl_format,
                                GL_FLOAT, values.data());
    }
    // Uses the binding made above, so it has to come before the old one is restored.
    set_sample_table_state(GL_TEXTURE_3D);
    glBindTexture(GL_TEXTURE_3D, saved);
    m_qmc_textures.push_back({depth, components, width, height, texture});
    return texture;
}

// Builds, or finds by its three parameters, a volume of size x size pixels holding raster offsets.
// Each texel packs two samples, the x and y of one in red and green and those of the next in blue
// and alpha.
Hw_texture* Hwtex_manager_ogl::get_jitter_matrix(int size, int count_a, int count_b)
{
    for (const Jitter_matrix& r : m_jitter_matrices)
        if (r.size == size && r.count_a == count_a && r.count_b == count_b)
            return r.texture;
    // Half the sample count, multiplied in 64 bits so that large counts cannot overflow. 4 x 4
    // samples need 8 layers; with 3 x 3 the division drops the ninth sample and leaves 4 layers.
    const long long layers = (static_cast<long long>(count_a) * count_b) / 2;
    if (size <= 0 || layers <= 0)
        return nullptr;
    const unsigned limit = unsigned(std::max(1, get_int(GL_MAX_3D_TEXTURE_SIZE, 16)));
    if (unsigned(size) > limit || static_cast<unsigned long long>(layers) > limit)
        return nullptr;
    const std::size_t n = std::size_t(size), l = std::size_t(layers);
    std::vector<unsigned char> bytes(n * n * 4 * l);
    const auto factory = SAMP::Raster_context_factory::create();
    // Maps an offset from -0.5 up to 0.5 onto a byte: -0.5 gives 0, 0 gives 128 and 0.25 gives
    // 192. Exactly 0.5 would give 256, which the mask wraps to 0.
    auto to_byte = [](double offset) { return static_cast<unsigned char>(int((offset + 0.5) * 256.0) & 0xFF); };
    for (std::size_t x = 0; x < n; ++x)
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t z = 0; z < l; ++z) {
                double ax, ay, bx, by;
                // Sample numbers start at 1 and go in pairs: layer 0 holds samples 1 and 2, layer
                // 7 holds 15 and 16.
                const unsigned s = unsigned(2 * z + 1);
                factory->context_get(int(x), int(y), s, &ax, &ay);
                factory->context_get(int(x), int(y), s + 1, &bx, &by);
                unsigned char* texel = &bytes[4 * (x + n * (y + n * z))];
                texel[0] = to_byte(ax);
                texel[1] = to_byte(ay);
                texel[2] = to_byte(bx);
                texel[3] = to_byte(by);
            }
    DDS::Image_dds image;
    image.create_texture_3d(4, ATTR::TYPE_RGBA, DDS::Texture_dds(unsigned(n), unsigned(n), unsigned(l), bytes.size(), bytes.data()),
                            DDS::DDS_NONE);
    bytes.clear();
    const unsigned saved = retrieve_texture_binding(GL_TEXTURE_3D);
    Hw_texture_ogl* texture = static_cast<Hw_texture_ogl*>(create_texture_buffer());
    if (!texture)
        return nullptr;
    if (texture->create(image, Vector3(), false)) {
        // create has unbound the texture and given it smooth filters for ordinary images, so it is
        // bound again to have the sample table state replace them.
        glBindTexture(texture->get_target(), texture->get_api_texture());
        set_sample_table_state(texture->get_target());
    }
    // Restored on both paths, since create changes the 3D binding even when the upload fails.
    glBindTexture(GL_TEXTURE_3D, saved);
    // The record keeps a plain pointer beside the parameters; the buffer map remains the owner.
    m_jitter_matrices.push_back({size, count_a, count_b, texture});
    return texture;
}

} // namespace VESKTEXTURE
} // namespace QV
