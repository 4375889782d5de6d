// The activation of the back end "None": nothing is compiled, every node is drawn with one
// plain lit grey material of the fixed-function pipeline.
#ifndef PREVIEW_RENDERER_ACTIVATION_SAFE_H
#define PREVIEW_RENDERER_ACTIVATION_SAFE_H

#include "preview/renderer/activation.h"

namespace QV {
namespace VSDK {

class Vesk_activated_node_safe : public IActivated_node {
public:
    unsigned get_parameter_count() const override { return 0; }
    const char* get_parameter_name(unsigned) const override { return ""; }
    const COMPILER::Graph_type* get_parameter_type(unsigned) const override;
    void set_parameter_value(unsigned, const COMPILER::Graph_value&) override {}
    void set_transform(Transform_type, const double*) override {}
    // Replays (the first time records) the display list of the material.
    bool first_pass() override;
    // Turns depth, lighting and culling off and blending on; one pass.
    bool next_pass() override;
    int get_status() const override { return READY; }

    // The list of the material, made in the context of the first pass after the last
    // release; 0 before it.
    static unsigned get_display_list();
    // Deletes the list when its context is current; the next pass, in whatever context is
    // current then, records it again.
    static void release_display_list();
};

class Vesk_activation_safe : public IVesk_activation {
public:
    Vesk_activation_safe() = default;

    int reference() override { return ++m_count; }
    void release() override
    {
        if (--m_count == 0)
            delete this;
    }
    Interface* get_interface(int id) override;
    Interface* get_interface_target() override { return this; }
    void set_invalidate_callback(Invalidate_callback*) override {}
    IActivated_node* activate(IGraph_node*, const char*, const char*) override { return nullptr; }
    IActivated_node* activate_debug(IVesk_render_options*, unsigned, const char*) override { return &m_node; }
    // World to camera and object to world load the model-view matrix, the projection the
    // projection matrix.
    void set_default_transform(IActivated_node::Transform_type t, const double* m) override;
    void set_state_value(const char*, const void*, int) override {}
    void set_environment_graph(IGraph_node*) override {}
    void set_volume_graph(IGraph_node*) override {}
    void set_light_list(IGraph_node**, unsigned) override {}
    void flush_caches() override {}
    bool interactive_parameter_change(const char*, const char*, const char*, const COMPILER::Graph_value&) override
    {
        return false;
    }
    int get_texture_type(const char*, HWLIB::Hw_texture_type) override { return 0; }

private:
    ~Vesk_activation_safe() override = default;

    int m_count = 1;
    Vesk_activated_node_safe m_node;
};

} // namespace VSDK
} // namespace QV

#endif
