// The base of every GLSL material shader: the program, the per-activation flags, and every
// change of a texture unit's binding (with the texture parameters changed for it) since the
// last deactivation, so that deactivate() leaves the OpenGL state as it found it: no program,
// unit 0 active, every unit holding its earlier texture with its earlier parameters.
//
//   shader.bind_texture(texture, 3, -1, handler);   // records what unit 3 held
//   ... draw ...
//   shader.deactivate();                             // puts it back
#ifndef OPENGL_GLSL_HWSHD_GLSL_SHADER_H
#define OPENGL_GLSL_HWSHD_GLSL_SHADER_H

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "hwrender/hwlib/hw_scene_context.h"
#include "hwrender/hwpath/hwshd_material_key.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWLIB {
class Hw_texture;
}
namespace HWSHADER {

class Hwshd_glsl_shader {
public:
    // Sets parameters of the texture bound to its target on the active unit and puts back
    // the ones it changed.
    class Texture_parameter_handler {
    public:
        void add_parameter(unsigned parameter, float value) { m_floats[parameter] = value; }
        void add_parameter(unsigned parameter, int value) { m_ints[parameter] = value; }
        void set_texture_target(unsigned target) { m_target = target; }
        bool empty() const { return m_floats.empty() && m_ints.empty(); }
        // The value saved first survives repeated applies.
        void apply(const OPENGL::Ogl_extensions* ext);
        void unapply(const OPENGL::Ogl_extensions* ext);

    private:
        unsigned m_target = 0;
        std::map<unsigned, float> m_floats;
        std::map<unsigned, float> m_saved_floats;
        std::map<unsigned, int> m_ints;
        std::map<unsigned, int> m_saved_ints;
    };

    struct Texture_binding_information {
        unsigned unit;
        unsigned target;
        unsigned previous_binding;
        std::shared_ptr<Texture_parameter_handler> handler;
    };

    // Reads the texture-unit limit of the current context.
    explicit Hwshd_glsl_shader(const OPENGL::Ogl_extensions* ext);
    virtual ~Hwshd_glsl_shader();
    Hwshd_glsl_shader(const Hwshd_glsl_shader&) = delete;
    Hwshd_glsl_shader& operator=(const Hwshd_glsl_shader&) = delete;

    // The OpenGL target of a texture kind (1D, 2D, rectangle, 3D, cube, arrays); 0 otherwise.
    static unsigned texture_target(int texture_type);
    // The texture kind a sampler type reads; 0 (undefined) for anything else.
    static int sampler_texture_kind(unsigned sampler_type);
    // Clamps to the edge along every axis a texture repeats exactly once; null when none
    // does.
    static std::shared_ptr<Texture_parameter_handler> repeat_handler(float u, float v, float w);
    // The name bound to the target on the active unit; 0 for an unknown target.
    static unsigned retrieve_texture_binding(unsigned target);

    void set_use_number(unsigned n) { m_use_number = n; }
    unsigned get_use_number() const { return m_use_number; }
    int get_max_texture_units() const { return m_max_texture_units; }
    const OPENGL::Ogl_extensions* get_ogl_ext() const { return m_ext; }
    Hwshd_glsl_prog* get_program() const { return m_program.get(); }
    const std::vector<Texture_binding_information>& get_texture_bindings() const
    {
        return m_bindings;
    }

    // `handle` -1 binds the texture's own name and target, any other value that name as a
    // 2-D texture. Binds nothing when the unit already holds it; a unit is recorded once per
    // change. Unit 0 is active again afterwards.
    void bind_texture(const HWLIB::Hw_texture* texture, int unit, int handle,
                      std::shared_ptr<Texture_parameter_handler> handler);

    // Between these two, binds leave the last bound unit active and do not select a unit
    // that is active already; the end makes unit 0 active again, so a batch of binds ends
    // in the state single binds leave, with fewer unit switches on the way.
    void begin_texture_binds()
    {
        m_batching_binds = true;
        m_active_unit = -1;
    }
    void end_texture_binds();

    // Makes the program current unless this shader already did. A program that failed to
    // build is never made current: false, and one error for the life of the shader.
    bool make_program_current();

    // No program, every recorded binding undone last first (parameters included), unit 0.
    virtual void deactivate();

    // Makes the material current with every value it reads; a shading path calls it once per
    // drawn object. False when nothing could be made current.
    virtual bool activate(const HWLIB::Scene_context& context, const Material_key& key)
    {
        (void)context;
        (void)key;
        return make_program_current();
    }
    // The vertex attributes the program reads; normals and texture space 0 before it exists.
    virtual HWLIB::Vertex_attribute_set get_vertex_attribute_flags()
    {
        if (m_program && m_program->is_linked())
            return HWLIB::Vertex_attribute_set(m_program->get_vertex_attribute_flags().to_ulong());
        return HWLIB::Vertex_attribute_set((1u << HWLIB::VERTEX_NORMALS) | (1u << HWLIB::VERTEX_TEXTURE_SPACE_0));
    }
    // The frame's values changed: the next activation sends them again.
    void set_per_frame_dirty() { m_per_frame_dirty = true; }
    bool is_per_frame_dirty() const { return m_per_frame_dirty; }
    const std::string& get_name() const { return m_name; }
    void set_name(const std::string& name) { m_name = name; }

protected:
    void set_program(Hwshd_glsl_prog* program) { m_program.reset(program); }

    bool m_program_in_use = false;
    bool m_activated = false;
    bool m_per_frame_dirty = true;

private:
    const OPENGL::Ogl_extensions* m_ext;
    unsigned m_use_number = 0;
    int m_max_texture_units = 0;
    std::unique_ptr<Hwshd_glsl_prog> m_program;
    std::vector<Texture_binding_information> m_bindings;
    bool m_failure_logged = false;
    bool m_batching_binds = false;
    int m_active_unit = -1; // while batching: the unit made active last, -1 unknown
    std::string m_name;
};

} // namespace HWSHADER
} // namespace QV

#endif
