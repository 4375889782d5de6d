/*
 * Builds node classes whose parameters are all float3, and a draw state whose viewport gets a
 * chosen client size without a window. The client size is static because fixture_size receives
 * just a window, which it ignores. The Fixture_draw_state constructed last therefore sets the size
 * that all of them report.
 */
#include "prod/veskgui/vskin/testing/canvas_fixture.h"

#include "shadergraph/model/graph_type.h"

namespace QV {
namespace VSKIN {
namespace TESTING {

using COMPILER::Graph_parameter;
using COMPILER::Graph_type_table;

int Fixture_draw_state::client_width = 800;
int Fixture_draw_state::client_height = 600;

namespace {

VESKGUI::Viewport::Client_size fixture_size(VESKGUI::Graphics_window*)
{
    return {Fixture_draw_state::client_width, Fixture_draw_state::client_height};
}

void add_parameters(COMPILER::Graph_node_class* c, const std::vector<std::string>& inputs,
                    const std::vector<std::string>& outputs)
{
    const COMPILER::Graph_type_ptr t = Graph_type_table::builtins().find("float3");
    for (const std::string& name : inputs)
        c->append_parameter(true, Graph_parameter(t, name));
    for (const std::string& name : outputs)
        c->append_parameter(false, Graph_parameter(t, name));
}

} // namespace

COMPILER::Graph_node_class* Canvas_fixture::make_class(const std::string& name, const std::vector<std::string>& inputs,
                                                       const std::vector<std::string>& outputs,
                                                       const std::string& source_file, bool bsdf)
{
    classes.emplace_back(new COMPILER::Source_node_class(name, source_file, bsdf));
    add_parameters(classes.back().get(), inputs, outputs);
    // The fixture keeps ownership. Growing the vector moves the owning pointers, not the classes,
    // so returned pointers hold as long as the entry stays in it.
    return classes.back().get();
}

COMPILER::Ambrel_node_class* Canvas_fixture::make_graph_class(const std::string& name,
                                                              const std::vector<std::string>& inputs,
                                                              const std::vector<std::string>& outputs)
{
    auto* c = new COMPILER::Ambrel_node_class(name, false);
    classes.emplace_back(c);
    add_parameters(c, inputs, outputs);
    return c;
}

Graph_node_ui* Canvas_fixture::rows_only(COMPILER::Graph_node* node)
{
    Graph_node_ui* ui = Graph_node_ui::from(node);
    // The settings are reached through the same lookup by name that later readers use, so the
    // change sticks to the node's state and not to a copy.
    if (ui)
        for (const COMPILER::Graph_parameter& p : node->outputs())
            ui->get_preview_data("", p.get_name(), p.get_itype().get())->show_preview = false;
    return ui;
}

Fixture_draw_state::Fixture_draw_state(int width, int height, const Vec2& pan, float zoom)
{
    client_width = width;
    client_height = height;
    root.offset = pan;
    root.zoom = zoom;
    root.set_client_size_source(&fixture_size);
    // The base's viewport points into this very object, so a member-wise copy would still refer to
    // the original's root; copying is deleted for that reason.
    viewport = &root;
    // The cast comes before the division to keep the fraction: a width of 800 gives about 7.92,
    // where integer division would give 7.
    maximized_width = float(width) / 101;
    maximized_height = float(height) / 101;
}

} // namespace TESTING
} // namespace VSKIN
} // namespace QV
