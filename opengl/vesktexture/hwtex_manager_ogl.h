// The OpenGL side of the editor's texture cache: Hw_texture_ogl turns a hardware image (a DDS
// image read from a file or made from an image of the image model) into one GL texture of the
// right target, scaling what the driver cannot take; Hwtex_manager_ogl makes those textures,
// the default textures and the procedural sample tables (quasi-Monte-Carlo sample textures and
// jitter matrices) that the preview's shaders read. Everything runs with the GL context of the
// extension table current.
#ifndef OPENGL_VESKTEXTURE_HWTEX_MANAGER_OGL_H
#define OPENGL_VESKTEXTURE_HWTEX_MANAGER_OGL_H

#include "opengl/ext/ogl_ext.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/vesktexture/hwtex_manager.h"

#include <vector>

namespace QV {
namespace VESKTEXTURE {

using OPENGL::Ogl_extensions;
using OPENGL::Ogl_pixmap_format;

struct Ogl_tex_params {
    int wrap_s = GL_REPEAT;
    int wrap_t = GL_REPEAT;
    int wrap_r = GL_REPEAT;
    int min_filter = GL_NEAREST;
    int mag_filter = GL_NEAREST;
    int generate_mipmap = 0;
    // Negative: not set.
    int max_anisotropy = -1;

    // Sets the parameters on the texture bound to target.
    void set_texture_parameters(GLenum target) const;
};

// The GL texture size limits of a context, one per target.
struct Ogl_texture_limits {
    unsigned size_2d = 16;
    unsigned size_3d = 16;
    unsigned size_cube = 16;
    unsigned size_rect = 16;
    // The limits of the current context.
    static Ogl_texture_limits query();
    unsigned of_target(GLenum target) const;
};

// The bytes of width x height x depth texels of `bytes` each, in 64 bits; false when the
// product does not fit the address space or any factor is 0.
bool texel_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t depth, std::uint64_t bytes,
                 std::uint64_t* total);

// The mipmap level below one of width x height texels of `channels` 8-bit channels, rows
// tight: each texel the mean of the 2 x 2 texels above it (of 2 x 1 or 1 x 2 along an edge
// of 1), a row's pair first, then the two rows, rounding half up each time.
void mipmap_level_below(const unsigned char* above, unsigned width, unsigned height, unsigned channels,
                        std::vector<unsigned char>& below);

class Hw_texture_ogl : public Hw_texture {
public:
    explicit Hw_texture_ogl(const Ogl_extensions* ext);
    ~Hw_texture_ogl() override;

    bool create(const DDS::Image_dds& image, const Vector3& repeat, bool rectangle) override;
    using Hw_texture::create;
    bool reserve_texels_2d(unsigned width, unsigned height, HWLIB::Hw_pixmap_format_enum format) override;
    bool reserve_texels_3d(unsigned width, unsigned height, unsigned depth, HWLIB::Hw_pixmap_format_enum format);
    void get_param(Hwtex_param* param) const override;
    unsigned get_api_texture() const override { return m_api_texture; }
    unsigned get_api_texture(Hwtex_type type) const override
    {
        return type == HWTEX_2D ? m_api_texture_2d : 0;
    }
    void enable() override;
    void disable() override;
    HWLIB::Hw_pixmap_format_enum get_format() const override
    {
        return HWLIB::Hw_pixmap_format_enum(m_format.hw_format);
    }
    const Ogl_pixmap_format& get_ogl_format() const { return m_format; }
    GLenum get_target() const { return m_target; }
    bool create_hw_texture(const IMAGE::Mipmap& mipmap, DDS::Image_dds* image) override;

    void reset_parameters();
    void destroy();
    void create_empty(GLenum target);
    // Whether the image must be scaled for this driver; out gets the size it must have.
    bool needs_resize(const DDS::Image_dds& image, GLenum target, const Ogl_texture_limits& limits,
                      unsigned out[3]) const;
    // Bytes uploaded, 0 on failure.
    std::uint64_t upload_texture_1d(const DDS::Image_dds& image, const Ogl_pixmap_format& format);
    std::uint64_t upload_texture_2d(const DDS::Image_dds& image, unsigned face, GLenum target,
                                    const Ogl_pixmap_format& format);
    std::uint64_t upload_texture_3d(const DDS::Image_dds& image, const Ogl_pixmap_format& format);
    std::uint64_t upload_texture_cubemap(const DDS::Image_dds& image, const Ogl_pixmap_format& format);

private:
    GLuint m_api_texture = 0;
    GLuint m_api_texture_2d = 0;
    GLenum m_target = GL_TEXTURE_2D;
    Ogl_pixmap_format m_format;
    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_depth = 0;
    std::uint64_t m_size = 0;
    const Ogl_extensions* m_ogl_ext;
};

class Hwtex_manager_ogl : public Hwtex_manager {
public:
    explicit Hwtex_manager_ogl(const Ogl_extensions* ext);
    ~Hwtex_manager_ogl() override;

    Hw_texture* get_jitter_matrix(int size, int count_a, int count_b) override;
    Hw_texture* get_qmc_texture(int depth, int components, int width, int height) override;
    // The texture bound to a target on the current context; 0 for targets it does not know.
    static unsigned retrieve_texture_binding(unsigned target);

protected:
    std::shared_ptr<Hw_texture> create_api_texture() override;
    std::shared_ptr<Hw_texture> create_default_texture(Hwtex_type type, Texture_pattern pattern) override;

private:
    struct Jitter_matrix {
        int size, count_a, count_b;
        Hw_texture* texture;
    };
    struct QMC_texture {
        int depth, components, width, height;
        Hw_texture* texture;
    };
    const Ogl_extensions* m_ogl_ext;
    std::vector<Jitter_matrix> m_jitter_matrices;
    std::vector<QMC_texture> m_qmc_textures;
};

} // namespace VESKTEXTURE
} // namespace QV

#endif
