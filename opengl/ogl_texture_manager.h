// The texture manager of one context: it makes the context's textures, owns the texture
// buffers it hands out and builds the default textures (white, checker, black) of every
// texture type.
#ifndef OPENGL_OGL_TEXTURE_MANAGER_H
#define OPENGL_OGL_TEXTURE_MANAGER_H

#include "hwrender/hwlib/hw_texture.h"
#include "opengl/ext/ogl_ext.h"

#include <memory>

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

protected:
    std::shared_ptr<HWLIB::Hw_texture> create_api_texture() override;
    std::shared_ptr<HWLIB::Hw_texture> create_default_texture(HWLIB::Hw_texture_type type,
                                                              Texture_pattern pattern) override;

private:
    Ogl_rc* m_rc;
};

} // namespace OPENGL
} // namespace QV

#endif
