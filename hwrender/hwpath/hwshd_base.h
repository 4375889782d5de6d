// The shading-path interface. A shading path makes a material current on the GPU for the next
// draw; the hardware shader manager owns one object of each path, selects one per call by its
// shading language and forwards to it.
//
// Order of calls per frame (one render tile), which every path may rely on:
//   1. the manager selects the language and rebuilds the per-object light lists;
//   2. its working-set update may call flush_shader_caches() on every path;
//   3. set_scene_states(), then set_light_shaders();
//   4. the environment: activate_material(pass 0), draw, deactivate_material();
//   5. a depth pass with shaders switched off (deactivate_material() first);
//   6. per object: set_object_states(), then activate_material() for pass 0, 1, ... while the
//      previous activation set *more_passes, a draw after each; then deactivate_material().
// When preparing vertex data the renderer asks get_vertex_attributes(); on false it activates
// the material once (pass 0), deactivates it and asks again, so a path may compile on
// activation and answer from its cache.
//
// Everything runs on the rendering thread with the OpenGL context current; nothing is locked.
#ifndef HWRENDER_HWPATH_HWSHD_BASE_H
#define HWRENDER_HWPATH_HWSHD_BASE_H

#include "hwrender/hwlib/hw_render_output.h"
#include "hwrender/hwlib/hw_scene_context.h"
#include "hwrender/hwpath/hwshd_material_key.h"

namespace QV {
namespace TRAVERSE {
class Access_leaf_object;
}
namespace HWSHADER {

class Hwshader_manager;

class Hwshd_base {
public:
    explicit Hwshd_base(Hwshader_manager* manager) : m_manager(manager) {}
    Hwshd_base(const Hwshd_base&) = delete;
    Hwshd_base& operator=(const Hwshd_base&) = delete;
    // Every path releases its own resources.
    virtual ~Hwshd_base() {}

    // Makes the material current for drawing pass `pass` (0 first) with every parameter,
    // texture, light and state value set. A path with several passes sets *more_passes when
    // another pass follows; a path with one pass leaves it false. True when a program or state
    // was made current.
    virtual bool activate_material(const HWLIB::Scene_context& context, const Material_key& key,
                                   int pass, const HWLIB::Output_names& output_names,
                                   bool* more_passes) = 0;
    // Undoes what the last activation bound (program, texture units, texture parameters), so
    // that fixed-function drawing can follow.
    virtual void deactivate_material() = 0;
    // Whether the path can work on this context; asked before every selection.
    virtual bool is_supported() = 0;
    virtual bool is_feature_supported(HWLIB::Shading_feature feature) const = 0;
    // The lights of the frame in the path's own form, once per frame after the scene states.
    virtual void set_light_shaders(const HWLIB::Scene_context&) {}
    // The per-frame camera and view values for the materials of the frame.
    virtual void set_scene_states(const HWLIB::Scene_context&, const HWLIB::View_state&) {}
    // The transforms of the object about to be drawn; the path remembers which object it is.
    virtual void set_object_states(const HWLIB::Scene_context&, const TRAVERSE::Access_leaf_object&) {}
    // Fills `attributes` with what the material's program reads; false when the path does not
    // know the material's program yet. A path that cannot tell asks for normals and texture
    // space 0.
    virtual bool get_vertex_attributes(const HWLIB::Scene_context& context, const Material_key& key,
                                       HWLIB::Vertex_attribute_set* attributes);
    // Drops every compiled material and cached value; later activations compile again.
    virtual void flush_shader_caches() = 0;

    Hwshader_manager* get_shader_manager() { return m_manager; }
    const Hwshader_manager* get_shader_manager() const { return m_manager; }

private:
    Hwshader_manager* const m_manager;
};

// A path over a native shading interface of the graphics API; adds nothing.
class Hwshd_native : public Hwshd_base {
public:
    using Hwshd_base::Hwshd_base;
};

// The CgFX path.
class Hwshd_cgfx : public Hwshd_base {
public:
    using Hwshd_base::Hwshd_base;
};

// Stand-ins for a path this build does not hold: never supported, so the manager never
// selects them; every operation does nothing.
class Hwshd_native_absent : public Hwshd_native {
public:
    using Hwshd_native::Hwshd_native;
    bool activate_material(const HWLIB::Scene_context&, const Material_key&, int,
                           const HWLIB::Output_names&, bool* more_passes) override;
    void deactivate_material() override {}
    bool is_supported() override { return false; }
    bool is_feature_supported(HWLIB::Shading_feature) const override { return false; }
    void flush_shader_caches() override {}
};

class Hwshd_cgfx_absent : public Hwshd_cgfx {
public:
    using Hwshd_cgfx::Hwshd_cgfx;
    bool activate_material(const HWLIB::Scene_context&, const Material_key&, int,
                           const HWLIB::Output_names&, bool* more_passes) override;
    void deactivate_material() override {}
    bool is_supported() override { return false; }
    bool is_feature_supported(HWLIB::Shading_feature) const override { return false; }
    void flush_shader_caches() override {}
};

} // namespace HWSHADER
} // namespace QV

#endif
