// The activation of the back end "CgFX". Effects come from the Cg layer; without a Cg
// runtime no effect is ever made, so every node activates as a failed node (drawn as a red
// wire frame), and the layer's reason is logged once per node and selection, not per frame.
// The renderer draws through "GLSL" instead whenever the layer cannot make effects.
#ifndef PREVIEW_RENDERER_ACTIVATION_CGFX_H
#define PREVIEW_RENDERER_ACTIVATION_CGFX_H

#include "preview/renderer/activation.h"

#include "prod/veskgui/cg/cg_layer.h"

#include <set>
#include <string>

namespace QV {
namespace VSDK {

class Vesk_activated_node_cgfx : public IActivated_node {
public:
    unsigned get_parameter_count() const override { return 0; }
    const char* get_parameter_name(unsigned) const override { return ""; }
    const COMPILER::Graph_type* get_parameter_type(unsigned) const override { return nullptr; }
    void set_parameter_value(unsigned, const COMPILER::Graph_value&) override {}
    void set_transform(Transform_type, const double*) override {}
    bool first_pass() override { return false; }
    bool next_pass() override { return false; }
    int get_status() const override { return FAILED; }
};

class Vesk_activation_cgfx : public Vesk_activation_impl {
public:
    explicit Vesk_activation_cgfx(const VESKGUI::Cg_layer& layer) : m_available(layer.is_available()) {}

    IActivated_node* activate_debug(IVesk_render_options* options, unsigned index, const char* kind) override;
    void set_default_transform(IActivated_node::Transform_type, const double*) override {}
    void set_environment_graph(IGraph_node*) override {}
    void set_volume_graph(IGraph_node*) override {}
    void set_light_list(IGraph_node**, unsigned) override {}
    int get_texture_type(const char*, HWLIB::Hw_texture_type) override { return 0; }
    void dependent_changed(const COMPILER::Graph_node*) override {}
    void clear_cache(std::string key) override;
    void flush_caches() override;

    // The keys whose effect failed; each was reported once.
    const std::set<std::string>& get_failed_keys() const { return m_failed; }

private:
    bool m_available;
    std::set<std::string> m_failed;
    Vesk_activated_node_cgfx m_node;
};

} // namespace VSDK
} // namespace QV

#endif
