// Test support for the node appearance and the canvas: classes made by hand with float3
// parameters, nodes of them, and a draw state over a viewport of a given client size that
// needs no window.
//
//   Canvas_fixture f;
//   Graph_node_class* mix = f.make_class("Mix", {"a", "b"}, {"result"});
//   std::unique_ptr<Graph_node> node = mix->create_instance("mix_1");
//   Fixture_draw_state state(800, 600, Vec2(0, 0), 0.1f);
#ifndef PROD_VESKGUI_VSKIN_TESTING_CANVAS_FIXTURE_H
#define PROD_VESKGUI_VSKIN_TESTING_CANVAS_FIXTURE_H

#include "prod/veskgui/vskin/draw_state.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VSKIN {
namespace TESTING {

class Canvas_fixture {
public:
    // A source-code class of a file (buttons shown) unless source_file is empty (a built-in).
    COMPILER::Graph_node_class* make_class(const std::string& name, const std::vector<std::string>& inputs,
                                           const std::vector<std::string>& outputs,
                                           const std::string& source_file = "shaders.kvd", bool bsdf = false);
    COMPILER::Ambrel_node_class* make_graph_class(const std::string& name, const std::vector<std::string>& inputs,
                                                  const std::vector<std::string>& outputs);

    // The node's state with the preview of its main result hidden (it shows from the start),
    // for geometry measured in rows alone.
    static Graph_node_ui* rows_only(COMPILER::Graph_node* node);

    std::vector<std::unique_ptr<COMPILER::Graph_node_class>> classes;
};

// A draw state over a root viewport whose window has the given client size.
class Fixture_draw_state : public Draw_state {
public:
    Fixture_draw_state(int width, int height, const Vec2& pan, float zoom);
    Fixture_draw_state(const Fixture_draw_state&) = delete;
    Fixture_draw_state& operator=(const Fixture_draw_state&) = delete;

    void render_preview(float, float, float, float, const COMPILER::Graph_node*, const Preview_variable_data*) const override {}
    bool get_parameter_show_preview(const Graph_node_ui*, unsigned, Graph_node_ui::Input_output) const override
    {
        return false;
    }
    std::string get_context(const COMPILER::Graph_node*) const override { return context; }
    bool is_attachment_candidate(const COMPILER::Graph_node*, Graph_node_ui::Element,
                                 const COMPILER::Graph_parameter*) const override
    {
        return false;
    }
    int is_parameter_drop_cursor(const COMPILER::Graph_node*, const char*) const override { return 0; }

    VESKGUI::Viewport root;
    std::string context;
    static int client_width, client_height;
};

} // namespace TESTING
} // namespace VSKIN
} // namespace QV

#endif
