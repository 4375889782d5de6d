// Depth peeling: the frame buffer is copied layer by layer into rectangle textures (colour and
// depth), a processor copy of the opaque depth restores the depth buffer before every peel, and
// the colour layers are finally composited back to front over the opaque picture. A layer is
// counted with an occlusion query, so that peeling stops at the first empty one, and the levels
// are bounded by a texture budget.
#ifndef OPENGL_DRIVER_OGL_OIT_H
#define OPENGL_DRIVER_OGL_OIT_H

#include "hwrender/hwlib/hw_oit.h"
#include "opengl/driver/ogl_program_text.h"
#include "opengl/ext/ogl_ext.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace HWSHADER {
class Hwshd_glsl_prog;
}
namespace OPENGL {

class Ogl_rc;
class Ogl_texture;

class Ogl_oit : public HWLIB::Hw_oit {
public:
    // The texts of the programs it builds.
    static std::vector<Program_text> program_texts();
    explicit Ogl_oit(Ogl_rc* rc);
    // Gives every texture back; the context must be current.
    ~Ogl_oit() override;
    Ogl_oit(const Ogl_oit&) = delete;
    Ogl_oit& operator=(const Ogl_oit&) = delete;

    void init() override;
    void reset();
    bool read_color_buffer(int level) override;
    bool read_z_buffer(int level) override;
    bool write_z_buffer() override;
    HWLIB::Hw_texture* get_z_buffer(int level) override;
    HWLIB::Hw_texture* get_color_buffer(int level) override;
    // True when the depth of the layer just read (depth level 1) lies in front of the opaque
    // depth anywhere; false before init and for an empty layer.
    bool test_for_alpha(int level, float threshold) override;
    bool combine_levels(unsigned count) override;

    // Bytes of colour levels one frame may hold; a level beyond it is refused.
    void set_texture_budget(std::uint64_t bytes) { m_budget = bytes; }
    bool is_active() const { return m_active; }
    std::size_t color_level_count() const { return m_color_layers.size(); }

private:
    Ogl_texture* make_texture(bool depth);
    // Copies the bound read buffer into a rectangle texture.
    void copy_to(Ogl_texture* texture);
    void draw_quad() const;
    const Ogl_extensions* get_ogl_ext() const;

    int m_width = 0;
    int m_height = 0;
    bool m_active = false;
    std::uint32_t m_alloc_width = 0;
    std::uint32_t m_alloc_height = 0;
    Ogl_rc* m_rc;
    std::vector<std::uint32_t> m_depth_copy;
    bool m_depth_copied = false;
    std::vector<Ogl_texture*> m_color_layers;
    std::vector<Ogl_texture*> m_depth_layers;
    std::uint64_t m_budget = std::uint64_t(512) << 20;
    GLuint m_query = 0;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_count_program;
};

} // namespace OPENGL
} // namespace QV

#endif
