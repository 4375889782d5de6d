// The texture manager of one context: it makes the context's textures, owns the texture
// buffers it hands out, builds the default textures (white, checker, black) of every
// texture type, and builds and keeps the sampling textures of the GPU renderer's shaders:
// jitter matrices (per-pixel raster sample offsets) and quasi-Monte-Carlo textures
// (per-pixel values of the Halton raster samples).
#ifndef OPENGL_OGL_TEXTURE_MANAGER_H
#define OPENGL_OGL_TEXTURE_MANAGER_H

#include "hwrender/hwlib/hw_texture.h"
#include "opengl/ext/ogl_ext.h"

#include <memory>
#include <vector>

namespace QV {
namespace OPENGL {

class Ogl_rc;
class Ogl_texture;

class Ogl_texture_manager : public HWLIB::Hw_texture_manager {
public:
    explicit Ogl_texture_manager(Ogl_rc* rc);
    // Deletes every texture; the context must be current.
    ~Ogl_texture_manager() override;

    // A new texture buffer as an Ogl_texture (owned by the manager).
    Ogl_texture* create_ogl_texture_buffer();
    // The texture bound to a target, 0 for targets without a binding query.
    static int retrieve_texture_binding(GLenum target);
    const Ogl_extensions* get_ogl_ext() const;

    // A 3-D texture of r x r x (u * v / 2) RGBA8 texels: texel (x, y, k) holds the offsets of
    // raster samples 1 + 2k and 2 + 2k of pixel (x, y), each mapped from [-0.5, 0.5) to
    // 0..255. Null, with an error, for sizes below 1 or beyond the driver's 3-D limit.
    HWLIB::Hw_texture* get_jitter_matrix(int resolution, int u, int v) override;
    // A 3-D texture of w x h x n texels of c floats: layer 0 holds dimensions 2 to c + 1 of
    // the Halton sample of each pixel, layer k the first c dimensions of its sub-sample
    // k - 1 of n. A c outside 1 to 4 gives a texture without image (the format error is
    // logged); null, with an error, for sizes below 1 or beyond the driver's 3-D limit.
    HWLIB::Hw_texture* get_qmc_texture(int samples, int components, int width, int height) override;

protected:
    std::shared_ptr<HWLIB::Hw_texture> create_api_texture() override;
    std::shared_ptr<HWLIB::Hw_texture> create_default_texture(HWLIB::Hw_texture_type type,
                                                              Texture_pattern pattern) override;

private:
    struct Jitter_matrix {
        int resolution;
        int u;
        int v;
        HWLIB::Hw_texture* texture;
    };
    struct QMC_texture {
        int samples;
        int components;
        int width;
        int height;
        HWLIB::Hw_texture* texture;
    };
    // Nearest sampling and repeat in every direction, without anisotropy.
    static void set_sampling_parameters(Ogl_texture* texture);

    Ogl_rc* m_rc;
    std::vector<Jitter_matrix> m_jitter;
    std::vector<QMC_texture> m_qmc;
};

} // namespace OPENGL
} // namespace QV

#endif
