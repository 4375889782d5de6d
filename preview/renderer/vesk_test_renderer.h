// An inert preview renderer named "testing": it holds no scene, draws nothing and answers
// every question with nothing; loading a scene always succeeds. It is not entered in the
// preview module's renderer list.
#ifndef PREVIEW_RENDERER_VESK_TEST_RENDERER_H
#define PREVIEW_RENDERER_VESK_TEST_RENDERER_H

#include "preview/renderer/vesk_renderer.h"

namespace QV {
namespace VRENDER {

class Vesk_test_renderer : public VSDK::IVesk_renderer {
public:
    // The one instance of the process.
    static Vesk_test_renderer& get_singleton();

    const char* get_name() const override { return "testing"; }
    void init(Invalidate_callback*) override {}
    void shut_down() override {}
    bool load_scene(const char*, VSDK::IGraph_library_manager*, VSDK::ICompiler_errors*) override { return true; }
    bool load_scene_from_string(const char*, VSDK::IGraph_library_manager*, VSDK::ICompiler_errors*) override
    {
        return true;
    }
    void render(VSDK::IVesk_render_options*, void*) override {}
    unsigned get_graph_library_count() const override { return 0; }
    VSDK::IGraph_library* get_graph_library(unsigned) const override { return nullptr; }
    VSDK::IGraph_node* get_volume_shader() const override { return nullptr; }
    VSDK::IGraph_node* get_environment_shader() const override { return nullptr; }
    unsigned get_light_count() const override { return 0; }
    bool get_is_light_on(unsigned) const override { return false; }
    VSDK::IGraph_node* get_light_shader(unsigned) const override { return nullptr; }
    void get_light_state_value(unsigned, const char*, void*) const override {}
    void get_state_value(const char*, void*) const override {}
    void manipulate_selected_lights(float, float, const double*) override {}
    bool interactive_parameter_change(const char*, const char*, const char*, const COMPILER::Graph_value&) override
    {
        return false;
    }
    int get_nb_supported_backends() const override { return 0; }
    const char* get_backend(int) const override { return nullptr; }
    void set_backend(const char*) override {}
    bool validate_backend(const char*) const override { return false; }
    void update_custom_object() override {}
};

} // namespace VRENDER
} // namespace QV

#endif
