// The CgFX shading path on a rendering context: the shell the shader manager holds, which
// asks once whether the Cg runtime can work here, and the implementation behind it, which
// turns a material key into a compiled CgFX effect from the shader database's "FX" code,
// files it by reuse key and per scene state, and makes it current per object with the scene,
// object, light and shader values bound.
//
//   install_cgfx_path();   // before the rendering context makes its shader manager
//   ...
//   manager->set_scene_states(context, view);
//   manager->set_object_states(context, object);
//   manager->activate_material(context, key, 0, names);   // CgFX when the language asks for it
//
// A material whose code cannot be generated or compiled stays filed without an effect, so it
// is not compiled again; such objects draw with the default surface or environment material.
#ifndef HWRENDER_CGFX_HWSHD_CGFX_PATH_H
#define HWRENDER_CGFX_HWSHD_CGFX_PATH_H

#include "hwrender/hwpath/hwshd_base.h"

#include <cstddef>
#include <memory>
#include <string>

namespace QV {
namespace HWSHADER {

class Hwshd_cgfx_imp;
class Cgfx_material;

class Hwshd_cgfx_path : public Hwshd_cgfx {
public:
    explicit Hwshd_cgfx_path(Hwshader_manager* manager);
    ~Hwshd_cgfx_path() override;

    bool activate_material(const HWLIB::Scene_context& context, const Material_key& key, int pass,
                           const HWLIB::Output_names& output_names, bool* more_passes) override;
    void deactivate_material() override;
    // Asked of the context and the runtime once; the answer holds for the path's life.
    bool is_supported() override;
    // Order-independent transparency only.
    bool is_feature_supported(HWLIB::Shading_feature feature) const override;
    void set_scene_states(const HWLIB::Scene_context& context, const HWLIB::View_state& view) override;
    void set_object_states(const HWLIB::Scene_context& context, const TRAVERSE::Access_leaf_object& object) override;
    bool get_vertex_attributes(const HWLIB::Scene_context& context, const Material_key& key,
                               HWLIB::Vertex_attribute_set* attributes) override;
    // The per-transaction caches only; compiled materials stay for later transactions.
    void flush_shader_caches() override;

    // The material of the last activation, null after deactivation; for inspection.
    const Cgfx_material* get_current_material() const;
    // The effect text of the last compilation, empty when none was attempted.
    const std::string& get_last_effect_text() const;
    std::size_t get_compiled_material_count() const;

private:
    std::unique_ptr<Hwshd_cgfx_imp> m_imp;
    bool m_support_tested = false;
    bool m_supported = false;
};

// Makes every shader manager created from now on hold this path for CgFX.
void install_cgfx_path();

} // namespace HWSHADER
} // namespace QV

#endif
