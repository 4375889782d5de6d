#include "opengl/ogl_texture_manager.h"

#include "image/dds/dds_image.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"

#include <vector>

namespace QV {
namespace OPENGL {

Ogl_texture_manager::Ogl_texture_manager(Ogl_rc* rc) : m_rc(rc) {}

Ogl_texture_manager::~Ogl_texture_manager() { release_all(); }

const Ogl_extensions* Ogl_texture_manager::get_ogl_ext() const { return m_rc->get_ogl_ext(); }

std::shared_ptr<HWLIB::Hw_texture> Ogl_texture_manager::create_api_texture()
{
    return std::make_shared<Ogl_texture>(m_rc);
}

Ogl_texture* Ogl_texture_manager::create_ogl_texture_buffer()
{
    return static_cast<Ogl_texture*>(create_texture_buffer());
}

int Ogl_texture_manager::retrieve_texture_binding(GLenum target)
{
    GLenum query;
    switch (target) {
    case GL_TEXTURE_1D: query = GL_TEXTURE_BINDING_1D; break;
    case GL_TEXTURE_2D: query = GL_TEXTURE_BINDING_2D; break;
    case GL_TEXTURE_3D: query = GL_TEXTURE_BINDING_3D; break;
    case GL_TEXTURE_RECTANGLE_ARB: query = GL_TEXTURE_BINDING_RECTANGLE_ARB; break;
    case GL_TEXTURE_CUBE_MAP: query = GL_TEXTURE_BINDING_CUBE_MAP; break;
    default: return 0;
    }
    GLint bound = 0;
    glGetIntegerv(query, &bound);
    return bound;
}

std::shared_ptr<HWLIB::Hw_texture> Ogl_texture_manager::create_default_texture(
    HWLIB::Hw_texture_type type, Texture_pattern pattern)
{
    unsigned width = 8, height = 8, layers = 1, cell = 2;
    switch (type) {
    case HWLIB::TEX_1D:
    case HWLIB::TEX_1DARRAY: height = 1; break;
    case HWLIB::TEX_3D: layers = 8; cell = 4; break;
    case HWLIB::TEX_CUBEMAP: layers = 6; break;
    default: break;
    }
    const GLenum target = Ogl_texture::texture_type_to_ogl_texture_target(type);
    std::shared_ptr<Ogl_texture> texture = std::make_shared<Ogl_texture>(m_rc);
    const int saved = retrieve_texture_binding(target);

    std::vector<unsigned char> texels(size_t(width) * height * layers * 4, 0);
    for (unsigned z = 0; z < layers; ++z)
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                unsigned char value = 0;
                if (pattern == PATTERN_WHITE)
                    value = 255;
                else if (pattern == PATTERN_CHECKER)
                    value = (x / cell + y / cell + z / cell) % 2 == 0 ? 255 : 0;
                unsigned char* texel = &texels[((size_t(z) * height + y) * width + x) * 4];
                texel[0] = texel[1] = texel[2] = texel[3] = value;
            }

    const size_t layer_bytes = size_t(width) * height * 4;
    DDS::Image_dds image;
    if (type == HWLIB::TEX_CUBEMAP) {
        std::vector<DDS::Texture_dds> faces;
        for (unsigned f = 0; f < 6; ++f)
            faces.emplace_back(width, height, 1, layer_bytes, &texels[f * layer_bytes]);
        image.create_texture_cubemap(4, ATTR::TYPE_RGBA, faces[0], faces[1], faces[2], faces[3],
                                     faces[4], faces[5], DDS::DDS_NONE);
    } else if (type == HWLIB::TEX_3D) {
        image.create_texture_3d(4, ATTR::TYPE_RGBA, DDS::Texture_dds(width, height, layers, texels.size(), texels.data()),
                                DDS::DDS_NONE);
    } else {
        image.create_texture_flat(4, ATTR::TYPE_RGBA, DDS::Texture_dds(width, height, 1, texels.size(), texels.data()),
                                  DDS::DDS_NONE);
    }
    texture->create(image, type);
    if (target)
        glBindTexture(target, GLuint(saved));
    return texture;
}

} // namespace OPENGL
} // namespace QV
