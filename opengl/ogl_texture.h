// One GL texture object with its target, pixel format, size and sampling state, made from a
// DDS image (scaled down first when larger than the driver allows) or from raw texels of a
// hardware pixel format. Uploads and parameters go through the direct-state-access entry
// points; the texture is bound only around the upload of a DDS image.
#ifndef OPENGL_OGL_TEXTURE_H
#define OPENGL_OGL_TEXTURE_H

#include "hwrender/hwlib/hw_texture.h"
#include "opengl/ogl_pixmap_format.h"

#include <string>

namespace QV {
namespace DDS {
class Image_dds;
}
namespace IMAGE {
class Mipmap;
}
namespace OPENGL {

class Ogl_rc;

class Ogl_texture : public HWLIB::Hw_texture {
public:
    explicit Ogl_texture(Ogl_rc* rc);
    ~Ogl_texture() override;
    Ogl_texture(const Ogl_texture&) = delete;
    Ogl_texture& operator=(const Ogl_texture&) = delete;

    void reset_parameters();
    void destroy();
    void bind();
    void unbind();
    void enable() override;
    void disable() override;

    void set_parameter(GLenum pname, float value);
    void set_parameter(GLenum pname, const float* values);
    void set_parameter(GLenum pname, int value);
    void set_parameter(GLenum pname, const int* values);

    // The size the first texture's level 0 must be clamped to; true when it must.
    bool needs_resize(const DDS::Image_dds& image, unsigned dims[3]) const;
    bool create(const DDS::Image_dds& image, HWLIB::Hw_texture_type type) override;
    // The mip level of the mipmap that fits the driver's limit as a DDS image of the
    // pixmap format's pixel type (six faces for a cube map); the driver makes the lower
    // levels itself. False when the level is missing or the type has no hardware format.
    bool create_hw_texture(const IMAGE::Mipmap& mipmap, DDS::Image_dds* image) override;
    // create_hw_texture, then create with the image.
    bool create(const IMAGE::Mipmap& mipmap, HWLIB::Hw_texture_type type);
    // A texture of raw texels (null data allocates storage only). False, with the texture
    // left without an image, for a format the context cannot use.
    bool create(const void* data, GLenum target, int hw_format, unsigned width, unsigned height,
                unsigned depth);
    // Scaling from the repeat vector (flag 0x08), wrap modes from the repeat and mirror flags
    // (unchanged where neither is set) and the level-of-detail bias log2(blur).
    bool set_properties_from(const DB::Access<TEXTURE::Texture, true>& texture) override;
    // The bias set_properties_from gives for a blur value: a fast base-2 logarithm.
    static float lod_bias_from_blur(float blur);

    unsigned get_api_texture() const override { return m_handle; }
    GLuint get_handle() const { return m_handle; }
    GLenum get_target() const { return m_target; }
    GLenum get_texture_target() const { return m_target; }
    const Ogl_pixmap_format& get_format() const { return m_format; }
    HWLIB::Hw_pixmap_format get_hw_format() const override
    {
        return HWLIB::Hw_pixmap_format(HWLIB::Hw_pixmap_format_enum(m_format.hw_format));
    }
    std::string get_name() const override { return m_name; }
    unsigned get_width() const override { return m_width; }
    unsigned get_height() const override { return m_height; }
    unsigned get_depth() const override { return m_depth; }
    unsigned get_size() const override { return m_size; }
    HWLIB::Hw_texture_type get_type() const override { return m_type; }
    const float* get_scaling() const { return m_scaling; }
    const Ogl_extensions* get_ogl_ext() const;

    static GLenum texture_type_to_ogl_texture_target(int type);
    static HWLIB::Hw_texture_type ogl_texture_target_to_texture_type(GLenum target);

private:
    bool upload(const DDS::Image_dds& image);
    bool upload_texture_1d(const DDS::Image_dds& image);
    bool upload_texture_2d(const DDS::Image_dds& image, unsigned face);
    bool upload_texture_3d(const DDS::Image_dds& image);
    bool upload_texture_cubemap(const DDS::Image_dds& image);

    std::string m_name;
    GLuint m_handle;
    GLenum m_target;
    Ogl_pixmap_format m_format;
    HWLIB::Hw_texture_type m_type;
    unsigned m_width;
    unsigned m_height;
    unsigned m_depth;
    unsigned m_size;
    float m_scaling[3];
    Ogl_rc* m_rc;
};

} // namespace OPENGL
} // namespace QV

#endif
