#include "prod/veskgui/frame/debug_canvas_host.h"

#include "prod/veskgui/vdebug/debug_dialogs.h"
#include "prod/veskgui/vdebug/kvd_node_ui.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"

namespace QV {
namespace VESKGUI {

namespace {

// Only nodes of classes read from Korvid source have a debug state.
VGRAPH::Kvd_node_ui* debug_state(COMPILER::Graph_node* node)
{
    return node ? VGRAPH::Kvd_node_ui::from(VGRAPH::Graph_node_ui::from(node)) : nullptr;
}

} // namespace

void Debug_canvas_host::show_debug_options(COMPILER::Graph_node* node)
{
    if (VGRAPH::Kvd_node_ui* state = debug_state(node))
        VGRAPH::run_debug_options_dialog(m_parent, state);
}

void Debug_canvas_host::show_debug_variable_filter(COMPILER::Graph_node* node)
{
    if (VGRAPH::Kvd_node_ui* state = debug_state(node))
        VGRAPH::run_debug_variable_filter_dialog(m_parent, state);
}

bool Debug_canvas_host::set_loop_count(COMPILER::Graph_node* node, int count)
{
    VGRAPH::Kvd_node_ui* state = debug_state(node);
    if (!state || count < 0 || count > 9)
        return false;
    // The state takes the count as the digit key that gives it: "1" to "9" for 0 to 8, "0" for 9.
    return state->set_loop_iterations_from_key(count == 9 ? '0' : static_cast<char>('1' + count));
}

} // namespace VESKGUI
} // namespace QV
